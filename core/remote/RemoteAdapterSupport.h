#pragma once

// What the transcription, speaker-finding and analysis adapters share.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "library/PodcastLibrary.h"
#include "pipeline/LanguageModelJob.h"
#include "pipeline/PipelineJob.h"
#include "remote/RemoteJobManifest.h"
#include "store/EpisodeRef.h"
#include "store/PodcastFolder.h"
#include "store/PodcastStore.h"

namespace velmarin::remoteadapter {

using languagemodeljob::JobEpisode;

// The job's podcast and episode as they are now, with the errors of the local
// transcription and speaker-finding workers: TranscribeError::unknownPodcast
// or unknownEpisode, or the library's and the store's errors.
JobEpisode findForAudio(PodcastLibrary& library, const PipelineJob& job);

// "audio." and the extension of the kept file, else of the enclosure, else "mp3".
std::string audioInputName(const EpisodeRef& episode, const PodcastFolder& folder);

// The fields every kind fills alike; no deadline, no controller name.
RemoteJobManifest baseManifest(const PipelineJob& job, RemoteJobKind kind, const JobEpisode& found);

// Validates the manifest's revision of the named output, when it has one.
void validateRevision(const RemoteJobManifest& manifest, std::string_view name);

// Runs `record` inside the podcast's write turn while every file the manifest
// recorded is as it was; a changed file, a read failure or a podcast that is
// gone or closing records nothing. Never throws.
void recordWhileUnchanged(PodcastLibrary& library, const PipelineJob& job, const RemoteJobManifest& manifest,
                          const std::function<void()>& record);

// Hands the podcast's store to `mark`; a podcast or store that is gone, or a
// failing mark, records nothing. Never throws.
void markOnStore(PodcastLibrary& library, const PipelineJob& job, const std::function<void(PodcastStore&)>& mark);

}  // namespace velmarin::remoteadapter
