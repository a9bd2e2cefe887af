#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "model/AnalysisController.h"
#include "model/LibraryController.h"
#include "model/PipelinesController.h"
#include "model/ResultsController.h"
#include "model/settings/AISolutionsController.h"
#include "platform/BackgroundWork.h"
#include "rules/CostConfirmation.h"
#include "store/EpisodeRef.h"

namespace velmarin::app {

// Requests for work on episodes turned into jobs of the five pipelines, and
// what views ask before they offer such work. A request names one podcast
// and its episodes in the order the jobs are to run; a podcast that can't be
// used queues nothing and shows nothing. Main thread only.
class JobsController : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void()>;

    struct Dependencies {
        LibraryController& library;
        AnalysisController& analysis;
        PipelinesController& pipelines;
        AISolutionsController& solutions;
        ResultsController& results;
        BackgroundWork& work;
        std::function<bool()> hasWhisperModel;
    };

    explicit JobsController(Dependencies dependencies, QObject* parent = nullptr);

    void download(const Uuid& podcast, const std::vector<EpisodeItem>& episodes);
    void transcribe(const Uuid& podcast, const std::vector<EpisodeItem>& episodes);
    void diarize(const Uuid& podcast, const std::vector<EpisodeItem>& episodes, bool force);
    // With the copy-and-paste solution the episodes go to the copy-and-paste
    // queue instead; a paid model not yet confirmed raises the cost question.
    // Both decide on the stored settings, waiting for them while they are
    // read; `done` runs on the main thread once the request was made (or came
    // to nothing).
    void analyze(const Uuid& podcast, const std::vector<EpisodeItem>& episodes, bool confirmed, Done done = {});
    void summarize(const Uuid& podcast, const std::vector<EpisodeItem>& episodes, Done done = {});

    // Every episode that needs the work, newest first. `done` runs on the main
    // thread once the request was made (or came to nothing).
    void downloadAll(const Uuid& podcast, Done done = {});
    void transcribeAll(const Uuid& podcast, Done done = {});
    void diarizeAll(const Uuid& podcast, Done done = {});
    void analyzeAll(const Uuid& podcast, Done done = {});
    void summarizeAll(const Uuid& podcast, Done done = {});
    // The newest `count` episodes that need their audio.
    void downloadNewest(const Uuid& podcast, std::int64_t count, Done done = {});
    // Deletes the episode's audio, then downloads it again.
    void redownload(const Uuid& podcast, const std::string& key, const std::string& title, Done done = {});
    // Analysed episodes whose analysis an older prompt made (by the stored
    // settings), newest first; empty when they can't be listed.
    void staleAnalyses(const Uuid& podcast, std::function<void(std::vector<EpisodeRef>)> done);

    bool hasWhisperModel() const { return hasWhisperModel_ && hasWhisperModel_(); }
    // For views: by the settings shown (AnalysisController::analyzerConfig).
    bool canAnalyze(const Uuid& podcast);
    bool canSummarize(const Uuid& podcast);
    std::optional<std::string> summarizeBlocker(const Uuid& podcast);

private:
    enum class Listing { download, transcription, diarization, analysis, summary };
    void requestAll(const Uuid& podcast, Listing listing, std::optional<std::int64_t> newest, Done done);
    void enqueue(EpisodePipeline& pipeline, const Uuid& podcast, const std::string& podcastTitle,
                 const std::vector<EpisodeItem>& episodes, bool force);
    void fillManualQueue(const Uuid& podcast, const LibraryEntry& entry, std::vector<std::string> keys);

    LibraryController& library_;
    AnalysisController& analysis_;
    PipelinesController& pipelines_;
    AISolutionsController& solutions_;
    ResultsController& results_;
    BackgroundWork& work_;
    std::function<bool()> hasWhisperModel_;
};

}  // namespace velmarin::app
