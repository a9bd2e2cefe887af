/*
 * Runs FileDownloader::ensure against a loopback server that plays the hub, then checks the
 * requests sent, the files left on disk and the errors raised. Each test queues answers with
 * answer(), optionally places a partial file and its validator on disk, and calls ensure() or
 * failure(). The partial file holds the bytes received so far and the validator holds the tag that
 * shows whether they still belong to the served file. A successful run leaves only the
 * destination. Waits between attempts go to a recording sleeper, so the back-off can be read
 * afterwards.
 */
#include "speech/models/FileDownloader.h"

#include "ModelStoreTestSupport.h"
#include "SpeechLogCapture.h"
#include "kit/LoopbackServer.h"
#include "speech/models/ModelDownloadError.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedEnvironment;
using testing::ScopedHub;
using testkit::LoopbackServer;
using Response = LoopbackServer::Response;
using Outcome = FileDownloader::Outcome;

// One hundred bytes that cycle through A to Z, so a resume that is off by one byte changes the
// result: byte 40 is 'O' because 40 % 26 = 14.
const std::string content = [] {
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<char>('A' + i % 26));
    return bytes;
}();

// The model file as the hub serves it: whole, or from the requested byte on
// when If-Range still names its ETag. Sent chunked, so the server library
// never applies ranges itself.
Response serveFile(const LoopbackServer::Request& request, const std::string& etag = "\"v1\"") {
    Response response;
    response.headers.emplace_back("ETag", etag);
    const auto range = request.header("range");
    if (range && request.header("if-range") == etag) {
        // Dropping the six characters of "bytes=" leaves "40-", and stoul stops at the dash,
        // giving 40.
        const std::size_t from = std::stoul(range->substr(6));
        response.status = 206;
        // The end is fixed at 99 of 100 because content has exactly 100 bytes.
        response.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-99/100");
        response.chunks = {content.substr(from)};
    } else {
        response.chunks = {content};
    }
    return response;
}

// Members are initialised in the order they are declared, and later ones use earlier ones: the hub
// needs the server's address, the session needs the sleeper, and the destination, partial file and
// validator paths are each derived from the one before. Reordering them would read members that
// are not yet built.
class FileDownloaderTest : public ::testing::Test {
protected:
    LoopbackServer server;
    ScopedHub hub{server.url("")};
    std::shared_ptr<RecordingSleeper> backoff = std::make_shared<RecordingSleeper>();
    HubSession session = testing::testSession(backoff);
    TemporaryFolder temporary{"velmarin-file-test-"};
    fs::path destination = temporary.path() / "models" / "speaker-diarization" / "Segmentation.mlmodelc" / "weight.bin";
    fs::path partial = FileDownloader::partialFileFor(destination);
    fs::path validator = FileDownloader::validatorFileFor(partial);
    testing::SpeechLogCapture log;

    // Answers in turn; the last one repeats.
    void answer(std::vector<std::function<Response(const LoopbackServer::Request&)>> answers) {
        // Queue and mutex are held by shared pointers because the handler outlives this call and
        // must be copyable, which a mutex is not.
        auto queue = std::make_shared<std::deque<std::function<Response(const LoopbackServer::Request&)>>>(
            answers.begin(), answers.end());
        auto mutex = std::make_shared<std::mutex>();
        // Calling answer() again has to take over from the earlier queue; the tests that loop over
        // cases rely on that.
        server.route("GET", "/r/n/resolve/main/Segmentation.mlmodelc/weight.bin", [queue, mutex](const auto& request) {
            std::lock_guard lock(*mutex);
            auto next = queue->front();
            // The last answer is never removed, so a single queued failure is repeated for each
            // retry.
            if (queue->size() > 1) queue->pop_front();
            return next(request);
        });
    }

    Outcome ensure(std::int64_t size = 100) {
        ::testing::internal::CaptureStderr();
        // Ends the stderr capture in a destructor, so it is closed even when ensure throws.
        // Otherwise the next capture would find one still active.
        struct Restore {
            ~Restore() { ::testing::internal::GetCapturedStderr(); }
        } restore;
        return FileDownloader::ensure(RemoteFile{"Segmentation.mlmodelc/weight.bin", size}, "r/n", destination, "main",
                                      true, DownloadConfig{}, &session, nullptr);
    }

    // Returns nothing when the download succeeds. An exception of any other type passes through
    // and fails the test.
    std::optional<ModelDownloadError> failure(std::int64_t size = 100) {
        try {
            ensure(size);
        } catch (const ModelDownloadError& error) {
            return error;
        }
        return std::nullopt;
    }
};

// Answers to ranged requests go out chunked for the same reason.
Response chunked(std::string body, int status) {
    Response response;
    response.status = status;
    response.chunks = {std::move(body)};
    return response;
}

