#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "model/LibraryController.h"
#include "platform/BackgroundWork.h"
#include "rules/ModelOperationRules.h"
#include "transcription/TranscriptIndex.h"

namespace velmarin::app {

// Deleting one result of one episode (its audio, transcript, speaker finding,
// analysis or summary) and telling the views and indexes that the episode
// changed; and the podcast's transcript search index, made on first use.
// Failures become the main window's alert. Main thread only.
class ResultsController : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void()>;

    ResultsController(LibraryController& library, BackgroundWork& work, QObject* parent = nullptr);

    // Each `done` runs on the main thread once the removal has ended, however
    // it ended; a podcast that can't be used ends it at once, silently.
    void removeAudio(const Uuid& podcast, const std::string& key, Done done = {});
    void removeTranscript(const Uuid& podcast, const std::string& key, Done done = {});
    void removeDiarization(const Uuid& podcast, const std::string& key, Done done = {});
    void removeAnalysis(const Uuid& podcast, const std::string& key, Done done = {});
    void removeSummary(const Uuid& podcast, const std::string& key, Done done = {});

    // None for a podcast that can't be used; the new index has read nothing.
    std::shared_ptr<TranscriptIndex> transcriptIndex(const Uuid& podcast);

    // Called before an episode's downloaded audio is deleted, so the player
    // can let go of the file it plays.
    void setBeforeAudioRemoval(std::function<void(const Uuid&, const std::string&)> hook) {
        beforeAudioRemoval_ = std::move(hook);
    }

private:
    void removeResult(OperationRules::EpisodeResult result, const Uuid& podcast, const std::string& key, Done done);

    LibraryController& library_;
    BackgroundWork& work_;
    std::function<void(const Uuid&, const std::string&)> beforeAudioRemoval_;
};

}  // namespace velmarin::app
