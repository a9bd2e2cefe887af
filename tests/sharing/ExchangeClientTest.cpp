/*
 * Drives ExchangeClient::submit against a scripted submissions site on loopback and checks the
 * requests, progress reports, pauses and errors that come out. UploadHarness ties the pieces
 * together: a ten-byte archive on disk, a FakeSite that answers and records, a sleeper that notes
 * pauses, and a client pointed at that site. A test arranges the site's fields first, calls
 * submit() or failure(), then reads what was recorded. The site's handlers share their state under
 * one mutex and answer success with the same standing JSON, from which the client learns what it
 * still has to send.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "kit/LoopbackServer.h"
#include "sharing/ExchangeClient.h"
#include "sharing/ExchangeError.h"
#include "support/CancellationError.h"
#include "support/Sha256.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using testkit::LoopbackServer;
using Response = LoopbackServer::Response;
using Status = SubmissionStanding::Status;
using P = SubmissionProgress;

// The export time is 2025-10-09T08:53:20Z, the text the announcement test expects; changing the
// seconds means changing that string too.
PackageManifest manifest() {
    PackageManifest manifest;
    manifest.appVersion = "1.13.2";
    manifest.exportedAt = TimePoint{std::chrono::seconds(1'760'000'000)};
    manifest.podcastTitle = "Show";
    manifest.episodeCount = 3;
    return manifest;
}

// A submissions site that cuts archives into parts of `partSize` bytes and
// answers the four requests; tests script failures per request.
struct FakeSite {
    LoopbackServer server;
    std::mutex mutex;
    // Read while the constructor registers the routes, so another value set later would change the
    // standings but not the paths served.
    std::string id = "sub-1";
    std::int64_t size = 0;
    // Cuts the harness's ten bytes into 4 + 4 + 2, so the last part is a short one.
    std::int64_t partSize = 4;
    Status status = Status::uploading;
    std::map<std::int64_t, std::string> received;
    std::map<std::int64_t, std::vector<Response>> partFailures;  // answered before success, in order
    std::vector<Response> completeFailures;
    // Called before the mutex is taken and before a scripted failure is picked, so it also sees
    // refused attempts, and it runs while the client still waits for its answer.
    std::function<void(std::int64_t part)> onPart;
    nlohmann::json extra = nlohmann::json::object();  // merged into every standing

    FakeSite() {
        server.route("POST", "/api/v1/submissions", [this](const LoopbackServer::Request& request) {
            std::lock_guard lock(mutex);
            size = nlohmann::json::parse(request.body).at("size").get<std::int64_t>();
            return standing();
        });
        server.route("GET", "/api/v1/submissions/" + id, [this](const LoopbackServer::Request&) {
            std::lock_guard lock(mutex);
            return standing();
        });
        for (std::int64_t part = 1; part <= 5; ++part) {
            server.route("PUT", "/api/v1/submissions/" + id + "/parts/" + std::to_string(part),
                         [this, part](const LoopbackServer::Request& request) {
                             if (onPart) onPart(part);
                             std::lock_guard lock(mutex);
                             auto& failures = partFailures[part];
                             if (!failures.empty()) {
                                 // One attempt uses up one failure, so two entries mean two
                                 // refusals and then success. A refused body is not recorded as
                                 // received.
                                 auto failure = failures.front();
                                 failures.erase(failures.begin());
                                 return failure;
                             }
                             received[part] = request.body;
                             return standing();
                         });
        }
        server.route("POST", "/api/v1/submissions/" + id + "/complete", [this](const LoopbackServer::Request&) {
            std::lock_guard lock(mutex);
            if (!completeFailures.empty()) {
                auto failure = completeFailures.front();
                completeFailures.erase(completeFailures.begin());
                return failure;
            }
            status = Status::pending;
            return standing();
        });
    }

    // Rounds up: 10 bytes at 4 per part give (10 + 3) / 4 = 3.
    std::int64_t parts() const { return size == 0 ? 0 : (size + partSize - 1) / partSize; }
    // Takes no lock itself: the handlers call it with the mutex held, and locking a std::mutex
    // again on the same thread would not work.
    Response standing() const {
        nlohmann::json body = {{"id", id},         {"status", rawValue(status)},
                               {"size", size},     {"partSize", partSize},
                               {"parts", parts()}, {"warnings", 0}};
        auto list = nlohmann::json::array();
        for (const auto& [part, bytes] : received) list.push_back(part);
        body["received"] = list;
        // Merged last so a test can overwrite a computed field, such as `warnings` with null, or
        // add one the site otherwise leaves out, such as `missing`.
        body.update(extra);
        return Response::text(body.dump(), 200, "application/json");
    }
    // Matches by prefix, so asking for the submissions path also finds the request that completes
    // an upload.
    std::vector<LoopbackServer::Request> requests(const std::string& method, const std::string& prefix) const {
        return server.requests(method, prefix);
    }
};

// Member order matters: `zip` is built from `temp`, and `client` from the address of the running
// `site`.
struct UploadHarness {
    FakeSite site;
    TemporaryFolder temp{"velmarin-upload-"};
    fs::path zip = temp.path() / "Show.velmarin.zip";
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
    ExchangeClient client{*Url::parse(site.server.url("/")), std::string("tok-123"), std::make_shared<HttpClient>()};
    std::vector<SubmissionProgress> reports;

    UploadHarness() {
        // The stream is a temporary, closed at the end of this statement, so all ten bytes are on
        // disk before a submit reads them.
        std::ofstream(zip, std::ios::binary) << "0123456789";
        client.sleeper = sleeper;
    }
    SubmissionStanding submit(std::optional<std::string> resuming = std::nullopt, std::stop_token stop = {}) {
        return client.submit(
            zip, manifest(), "ana", "first try", resuming,
            [this](const SubmissionProgress& p) { reports.push_back(p); }, stop);
    }
    // Hands back the ExchangeError so a test can compare it. When submit succeeds, the test is
    // already marked failed and the returned value is only a filler; an exception of an unrelated
    // type passes through.
    ExchangeError failure(std::optional<std::string> resuming = std::nullopt) {
        try {
            submit(resuming);
        } catch (const ExchangeError& error) {
            return error;
        }
        ADD_FAILURE() << "submit did not fail";
        return ExchangeError::unreadable();
    }
};

TEST(ExchangeClient, AFreshUploadAnnouncesSendsHashedPartsAndCompletes) {
    UploadHarness h;
    const auto result = h.submit();
    EXPECT_EQ(result.status, Status::pending);
    // The third number in a sending report is the byte where the part starts: with 4-byte parts,
    // part 3 starts at 8 of 10.
    EXPECT_EQ(h.reports, (std::vector<P>{P::hashing(), P::announcing(), P::announced("sub-1"), P::sending(1, 3, 0, 10),
                                         P::sending(2, 3, 4, 10), P::sending(3, 3, 8, 10), P::examining()}));
    EXPECT_EQ(h.site.received, (std::map<std::int64_t, std::string>{{1, "0123"}, {2, "4567"}, {3, "89"}}));

    // The completing request matches this prefix too, but the announcement came first.
    const auto announce = h.site.requests("POST", "/api/v1/submissions").front();
    EXPECT_EQ(announce.header("content-type"), "application/json");
    // Compared as raw text because parsing would hide spaces and key order. The literal stops at
    // the manifest's opening brace, so the order inside it is left open.
    const std::string prefix = R"({"size":10,"sha256":")" + sha256Hex("0123456789") +
                               R"(","submitter":"ana","note":"first try","manifest":{)";
    EXPECT_EQ(announce.body.substr(0, prefix.size()), prefix) << "compact, keys in order";
    EXPECT_EQ(nlohmann::json::parse(announce.body)["manifest"]["exportedAt"], "2025-10-09T08:53:20Z");

    for (const auto& request : h.site.server.requests()) {
        EXPECT_EQ(request.header("authorization"), "Bearer tok-123") << request.path;
        EXPECT_EQ(request.header("user-agent"), "Velmarin/1.13.2");
        EXPECT_EQ(request.header("accept"), "application/json");
    }
    for (const auto& put : h.site.requests("PUT", "/api/v1/submissions/sub-1/parts/")) {
        EXPECT_EQ(put.header("x-content-sha256"), sha256Hex(put.body));
        EXPECT_EQ(put.header("content-type"), "application/octet-stream");
    }
    EXPECT_TRUE(h.sleeper->sleeps().empty());
}

TEST(ExchangeClient, ResumingSendsOnlyWhatTheSiteLacks) {
    UploadHarness h;
    // No announcement runs on this path to set the size, so the test does; it has to equal the
    // archive's ten bytes or the submission would be announced anew.
    h.site.size = 10;
    h.site.received[1] = "0123";
    h.submit("sub-1");
    EXPECT_TRUE(h.site.requests("POST", "/api/v1/submissions").size() == 1) << "only the complete request";
    // Index 3 follows hashing, announcing and announced: the first part sent is 2, starting at
    // byte 4.
    EXPECT_EQ(h.reports.at(3), P::sending(2, 3, 4, 10));
    EXPECT_EQ(h.site.requests("PUT", "/").size(), 2u);

    UploadHarness nothingLeft;
    nothingLeft.site.size = 10;
    // `received` is empty here while `missing` says nothing is lacking. The explicit list decides,
    // so the upload goes straight to completion.
    nothingLeft.site.extra = {{"missing", nlohmann::json::array()}};
    nothingLeft.submit("sub-1");
    EXPECT_EQ(nothingLeft.reports,
              (std::vector<P>{P::hashing(), P::announcing(), P::announced("sub-1"), P::examining()}));
    EXPECT_TRUE(nothingLeft.site.requests("PUT", "/").empty());
}

// Resuming needs a standing that can be fetched, is still uploading and has the archive's size;
// each case breaks one of these. `unknown-id` has no route at the site, so asking for it fails.
TEST(ExchangeClient, AnUnusableEarlierSubmissionIsAnnouncedAnew) {
    struct Case {
        const char* name;
        std::function<void(FakeSite&)> arrange;
        std::string resuming;
    };
    const std::vector<Case> cases = {
        {"pending",
         [](FakeSite& s) {
             s.size = 10;
             s.status = Status::pending;
         },
         "sub-1"},
        {"another size", [](FakeSite& s) { s.size = 11; }, "sub-1"},
        {"the standing request fails", [](FakeSite& s) { s.size = 10; }, "unknown-id"},
    };
    for (const auto& c : cases) {
        UploadHarness h;
        c.arrange(h.site);
        h.site.received[1] = "old!";
        h.submit(c.resuming);
        EXPECT_EQ(h.site.requests("POST", "/api/v1/submissions").size(), 2u) << c.name << ": announce and complete";
    }
}

TEST(ExchangeClient, PassingFailuresAreRetriedWithPausesOthersEndAtOnce) {
    const auto busy = Response::text("{\"error\": \"Busy.\"}", 503, "application/json");
    {
        UploadHarness h;
        // Two refusals and a success make three PUTs with a pause between each pair.
        h.site.partFailures[2] = {busy, busy};
        h.submit();
        EXPECT_EQ(h.site.requests("PUT", "/api/v1/submissions/sub-1/parts/2").size(), 3u);
        EXPECT_EQ(h.sleeper->sleeps(),
                  (std::vector<Sleeper::Duration>{std::chrono::seconds(2), std::chrono::seconds(2)}));
        EXPECT_EQ(h.reports.size(), 7u) << "a retried part is not reported again";
    }
    {
        UploadHarness h;
        h.site.partFailures[1] = {busy, busy, busy};
        // The third refusal is final: two pauses lie between three attempts, and the error carries
        // the site's own text.
        EXPECT_EQ(h.failure(), ExchangeError::refused(503, "Busy."));
        EXPECT_EQ(h.sleeper->sleeps().size(), 2u);
    }
    // Completing is tried again after these statuses, 400 included. The one scripted failure is
    // then used up, so the second attempt succeeds after a single pause.
    for (const int status : {400, 408, 500}) {
        UploadHarness h;
        h.site.completeFailures = {Response::text("", status)};
        EXPECT_EQ(h.submit().status, Status::pending) << status;
        EXPECT_EQ(h.sleeper->sleeps().size(), 1u) << status;
    }
    for (const int status : {409, 404, 401}) {
        UploadHarness h;
        h.client.siteName = "My Site";
        // An HTML body offers no error text to quote, so the message is built from the site name
        // and the status.
        h.site.partFailures[1] = {Response::text("<html>no</html>", status, "text/html")};
        const auto error = h.failure();
        EXPECT_EQ(error.status(), status);
        EXPECT_TRUE(h.sleeper->sleeps().empty()) << status;
        EXPECT_EQ(h.site.requests("PUT", "/").size(), 1u);
        if (status == 409) {
            EXPECT_STREQ(error.what(), "My Site answered 409 (Conflict).");
        }
    }
}

TEST(ExchangeClient, UnreadableAnswersAndAnnouncementsAreNeverRetried) {
    UploadHarness h;
    // A null where a number belongs already spoils the answer to the announcement, so the upload
    // ends there.
    h.site.extra = {{"warnings", nullptr}};
    EXPECT_EQ(h.failure(), ExchangeError::unreadable());
    EXPECT_TRUE(h.sleeper->sleeps().empty());

    std::string gone;
    {
        // Borrows a port and gives it up when the block ends, leaving a well-formed address with
        // no server behind it.
        LoopbackServer closed;
        gone = closed.url("/");
    }
    UploadHarness unreachable;
    unreachable.client.site = *Url::parse(gone);
    EXPECT_EQ(unreachable.failure().kind(), ExchangeError::Kind::unreachable);
    EXPECT_TRUE(unreachable.sleeper->sleeps().empty());
}

TEST(ExchangeClient, PartsTheSiteNumbersOutsideTheFileAreRefused) {
    UploadHarness beyond;
    beyond.site.size = 10;
    // Parts are numbered from 1, so part 0 would begin before the start of the file.
    beyond.site.extra = {{"missing", {0}}};
    EXPECT_EQ(beyond.failure("sub-1"), ExchangeError::unreadable());
    EXPECT_TRUE(beyond.site.requests("PUT", "/").empty());

    UploadHarness huge;
    huge.site.size = 10;
    // Part 11 would start at 10 * 10^18 = 10^19, above the signed 64-bit maximum of about 9.22 *
    // 10^18, so the number has to be refused without trusting a product that overflows.
    huge.site.extra = {{"partSize", 1'000'000'000'000'000'000}, {"missing", {11}}};
    EXPECT_EQ(huge.failure("sub-1"), ExchangeError::unreadable()) << "an offset past 64 bits";
}

TEST(ExchangeClient, ATruncatedArchiveEndsTheUploadAsChanged) {
    UploadHarness h;
    h.site.onPart = [&](std::int64_t part) {
        // The file shrinks before part 1 is answered, so the client meets the change at part 2,
        // which needs bytes 4 to 7 when only byte 4 is left.
        if (part == 1) fs::resize_file(h.zip, 5);
    };
    EXPECT_EQ(h.failure(), ExchangeError::fileChanged());
    EXPECT_EQ(h.site.requests("PUT", "/").size(), 1u);
    EXPECT_TRUE(h.site.requests("POST", "/api/v1/submissions/sub-1/complete").empty());
}

TEST(ExchangeClient, CancellingBeforeAPartEndsWithCancellation) {
    UploadHarness h;
    std::stop_source stop;
    // Asks for the stop while part 1 is being handled, so part 2 must not go out.
    h.site.onPart = [&](std::int64_t) { stop.request_stop(); };
    EXPECT_THROW(h.submit(std::nullopt, stop.get_token()), CancellationError);
    EXPECT_EQ(h.site.requests("PUT", "/").size(), 1u);

    UploadHarness pausing;
    // Only the first attempt is refused, so a retry would succeed; a single PUT shows that the
    // stop won over the retry.
    pausing.site.partFailures[1] = {Response::text("", 503)};
    std::stop_source pauseStop;
    pausing.sleeper->onSleep([&](Sleeper::Duration) { pauseStop.request_stop(); });
    EXPECT_THROW(pausing.submit(std::nullopt, pauseStop.get_token()), CancellationError) << "stopped while pausing";
    EXPECT_EQ(pausing.site.requests("PUT", "/").size(), 1u);
}

// The file system's own exception comes through, not an ExchangeError, and it comes before the
// announcement, so the site is not left with a submission that has no archive.
TEST(ExchangeClient, AMissingArchiveFailsBeforeAnyRequest) {
    UploadHarness h;
    fs::remove(h.zip);
    EXPECT_THROW(h.submit(), fs::filesystem_error);
    EXPECT_TRUE(h.site.server.requests().empty());
}

TEST(ExchangeClient, HexIsLowerCaseWithoutSeparators) {
    // 0x00 and 0x0F show that leading zero digits are kept: a byte gives two digits, so a 32-byte
    // digest gives 64.
    const std::uint8_t bytes[] = {0x00, 0xAB, 0x0F, 0xF0};
    EXPECT_EQ(ExchangeClient::hex(bytes), "00ab0ff0");
    const auto digest = sha256("abc");
    EXPECT_EQ(ExchangeClient::hex(digest), sha256Hex("abc"));
    EXPECT_EQ(ExchangeClient::hex(digest).size(), 64u);
}

}  // namespace
}  // namespace velmarin
