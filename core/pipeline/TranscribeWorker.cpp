/*
 * Runs one transcription job inside a lease of its podcast, and finds the speakers in the same
 * pass when a diarizer is available and the episode still needs it. Audio is obtained first, then
 * the step runs, and only then are the results written and the episode marked in one mutation.
 * File revisions taken at the start guard that mutation against changes made during the long work.
 * Speaker errors do not cost the transcript, while other failures are marked on the episode and
 * thrown on.
 */
#include "pipeline/TranscribeWorker.h"

#include <chrono>
#include <system_error>

#include "pipeline/AudioFetch.h"
#include "pipeline/DiarizeWorker.h"
#include "pipeline/FailureMark.h"
#include "pipeline/TemporaryDownload.h"
#include "pipeline/TranscriptionStep.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerIdentifier.h"
#include "speakers/SpeakerRegistry.h"
#include "store/PodcastFileRevision.h"
#include "transcription/TranscriptFiles.h"

namespace fs = std::filesystem;

namespace velmarin {

TranscribeWorker::TranscribeWorker(PodcastLibrary& library, Transcribing& transcriber,
                                   const AudioDownloader& downloader, ModelProvider model, DiarizerProvider diarizer,
                                   const VolumeProbe& probe, AudioDecoding decode)
    : library_(library), transcriber_(transcriber), downloader_(downloader), model_(std::move(model)),
      diarizer_(std::move(diarizer)), probe_(probe), decode_(std::move(decode)) {}

void TranscribeWorker::run(const PipelineJob& job, const EpisodePipeline::Report& report, std::stop_token stop) const {
    auto lifetime = library_.lifetime();
    lifetime.run(job.podcastID, stop, [&](std::stop_token token) {
        const auto entry = library_.entry(job.podcastID);
        if (!entry) throw TranscribeError::unknownPodcast();
        const auto store = library_.store(*entry);
        const auto episode = store->episodeRef(job.key);
        if (!episode) throw TranscribeError::unknownEpisode();
        const PodcastFolder folder = entry->folder();
        const std::string stem = episode->fileStem();
        const fs::path transcriptFile = TranscriptFiles::path(stem, folder);
        const fs::path diarizationFile = DiarizationFiles::url(stem, folder);
        // Both revisions are taken before any slow work; taken later, they would accept a file
        // changed during the run as the expected one.
        const PodcastFileRevision transcriptRevision(transcriptFile);
        const PodcastFileRevision diarizationRevision(diarizationFile);
        const auto snapshot = store->snapshot();
        // Without a snapshot the audio is kept, so an unknown setting never leads to a deletion.
        const bool keepAudio = snapshot ? snapshot->keepAudio : true;

        const auto model = model_ ? model_() : std::nullopt;
        // Checked before the audio is obtained, so a missing model costs no download.
        if (!model) {
            try {
                lifetime.mutate(job.podcastID, token, [&] {
                    if (!store->episodeRef(job.key)) throw TranscribeError::unknownEpisode();
                    // If the transcript file has changed since the start, this throws and the
                    // episode is not marked failed.
                    transcriptRevision.validate();
                    store->markTranscriptFailed(job.key, TranscribeError::noModel().what());
                });
            } catch (...) {
                // The missing model is the error to report.
            }
            throw TranscribeError::noModel();
        }

        // Declared outside the try block, so a temporary audio file lasts through decoding and
        // failure marking and is deleted on return as well as on a throw.
        TemporaryFileRemover temporary;
        try {
            const auto audio = AudioFetch::obtain(*episode, folder, keepAudio, *store, downloader_, report, token,
                                                  probe_);
            temporary.file = audio.temporary;

            std::optional<DiarizationRequest> request;
            if (auto choice = diarizer_ ? diarizer_() : std::nullopt) {
                // Read again because obtaining the audio can take long, and the speakers may have
                // been found meanwhile by another job. If so, or if the episode is gone, only the
                // transcript is made.
                const auto current = store->episodeRef(job.key);
                if (current && !DiarizeWorker::alreadyDiarized(*current, folder))
                    request = DiarizationRequest{choice->diarizer, choice->options, SpeakerRegistry::load(folder)};
            }
            // Must be read before the request is moved into the step's input below; it is needed
            // again when the speakers are named.
            const double threshold = request ? request->options.matchThreshold : SpeakerIdentifier::defaultThreshold;

            std::optional<TimePoint> publishedAt;
            // Rounds down to whole seconds: a time ending in 05.9 seconds becomes 05.
            if (episode->publishedAt) publishedAt = std::chrono::floor<std::chrono::seconds>(*episode->publishedAt);
            TranscriptionStep::Input input{audio.url,  episode->key,   episode->title,    publishedAt,
                                           model->url, model->options, std::move(request)};
            const auto output = TranscriptionStep::run(input, transcriber_, report, token, decode_);

            lifetime.mutate(job.podcastID, token, [&] {
                if (!store->episodeRef(job.key)) throw TranscribeError::unknownEpisode();
                transcriptRevision.validate();
                // Checked only when there are speaker turns to write. Both checks come before the
                // first save, so a conflict in either file leaves both as they were.
                if (output.diarization) diarizationRevision.validate();
                TranscriptFiles::save(output.transcript, transcriptFile);
                store->markTranscribed(job.key);
                if (output.diarization) {
                    // Named against the registry as it is now, not as it was before the run.
                    Diarization named = *output.diarization;
                    SpeakerIdentifier::assign(named, SpeakerRegistry::load(folder), threshold);
                    DiarizationFiles::save(named, diarizationFile);
                    store->markDiarized(job.key);
                } else if (output.diarizationError) {
                    // Caught here so that a failed speaker search cannot undo the finished
                    // transcript. The mark is skipped when the diarization file has changed since
                    // the start.
                    try {
                        diarizationRevision.validate();
                        store->markDiarizationFailed(job.key, *output.diarizationError);
                    } catch (...) {
                        // The transcript stands; a changed diarization file keeps its state.
                    }
                }
                // Comes after the saves, so a failed write still leaves the audio for another run.
                // A temporary file is left to the remover above, and the episode is not marked for
                // it.
                if (!keepAudio && !audio.temporary) {
                    std::error_code ignored;
                    fs::remove(audio.url, ignored);
                    store->markAudioRemoved(job.key);
                }
            });
            report(1.0, std::to_string(output.transcript.segments.size()) + " segments");
        } catch (...) {
            // Uses the transcript's revision, since the failure is recorded as the transcript's.
            // The error is thrown on afterwards, so the caller learns of it too.
            markFailure(lifetime, job.podcastID, token, std::current_exception(), transcriptRevision,
                        "The transcription failed.",
                        [&](const std::string& text) { store->markTranscriptFailed(job.key, text); });
            throw;
        }
    });
}

}  // namespace velmarin
