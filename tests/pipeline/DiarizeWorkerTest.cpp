/*
 * Runs DiarizeWorker against a real library, store and loopback download, with the diarizer and
 * decoder replaced by fakes. A job looks for an existing result, fetches the audio, diarizes it,
 * then writes the record and marks the episode. The fake diarizer's whileRunning hook lets a test
 * change the world in the middle of a job: save a registry, replace the record, throw or request a
 * stop. Each test then compares three places that must agree: the store's state, the record file
 * and the temporary folder.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "DownloadFixture.h"
#include "StepFakes.h"
#include "pipeline/DiarizeWorker.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerRegistry.h"
#include "store/PodcastFileRevision.h"
#include "support/CancellationError.h"
#include "support/JsonFile.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using testing::DownloadFixture;
using testing::fakeDecoder;
using testing::Reports;
using testing::ScriptedDiarizer;

struct DiarizeHarness {
    // Podcasts keep no audio by default here, so jobs work on a temporary download whose removal
    // can be checked.
    explicit DiarizeHarness(bool keepAudio = false) : f(keepAudio) {
        diarizer->result.model = "fake";
        // Seven equal segments and one cluster give the final report its text, "1 speakers · 7
        // turns".
        diarizer->result.segments = std::vector<Diarization::Segment>(7, Diarization::Segment{"S1", 0, 1});
        diarizer->result.clusters = {{"S1", {1, 0}, 7, std::nullopt, std::nullopt, false, {}}};
    }

    // Each call builds a new worker, so nothing carries over between runs except what lies in the
    // store and on disk.
    void run(const std::string& key, bool force = false) {
        DiarizeWorker worker(*f.library, diarizer, f.downloader, DiarizationOptions{.matchThreshold = 0.3}, f.volume,
                             fakeDecoder(10));
        worker.run(PipelineJob(f.entry.id, key, "t", "p", force), reports.callback(), {});
    }
    // Turns the exception that ends a job into its message, so a test can compare it with the
    // lastError that the store recorded.
    std::string failureOf(const std::string& key, bool force = false) {
        try {
            run(key, force);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    PodcastFolder folder() { return f.entry.folder(); }
    fs::path file(const std::string& key) { return DiarizationFiles::url(f.ref(key), folder()); }
    // Writes the record straight to disk without telling the store. The episode's state stays as
    // it was, which lets a test set up a file without the done state or act as a second writer.
    void writeOld(const std::string& key) {
        Diarization old;
        old.episodeKey = key;
        old.model = "old";
        DiarizationFiles::save(old, file(key));
    }

    DownloadFixture f;
    std::shared_ptr<ScriptedDiarizer> diarizer = std::make_shared<ScriptedDiarizer>();
    Reports reports;
};

// Walks through the combinations in order: neither file nor state, file alone, both, state alone.
// Just the third counts as done.
TEST(DiarizeWorkerTest, AlreadyDiarizedNeedsTheDoneStateAndTheFile) {
    DiarizeHarness h;
    EXPECT_FALSE(DiarizeWorker::alreadyDiarized(h.f.ref("plain"), h.folder()));
    h.writeOld("plain");
    EXPECT_FALSE(DiarizeWorker::alreadyDiarized(h.f.ref("plain"), h.folder())) << "state none";
    h.f.store->markDiarized("plain");
    EXPECT_TRUE(DiarizeWorker::alreadyDiarized(h.f.ref("plain"), h.folder()));
    fs::remove(h.file("plain"));
    EXPECT_FALSE(DiarizeWorker::alreadyDiarized(h.f.ref("plain"), h.folder())) << "file gone";
}

TEST(DiarizeWorkerTest, AlreadyDoneFinishesAtOnceUnlessForced) {
    DiarizeHarness h;
    h.writeOld("plain");
    h.f.store->markDiarized("plain");
    h.run("plain");
    ASSERT_EQ(h.reports.list.size(), 1u);
    EXPECT_EQ(h.reports.list[0], (Reports::Report{1.0, "Already done"}));
    // No request and no diarizer call shows that the check comes before any costly work, and the
    // model "old" shows that the record was left alone.
    EXPECT_TRUE(h.f.server.requests().empty());
    EXPECT_EQ(h.diarizer->calls, 0);
    EXPECT_EQ(DiarizationFiles::load(h.file("plain")).model, "old");

    // Forcing skips the early exit: the job downloads, diarizes and overwrites the old record.
    h.run("plain", true);
    EXPECT_EQ(h.diarizer->calls, 1);
    EXPECT_EQ(DiarizationFiles::load(h.file("plain")).model, "fake");
    EXPECT_EQ(h.f.ref("plain").diarizationState, DiarizationState::done);
    EXPECT_EQ(h.reports.list.back(), (Reports::Report{1.0, "1 speakers · 7 turns"}));
    EXPECT_EQ(h.f.filesIn(h.f.temporary), 0u) << "the temporary download is removed";
}

TEST(DiarizeWorkerTest, VoicesAreNamedAgainstTheRegistryReadInsideTheWrite) {
    DiarizeHarness h;
    const GlobalSpeaker ana{Uuid::random(), "Ana", {{{1, 0}, "other", 30}}, {}};
    // The registry is saved while the diarizer runs. A worker that had read it at the start of the
    // job would not know Ana and would leave the cluster unnamed.
    h.diarizer->whileRunning = [&] { SpeakerRegistry{1, {ana}}.save(h.folder()); };
    h.run("plain");
    const auto written = DiarizationFiles::load(h.file("plain"));
    EXPECT_EQ(written.clusters[0].globalSpeakerID, ana.id);
    EXPECT_EQ(h.f.ref("plain").diarizationState, DiarizationState::done);
}

TEST(DiarizeWorkerTest, FailuresAreMarkedUnlessTheFileChanged) {
    DiarizeHarness h;
    // This episode has no link and no kept file, so the job fails before the diarizer. The same
    // message must reach both the caller and the episode.
    EXPECT_EQ(h.failureOf("silent"), "There is no audio to transcribe: nothing downloaded and no file in the feed.");
    EXPECT_EQ(h.f.ref("silent").diarizationState, DiarizationState::failed);
    EXPECT_EQ(h.f.ref("silent").lastError,
              "There is no audio to transcribe: nothing downloaded and no file in the feed.");

    h.diarizer->whileRunning = [] { throw DiarizeError::noSpeech(); };
    EXPECT_EQ(h.failureOf("plain"), "No speech was found in the audio.");
    EXPECT_EQ(h.f.ref("plain").diarizationState, DiarizationState::failed);
    // The download had already landed when the diarizer threw, so it has to be removed on the
    // failure path too.
    EXPECT_EQ(h.f.filesIn(h.f.temporary), 0u);

    // Another writer replaces the file meanwhile: conflict, nothing recorded, its file kept.
    h.diarizer->whileRunning = [&] { h.writeOld("mpeg"); };
    EXPECT_EQ(h.failureOf("mpeg"), PodcastMutationConflict().what());
    // Marking the episode failed here would contradict the other writer's record, so a conflict
    // leaves the state untouched.
    EXPECT_EQ(h.f.ref("mpeg").diarizationState, DiarizationState::none);
    EXPECT_EQ(DiarizationFiles::load(h.file("mpeg")).model, "old");

    // With no such episode there is nothing to mark, and the error reaches the caller alone.
    EXPECT_EQ(h.failureOf("nothing"), "That episode is no longer in the store.");
}

TEST(DiarizeWorkerTest, CancellingRecordsNothingAndRemovesTheDownload) {
    DiarizeHarness h;
    std::stop_source stop;
    // The stop comes after the download and during diarizing, so the job has a temporary file to
    // remove and a result it must not save.
    h.diarizer->whileRunning = [&] { stop.request_stop(); };
    DiarizeWorker worker(*h.f.library, h.diarizer, h.f.downloader, DiarizationOptions{}, h.f.volume, fakeDecoder(1));
    EXPECT_THROW(worker.run(PipelineJob(h.f.entry.id, "plain", "t", "p"), h.reports.callback(), stop.get_token()),
                 CancellationError);
    EXPECT_EQ(h.f.ref("plain").diarizationState, DiarizationState::none);
    EXPECT_FALSE(fs::exists(h.file("plain")));
    EXPECT_EQ(h.f.filesIn(h.f.temporary), 0u);
}

TEST(DiarizeWorkerTest, MatchThresholdFromTheSetting) {
    struct Case {
        const char* name;
        double setting;
        double used;
    };
    // Zero and below fall back to 0.3, because a setting that was not stored reads as 0 and can't
    // be told apart from a chosen 0. Positive values are used as they are.
    for (const auto& c : {Case{"absent reads as 0", 0, 0.3}, Case{"negative", -0.2, 0.3}, Case{"set", 0.45, 0.45}})
        EXPECT_EQ(DiarizeWorker::matchThreshold(c.setting), c.used) << c.name;
}

}  // namespace
}  // namespace velmarin
