/*
 * Runs DownloadWorker end to end: from a job, through the loopback server and the temporary
 * folder, to a kept file and an updated episode. A job first settles whether the file is already
 * there, then checks link and space, transfers, moves the file into the audio folder and records
 * it. The tests check the reports given on the way and what is left behind on success, failure and
 * cancellation. In the failure cases, the request count shows how far the job got.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "DownloadFixture.h"
#include "pipeline/DownloadWorker.h"
#include "support/CancellationError.h"
#include "support/DownloadError.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using testing::DownloadFixture;
using testing::Reports;
using Report = Reports::Report;

struct WorkerFixture : DownloadFixture {
    // Built after the base class, because it takes the base's library, downloader and volume, and
    // destroyed before them.
    DownloadWorker worker{*library, downloader, volume};

    PipelineJob job(const std::string& key, bool force = false) const {
        return PipelineJob(entry.id, key, "Episode " + key, "Night Shift", force);
    }
    // Runs the job; the error it ends with, if any.
    std::exception_ptr run(const std::string& key, Reports& reports, bool force = false) {
        try {
            worker.run(job(key, force), reports.callback(), {});
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
};

// The error must not be null, since rethrowing a null exception_ptr is undefined. Callers assert
// that first.
std::string text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST(DownloadWorker, ADownloadIsKeptUnderTheEpisodesStemAndRecorded) {
    WorkerFixture f;
    Reports reports;
    // A null exception_ptr converts to false, so this asserts that the job ended without an error.
    ASSERT_FALSE(f.run("sized", reports));
    const auto episode = f.ref("sized");
    EXPECT_EQ(episode.audioState, AudioState::downloaded);
    EXPECT_EQ(episode.audioFileName, episode.fileStem() + ".m4a") << "unknown extension, MIME type audio/mp4";
    EXPECT_EQ(episode.audioBytes, 3000);
    EXPECT_EQ(episode.lastError, std::nullopt);
    EXPECT_EQ(fs::file_size(f.entry.folder().audioDirectory() / *episode.audioFileName), 3000u);
    EXPECT_EQ(f.filesIn(f.temporary), 0u) << "moved, not copied";

    // The shortest list is the connecting notice, one progress report and the closing size. The
    // number of progress reports in between depends on how the bytes arrive, so just the ends are
    // compared exactly.
    ASSERT_GE(reports.list.size(), 3u);
    EXPECT_EQ(reports.list.front(), (Report{std::nullopt, "Connecting\u2026"}));
    EXPECT_EQ(reports.list.back(), (Report{1.0, "3 KB"}));
    const Report& lastProgress = reports.list[reports.list.size() - 2];
    EXPECT_EQ(lastProgress, (Report{1.0, "3 KB of 3 KB"}));

    // Already downloaded: one report and no request, also when forced.
    const auto requests = f.server.requests().size();
    Reports again;
    // Forcing makes no difference for downloads: a file that is present is not fetched again.
    ASSERT_FALSE(f.run("sized", again, true));
    EXPECT_EQ(again.list, (std::vector<Report>{{1.0, "Already downloaded"}}));
    EXPECT_EQ(f.server.requests().size(), requests);
}

TEST(DownloadWorker, WithoutALengthReportsCarryTheByteCountAlone) {
    WorkerFixture f;
    Reports reports;
    ASSERT_FALSE(f.run("plain", reports));
    ASSERT_GE(reports.list.size(), 3u);
    // Skips the first report, which is the connecting notice, and the last, which carries 1.0.
    // Those in between must have neither a fraction nor a total.
    for (std::size_t i = 1; i + 1 < reports.list.size(); ++i) {
        EXPECT_EQ(reports.list[i].first, std::nullopt);
        EXPECT_EQ(reports.list[i].second->find(" of "), std::string::npos);
    }
    EXPECT_EQ(reports.list.back(), (Report{1.0, "2 KB"}));
}

TEST(DownloadWorker, AKeptFileDeletedByHandIsDownloadedAgainWithTheNewAnswersType) {
    WorkerFixture f;
    Reports reports;
    ASSERT_FALSE(f.run("plain", reports));
    const auto first = f.ref("plain");
    fs::remove(f.entry.folder().audioDirectory() / *first.audioFileName);
    // The first answer was audio/mp4 and gave the stem with .m4a. The second says audio/ogg, so
    // the stem stays and the extension must follow the new answer.
    f.server.serve("/audio/plain", DownloadFixture::chunked(2, "audio/ogg"));
    ASSERT_FALSE(f.run("plain", reports));
    EXPECT_EQ(f.ref("plain").audioFileName, first.fileStem() + ".ogg");
}

TEST(DownloadWorker, FailuresAreRecordedOnTheEpisodeAndLeaveNoFile) {
    struct Row {
        const char* name;
        const char* key;
        std::int64_t free;
        std::string expectedStart;
        std::size_t requests;
    };
    // The second row is one byte short: 3000 bytes plus the margin of 524'288'000 make
    // 524'291'000, and 524'290'999 are free. The last column counts the requests that reached the
    // server.
    const Row rows[] = {
        {"no enclosure", "silent", std::int64_t{1} << 40, "The feed has no audio file for this episode.", 0},
        {"too little space", "sized", 524'288'000 + 2999, "Not enough disk space on Podcasts: 524.3 MB free", 0},
        {"host refused", "gone", std::int64_t{1} << 40,
         "The audio host refused: access refused (HTTP 403). If the podcast is a private feed", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fixture for each row keeps requests, recorded errors and files of one failure out
        // of the next.
        WorkerFixture f;
        f.volume.free = row.free;
        Reports reports;
        const auto error = f.run(row.key, reports);
        ASSERT_TRUE(error);
        EXPECT_EQ(text(error).rfind(row.expectedStart, 0), 0u) << text(error);
        // The episode keeps the same text the caller gets, while its audio state stays none, so a
        // failed download can be told by lastError.
        EXPECT_EQ(f.ref(row.key).lastError, text(error));
        EXPECT_EQ(f.ref(row.key).audioState, AudioState::none);
        EXPECT_EQ(f.server.requests().size(), row.requests) << "the space check comes before any transfer";
        EXPECT_EQ(f.filesIn(f.entry.folder().audioDirectory()), 0u);
        EXPECT_EQ(f.filesIn(f.temporary), 0u);
        // A missing link is found before the connecting notice and the space check after it. That
        // is why "silent" has no report and "sized" has exactly one, although neither sends a
        // request.
        if (std::string(row.key) == "silent") {
            EXPECT_TRUE(reports.list.empty());
        } else if (row.requests == 0) {
            EXPECT_EQ(reports.list, (std::vector<Report>{{std::nullopt, "Connecting\u2026"}}));
        } else {
            EXPECT_NE(reports.list.back(), (Report{1.0, "2 bytes"})) << "no success report";
        }
    }
}

TEST(DownloadWorker, ExactlyTheMarginAboveTheLengthIsEnough) {
    WorkerFixture f;
    // Together with the row above that has 2999, this fixes the boundary: free space equal to
    // length plus margin is enough.
    f.volume.free = 524'288'000 + 3000;
    Reports reports;
    EXPECT_FALSE(f.run("sized", reports));
}

TEST(DownloadWorker, UnknownEpisodesAndPodcastsAreRefused) {
    WorkerFixture f;
    Reports reports;
    try {
        // Calls the worker directly instead of through the fixture's run, because the typed error
        // is compared and not its text.
        f.worker.run(f.job("nobody"), reports.callback(), {});
        FAIL();
    } catch (const DownloadError& error) {
        EXPECT_EQ(error, DownloadError::unknownEpisode());
    }
    // Once the podcast's lifetime is closed, a new job on it ends as a cancellation before its
    // first report, although the episode itself could be downloaded.
    f.library->lifetime().close(f.entry.id);
    const auto error = f.run("sized", reports);
    ASSERT_TRUE(error);
    EXPECT_TRUE(isCancellation(error)) << "a closing podcast cancels";
    EXPECT_TRUE(reports.list.empty());
}

TEST(DownloadWorker, CancellingWhileTheBytesArriveRecordsNothingAndKeepsNothing) {
    WorkerFixture f;
    auto gate = std::make_shared<testkit::ChunkGate>();
    DownloadFixture::LoopbackServer::Response slow;
    // Two chunks make up the declared 2000 bytes, so stopping after the first leaves a transfer
    // that is certainly incomplete.
    slow.chunks = {std::string(1000, 'a'), std::string(1000, 'b')};
    slow.declaredLength = 2000;
    slow.gate = gate;
    f.server.serve("/audio/sized.bin", slow);
    std::stop_source stop;
    std::exception_ptr error;
    Reports reports;
    // The job needs a thread of its own because this one has to control the gate and request the
    // stop while the transfer is under way.
    std::thread run([&] {
        try {
            f.worker.run(f.job("sized"), reports.callback(), stop.get_token());
        } catch (...) {
            error = std::current_exception();
        }
    });
    gate->release();
    // Waiting until the first chunk is out ensures the stop hits a running transfer and not one
    // that has yet to begin.
    gate->waitUntilSent(1);
    stop.request_stop();
    // Joining before the gate opens requires the worker to give up while the second chunk is still
    // held back. It also makes it valid to read error and reports here without a lock.
    run.join();
    gate->open();
    ASSERT_TRUE(error);
    EXPECT_TRUE(isCancellation(error));
    // A cancelled job is not a failure, so the episode must look as if the job had not been run,
    // and the partial file must be gone.
    EXPECT_EQ(f.ref("sized").lastError, std::nullopt);
    EXPECT_EQ(f.ref("sized").audioState, AudioState::none);
    EXPECT_EQ(f.filesIn(f.entry.folder().audioDirectory()), 0u);
    EXPECT_EQ(f.filesIn(f.temporary), 0u);
}

}  // namespace
}  // namespace velmarin
