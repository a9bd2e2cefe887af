/*
 * Hands an episode's transcription to another computer and files what comes back. manifest() looks
 * the episode up, notes the state of its two result files and packs the settings; inputs()
 * supplies the audio; apply() checks that state, saves the results and updates the store inside
 * one mutate call. The manifest carries choices made at the start, such as the matching threshold
 * and whether speakers were asked for, through to apply(). Failures go to the store, under the
 * same unchanged-file condition when a manifest is given.
 */
#include "remote/TranscribeRemoteAdapter.h"

#include <algorithm>
#include <system_error>

#include "pipeline/AudioFiles.h"
#include "pipeline/DiarizeWorker.h"
#include "remote/AudioInputs.h"
#include "remote/RemoteAdapterSupport.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerIdentifier.h"
#include "speakers/SpeakerRegistry.h"
#include "transcription/Transcribing.h"
#include "transcription/TranscriptFiles.h"

namespace fs = std::filesystem;

namespace velmarin {

namespace {

const std::string transcriptName(RemoteJobManifest::transcriptFile);
const std::string diarizationName(RemoteJobManifest::diarizationFile);

bool lists(const RemoteJobStatus& status, const std::string& name) {
    return std::find(status.outputs.begin(), status.outputs.end(), name) != status.outputs.end();
}

}  // namespace

TranscribeRemoteAdapter::TranscribeRemoteAdapter(PodcastLibrary& library, const AudioDownloader& downloader,
                                                 ModelProvider model, DiarizationProvider diarization,
                                                 const VolumeProbe& probe)
    : library_(library), downloader_(downloader), model_(std::move(model)), diarization_(std::move(diarization)),
      probe_(probe) {}

std::optional<RemoteJobManifest> TranscribeRemoteAdapter::manifest(const PipelineJob& job, std::stop_token) const {
    const auto found = remoteadapter::findForAudio(library_, job);
    const PodcastFolder folder = found.entry.folder();
    const std::string stem = found.episode.fileStem();
    PodcastFileRevision transcript(TranscriptFiles::path(stem, folder));
    PodcastFileRevision diarization(DiarizationFiles::url(stem, folder));

    const auto model = model_ ? model_() : std::nullopt;
    if (!model) throw TranscribeError::noModel();

    // The job's force flag plays no part: an episode with speakers keeps them.
    std::optional<DiarizationOptions> speakers;
    // The provider is asked only for an episode not yet diarized. With speakers left empty,
    // diarizeAfter is false and neither options nor registry are filled in.
    if (!DiarizeWorker::alreadyDiarized(found.episode, folder) && diarization_) speakers = diarization_();

    RemoteJobManifest manifest = remoteadapter::baseManifest(job, RemoteJobKind::transcribe, found);
    manifest.inputs = {remoteadapter::audioInputName(found.episode, folder)};
    RemoteTranscribeSpec settings;
    settings.modelFileName = model->url.filename().string();
    settings.language = model->options.language;
    settings.initialPrompt = model->options.initialPrompt;
    settings.diarizeAfter = speakers.has_value();
    if (speakers) {
        settings.diarization = *speakers;
        settings.registry = SpeakerRegistry::load(folder);
    }
    manifest.transcribe = std::move(settings);
    manifest.localRevisions.emplace(transcriptName, std::move(transcript));
    manifest.localRevisions.emplace(diarizationName, std::move(diarization));
    return manifest;
}

RemoteInputs TranscribeRemoteAdapter::inputs(const PipelineJob& job, const RemoteJobManifest& manifest,
                                             const Report& report, std::stop_token stop) const {
    return AudioInputs::audio(job, manifest, library_, downloader_, report, stop, probe_);
}

void TranscribeRemoteAdapter::apply(const PipelineJob& job, const RemoteJobManifest& manifest, const fs::path& outputs,
                                    const RemoteJobStatus& status, const Report& report, std::stop_token stop) const {
    // The remote's own list of outputs, not the manifest's request, decides whether speaker turns
    // are read.
    const bool hasSpeakers = lists(status, diarizationName);
    std::size_t segments = 0;
    library_.lifetime().mutate(job.podcastID, stop, [&] {
        // The checks come before the first write, so a file changed since the manifest was made
        // stops the result before it replaces anything. The diarization file counts only when it
        // would be overwritten.
        remoteadapter::validateRevision(manifest, transcriptName);
        if (hasSpeakers) remoteadapter::validateRevision(manifest, diarizationName);
        // Looked up again because the episode may have changed while the remote worked; the paths
        // below follow its present state.
        const auto found = remoteadapter::findForAudio(library_, job);
        const PodcastFolder folder = found.entry.folder();
        const std::string stem = found.episode.fileStem();
        PodcastStore& store = *found.store;

        // Loading before saving means an unreadable result leaves the existing transcript in
        // place.
        const Transcript transcript = TranscriptFiles::load(outputs / transcriptName);
        TranscriptFiles::save(transcript, TranscriptFiles::path(stem, folder));
        segments = transcript.segments.size();
        // Marked after the save, so a failed write doesn't leave the episode marked as
        // transcribed.
        store.markTranscribed(job.key);

        if (hasSpeakers) {
            Diarization diarization = DiarizationFiles::load(outputs / diarizationName);
            // Named against this computer's registry as it is now, not the one sent.
            const double threshold = manifest.transcribe ? manifest.transcribe->diarization.matchThreshold
                                                         : SpeakerIdentifier::defaultThreshold;
            SpeakerIdentifier::assign(diarization, SpeakerRegistry::load(folder), threshold);
            DiarizationFiles::save(diarization, DiarizationFiles::url(stem, folder));
            store.markDiarized(job.key);
        } else if (status.detail && manifest.transcribe && manifest.transcribe->diarizeAfter) {
            // The transcript stands; only the speaker step is marked failed, and only if it was
            // asked for and the remote gave a detail.
            store.markDiarizationFailed(job.key, *status.detail);
        }

        const auto snapshot = store.snapshot();
        // Without a snapshot the keepAudio setting is unknown, so the audio stays.
        if (snapshot && !snapshot->keepAudio) {
            const auto current = store.episodeRef(job.key);
            if (const auto kept = current ? AudioFiles::localPath(*current, folder) : std::nullopt) {
                // Taking an error code keeps a failed delete from throwing after the results are
                // already stored.
                std::error_code ignored;
                fs::remove(*kept, ignored);
                store.markAudioRemoved(job.key);
            }
        }
    });
    // Reached only when the whole mutation succeeded, so segments holds the saved count.
    report(1.0, std::to_string(segments) + " segments from a remote");
}

void TranscribeRemoteAdapter::recordFailure(const PipelineJob& job, const std::string& message) const {
    remoteadapter::markOnStore(library_, job,
                               [&](PodcastStore& store) { store.markTranscriptFailed(job.key, message); });
}

void TranscribeRemoteAdapter::recordFailure(const PipelineJob& job, const RemoteJobManifest& manifest,
                                            const std::string& message) const {
    // The call with two arguments picks the overload above, which does the marking; this one adds
    // only the condition.
    remoteadapter::recordWhileUnchanged(library_, job, manifest, [&] { recordFailure(job, message); });
}

}  // namespace velmarin
