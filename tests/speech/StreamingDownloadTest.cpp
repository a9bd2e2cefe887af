/*
 * Drives FileDownloader::streamDownload against a loopback server and checks the partial file, the
 * byte reports and the way a transfer ends. Time is not waited for: the watchdog sleeps on a
 * recording sleeper that holds it until the test lets go, and a chunk gate decides when the server
 * sends the next piece. Tests with a running transfer put it on another thread and step through it
 * by waiting for a window to begin or for bytes to be reported. That order matters, since it
 * settles which window a chunk counts in.
 */
#include "speech/models/FileDownloader.h"

#include "ModelStoreTestSupport.h"
#include "SpeechLogCapture.h"
#include "kit/LoopbackServer.h"
#include "speech/models/ModelDownloadError.h"
#include "support/CancellationError.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using testkit::ChunkGate;
using testkit::LoopbackServer;
using Response = LoopbackServer::Response;

// Byte reports as they arrive, from the transfer's thread.
class Reports {
public:
    // The returned function keeps a pointer to this object, so the Reports must outlive the
    // transfer that calls it.
    FileDownloader::ByteProgress callback() {
        return [this](std::int64_t written, std::int64_t total) {
            std::lock_guard lock(mutex_);
            reports_.emplace_back(written, total);
            changed_.notify_all();
        };
    }
    // Returns a copy made under the lock, since the transfer's thread may still be adding reports.
    std::vector<std::pair<std::int64_t, std::int64_t>> all() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    // Looks at the newest report only, whose first number is the running count of bytes in the
    // file. It returns at once if the count is already reached, and it has no time limit, so a
    // chunk that never arrives hangs the test.
    void waitForBytes(std::int64_t bytes) const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !reports_.empty() && reports_.back().first >= bytes; });
    }

private:
    // Mutable, like the condition, because the const readers have to lock and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::pair<std::int64_t, std::int64_t>> reports_;
};

// Until the watchdog has begun its `count`-th window and is waiting in it.
void waitForWindow(const RecordingSleeper& sleeper, std::size_t count) {
    while (sleeper.sleeps().size() < count || sleeper.heldCount() < 1) std::this_thread::yield();
}

// Members are built in the order they are declared, and later ones use earlier ones: `partial`
// needs `temporary`, and `session` needs `watchdog`.
class StreamingDownloadTest : public ::testing::Test {
protected:
    LoopbackServer server;
    TemporaryFolder temporary{"velmarin-stream-test-"};
    fs::path partial = temporary.path() / "a.bin.partial";
    std::shared_ptr<RecordingSleeper> watchdog = [] {
        auto sleeper = std::make_shared<RecordingSleeper>();
        // While holding, a sleep lasts until the test calls release(), so a 120 second window ends
        // exactly when the test says so.
        sleeper->setHolding(true);
        return sleeper;
    }();
    // The session's other sleeper is a separate object, which keeps its sleeps out of the record
    // the tests read from `watchdog`.
    HubSession session = testing::testSession(std::make_shared<RecordingSleeper>(), watchdog);
    testing::SpeechLogCapture log;

    // With the default window of 0 no watchdog sleep takes place. The target is read from
    // `partial` at the time of the call, so a test can point it elsewhere first.
    HttpResponseHead stream(const std::string& target, std::int64_t resumeOffset, Reports& reports,
                            std::int64_t minStallBytes = 0, double window = 0, std::stop_token stop = {},
                            const FileDownloader::ResponseHandler& onResponse = {}) {
        HttpRequest request;
        request.url = server.url(target);
        return FileDownloader::streamDownload(request, partial, resumeOffset, "models/a.bin", minStallBytes, window,
                                              session, reports.callback(), onResponse, stop);
    }
};

// Works on its own copy of the response, which lets one partialContent serve several cases below.
Response withHeaders(Response response, std::vector<std::pair<std::string, std::string>> headers) {
    for (auto& header : headers) response.headers.push_back(std::move(header));
    return response;
}

TEST_F(StreamingDownloadTest, WritesTheBodyAndCountsTowardsTheExpectedTotal) {
    Response chunked;
    chunked.chunks = {"abc", "def"};
    Response sized;
    sized.chunks = {"0123456789"};
    sized.declaredLength = 10;
    Response partialContent = sized;
    partialContent.status = 206;
    // `before` is what the partial file holds at the start, and `total` is what every report must
    // name. A 200 replaces old content, while a 206 appends to it. Without a usable total in
    // Content-Range, the expected total is the resume offset plus the declared length, 4 + 10 =
    // 14; a response without a length gives -1.
    const struct {
        const char* name;
        Response response;
        std::optional<std::string> before;
        std::int64_t resumeOffset;
        std::string after;
        std::int64_t total;
    } cases[] = {
        {"200 without length", chunked, "old bytes", 0, "abcdef", -1},
        {"200 with length", sized, std::nullopt, 0, "0123456789", 10},
        {"206 with a total", withHeaders(partialContent, {{"Content-Range", "bytes 4-13/5000"}}), "head", 4,
         "head0123456789", 5000},
        {"206 with an unknown total", withHeaders(partialContent, {{"Content-Range", "bytes 4-13/*"}}), "head", 4,
         "head0123456789", 14},
        {"206 whose total is not a number", withHeaders(partialContent, {{"Content-Range", "bytes 4-13/-5"}}), "head",
         4, "head0123456789", 14},
    };
    for (const auto& c : cases) {
        // Clears what the previous case wrote, so a case without `before` really starts with no
        // file.
        fs::remove(partial);
        if (c.before) writeFileAtomically(partial, *c.before);
        server.serve("/file", c.response);
        Reports reports;
        int heads = 0;
        const auto response = stream("/file", c.resumeOffset, reports, 0, 0, {},
                                     [&](const HttpResponseHead&) { ++heads; });
        EXPECT_EQ(response.status, c.response.status) << c.name;
        EXPECT_EQ(heads, 1) << c.name;
        EXPECT_EQ(readFile(partial), c.after) << c.name;
        const auto all = reports.all();
        ASSERT_FALSE(all.empty()) << c.name;
        // The last count equals the size of the whole file, so bytes from before the resume are
        // included: 4 + 10 = 14, not 10.
        EXPECT_EQ(all.back(), std::pair(static_cast<std::int64_t>(c.after.size()), c.total)) << c.name;
        for (const auto& [written, total] : all) {
            EXPECT_EQ(total, c.total) << c.name;
        }
    }
    EXPECT_TRUE(watchdog->sleeps().empty());
}

