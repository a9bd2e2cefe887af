/*
 * Runs the transcribe worker from model choice to saved files, using a download fixture with its
 * own server and store, a fake decoder and scripted engines. The worker asks for a model, obtains
 * the audio, transcribes, optionally finds speakers, and then writes the results and marks the
 * episode. The tests check what remains after each way a run can end: files on disk, states in the
 * store, the last error, and a temporary folder that must be empty again. Changes made from the
 * transcriber's hook stand for another writer who acts while the job is running.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "DownloadFixture.h"
#include "StepFakes.h"
#include "pipeline/TranscribeWorker.h"
#include "speakers/DiarizationFiles.h"
#include "store/PodcastFileRevision.h"
#include "support/CancellationError.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using testing::DownloadFixture;
using testing::fakeDecoder;
using testing::Reports;
using testing::ScriptedDiarizer;
using testing::ScriptedTranscriber;

constexpr const char* noModelText = "No whisper model is installed. Download one in Settings › Transcription.";

struct TranscribeHarness {
    explicit TranscribeHarness(bool keepAudio = false) : f(keepAudio) {
        // The defaults describe a successful run with one segment and one speaker; tests change
        // only what they need. Speaker results are used only when findSpeakers is set.
        transcriber.result.segments = {{0, 1, "Hi"}};
        diarizer->result.model = "fake";
        diarizer->result.segments = {{"S1", 0, 1}};
        diarizer->result.clusters = {{"S1", {1, 0}, 1, std::nullopt, std::nullopt, false, {}}};
    }

    // Builds a new worker for each call while the store, folder and fakes stay, so a second call
    // acts like a later job on the same episode. Returns the exception's message, or an empty
    // string on success.
    std::string failureOf(const std::string& key, std::stop_token stop = {}) {
        TranscribeWorker worker(
            *f.library, transcriber, f.downloader,
            [this]() -> std::optional<TranscribeWorker::ModelChoice> {
                // Counted so that a test can tell that the worker asked for a model, and how
                // often.
                ++modelAsks;
                if (!hasModel) return std::nullopt;
                return TranscribeWorker::ModelChoice{"/models/ggml-tiny.bin", {}};
            },
            [this]() -> std::optional<TranscribeWorker::DiarizerChoice> {
                if (!findSpeakers) return std::nullopt;
                return TranscribeWorker::DiarizerChoice{diarizer, DiarizationOptions{.matchThreshold = 0.3}};
            },
            f.volume, fakeDecoder(4));
        try {
            worker.run(PipelineJob(f.entry.id, key, "t", "p"), reports.callback(), stop);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    PodcastFolder folder() { return f.entry.folder(); }
    // Looks the episode up in the store on each call, so the path follows its current record.
    fs::path transcript(const std::string& key) { return TranscriptFiles::path(f.ref(key), folder()); }
    fs::path diarization(const std::string& key) { return DiarizationFiles::url(f.ref(key), folder()); }

    DownloadFixture f;
    ScriptedTranscriber transcriber;
    std::shared_ptr<ScriptedDiarizer> diarizer = std::make_shared<ScriptedDiarizer>();
    Reports reports;
    bool hasModel = true;
    // When false, the worker is given no diarizer and the job makes a transcript only.
    bool findSpeakers = false;
    int modelAsks = 0;
};

TEST(TranscribeWorkerTest, WithoutAModelTheEpisodeIsMarkedAndNothingIsFetched) {
    TranscribeHarness h;
    h.hasModel = false;
    EXPECT_EQ(h.failureOf("plain"), noModelText);
    EXPECT_EQ(h.modelAsks, 1);
    EXPECT_EQ(h.f.ref("plain").transcriptState, TranscriptState::failed);
    EXPECT_EQ(h.f.ref("plain").lastError, noModelText);
    // The model is checked before the download, so a missing one costs no traffic and gives no
    // progress report.
    EXPECT_TRUE(h.f.server.requests().empty());
    EXPECT_TRUE(h.reports.list.empty());
}

TEST(TranscribeWorkerTest, WritesTheTranscriptAndRemovesTheTemporaryDownload) {
    TranscribeHarness h;
    EXPECT_EQ(h.failureOf("plain"), "");
    EXPECT_EQ(TranscriptFiles::load(h.transcript("plain")).segments.size(), 1u);
    EXPECT_EQ(h.f.ref("plain").transcriptState, TranscriptState::done);
    EXPECT_EQ(h.reports.list.back(), (Reports::Report{1.0, "1 segments"}));
    EXPECT_EQ(h.f.filesIn(h.f.temporary), 0u);

    // A failure after the fetch removes it as well and is recorded.
    h.transcriber.whileRunning = [] { throw TranscribeError::whisperFailed(-1); };
    // Uses a second episode, so the state left by the successful run cannot hide what this failure
    // records. The hook throws inside the transcriber, when the audio has already been fetched.
    EXPECT_EQ(h.failureOf("mpeg"), "whisper.cpp failed (code -1).");
    EXPECT_EQ(h.f.ref("mpeg").transcriptState, TranscriptState::failed);
    EXPECT_EQ(h.f.filesIn(h.f.temporary), 0u);
}

TEST(TranscribeWorkerTest, AChangedTranscriptFileIsAConflictAndNothingIsWritten) {
    TranscribeHarness h;
    h.findSpeakers = true;
    // The transcript did not exist when the job began, so its appearance during the run is a
    // change by someone else.
    h.transcriber.whileRunning = [&] {
        fs::create_directories(h.transcript("plain").parent_path());
        std::ofstream(h.transcript("plain")) << "{}";
    };
    EXPECT_EQ(h.failureOf("plain"), PodcastMutationConflict().what());
    // A conflict leaves the state at none and not at failed. No speaker file is written either,
    // although the diarizer had a result to give.
    EXPECT_EQ(h.f.ref("plain").transcriptState, TranscriptState::none);
    EXPECT_FALSE(fs::exists(h.diarization("plain")));
    EXPECT_EQ(h.f.filesIn(h.f.temporary), 0u);
}

TEST(TranscribeWorkerTest, AChangedSpeakerTurnsFileStopsOnlyTheSpeakerResult) {
    // In each case another writer creates the speaker file during transcription. If the job has
    // speakers to save, the conflict stops it and the transcript is not written either. If speaker
    // finding failed or was not asked for, there is nothing to put in that file, so the transcript
    // is saved. A speaker failure is then not recorded, and the diarization state stays at none.
    const struct {
        const char* name;
        bool findSpeakers;
        bool speakerFindingFails;
        std::string failure;
        TranscriptState transcript;
        DiarizationState diarization;
    } cases[] = {
        {"speakers found", true, false, PodcastMutationConflict().what(), TranscriptState::none,
         DiarizationState::none},
        {"speaker finding failed", true, true, "", TranscriptState::done, DiarizationState::none},
        {"no speaker finding", false, false, "", TranscriptState::done, DiarizationState::none},
    };
    const std::string theirs = R"({"written":"meanwhile"})";
    for (const auto& c : cases) {
        TranscribeHarness h;
        h.findSpeakers = c.findSpeakers;
        if (c.speakerFindingFails) h.diarizer->whileRunning = [] { throw DiarizeError::noSpeech(); };
        h.transcriber.whileRunning = [&] {
            fs::create_directories(h.diarization("plain").parent_path());
            std::ofstream(h.diarization("plain")) << theirs;
        };
        EXPECT_EQ(h.failureOf("plain"), c.failure) << c.name;
        EXPECT_EQ(h.f.ref("plain").transcriptState, c.transcript) << c.name;
        EXPECT_EQ(h.f.ref("plain").diarizationState, c.diarization) << c.name;
        // File and state must agree: a transcript exists exactly when the episode is marked done.
        EXPECT_EQ(fs::exists(h.transcript("plain")), c.transcript == TranscriptState::done) << c.name;
        std::ifstream in(h.diarization("plain"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), theirs) << c.name << ": their file was replaced";
        EXPECT_EQ(h.f.filesIn(h.f.temporary), 0u) << c.name;
    }
}

TEST(TranscribeWorkerTest, ASpeakerTurnsFileThatCannotBeWrittenFailsTheJobButKeepsTheTranscript) {
    TranscribeHarness h;
    h.findSpeakers = true;
    // The speaker-turns folder points nowhere: no file to compare against, and no way to write one.
    const auto speakers = h.diarization("plain").parent_path();
    ASSERT_TRUE(!fs::exists(speakers) || fs::is_empty(speakers));
    // The link replaces the folder itself, so whatever is there must go first. Its target, gone,
    // is never created: checks for a file behind it find nothing, and a write through it fails.
    fs::remove_all(speakers);
    fs::create_directories(speakers.parent_path());
    fs::create_directory_symlink(speakers.parent_path() / "gone", speakers);

    const std::string failure = h.failureOf("plain");
    EXPECT_NE(failure, "");
    // A plain write error must stay distinct from a conflict. Nothing appeared during the run, so
    // the comparison finds no change and the trouble shows only when the speakers are written.
    EXPECT_NE(failure, PodcastMutationConflict().what());
    // The new transcript stands and is not marked failed; the speakers are not marked found.
    EXPECT_EQ(TranscriptFiles::load(h.transcript("plain")).segments.size(), 1u);
    EXPECT_EQ(h.f.ref("plain").transcriptState, TranscriptState::done);
    EXPECT_EQ(h.f.ref("plain").lastError, std::nullopt);
    EXPECT_EQ(h.f.ref("plain").diarizationState, DiarizationState::none);
    EXPECT_FALSE(fs::exists(h.diarization("plain")));
    EXPECT_EQ(h.f.filesIn(h.f.temporary), 0u);
    // Fatal, because calling back() on an empty list would be undefined.
    ASSERT_FALSE(h.reports.list.empty());
    // The closing report may come only after the speakers are written too, so a job that fails
    // there must not have announced its end.
    EXPECT_NE(h.reports.list.back(), (Reports::Report{1.0, "1 segments"})) << "reported success";
}

TEST(TranscribeWorkerTest, SpeakerFindingFailsButTheTranscriptStands) {
    TranscribeHarness h;
    h.findSpeakers = true;
    h.diarizer->whileRunning = [] { throw DiarizeError::noSpeech(); };
    // A failure in finding speakers does not fail the job. It shows only in the diarization state
    // and in lastError, next to a transcript marked done.
    EXPECT_EQ(h.failureOf("plain"), "");
    EXPECT_EQ(h.f.ref("plain").transcriptState, TranscriptState::done);
    EXPECT_EQ(h.f.ref("plain").diarizationState, DiarizationState::failed);
    EXPECT_EQ(h.f.ref("plain").lastError, "No speech was found in the audio.");

    // Clearing the hook lets the same episode succeed on a second run. The transcript from the
    // first run is already there when this one starts, so it is no conflict, and the failed
    // speaker state is replaced.
    h.diarizer->whileRunning = {};
    EXPECT_EQ(h.failureOf("plain"), "");
    EXPECT_EQ(h.f.ref("plain").diarizationState, DiarizationState::done);
    EXPECT_EQ(DiarizationFiles::load(h.diarization("plain")).model, "fake");
}

TEST(TranscribeWorkerTest, AKeptFileOfAPodcastThatKeepsNoAudioIsDiscarded) {
    TranscribeHarness h(false);
    const auto episode = h.f.ref("plain");
    const auto kept = h.folder().audioDirectory() / (episode.fileStem() + ".mp3");
    fs::create_directories(kept.parent_path());
    std::ofstream(kept) << "kept";
    h.f.store->markTranscribed("plain");  // so the removal reads as discarded
    // The name must match the file created above, and 4 is the length of the text written to it.
    h.f.store->markDownloaded("plain", episode.fileStem() + ".mp3", 4);
    EXPECT_EQ(h.failureOf("plain"), "");
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(h.f.ref("plain").audioState, AudioState::discarded);
    // The kept file served as the audio, so nothing was downloaded; it was removed only because
    // this podcast keeps no audio.
    EXPECT_TRUE(h.f.server.requests().empty());
}

TEST(TranscribeWorkerTest, CancellingDuringTranscriptionRecordsNothing) {
    TranscribeHarness h;
    std::stop_source stop;
    // The fake transcriber still returns its result after the stop, so the cancellation takes
    // effect only if the token is checked afterwards.
    h.transcriber.whileRunning = [&] { stop.request_stop(); };
    const auto text = h.failureOf("plain", stop.get_token());
    EXPECT_EQ(text, CancellationError().what());
    EXPECT_EQ(h.f.ref("plain").transcriptState, TranscriptState::none);
    EXPECT_FALSE(fs::exists(h.transcript("plain")));
    EXPECT_EQ(h.f.filesIn(h.f.temporary), 0u);
}

}  // namespace
}  // namespace velmarin
