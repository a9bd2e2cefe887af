/*
 * Runs AudioDownloader against a local LoopbackServer and checks the file, the result, the
 * progress reports and the errors that come out. A DownloaderHarness gives each test its own
 * temporary folder, server and clock, so counting what is left in the folder shows whether a
 * failed or cancelled download cleaned up. Tests register an answer for a path first and then
 * download it. The last test covers the sweep of leftovers, where file locks decide what may be
 * deleted.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/LoopbackServer.h"
#include "support/AudioDownloader.h"
#include "support/CancellationError.h"
#include "support/DownloadError.h"
#include "support/FileDescriptor.h"
#include "support/TemporaryFolder.h"
#include "support/Uuid.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using testkit::LoopbackServer;

struct Calls {
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> list;
    // The callback keeps `this`, so a Calls must outlive the download it is passed to. Appending
    // takes the lock; the tests read `list` without it, once download() has returned.
    AudioDownloader::Progress progress() {
        return [this](std::int64_t written, std::optional<std::int64_t> expected) {
            std::lock_guard lock(mutex);
            list.emplace_back(written, expected);
        };
    }
};

struct DownloaderHarness {
    // Declared first because `downloader` is built from its path, and therefore also destroyed
    // last.
    TemporaryFolder temporary{"velmarin-downloads-"};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    AudioDownloader downloader{AudioDownloader::Options{.temporaryDirectory = temporary.path(), .clock = clock}};
    LoopbackServer server;

    // Counts the entries directly in the folder, whatever their kind, so a finished download whose
    // result is still held counts too.
    std::size_t filesLeft() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(temporary.path()), fs::directory_iterator()));
    }
    // Returns the DownloadError the fetch ended with. A fetch that succeeds is recorded as a test
    // failure and gives nullopt; an exception of another type passes through to the test.
    std::optional<DownloadError> failure(const std::string& path) {
        try {
            const auto result = downloader.download(*Url::parse(server.url(path)));
            ADD_FAILURE() << "downloaded " << result.filePath;
        } catch (const DownloadError& error) {
            return error;
        }
        return std::nullopt;
    }
};

TEST(AudioDownloader, AFinishedDownloadIsANewPrivateFileWithItsTypeAndSize) {
    DownloaderHarness h;
    auto answer = LoopbackServer::Response::text("ID3 audio bytes", 200, "Audio/MPEG; charset=binary");
    h.server.serve("/episode.mp3", answer);
    const auto result = h.downloader.download(*Url::parse(h.server.url("/episode.mp3")));
    EXPECT_EQ(result.filePath.parent_path(), h.temporary.path());
    EXPECT_TRUE(result.filePath.filename().string().starts_with("velmarin-"));
    EXPECT_EQ(result.filePath.extension(), ".download") << "whatever the address's extension";
    // The type arrives as "Audio/MPEG; charset=binary": it is lowercased and its parameter is cut
    // off.
    EXPECT_EQ(result.mimeType, "audio/mpeg");
    EXPECT_EQ(result.bytes, 15);
    struct stat info {};
    ASSERT_EQ(::stat(result.filePath.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries, leaving read and write for the
    // owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(h.server.requests().size(), 1u);
    EXPECT_EQ(h.server.requests()[0].header("user-agent"), "Velmarin/1.13.2 (Linux podcast client)");
}

// 299 and 300 sit on either side of the upper limit: the first is a success, the second an error
// even though it is no 4xx or 5xx.
TEST(AudioDownloader, StatusesOutside200To299FailAndLeaveNoFile) {
    DownloaderHarness h;
    h.server.serve("/299", LoopbackServer::Response::text("fine", 299));
    h.server.serve("/300", LoopbackServer::Response::text("choose", 300));
    h.server.serve("/403", LoopbackServer::Response::text("no", 403));

    const auto missing = h.failure("/missing.mp3");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, DownloadError::httpStatus(404));
    EXPECT_STREQ(missing->what(), "The audio host refused: not found (HTTP 404). The file is gone from the server.");
    EXPECT_EQ(h.failure("/300"), DownloadError::httpStatus(300));
    EXPECT_EQ(h.failure("/403"), DownloadError::httpStatus(403));
    // Counted before the download of /299, which succeeds and puts a file in the folder.
    EXPECT_EQ(h.filesLeft(), 0u);

    const auto fine = h.downloader.download(*Url::parse(h.server.url("/299")));
    EXPECT_EQ(fine.bytes, 4);
}

TEST(AudioDownloader, OnlyWebAddressesAreFetchedAlsoAfterARedirect) {
    DownloaderHarness h;
    // The first request goes to an ordinary web address, so the refusal has to come from checking
    // the redirect's target as well.
    h.server.serve("/elsewhere", LoopbackServer::Response::redirect("file:///etc/hostname"));
    for (const char* address : {"file:///etc/hostname", "ftp://example.com/a.mp3"}) {
        try {
            h.downloader.download(*Url::parse(address));
            ADD_FAILURE() << address;
        } catch (const DownloadError& error) {
            EXPECT_EQ(error.kind(), DownloadError::Kind::unsupportedAddress) << address;
        }
    }
    EXPECT_EQ(h.failure("/elsewhere")->kind(), DownloadError::Kind::unsupportedAddress);
    EXPECT_EQ(h.filesLeft(), 0u) << "nothing local is copied";
}

TEST(AudioDownloader, WithoutALengthProgressHasNoTotalAndTheNewestReportWins) {
    DownloaderHarness h;
    LoopbackServer::Response chunked;
    chunked.headers = {{"Content-Type", "audio/mpeg"}};
    // Sent as 40 chunks with no declared length: 40 × 1000 gives the 40,000 bytes expected below,
    // while the total stays nullopt.
    for (int i = 0; i < 40; ++i) chunked.chunks.push_back(std::string(1000, 'a'));
    h.server.serve("/live", chunked);
    Calls calls;
    const auto result = h.downloader.download(*Url::parse(h.server.url("/live")), calls.progress());
    EXPECT_EQ(result.bytes, 40'000);
    ASSERT_FALSE(calls.list.empty());
    // The clock stands still: the first report and then only the last one.
    EXPECT_LE(calls.list.size(), 2u);
    EXPECT_EQ(calls.list.back(), (std::pair<std::int64_t, std::optional<std::int64_t>>{40'000, std::nullopt}));
}

TEST(AudioDownloader, AnAnnouncedLengthIsTheTotalOfEveryReport) {
    DownloaderHarness h;
    LoopbackServer::Response sized;
    sized.chunks = {std::string(1000, 'a'), std::string(1000, 'b'), std::string(1000, 'c')};
    // Matches the three chunks of 1000 bytes, so the last report has written equal to the total.
    sized.declaredLength = 3000;
    h.server.serve("/sized", sized);
    Calls calls;
    h.downloader.download(*Url::parse(h.server.url("/sized")), calls.progress());
    ASSERT_FALSE(calls.list.empty());
    // An empty optional compares unequal to 3000, so a report without a total fails here too.
    for (const auto& call : calls.list) EXPECT_EQ(call.second, 3000);
    EXPECT_EQ(calls.list.back().first, 3000);
}

TEST(AudioDownloader, CancellingDuringTheTransferIsACancellationAndLeavesNoFile) {
    DownloaderHarness h;
    auto gate = std::make_shared<testkit::ChunkGate>();
    LoopbackServer::Response slow;
    slow.chunks = {std::string(1000, 'a'), std::string(1000, 'b')};
    slow.declaredLength = 2000;
    slow.gate = gate;
    h.server.serve("/slow", slow);
    std::stop_source stop;
    std::exception_ptr error;
    std::thread fetch([&] {
        try {
            h.downloader.download(*Url::parse(h.server.url("/slow")), {}, stop.get_token());
        } catch (...) {
            error = std::current_exception();
        }
    });
    gate->release();
    // Stopping after the first chunk was sent puts the cancellation inside the transfer, not
    // before it.
    gate->waitUntilSent(1);
    stop.request_stop();
    // Joining comes before `error` is read, since the fetch thread writes it without a lock, and
    // before the ASSERT, which may return early and would destroy a thread still joinable.
    fetch.join();
    gate->open();
    ASSERT_TRUE(error);
    EXPECT_TRUE(isCancellation(error));
    try {
        std::rethrow_exception(error);
    } catch (const DownloadError&) {
        // Callers that catch DownloadError to show a message must not catch a cancellation with
        // it, so the two types have to stay unrelated.
        ADD_FAILURE() << "a cancellation is never a download error";
    } catch (...) {}
    EXPECT_EQ(h.filesLeft(), 0u);
}

// Fetches one address twice while the first file still exists: the second download must get its
// own name and leave the first in place.
TEST(AudioDownloader, TemporaryNamesAreNeverReused) {
    DownloaderHarness h;
    h.server.serve("/a", LoopbackServer::Response::text("a"));
    const auto first = h.downloader.download(*Url::parse(h.server.url("/a")));
    const auto second = h.downloader.download(*Url::parse(h.server.url("/a")));
    EXPECT_NE(first.filePath, second.filePath);
    EXPECT_EQ(h.filesLeft(), 2u);
}

// Downloads cut short by a crash leave their files behind; a start removes
// those, and only those: named as ours, regular, unlocked and unwritten for
// an hour. A download still running or handing its file on (here or in
// another running app) holds the lock.
TEST(AudioDownloader, AStartRemovesOnlyTheLeftoversOfDownloadsThatEnded) {
    DownloaderHarness h;
    // Three hours ahead, so whatever is created at the real time during this test already looks
    // older than the one-hour limit.
    const auto now = std::chrono::system_clock::now() + std::chrono::hours(3);
    const auto folder = h.temporary.path();
    const auto ours = [&] { return "velmarin-" + Uuid::random().text() + ".download"; };
    // Written at the real time: two hours before `now`, unless made younger.
    const auto file = [&](const std::string& name, std::chrono::minutes age = std::chrono::minutes(120)) {
        // The unnamed stream closes at the end of this statement, so its write is done before the
        // time is set below.
        std::ofstream(folder / name) << "partial audio";
        // Ages count back from `now`: 120 minutes is past the one-hour limit, 50 minutes is short
        // of it. The file clock is shifted by the same three hours because last_write_time does
        // not take system_clock times.
        fs::last_write_time(folder / name, fs::file_time_type::clock::now() + std::chrono::hours(3) - age);
        return folder / name;
    };

    const auto leftover = file(ours());
    const auto young = file(ours(), std::chrono::minutes(50));
    const auto held = file(ours());
    // A flock belongs to the open file description, so this separate open conflicts with the
    // sweep's own even within one process. `holder` has to stay open through all the sweeps below.
    const FileDescriptor holder(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
    // Each name misses one part of the pattern: the prefix, the UUID, the extension. All are two
    // hours old and unlocked, so the name alone spares them.
    const std::vector<fs::path> notOurs = {
        file("other-" + Uuid::random().text() + ".download"),
        file("velmarin-not-a-uuid.download"),
        file("velmarin-" + Uuid::random().text() + ".mp3"),
    };
    const auto target = file("target");
    const auto link = folder / ours();
    // The link and the folder below have matching names and look three hours old, so what spares
    // them is not being regular files. `target` must survive as well: the sweep may not delete
    // through the link.
    fs::create_symlink(target, link);
    const auto folderNamedLikeOurs = folder / ours();
    fs::create_directory(folderNamedLikeOurs);

    // The one removed is `leftover`; each other entry breaks exactly one of the conditions.
    EXPECT_EQ(AudioDownloader::removeStaleDownloads(folder, now), 1);
    EXPECT_FALSE(fs::exists(leftover));
    for (const auto& kept : {young, held, target, link, folderNamedLikeOurs}) EXPECT_TRUE(fs::exists(kept)) << kept;
    for (const auto& kept : notOurs) EXPECT_TRUE(fs::exists(kept)) << kept;

    // A finished download's file stays while its result is held, however old it looks.
    h.server.serve("/a", LoopbackServer::Response::text("a"));
    // Written at the real time, this file looks three hours old to the sweep, so the lock held
    // through `result` is all that keeps it.
    auto result = h.downloader.download(*Url::parse(h.server.url("/a")));
    EXPECT_EQ(AudioDownloader::removeStaleDownloads(folder, now), 0);
    // Copied out because `result` is emptied below and the path is still needed for the last
    // check.
    const auto downloaded = result.filePath;
    EXPECT_TRUE(fs::exists(downloaded));
    {
        const auto copy = result;
        // Leaves `copy` as the sole holder; it goes at the closing brace, and the next sweep then
        // removes the file.
        result = {};
        EXPECT_EQ(AudioDownloader::removeStaleDownloads(folder, now), 0) << "a copy of the result holds it too";
    }
    EXPECT_EQ(AudioDownloader::removeStaleDownloads(folder, now), 1) << "held by nobody, it is a leftover";
    EXPECT_FALSE(fs::exists(downloaded));
}

}  // namespace
}  // namespace velmarin
