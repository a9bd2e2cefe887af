#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "analysis/ManualAnalysis.h"
#include "model/ModelRequests.h"
#include "rules/ManualAnalysisRules.h"

namespace velmarin {
class Sleeper;
}

namespace velmarin::app {

class AnalysisEditsController;
class BackgroundWork;
class Desktop;
class LibraryController;

// The copy-and-paste sheet over the model's manual queue: one episode at a
// time, its request copied to the clipboard and the chatbot's answer pasted
// back and stored. A new queue starts a new sheet at its first episode;
// clearing the queue closes it. An answer being stored when the sheet closes
// is still stored. Main thread only.
class ManualAnalysisSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString episodeTitle READ episodeTitle NOTIFY changed)
    Q_PROPERTY(QString instructions READ instructions CONSTANT)
    Q_PROPERTY(QString lengthHelp READ lengthHelp CONSTANT)
    Q_PROPERTY(bool hasRequest READ hasRequest NOTIFY changed)
    Q_PROPERTY(QString requestText READ requestText NOTIFY changed)
    Q_PROPERTY(QString lengthText READ lengthText NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(QString kept READ kept NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(int done READ done NOTIFY changed)
    Q_PROPERTY(QString progress READ progress NOTIFY changed)
    Q_PROPERTY(bool showsSkip READ showsSkip NOTIFY changed)
    Q_PROPERTY(QString closeTitle READ closeTitle NOTIFY changed)
    Q_PROPERTY(QString copyTitle READ copyTitle NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(bool copyEnabled READ copyEnabled NOTIFY changed)
    Q_PROPERTY(bool pasteEnabled READ pasteEnabled NOTIFY changed)

public:
    // How long a kept answer's summary shows before the next episode.
    static constexpr std::chrono::milliseconds keptPause{900};

    struct Dependencies {
        LibraryController& library;
        AnalysisEditsController& edits;
        BackgroundWork& work;
        Desktop& desktop;
        std::shared_ptr<Sleeper> sleeper;
    };

    explicit ManualAnalysisSheetModel(Dependencies dependencies, QObject* parent = nullptr);

    Q_INVOKABLE void copyPrompt();
    Q_INVOKABLE void pasteAnswer();
    Q_INVOKABLE void skip();
    // Cancel, Done or Escape: the model's queue is cleared.
    Q_INVOKABLE void close();

    bool isOpen() const { return queue_.has_value(); }
    QString episodeTitle() const;
    QString instructions() const;
    QString lengthHelp() const;
    bool hasRequest() const { return request_.has_value(); }
    QString requestText() const;
    QString lengthText() const;
    QString problem() const { return problem_; }
    QString kept() const { return kept_; }
    bool busy() const { return busy_; }
    int index() const { return index_; }
    int done() const { return done_; }
    QString progress() const;
    bool showsSkip() const;
    QString closeTitle() const;
    QString copyTitle() const;
    bool copied() const { return copied_; }
    bool copyEnabled() const;
    bool pasteEnabled() const;

signals:
    void changed();

private:
    void queueChanged();
    void load();
    void advance();
    int episodeCount() const;
    ManualAnalysisRules::SheetState state() const;
    const EpisodeRef* episode() const;

    LibraryController& library_;
    AnalysisEditsController& edits_;
    BackgroundWork& work_;
    Desktop& desktop_;
    std::shared_ptr<Sleeper> sleeper_;

    std::optional<ManualAnalysisQueue> queue_;
    int index_ = 0;
    std::optional<ManualAnalysis::Request> request_;
    QString problem_;
    QString kept_;
    bool copied_ = false;
    bool busy_ = false;
    int done_ = 0;
    // Raised by every load and by closing: answers for an older state are dropped.
    std::uint64_t generation_ = 0;
};

}  // namespace velmarin::app
