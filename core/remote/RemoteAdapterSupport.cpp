/*
 * Looks up a job's podcast and episode, builds the common part of a remote manifest from them, and
 * later records outcomes in the library. Lookups and revision checks throw to the caller, while
 * the two recording functions swallow every exception.
 */
#include "remote/RemoteAdapterSupport.h"

#include <chrono>

#include "pipeline/AudioFiles.h"
#include "transcription/Transcribing.h"

namespace velmarin::remoteadapter {

JobEpisode findForAudio(PodcastLibrary& library, const PipelineJob& job) {
    auto entry = library.entry(job.podcastID);
    if (!entry) throw TranscribeError::unknownPodcast();
    auto store = library.store(*entry);
    auto episode = store->episodeRef(job.key);
    if (!episode) throw TranscribeError::unknownEpisode();
    // The entry is moved only now because opening the store above still needed it.
    return {std::move(*entry), std::move(store), std::move(*episode)};
}

std::string audioInputName(const EpisodeRef& episode, const PodcastFolder& folder) {
    if (const auto kept = AudioFiles::localPath(episode, folder)) {
        std::string extension = kept->extension().string();
        // extension() includes the dot, so ".m4a" becomes "m4a" and the result "audio.m4a".
        if (!extension.empty()) extension.erase(0, 1);
        return "audio." + extension;
    }
    if (!episode.enclosureURL) return "audio.mp3";
    return "audio." + AudioFiles::fileExtension(*episode.enclosureURL, episode.enclosureType);
}

RemoteJobManifest baseManifest(const PipelineJob& job, RemoteJobKind kind, const JobEpisode& found) {
    RemoteJobManifest manifest;
    // Made from the podcast, episode key and kind alone; the time and the titles do not enter into
    // it.
    manifest.id = RemoteJobManifest::stableID(job.podcastID, job.key, kind);
    manifest.kind = kind;
    manifest.title = found.episode.title;
    manifest.podcastTitle = found.entry.title;
    manifest.episodeKey = found.episode.key;
    manifest.publishedAt = languagemodeljob::publishedAt(found.episode);
    // Cut to whole seconds, so 10:00:00.9 is stored as 10:00:00.
    manifest.createdAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return manifest;
}

void validateRevision(const RemoteJobManifest& manifest, std::string_view name) {
    // A manifest without a revision of that name passes unchecked.
    if (const auto found = manifest.localRevisions.find(std::string(name)); found != manifest.localRevisions.end())
        found->second.validate();
}

void recordWhileUnchanged(PodcastLibrary& library, const PipelineJob& job, const RemoteJobManifest& manifest,
                          const std::function<void()>& record) {
    try {
        library.lifetime().mutate(job.podcastID, {}, [&] {
            // The checks run in the same write turn as record(). The first one that throws skips
            // the remaining checks and record(), and ends in the handler below.
            for (const auto& [name, revision] : manifest.localRevisions) revision.validate();
            record();
        });
    } catch (...) {
        // A newer file stands, or the podcast is gone: there is nothing to mark.
    }
}

void markOnStore(PodcastLibrary& library, const PipelineJob& job, const std::function<void(PodcastStore&)>& mark) {
    try {
        const auto entry = library.entry(job.podcastID);
        if (!entry) return;
        const auto store = library.store(*entry);
        mark(*store);
    } catch (...) {
        // The run's own outcome is what the user sees.
    }
}

}  // namespace velmarin::remoteadapter