TEST_F(StreamingDownloadTest, AnErrorAnswerLeavesThePartialFileAlone) {
    writeFileAtomically(partial, "kept");
    server.serve("/missing", Response::text("<html>no such file</html>", 404, "text/html"));
    Reports reports;
    // An error status comes back as an ordinary response head and does not throw; the error page's
    // body must reach neither the file nor the reports.
    EXPECT_EQ(stream("/missing", 4, reports).status, 404);
    EXPECT_EQ(readFile(partial), "kept");
    EXPECT_TRUE(reports.all().empty());
}

TEST_F(StreamingDownloadTest, WatchdogCancelsATransferThatMovesTooLittleInAWindow) {
    auto gate = std::make_shared<ChunkGate>();
    Response slow;
    slow.chunks = {"abcd", "e"};
    slow.gate = gate;
    // The server keeps the connection open after the last chunk, so the transfer cannot end by
    // itself and only the watchdog can finish it.
    slow.stallAtEnd = true;
    server.serve("/slow", slow);

    Reports reports;
    auto transfer = std::async(std::launch::async, [&] { return stream("/slow", 0, reports, 4, 120); });
    // First window: four bytes, enough.
    waitForWindow(*watchdog, 1);
    // Sent only once the first window is running, so the four bytes count in it. Waiting for the
    // report before releasing the watchdog makes sure they are counted when the window is judged;
    // four is not less than the minimum of 4, so the transfer goes on.
    gate->release();
    reports.waitForBytes(4);
    watchdog->release();
    // Second window: one byte, too little.
    waitForWindow(*watchdog, 2);
    // The second window sees one byte. The minimum applies to each window separately: the five
    // bytes received in all would have met it.
    gate->release();
    reports.waitForBytes(5);
    watchdog->release();
    try {
        transfer.get();
        ADD_FAILURE() << "a stalled transfer ended normally";
    } catch (const ModelDownloadError& error) {
        EXPECT_EQ(error.kind(), ModelDownloadError::Kind::stalled);
        EXPECT_STREQ(error.what(),
                     "Download of models/a.bin stalled (no meaningful progress for 120s); cancelled for retry.");
    }
    gate->open();
    EXPECT_EQ(log.messages(LogLevel::warning),
              std::vector<std::string>{"Download of models/a.bin stalled (<4 bytes in 120s); cancelling for retry."});
    // Exactly two windows: none is started after the one that failed.
    EXPECT_EQ(watchdog->sleeps(),
              (std::vector<Sleeper::Duration>{std::chrono::seconds(120), std::chrono::seconds(120)}));
    // Cancelling keeps the bytes already written.
    EXPECT_EQ(readFile(partial), "abcde");
}

TEST_F(StreamingDownloadTest, StopOfTheCallerCancelsTheTransfer) {
    auto gate = std::make_shared<ChunkGate>();
    Response silent;
    silent.chunks = {"abc"};
    silent.gate = gate;
    silent.stallAtEnd = true;
    server.serve("/silent", silent);
    std::stop_source stop;
    Reports reports;
    // The exception is handed back as a pointer because isCancellation takes one; a transfer that
    // ended normally would give null.
    auto transfer = std::async(std::launch::async, [&]() -> std::exception_ptr {
        try {
            stream("/silent", 0, reports, 1024, 120, stop.get_token());
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    });
    gate->release();
    // Makes sure the stop arrives in the middle of a running transfer. The watchdog is never
    // released in this test, so the stop alone must end it.
    reports.waitForBytes(3);
    stop.request_stop();
    const auto error = transfer.get();
    gate->open();
    EXPECT_TRUE(isCancellation(error));
    // A stop by the caller is not a stall, so no warning is logged.
    EXPECT_TRUE(log.records().empty());

    // Stopped before it starts: nothing is sent.
    const auto before = server.requests().size();
    // The stop source stays stopped, so its token already asks for a stop when this call begins.
    EXPECT_THROW(stream("/silent", 0, reports, 0, 0, stop.get_token()), HttpCancelled);
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(StreamingDownloadTest, APartialFileThatCannotBeWrittenEndsTheTransfer) {
    server.serve("/file", Response::text("bytes"));
    // The parent folder does not exist, so the file cannot be opened. The filesystem error must
    // reach the caller as it is.
    partial = temporary.path() / "no-such-folder" / "a.bin.partial";
    Reports reports;
    EXPECT_THROW(stream("/file", 0, reports), fs::filesystem_error);
}

}  // namespace
}  // namespace velmarin
