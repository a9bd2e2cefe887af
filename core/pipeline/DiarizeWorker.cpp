/*
 * Runs one speaker-finding job from lookup to stored result. Audio comes from AudioFetch, the long
 * work is done by DiarizationStep, and a short mutation then checks, names, saves and marks.
 * Unless forced, the job ends early when a result exists, which is tested before and again after
 * the audio is fetched. Failures from fetching the audio on go to markFailure and are rethrown.
 */
#include "pipeline/DiarizeWorker.h"

#include <system_error>

#include "pipeline/AudioFetch.h"
#include "pipeline/DiarizationStep.h"
#include "pipeline/FailureMark.h"
#include "pipeline/TemporaryDownload.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerIdentifier.h"
#include "speakers/SpeakerRegistry.h"
#include "store/PodcastFileRevision.h"
#include "transcription/Transcribing.h"

namespace fs = std::filesystem;

namespace velmarin {

DiarizeWorker::DiarizeWorker(PodcastLibrary& library, std::shared_ptr<Diarizing> diarizer,
                             const AudioDownloader& downloader, DiarizationOptions options, const VolumeProbe& probe,
                             AudioDecoding decode)
    : library_(library), diarizer_(std::move(diarizer)), downloader_(downloader), options_(std::move(options)),
      probe_(probe), decode_(std::move(decode)) {}

bool DiarizeWorker::alreadyDiarized(const EpisodeRef& episode, const PodcastFolder& folder) {
    // Both the mark and the file are required, so a deleted file makes the job run again. A file
    // error also counts as not done.
    if (episode.diarizationState != DiarizationState::done) return false;
    std::error_code error;
    return fs::exists(DiarizationFiles::url(episode, folder), error);
}

double DiarizeWorker::matchThreshold(double setting) {
    // Zero and negative settings mean the default; 0.6 is used as it is.
    return setting > 0 ? setting : SpeakerIdentifier::defaultThreshold;
}

void DiarizeWorker::run(const PipelineJob& job, const EpisodePipeline::Report& report, std::stop_token stop) const {
    auto lifetime = library_.lifetime();
    lifetime.run(job.podcastID, stop, [&](std::stop_token token) {
        const auto entry = library_.entry(job.podcastID);
        if (!entry) throw TranscribeError::unknownPodcast();
        const auto store = library_.store(*entry);
        const auto episode = store->episodeRef(job.key);
        if (!episode) throw TranscribeError::unknownEpisode();
        const PodcastFolder folder = entry->folder();
        const fs::path file = DiarizationFiles::url(*episode, folder);
        // Taken before the long work, so that validate() can tell whether the diarization file
        // changed since.
        const PodcastFileRevision revision(file);
        const auto snapshot = store->snapshot();
        // Without a snapshot the audio is kept.
        const bool keepAudio = snapshot ? snapshot->keepAudio : true;

        if (!job.force && alreadyDiarized(*episode, folder)) {
            report(1.0, "Already done");
            return;
        }

        // Declared outside the try block so that it outlives both the work and the failure
        // handling. It stays empty for kept audio, which must not be deleted.
        TemporaryFileRemover temporary;
        try {
            const auto audio = AudioFetch::obtain(*episode, folder, keepAudio, *store, downloader_, report, token,
                                                  probe_);
            temporary.file = audio.temporary;

            // Fetching can take long enough for the result to appear by other means, so the
            // episode is read afresh before the costly part. This return still lets `temporary`
            // clean up.
            if (!job.force) {
                const auto again = store->episodeRef(job.key);
                if (again && alreadyDiarized(*again, folder)) {
                    report(1.0, "Already done");
                    return;
                }
            }

            const auto registry = SpeakerRegistry::load(folder);
            Diarization diarization = DiarizationStep::run(audio.url, episode->key, options_, registry, *diarizer_,
                                                           report, token, decode_);

            lifetime.mutate(job.podcastID, token, [&] {
                // The episode may have been removed from the podcast during the run.
                if (!store->episodeRef(job.key)) throw TranscribeError::unknownEpisode();
                revision.validate();
                // Named against the registry as it is now, not as it was before the run.
                Diarization named = diarization;
                SpeakerIdentifier::assign(named, SpeakerRegistry::load(folder), options_.matchThreshold);
                // Saved before the mark: if saving throws, the episode isn't marked done.
                DiarizationFiles::save(named, file);
                store->markDiarized(job.key);
                // Handed out only after file and mark succeeded, so the counts reported below are
                // those of the stored version.
                diarization = std::move(named);
            });
            report(1.0, std::to_string(diarization.clusters.size()) + " speakers · " +
                            std::to_string(diarization.segments.size()) + " turns");
        } catch (...) {
            markFailure(lifetime, job.podcastID, token, std::current_exception(), revision, "Finding speakers failed.",
                        [&](const std::string& text) { store->markDiarizationFailed(job.key, text); });
            throw;
        }
    });
}

}  // namespace velmarin
