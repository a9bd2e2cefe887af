#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "library/SetupChecklist.h"
#include "platform/SettlingFolderWatch.h"
#include "support/UserDefaults.h"
#include "transcription/WhisperModelManager.h"

namespace velmarin::app {

class AnalysisController;
class SpeakersController;
class NetworkController;

// The speech-to-text models, the first-run checklist, and the setup window's
// state: its page, the step header, the page heading and the footer. The
// window keeps no state of its own; every part of it reads the checklist as
// it is now. Main thread only.
class SetupController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString whisperModel READ whisperModelName NOTIFY changed)
    Q_PROPERTY(bool essentialsDone READ essentialsDone NOTIFY changed)
    // The setup window's page, 0 to 3.
    Q_PROPERTY(int page READ page NOTIFY pageChanged)
    // One entry per step, in order: step (raw value), title, isDone, summary,
    // symbol ("checkmark.circle.fill" or "{number}.circle"), tone ("green",
    // "accent" or "secondary") and current (the page shown).
    Q_PROPERTY(QVariantList steps READ steps NOTIFY stepsChanged)
    // The right-hand footer button: "Skip", "Continue" or "Done".
    Q_PROPERTY(QString forwardTitle READ forwardTitle NOTIFY stepsChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY pageChanged)
    // The AI solutions, the built-in one first: id, name, isBuiltIn, isDefault.
    Q_PROPERTY(QVariantList aiSolutions READ aiSolutions NOTIFY changed)

public:
    SetupController(std::unique_ptr<WhisperModelManager> whisperModels, AnalysisController& analysis,
                    const SpeakersController& speakers, const NetworkController& network,
                    std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);
    ~SetupController() override;

    WhisperModelManager& whisperModels() { return *whisperModels_; }
    const WhisperModelManager& whisperModels() const { return *whisperModels_; }

    // Lists the models again whenever the watch reports a change in their
    // folder and none came for a while: a file copied in by hand counts
    // without a restart, also into a folder made after start.
    void watchModelFolder(std::unique_ptr<FolderWatch> watch, BackgroundWork& work, std::shared_ptr<Sleeper> sleeper);

    SetupChecklist setupChecklist() const;

    QString whisperModelName() const;
    bool essentialsDone() const { return setupChecklist().essentialsDone(); }

    // Start-up, once the library is loaded: whether the setup window opens by
    // itself. Marks it seen whatever the answer, so it opens on one launch at most.
    Q_INVOKABLE bool takeLaunchDecision();

    // Each time the setup window's content is shown: back to the first page,
    // marked seen before the person does anything, and the installed models
    // and provider keys read again.
    Q_INVOKABLE void windowShown();

    int page() const { return page_; }
    QVariantList steps() const;
    QString forwardTitle() const;
    bool canGoBack() const;
    Q_INVOKABLE void goBack();
    // Skip or Continue; false on the last page, where the window closes instead.
    Q_INVOKABLE bool goForward();
    // A header step button; an index without a step changes nothing.
    Q_INVOKABLE void jump(int index);

    QVariantList aiSolutions() const;
    // "Make Default" is offered for a chosen solution that is not the default yet.
    Q_INVOKABLE bool canMakeDefault(const QString& id) const;
    // Makes the solution the default and saves the list; an unknown id changes nothing.
    Q_INVOKABLE void makeDefaultSolution(const QString& id);
    // How the list of AI solutions is written after a change (failures are shown by it).
    void setSolutionsSaver(std::function<void()> save) { saveSolutions_ = std::move(save); }

    // The setup window's switch for sending work to other computers ("remoteDispatchEnabled").
    Q_INVOKABLE void setSendsWork(bool on);

signals:
    // Anything the checklist reads changed.
    void changed();
    void pageChanged();
    void stepsChanged();

private:
    void setPage(int page);

    std::unique_ptr<WhisperModelManager> whisperModels_;
    Subscription whisperModelsWatch_;
    std::unique_ptr<SettlingFolderWatch> folderWatch_;
    AnalysisController& analysis_;
    const SpeakersController& speakers_;
    const NetworkController& network_;
    std::shared_ptr<UserDefaults> defaults_;
    std::function<void()> saveSolutions_;
    int page_ = 0;
};

}  // namespace velmarin::app