auto fixed(Response response) {
    return [response](const LoopbackServer::Request&) { return response; };
}

auto file(std::string etag = "\"v1\"") {
    return [etag](const LoopbackServer::Request& request) { return serveFile(request, etag); };
}

TEST_F(FileDownloaderTest, FetchesTheFileAndMovesItIntoPlace) {
    ScopedEnvironment token({{"HF_TOKEN", "hf_file"}});
    answer({file()});
    EXPECT_EQ(ensure(), Outcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(validator));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer hf_file");
    // With no partial file on disk, the first request asks for the whole file.
    EXPECT_EQ(server.requests()[0].header("range"), std::nullopt);

    // There now: nothing more is asked.
    EXPECT_EQ(ensure(), Outcome::alreadyPresent);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(FileDownloaderTest, NothingIsAskedForAFileThatIsThereOrEmpty) {
    HFClient::setOfflineMode(true);
    // Creates a directory at the destination path: existence alone is enough, and its kind and
    // size are not compared.
    fs::create_directories(destination);
    EXPECT_EQ(ensure(), Outcome::alreadyPresent);
    fs::remove(destination);
    // An expected size of 0 needs no transfer, so the empty file is created even in offline mode.
    EXPECT_EQ(ensure(0), Outcome::createdEmpty);
    EXPECT_TRUE(fs::is_regular_file(destination));
    EXPECT_EQ(fs::file_size(destination), 0u);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FileDownloaderTest, ResumesFromThePartialFileWhenItsValidatorStillHolds) {
    const struct {
        const char* name;
        std::string etagNow;
        // The range is the same in both cases, because the client cannot know beforehand whether
        // the file has changed.
        std::optional<std::string> range;
    } cases[] = {
        {"unchanged: the rest is appended", "\"v1\"", "bytes=40-"},
        {"changed: the whole file again", "\"v2\"", "bytes=40-"},
    };
    for (const auto& c : cases) {
        // Clears the destination of the previous case; otherwise ensure would report it as already
        // present.
        fs::remove_all(temporary.path() / "models");
        fs::create_directories(partial.parent_path());
        writeFileAtomically(partial, content.substr(0, 40));
        // The stored tag has white space around it, and the If-Range check below expects it
        // trimmed.
        writeFileAtomically(validator, " \"v1\"\n");
        // With the tag unchanged, the server sends the 60 bytes from offset 40, which complete the
        // 40 on disk. With "v2" it sends all 100, which must replace the partial file, as
        // appending would give 140 bytes.
        answer({file(c.etagNow)});
        const auto before = server.requests().size();
        EXPECT_EQ(ensure(), Outcome::downloaded) << c.name;
        EXPECT_EQ(readFile(destination), content) << c.name;
        ASSERT_EQ(server.requests().size(), before + 1) << c.name;
        const auto request = server.requests().back();
        EXPECT_EQ(request.header("range"), c.range) << c.name;
        EXPECT_EQ(request.header("if-range"), "\"v1\"") << c.name;
    }
    EXPECT_TRUE(log.contains(LogLevel::info, "Resuming Segmentation.mlmodelc/weight.bin from byte 40 (attempt 1)"));
}

TEST_F(FileDownloaderTest, PartialFileAndValidatorDecideWhatIsAsked) {
    const struct {
        const char* name;
        std::optional<std::string> partialBytes;
        std::optional<std::string> validatorText;
        std::size_t requests;
        bool ranged;
    } cases[] = {
        {"complete partial file", content, "\"v1\"", 0, false},
        {"partial file without validator", content.substr(0, 40), std::nullopt, 1, false},
        {"empty validator", content.substr(0, 40), "  \n", 1, false},
        {"empty partial file", "", "\"v1\"", 1, false},
        {"complete but wrong", std::string(100, 'z').replace(0, 6, "<html>"), "\"v1\"", 1, false},
    };
    // Runs while the request is being served, so it proves that unusable bytes are discarded
    // before the request and not after the answer.
    answer({[&](const LoopbackServer::Request& request) {
        // What stood on disk when the request came.
        EXPECT_FALSE(fs::exists(partial) && fs::file_size(partial) > 0);
        return serveFile(request);
    }});
    // A partial file that already has all 100 bytes is checked and moved without a request. The
    // "complete but wrong" case keeps the length at 100 but starts with markup, so it passes on
    // size, fails on content and is fetched again from the start. A partial file without a usable
    // validator cannot be resumed, since nothing ties its bytes to the file now served.
    for (const auto& c : cases) {
        fs::remove_all(temporary.path() / "models");
        fs::create_directories(partial.parent_path());
        if (c.partialBytes) writeFileAtomically(partial, *c.partialBytes);
        if (c.validatorText) writeFileAtomically(validator, *c.validatorText);
        const auto before = server.requests().size();
        EXPECT_EQ(ensure(), Outcome::downloaded) << c.name;
        EXPECT_EQ(readFile(destination), content) << c.name;
        EXPECT_FALSE(fs::exists(validator)) << c.name;
        EXPECT_EQ(server.requests().size() - before, c.requests) << c.name;
        if (c.requests > 0) {
            EXPECT_EQ(server.requests().back().header("range").has_value(), c.ranged) << c.name;
        }
    }
}

TEST_F(FileDownloaderTest, ValidatorIsAStrongETagElseTheModificationDate) {
    const struct {
        const char* name;
        // A weak tag promises only equivalent content, not identical bytes, so it cannot justify
        // joining two parts; the modification date is stored instead.
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<std::string> stored;
    } cases[] = {
        {"strong tag", {{"ETag", "\"abc\""}, {"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}}, "\"abc\""},
        {"weak tag",
         {{"ETag", "W/\"abc\""}, {"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}},
         "Wed, 21 Oct 2015 07:28:00 GMT"},
        {"neither", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        fs::remove_all(temporary.path() / "models");
        fs::create_directories(partial.parent_path());
        // When the answer offers no validator, this leftover has to go, or a later run would pair
        // the new bytes with an old tag.
        writeFileAtomically(validator, "stale");
        // Cut off after 30 of 100 bytes, and never more: both files stay for a later run.
        Response cut;
        cut.headers = c.headers;
        cut.chunks = {content.substr(0, 30)};
        // Announcing 100 bytes but sending 30 makes the transfer end early.
        cut.declaredLength = 100;
        answer({fixed(cut)});
        EXPECT_ANY_THROW(ensure()) << c.name;
        // The server ignores ranges here and starts from the first byte each time, so the partial
        // file stays at 30 bytes however often it is tried.
        EXPECT_EQ(readFile(partial), content.substr(0, 30)) << c.name;
        EXPECT_EQ(fs::exists(validator) ? std::optional(readFile(validator)) : std::nullopt, c.stored) << c.name;
    }
}

TEST_F(FileDownloaderTest, RetriesTransientFailuresWithBackOff) {
    Response limited = chunked("slow down", 429);
    limited.headers.emplace_back("Retry-After", "7");
    Response unavailable = chunked("busy", 503);
    Response refusedRange = chunked("no", 416);
    // One answer for each of the four attempts, with only the last one succeeding.
    answer({fixed(limited), fixed(unavailable), fixed(refusedRange), file()});
    fs::create_directories(partial.parent_path());
    writeFileAtomically(partial, content.substr(0, 40));
    writeFileAtomically(validator, "\"v1\"");
    EXPECT_EQ(ensure(), Outcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    // The 429 wait takes its 7 seconds from Retry-After; the 503 and the 416 use the downloader's
    // own delays of 2 and 4 seconds.
    EXPECT_EQ(backoff->sleeps(), (std::vector<Sleeper::Duration>{7s, 2s, 4s}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    // The third request still carries a range, so a rate limit or a busy server does not cost the
    // 40 bytes already held.
    EXPECT_TRUE(requests[2].header("range").has_value());
    // After the refused range the file starts over.
    EXPECT_FALSE(requests[3].header("range").has_value());
    const auto warnings = log.messages(LogLevel::warning);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "Download attempt 1 for Segmentation.mlmodelc/weight.bin failed: Hugging Face rate limit "
                           "encountered: Rate limited while downloading Segmentation.mlmodelc/weight.bin (HTTP 429). "
                           "Retrying in 7.0s (server Retry-After).");
}

TEST_F(FileDownloaderTest, FailuresByStatusAndContent) {
    // This body is 105 bytes long and starts with markup, so several checks could reject it. The
    // expected message shows that Content-Type is judged first, and that it is reported in lower
    // case.
    Response page = Response::text("<!DOCTYPE html><html>sign in</html>" + std::string(70, ' '), 200,
                                   "TEXT/HTML; Charset=UTF-8");
    // One newline, six characters of tag and 93 fillers make exactly 100 bytes. The size is right,
    // so only the markup check can reject it, and it must skip the leading newline.
    Response markup = Response::text("\n<html>" + std::string(93, 'x'), 200, "application/octet-stream");
    Response shortFile = Response::text(content.substr(0, 50), 200, "application/octet-stream");
    // Also differs from the expected 100 bytes, but is reported as an empty file and not as a size
    // mismatch.
    Response empty = Response::text("", 200, "application/octet-stream");
    const struct {
        const char* name;
        Response response;
        // A 404 is final after one request, while a server error or an invalid body uses up all
        // four attempts.
        std::size_t attempts;
        ModelDownloadError::Kind kind;
        std::string text;
    } cases[] = {
        {"not found", Response::text("missing", 404), 1, ModelDownloadError::Kind::downloadFailed,
         "Failed to download Segmentation.mlmodelc/weight.bin: The server answered with HTTP status 404."},
        {"server error", Response::text("oops", 500), 4, ModelDownloadError::Kind::downloadFailed, ""},
        {"sign-in page", page, 4, ModelDownloadError::Kind::invalidArtifact,
         "Downloaded artifact for Segmentation.mlmodelc/weight.bin is invalid (server returned Content-Type: "
         "text/html; "
         "charset=utf-8); refusing to cache it."},
        {"markup body", markup, 4, ModelDownloadError::Kind::invalidArtifact, "response body begins with HTML markup"},
        {"short file", shortFile, 4, ModelDownloadError::Kind::invalidArtifact,
         "size mismatch (expected 100 bytes, got 50)"},
        {"empty file", empty, 4, ModelDownloadError::Kind::invalidArtifact, "empty file"},
    };
    for (const auto& c : cases) {
        fs::remove_all(temporary.path() / "models");
        answer({fixed(c.response)});
        const auto before = server.requests().size();
        const auto error = failure();
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), c.kind) << c.name;
        EXPECT_NE(std::string(error->what()).find(c.text), std::string::npos) << c.name << ": " << error->what();
        EXPECT_EQ(server.requests().size() - before, c.attempts) << c.name;
        EXPECT_FALSE(fs::exists(destination)) << c.name;
        // Rejected bytes must not stay behind, or the next run would try to continue from them.
        if (c.kind == ModelDownloadError::Kind::invalidArtifact) {
            EXPECT_FALSE(fs::exists(partial)) << c.name;
        }
    }
}

TEST_F(FileDownloaderTest, OfflineModeSendsNothingAndKeepsThePartialFile) {
    answer({file()});
    fs::create_directories(partial.parent_path());
    writeFileAtomically(partial, content.substr(0, 40));
    writeFileAtomically(validator, "\"v1\"");
    // Switched on after the partial file is in place, so the run has something it could resume.
    HFClient::setOfflineMode(true);
    const auto error = failure();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ModelDownloadError::Kind::networkDisabled);
    EXPECT_STREQ(error->what(), "Sonquill offline mode: download(Segmentation.mlmodelc/weight.bin) blocked");
    EXPECT_TRUE(server.requests().empty());
    // Being offline says nothing about the bytes already held, so both files stay for a later run
    // to resume.
    EXPECT_TRUE(fs::exists(partial) && fs::exists(validator));
}

TEST_F(FileDownloaderTest, TokenNeverFollowsARedirectToAnotherHost) {
    // A second server with its own address, which counts as another host for the token.
    LoopbackServer storage;
    storage.route("GET", "/blob", [](const LoopbackServer::Request& request) { return serveFile(request); });
    ScopedEnvironment token({{"HF_TOKEN", "hf_private"}});
    answer({fixed(Response::redirect(storage.url("/blob")))});
    EXPECT_EQ(ensure(), Outcome::downloaded);
    EXPECT_EQ(readFile(destination), content);
    ASSERT_EQ(storage.requests().size(), 1u);
    EXPECT_EQ(storage.requests()[0].header("authorization"), std::nullopt);
    // The token must not appear in a log message of any level either.
    for (const auto& record : log.records()) {
        EXPECT_EQ(record.message.find("hf_private"), std::string::npos) << record.message;
    }
}

TEST(FileDownloaderValidation, ExpectedSizeZeroSkipsOnlyTheSizeComparison) {
    TemporaryFolder folder{"velmarin-validate-test-"};
    const fs::path file = folder.path() / "f.bin";
    writeFileAtomically(file, "12345");
    // An expected size of 0 means the size is not compared, so five bytes pass; with 6 expected,
    // the same file is refused.
    EXPECT_NO_THROW(FileDownloader::validateDownloadedArtifact(file, nullptr, "f.bin", 0));
    EXPECT_THROW(FileDownloader::validateDownloadedArtifact(file, nullptr, "f.bin", 6), ModelDownloadError);
    writeFileAtomically(file, "");
    try {
        // Emptiness is a check of its own and applies even when the size is not compared.
        // ensure(0) in the earlier test still creates an empty file, because nothing is downloaded
        // there.
        FileDownloader::validateDownloadedArtifact(file, nullptr, "f.bin", 0);
        // Reached only if validation lets the file through. The try block is used so that the
        // reason can be read from the exception.
        ADD_FAILURE() << "an empty file passed";
    } catch (const ModelDownloadError& error) {
        EXPECT_EQ(error.reason(), "empty file");
    }
}

}  // namespace
}  // namespace velmarin
