/*
 * Carries one diarization job through its remote life: a manifest is built from the library, the
 * audio is gathered as input, and the returned turns are named and saved here. The manifest ties
 * the steps together, since the file revision and options it records when the job is built are
 * what the later steps check and use. Failures end up as a mark on the podcast's store, either
 * directly or only while the recorded revision still holds.
 */
#include "remote/DiarizeRemoteAdapter.h"

#include "pipeline/DiarizeWorker.h"
#include "remote/AudioInputs.h"
#include "remote/RemoteAdapterSupport.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerIdentifier.h"
#include "speakers/SpeakerRegistry.h"

namespace fs = std::filesystem;

namespace velmarin {

namespace {

// One name serves both as the key of the recorded revision and as the file read from the job's
// outputs, so building and applying must share it.
const std::string diarizationName(RemoteJobManifest::diarizationFile);

}  // namespace

DiarizeRemoteAdapter::DiarizeRemoteAdapter(PodcastLibrary& library, const AudioDownloader& downloader,
                                           OptionsProvider options, const VolumeProbe& probe)
    : library_(library), downloader_(downloader), options_(std::move(options)), probe_(probe) {}

std::optional<RemoteJobManifest> DiarizeRemoteAdapter::manifest(const PipelineJob& job, std::stop_token) const {
    const auto found = remoteadapter::findForAudio(library_, job);
    const PodcastFolder folder = found.entry.folder();
    // Read before the withholding test: an unreadable file fails the call either way.
    PodcastFileRevision revision(DiarizationFiles::url(found.episode.fileStem(), folder));
    // No manifest means there is nothing to send; a forced job skips this test and diarizes the
    // episode again.
    if (!job.force && DiarizeWorker::alreadyDiarized(found.episode, folder)) return std::nullopt;

    RemoteJobManifest manifest = remoteadapter::baseManifest(job, RemoteJobKind::diarize, found);
    manifest.inputs = {remoteadapter::audioInputName(found.episode, folder)};
    RemoteDiarizeSpec settings;
    // An empty provider is allowed and gives default options. They are fixed here, so a later
    // change of settings does not reach a job already built.
    settings.options = options_ ? options_() : DiarizationOptions{};
    settings.registry = SpeakerRegistry::load(folder);
    manifest.diarize = std::move(settings);
    // Needed by both apply and the guarded recordFailure, which look the revision up in the
    // manifest.
    manifest.localRevisions.emplace(diarizationName, std::move(revision));
    return manifest;
}

RemoteInputs DiarizeRemoteAdapter::inputs(const PipelineJob& job, const RemoteJobManifest& manifest,
                                          const Report& report, std::stop_token stop) const {
    return AudioInputs::audio(job, manifest, library_, downloader_, report, stop, probe_);
}

void DiarizeRemoteAdapter::apply(const PipelineJob& job, const RemoteJobManifest& manifest, const fs::path& outputs,
                                 const RemoteJobStatus&, const Report& report, std::stop_token stop) const {
    Diarization diarization;
    library_.lifetime().mutate(job.podcastID, stop, [&] {
        // Comes first inside the mutation, so that the check and the write that relies on it
        // belong to the same step.
        remoteadapter::validateRevision(manifest, diarizationName);
        const auto found = remoteadapter::findForAudio(library_, job);
        const PodcastFolder folder = found.entry.folder();
        diarization = DiarizationFiles::load(outputs / diarizationName);
        // Named against this computer's registry as it is now, not the one sent.
        const double threshold = manifest.diarize ? manifest.diarize->options.matchThreshold
                                                  : SpeakerIdentifier::defaultThreshold;
        // The threshold comes from the job's own options, so the matching follows the settings it
        // was sent with although the registry is read afresh.
        SpeakerIdentifier::assign(diarization, SpeakerRegistry::load(folder), threshold);
        DiarizationFiles::save(diarization, DiarizationFiles::url(found.episode.fileStem(), folder));
        // Marked only after the save; if saving throws, the episode is not recorded as diarized
        // without its file.
        found.store->markDiarized(job.key);
    });
    report(1.0, std::to_string(diarization.clusters.size()) + " speakers \u00B7 " +
                    std::to_string(diarization.segments.size()) + " turns");
}

void DiarizeRemoteAdapter::recordFailure(const PipelineJob& job, const std::string& message) const {
    remoteadapter::markOnStore(library_, job,
                               [&](PodcastStore& store) { store.markDiarizationFailed(job.key, message); });
}

// Wraps the unguarded overload, so a late failure does not mark an episode whose diarization file
// has changed since the job left.
void DiarizeRemoteAdapter::recordFailure(const PipelineJob& job, const RemoteJobManifest& manifest,
                                         const std::string& message) const {
    remoteadapter::recordWhileUnchanged(library_, job, manifest, [&] { recordFailure(job, message); });
}

}  // namespace velmarin
