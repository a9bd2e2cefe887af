/*
 * Tests the client that sends jobs to another computer's worker over HTTPS: which addresses it
 * takes, what it refuses to send, how it reads each answer and how it moves files. A test that
 * needs an answer starts a FakeWorker on loopback, sets answers for chosen routes and calls a
 * client made with that worker's port. thrownBy turns an exception into a value that can be
 * compared, and the requests the worker recorded show what really went out. The tables run one
 * body over several rows and name the row that fails.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "FakeWorker.h"
#include "RemoteFixtures.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteClientError.h"
#include "remote/RemoteJSON.h"
#include "remote/RemoteTrustError.h"
#include "support/CancellationError.h"
#include "support/KeychainSecrets.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

using namespace velmarin::testing;
using testkit::LoopbackServer;
using Response = LoopbackServer::Response;

// parse gives an optional that is dereferenced unchecked, so the text must stay a well-formed
// UUID.
const Uuid job = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
// Spells the same id as job, in upper case as the client writes it into request paths. Change both
// together, or the routes built from this path no longer match what the client asks for.
const std::string jobPath = "/v1/jobs/6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Holds both things a guarded route needs, the secret and the worker's own pairing. Pass an empty
// secret to get a client that is paired but has nothing to authorize with. The worker must already
// be listening, since its port is read here.
RemoteClient pairedClient(const FakeWorker& worker, std::string secret = workerSecret) {
    return *RemoteClient::make("127.0.0.1", worker.port(), std::move(secret), worker.pairing());
}

// What a call threw: the text, and whether it was one of the client's own errors.
struct Thrown {
    std::string text;
    // True for RemoteClientError alone; trust, keychain and decoding errors leave it false.
    bool clientError = false;
    bool cancellation = false;
};

// Runs the call and gives back what it threw, or nothing if it returned normally. The client's own
// error is caught first, because the general handler after it would otherwise take it and lose the
// distinction. Something thrown that is not a std::exception passes through and fails the test.
std::optional<Thrown> thrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const RemoteClientError& error) {
        return Thrown{error.what(), true, false};
    } catch (const std::exception& error) {
        // Only errors outside RemoteClientError are asked whether they mean a cancellation; the
        // handler above sets that flag to false outright.
        return Thrown{error.what(), false, isCancellation(error)};
    }
    return std::nullopt;
}

// The stream closes when the function returns, so the whole file is on disk before an upload opens
// it.
void writeFile(const std::filesystem::path& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(bytes, 'x');
}

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// also fails when the file is missing.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RemoteClient, AddressesAreHostAndPortAndNothingElse) {
    // Neither a secret nor a pairing is needed to make a client; only the address is judged at
    // this point.
    const auto client = RemoteClient::make("mac.local", 47871, "", std::nullopt);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->baseURL(), "https://mac.local:47871/v1/");
    EXPECT_EQ(RemoteClient::make("[fe80::1]", 6000, "", std::nullopt)->baseURL(), "https://[fe80::1]:6000/v1/");
    // Each of these would put a user name, query, fragment or extra path into the base URL, or
    // leave it without a host, so make returns nothing instead of a client.
    for (const char* host : {"user@mac.local", "mac.local?x", "mac.local#x", "mac.local/other", ""}) {
        EXPECT_FALSE(RemoteClient::make(host, 47871, "", std::nullopt)) << host;
    }
    // A link-local address's zone names an interface here (loopback is 1
    // everywhere); it leaves the URL, which cannot carry it.
    const struct {
        const char* host;
        bool usable;
    } zones[] = {
        {"[fe80::1%lo]", true},       {"[fe80::1%25lo]", true}, {"[fe80::1%1]", true},  {"[fe80::1%251]", true},
        {"[fe80::1%nosuch9]", false}, {"[fe80::1%]", false},    {"[fe80::1%25]", true},  // interface 25
    };
    // The zone may follow a plain % or its URL escape %25, so %251 means interface 1 just as %1
    // does. A bare %25 has nothing after the escape and is therefore read as the number 25. An
    // unknown interface name and an empty zone are refused.
    for (const auto& zone : zones) {
        const auto zoned = RemoteClient::make(zone.host, 6000, "", std::nullopt);
        EXPECT_EQ(zoned.has_value(), zone.usable) << zone.host;
        if (zoned) {
            EXPECT_EQ(zoned->baseURL(), "https://[fe80::1]:6000/v1/") << zone.host;
        }
    }
}

TEST(RemoteClient, GreetsWithoutSecretButSendsNothingElseUnpairedOrWithoutSecret) {
    FakeWorker worker;
    worker.serveGreeting();

    const auto stranger = *RemoteClient::make("127.0.0.1", worker.port(), workerSecret, std::nullopt);
    EXPECT_EQ(stranger.hello(), worker.hello);
    ASSERT_EQ(worker.backend.requests().size(), 1u);
    // The greeting goes out before the worker is known to be the right one, so the secret must
    // stay out of it even though this client holds one.
    EXPECT_FALSE(worker.backend.requests()[0].header("authorization"));

    const auto noSecret = pairedClient(worker, "");
    const std::string unpaired = RemoteTrustError::text(RemoteTrustError::Case::unpaired);
    const std::string missing = KeychainSecretError::missing().what();
    const TemporaryFolder folder("velmarin-client-");
    // The file really exists, so the upload row can only fail for the missing pairing or secret
    // and not for a missing input.
    writeFile(folder.path() / "audio.m4a", 10);
    const struct {
        const char* name;
        std::function<void(const RemoteClient&)> call;
    } calls[] = {
        {"status", [](const RemoteClient& c) { c.status(); }},
        {"submit", [](const RemoteClient& c) { c.submit(transcribeManifest()); }},
        {"upload", [&](const RemoteClient& c) { c.upload(folder.path() / "audio.m4a", "audio.m4a", job); }},
        {"start", [](const RemoteClient& c) { c.start(job); }},
        {"job", [](const RemoteClient& c) { c.job(job); }},
        {"download",
         [&](const RemoteClient& c) { c.download("transcript.json", job, folder.path() / "transcript.json", 100); }},
        {"delete", [](const RemoteClient& c) { c.deleteJob(job); }},
    };
    // Every route but the greeting is tried with both clients. The exact text matters, because a
    // connection error would also throw but would mean that the client had tried to send
    // something.
    for (const auto& call : calls) {
        const auto fromStranger = thrownBy([&] { call.call(stranger); });
        ASSERT_TRUE(fromStranger) << call.name;
        EXPECT_EQ(fromStranger->text, unpaired) << call.name;
        const auto fromNoSecret = thrownBy([&] { call.call(noSecret); });
        ASSERT_TRUE(fromNoSecret) << call.name;
        EXPECT_EQ(fromNoSecret->text, missing) << call.name;
    }
    EXPECT_EQ(worker.backend.requests().size(), 1u);  // only the greeting ever arrived
}

// Gives one answer per row and compares the outcome as text. The same code means different things
// by route: 404 is an empty result for job, false for deleteJob, and an error for start and
// download.
TEST(RemoteClient, MapsEachAnswerByRoute) {
    const std::string busyWith = "11111111-2222-3333-4444-555555555555";
    const RemoteJobStatus accepted(transcribeManifest(), at("2025-03-01T10:00:00Z"));
    // Longer than the 200 characters the client quotes from a plain-text error body; the row that
    // uses it expects exactly the first 200 of these 300.
    const std::string longText(300, 'e');
    const struct {
        const char* name;
        const char* method;
        std::string path;
        Response answer;
        std::function<std::string(const RemoteClient&)> call;  // what came back, as text
        std::string expected;                                  // the result's text, or the error's
    } rows[] = {
        {"job 404 is none", "GET", jobPath, Response::text("", 404),
         [](const RemoteClient& c) { return c.job(job) ? "status" : "none"; }, "none"},
        {"delete 404 is false", "DELETE", jobPath, Response::text("", 404),
         [](const RemoteClient& c) { return c.deleteJob(job) ? "true" : "false"; }, "false"},
        {"delete 204 is true", "DELETE", jobPath, Response::text("", 204),
         [](const RemoteClient& c) { return c.deleteJob(job) ? "true" : "false"; }, "true"},
        {"start 404 is gone", "POST", jobPath + "/start", Response::text("", 404),
         [](const RemoteClient& c) { return c.start(job).id.text(); }, "That Velmarin no longer has the job."},
        {"start 422 is not ready", "POST", jobPath + "/start",
         jsonAnswer(R"({"reason":"The input audio.m4a has not arrived."})", 422),
         [](const RemoteClient& c) { return c.start(job).id.text(); }, "The input audio.m4a has not arrived."},
        {"start 200 is the status", "POST", jobPath + "/start", jsonAnswer(RemoteJSON::encode(accepted)),
         [](const RemoteClient& c) { return c.start(job).id.text(); }, job.text()},
        {"status 401", "GET", "/v1/status", jsonAnswer(R"({"reason":"The shared secret does not match."})", 401),
         [](const RemoteClient& c) { return c.status().name; }, "The shared secret does not match that Velmarin's."},
        {"status 500 with a reason", "GET", "/v1/status", jsonAnswer(R"({"reason":"Disk full"})", 500),
         [](const RemoteClient& c) { return c.status().name; }, "That Velmarin answered HTTP 500: Disk full"},
        {"status 500 with text", "GET", "/v1/status", Response::text(longText, 500),
         [](const RemoteClient& c) { return c.status().name; },
         "That Velmarin answered HTTP 500: " + longText.substr(0, 200)},
        {"status 500 empty", "GET", "/v1/status", Response::text("", 500),
         [](const RemoteClient& c) { return c.status().name; }, "That Velmarin answered HTTP 500."},
        {"status 200 unreadable", "GET", "/v1/status", Response::text("<html>", 200),
         [](const RemoteClient& c) { return c.status().name; }, "That Velmarin's answer could not be read."},
        {"redirects are not followed", "GET", "/v1/status", Response::redirect("/v1/hello", 301),
         [](const RemoteClient& c) { return c.status().name; }, "That Velmarin answered HTTP 301."},
        {"submit 202 accepted", "POST", "/v1/jobs", jsonAnswer(R"({"id":")" + job.text() + R"("})", 202),
         [](const RemoteClient& c) { return c.submit(transcribeManifest()).id.text(); }, job.text()},
        {"submit 409 busy", "POST", "/v1/jobs", jsonAnswer(R"({"busyWith":")" + busyWith + R"("})", 409),
         [](const RemoteClient& c) {
             // A busy worker answers with the id of the job it is working on, which is not the one
             // submitted. Checking the case first keeps another outcome that carries an id from
             // passing.
             const auto outcome = c.submit(transcribeManifest());
             return outcome.outcome == RemoteSubmitOutcome::Case::busy ? outcome.id.text() : "other";
         },
         busyWith},
        {"submit 200 known", "POST", "/v1/jobs", jsonAnswer(RemoteJSON::encode(accepted)),
         [](const RemoteClient& c) {
             // Here the worker already has this job and answers 200 with its full status, so the
             // id is read from that status and not from the outcome itself.
             const auto outcome = c.submit(transcribeManifest());
             return outcome.outcome == RemoteSubmitOutcome::Case::known ? outcome.status->id.text() : "other";
         },
         job.text()},
        {"submit 422 refused", "POST", "/v1/jobs", jsonAnswer(R"({"reason":"No transcription settings."})", 422),
         [](const RemoteClient& c) { return c.submit(transcribeManifest()).reason; }, "No transcription settings."},
        {"submit 204", "POST", "/v1/jobs", Response::text("", 204),
         [](const RemoteClient& c) { return c.submit(transcribeManifest()).reason; },
         "That Velmarin answered HTTP 204."},
        {"download 404", "GET", jobPath + "/outputs/transcript.json", Response::text("gone", 404),
         [](const RemoteClient& c) {
             // The folder lives only for this call. The returned word stands for a download that
             // wrongly succeeded and can never equal the expected error text.
             const TemporaryFolder folder("velmarin-client-");
             c.download("transcript.json", job, folder.path() / "transcript.json", 1000);
             return std::string("stored");
         },
         "That Velmarin no longer has the job."},
    };
    for (const auto& row : rows) {
        // A fresh worker for each row, because several rows give different answers to the same
        // method and path.
        FakeWorker worker;
        worker.guarded(row.method, row.path, row.answer);
        std::string got;
        // A thrown error's text replaces the result, so expected matches a returned value and an
        // error alike. A row therefore checks the words and not which of the two ways they came.
        if (const auto thrown = thrownBy([&] { got = row.call(pairedClient(worker)); })) got = thrown->text;
        EXPECT_EQ(got, row.expected) << row.name;
    }
}

// Moves a wall clock on at every reading, so a request's idle time passes
// read by read rather than in real seconds.
class SteppingClock final : public Clock {
public:
    explicit SteppingClock(std::chrono::seconds step) : step_(step) {}
    // Steps first and then reads, so even the first reading is one step later than the start. It
    // is const to fit the interface, which is why the clock inside is mutable.
    TimePoint now() const override {
        wall_.advance(step_);
        return wall_.now();
    }
    // Reads without stepping, so the test can measure the time passed without adding to it.
    TimePoint peek() const { return wall_.now(); }

private:
    mutable ManualClock wall_;
    std::chrono::seconds step_;
};

// A worker stopped while its system still takes connections: nothing is
// ever read or written there, so a status poll waits for its idle time-out,
// which the caller may shorten but never lengthen past the usual minute.
TEST(RemoteClient, AStatusPollWaitsTheIdleTimeItIsGivenAtMostAMinute) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Zeroed, so the port is 0 and the system picks a free one; getsockname below reads back which
    // one it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint16_t port = ntohs(address.sin_port);

    using namespace std::chrono_literals;
    const struct {
        std::chrono::milliseconds asked;
        std::chrono::seconds waited;  // idle limit passed, then one reading's step at most
    } rows[] = {{10s, 10s}, {1ms, 0s}, {10min, 60s}};
    // With steps of 5 seconds a limit of 10 seconds must end after more than 10 and at most 20.
    // The request for 10 minutes must end after more than 60 and at most 70 seconds, which shows
    // the cap at a minute.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.asked.count());
        SteppingClock clock(5s);
        // Starts from the client's usual session and changes the clock alone, so the time-outs
        // under test are the real ones. The clock is passed by address and has to outlive the
        // client.
        HttpClient::Options session = RemoteClient::defaultSession();
        session.clock = &clock;
        // The pairing is made up, since no handshake ever gets far enough to compare a certificate
        // with it.
        const auto client = *RemoteClient::make("127.0.0.1", port, workerSecret,
                                                RemotePairing(Uuid::random(), std::string(64, 'a')), session);
        const auto before = clock.peek();
        try {
            client.job(Uuid::random(), {}, row.asked);
            ADD_FAILURE() << "nothing answers there";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::timedOut) << error.what();
        }
        const auto waited = clock.peek() - before;
        EXPECT_GT(waited, row.waited);
        EXPECT_LE(waited, row.waited + 10s);
    }
    ::close(listener);
}

TEST(RemoteClient, ASubmissionAcceptedWithAnUnreadableBodyEndsWithTheDecodersError) {
    FakeWorker worker;
    worker.guarded("POST", "/v1/jobs", Response::text("not json", 202));
    const auto thrown = thrownBy([&] { pairedClient(worker).submit(transcribeManifest()); });
    ASSERT_TRUE(thrown);
    // The worker said 202, so the failure must not look like one of the client's own errors, which
    // report a refusal or a bad answer in its own words.
    EXPECT_FALSE(thrown->clientError);

    // The request itself was complete even though the answer was useless: secret, content type and
    // a manifest that decodes to the one submitted.
    const auto sent = worker.backend.requests().at(0);
    EXPECT_EQ(sent.header("authorization"), std::string("Bearer ") + workerSecret);
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(RemoteJSON::decode<RemoteJobManifest>(sent.body), transcribeManifest());
}

TEST(RemoteClient, ACertificateOtherThanThePairedOneIsReportedAsAChange) {
    FakeWorker worker(otherIdentity());
    worker.serveGreeting();
    // The instance id is the worker's real one and only the fingerprint is from another identity,
    // so the certificate is the sole difference. hello is checked as well, because a client that
    // has a pairing must hold the greeting to it too.
    RemotePairing stale(worker.hello.instanceID, workerIdentity().fingerprint());
    const auto client = *RemoteClient::make("127.0.0.1", worker.port(), workerSecret, stale);
    const std::string changed = RemoteTrustError::text(RemoteTrustError::Case::certificateChanged);
    for (const auto& call :
         std::initializer_list<std::function<void()>>{[&] { client.hello(); }, [&] { client.status(); }}) {
        const auto thrown = thrownBy(call);
        ASSERT_TRUE(thrown);
        EXPECT_EQ(thrown->text, changed);
    }
    // The connection ends at the certificate, before a request with the secret in it could be
    // sent.
    EXPECT_TRUE(worker.backend.requests().empty());
}

TEST(RemoteClient, UploadsStreamTheFileAndACancelledUploadEndsAsACancellation) {
    FakeWorker worker;
    const std::string path = jobPath + "/inputs/audio.m4a";
    worker.guarded("PUT", path, jsonAnswer(R"({"name":"audio.m4a","bytes":3000000})"));
    const TemporaryFolder folder("velmarin-client-");
    const auto file = folder.path() / "audio.m4a";
    writeFile(file, 3'000'000);
    const RemoteClient client = pairedClient(worker);

    std::int64_t lastSent = 0;
    std::int64_t expected = 0;
    // Progress may repeat a value but must never fall, and the last report must reach the full
    // size.
    client.upload(file, "audio.m4a", job, [&](std::int64_t sent, std::int64_t total) {
        EXPECT_GE(sent, lastSent);
        lastSent = sent;
        expected = total;
    });
    EXPECT_EQ(lastSent, 3'000'000);
    EXPECT_EQ(expected, 3'000'000);
    const auto received = worker.backend.requests().at(0);
    EXPECT_EQ(received.path, path);
    EXPECT_EQ(received.header("content-type"), "application/octet-stream");
    EXPECT_EQ(received.body.size(), 3'000'000u);

    std::stop_source stop;
    const auto thrown = thrownBy([&] {
        client.upload(
            file, "audio.m4a", job,
            [&](std::int64_t sent, std::int64_t) {
                // Stops from inside the progress callback once some bytes have gone out, so the
                // cancellation meets an upload under way and not one that has yet to start.
                if (sent > 0) stop.request_stop();
            },
            stop.get_token());
    });
    ASSERT_TRUE(thrown);
    // Must be recognized as a cancellation and not as a broken connection, so that callers can
    // tell a wanted stop from a failure.
    EXPECT_TRUE(thrown->cancellation) << thrown->text;
}

// The limit holds for bytes received, for a length announced in advance and for the body of an
// error answer. The announced row sends 10 bytes but declares 5000, and must fail as too large
// rather than as cut short.
TEST(RemoteClient, ResultDownloadsAreBoundedAndLeaveNothingBehindOnFailure) {
    const std::string route = jobPath + "/outputs/transcript.json";
    const std::string tooLarge = "That Velmarin returned an invalid result. The result file is too large.";
    const std::string badRequest =
        "That Velmarin returned an invalid result. Unexpected result file name or size limit.";
    const struct {
        const char* name;
        std::string output;
        std::int64_t limit;
        std::optional<Response> answer;  // none: the route is not served
        std::string expected;            // "" when the file is stored
    } rows[] = {
        {"exactly the limit", "transcript.json", 1000, Response::text(std::string(1000, 'a')), ""},
        {"one byte more", "transcript.json", 1000, Response::text(std::string(1001, 'a')), tooLarge},
        {"announced past the limit", "transcript.json", 1000,
         [] {
             Response r;
             r.chunks = {std::string(10, 'a')};
             r.declaredLength = 5000;
             return r;
         }(),
         tooLarge},
        {"an error answer past the limit", "transcript.json", 1000, Response::text(std::string(2000, 'a'), 500),
         tooLarge},
        {"not a result name", "speakers.json", 1000, std::nullopt, badRequest},
        {"no limit", "transcript.json", 0, std::nullopt, badRequest},
    };
    for (const auto& row : rows) {
        FakeWorker worker;
        // Rows without an answer must be turned down before anything is sent, so no route is set
        // for them.
        if (row.answer) worker.guarded("GET", jobPath + "/outputs/" + row.output, *row.answer);
        const TemporaryFolder folder("velmarin-client-");
        const auto destination = folder.path() / row.output;
        const auto thrown = thrownBy([&] { pairedClient(worker).download(row.output, job, destination, row.limit); });
        if (row.expected.empty()) {
            // The streamed text is evaluated only when the expectation fails, which is when thrown
            // holds a value.
            EXPECT_FALSE(thrown) << row.name << ": " << thrown->text;
            EXPECT_EQ(readFile(destination), std::string(1000, 'a')) << row.name;
        } else {
            ASSERT_TRUE(thrown) << row.name;
            EXPECT_EQ(thrown->text, row.expected) << row.name;
            // The whole folder is checked and not just the destination, so a partial file under
            // another name would be noticed too.
            EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << row.name;
        }
        if (!row.answer) {
            EXPECT_TRUE(worker.backend.requests().empty()) << row.name;
        }
    }
}

TEST(RemoteClient, ABodyCutShortLeavesNoFile) {
    FakeWorker worker;
    Response cut;
    cut.chunks = {std::string(10, 'a')};
    cut.declaredLength = 500;  // within the limit, but the connection closes early
    worker.guarded("GET", jobPath + "/outputs/transcript.json", cut);
    const TemporaryFolder folder("velmarin-client-");
    // Only the fact of an error is checked, not its words. What matters is that the 10 bytes that
    // did arrive are not left behind as if they were a result.
    EXPECT_TRUE(thrownBy(
        [&] { pairedClient(worker).download("transcript.json", job, folder.path() / "transcript.json", 1000); }));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(RemoteClient, ResultsGoOnlyIntoRealFoldersAndNeverReplaceAFile) {
    FakeWorker worker;
    worker.guarded("GET", jobPath + "/outputs/analysis.json", Response::text("{}"));
    const TemporaryFolder folder("velmarin-client-");
    const auto real = folder.path() / "real";
    std::filesystem::create_directory(real);
    // The link leads to a real folder, so a check that follows links would accept it; the download
    // has to look at the link itself.
    std::filesystem::create_directory_symlink(real, folder.path() / "link");
    const std::string notAFolder =
        "That Velmarin returned an invalid result. The result destination is not a regular folder.";
    const RemoteClient client = pairedClient(worker);

    for (const auto& parent : {folder.path() / "link", folder.path() / "missing"}) {
        const auto thrown = thrownBy([&] { client.download("analysis.json", job, parent / "analysis.json", 100); });
        ASSERT_TRUE(thrown) << parent;
        EXPECT_EQ(thrown->text, notAFolder) << parent;
    }
    // Nothing was written through the link either.
    EXPECT_TRUE(std::filesystem::is_empty(real));

    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // download meets the file.
    std::ofstream(real / "analysis.json") << "mine";
    EXPECT_TRUE(thrownBy([&] { client.download("analysis.json", job, real / "analysis.json", 100); }));
    EXPECT_EQ(readFile(real / "analysis.json"), "mine");
}

}  // namespace
}  // namespace velmarin
