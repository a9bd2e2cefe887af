#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QObject>

#include "model/AnalysisController.h"
#include "model/LibraryController.h"
#include "model/PipelinesController.h"
#include "model/sharing/SharingController.h"
#include "pipeline/EpisodePipeline.h"
#include "platform/BackgroundWork.h"
#include "support/Clock.h"

namespace velmarin::app {

// What the model does when a pipeline's job or batch ends: it raises the
// episode's change counters so views re-read its files, makes the podcast's
// indexes re-read the episode, measures the model input again, frees the
// speech and speaker models, and publishes the kept-up-to-date podcasts once
// the pipelines have been quiet for a minute. Nothing happens for a podcast
// whose session isn't open. Main thread only.
class PipelineOutcomes : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds quietWait{60};

    struct Dependencies {
        LibraryController& library;
        AnalysisController& analysis;
        PipelinesController& pipelines;
        SharingController& sharing;
        BackgroundWork& work;
        std::shared_ptr<Sleeper> sleeper;
    };

    explicit PipelineOutcomes(Dependencies dependencies, QObject* parent = nullptr);

    // Puts the callbacks on the pipelines; once, while the model is built.
    void install();

    void transcriptionEnded(const PipelineJob& job, const EpisodePipeline::JobOutcome& outcome);
    void diarizationEnded(const PipelineJob& job, const EpisodePipeline::JobOutcome& outcome);
    void analysisEnded(const PipelineJob& job, const EpisodePipeline::JobOutcome& outcome);
    void summaryEnded(const PipelineJob& job, const EpisodePipeline::JobOutcome& outcome);
    void transcriptionsBatchEnded();
    void diarizationsBatchEnded();
    void analysesBatchEnded();

    // Starts the minute of quiet again (nothing while no pair is kept up to
    // date). A minute that ends with work still queued or running waits for
    // that work to end and then starts another minute.
    void publishWhenQuiet();
    // Any job waiting, being placed, running here or away in any pipeline.
    bool anyWork() const;

    // How the models are freed after a batch (the speech model first).
    void setUnloaders(std::function<void()> speech, std::function<void()> speakers);
    // Publishes one kept-up-to-date pair quietly (only what changed).
    void setPublisher(std::function<void(const PublishKey&)> publish) { publish_ = std::move(publish); }

signals:
    // For diagnostics and tests: a minute of quiet ended with this many publishes.
    void quietPublishEnded(int published);

private:
    void reloadTranscriptIndex(const PipelineJob& job);
    void quietWaitEnded();
    void unload(bool speech);
    bool isOpen(const Uuid& podcast) const;

    LibraryController& library_;
    AnalysisController& analysis_;
    PipelinesController& pipelines_;
    SharingController& sharing_;
    BackgroundWork& work_;
    std::shared_ptr<Sleeper> sleeper_;
    std::function<void()> unloadSpeech_;
    std::function<void()> unloadSpeakers_;
    std::function<void(const PublishKey&)> publish_;
    bool waitingForWork_ = false;
};

}  // namespace velmarin::app
