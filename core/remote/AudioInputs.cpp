/*
 * Finds or fetches an episode's audio for a remote job and lists it under the manifest's input
 * name.
 */
#include "remote/AudioInputs.h"

#include "pipeline/AudioFetch.h"
#include "remote/RemoteAdapterSupport.h"
#include "remote/RemoteJobExecutor.h"

namespace velmarin {

RemoteInputs AudioInputs::audio(const PipelineJob& job, const RemoteJobManifest& manifest, PodcastLibrary& library,
                                const AudioDownloader& downloader, const RemoteJobAdapter::Report& report,
                                std::stop_token stop, const VolumeProbe& probe) {
    const auto found = remoteadapter::findForAudio(library, job);
    const auto name = manifest.audioInput();
    // Checked before the fetch, so a manifest without an audio name costs no download.
    if (!name) throw RemoteNodeError::badManifest("No audio input.");
    const auto snapshot = found.store->snapshot();
    // Without a snapshot of the store, the audio is treated as one to keep.
    const bool keepAudio = snapshot ? snapshot->keepAudio : true;
    const auto audio = AudioFetch::obtain(found.episode, found.entry.folder(), keepAudio, *found.store, downloader,
                                          report, stop, probe);
    RemoteInputs inputs;
    inputs.files.push_back({*name, audio.url});
    // Listed in both places: files says what to send, temporaries names what is not a kept file.
    if (audio.temporary) inputs.temporaries.push_back(*audio.temporary);
    return inputs;
}

}  // namespace velmarin
