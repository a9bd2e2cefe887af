#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "remote/RemoteJSON.h"
#include "remote/RemoteSecretThrottle.h"
#include "remote/RemoteStatus.h"

#include <nlohmann/json.hpp>

namespace velmarin::testing {
namespace {

const std::string refusedSecret = R"({"reason":"The shared secret does not match."})";

// A peer told to come back sooner than its wait would only be refused again.
TEST(RemoteServerChecks, RetryAfterIsTheWaitRoundedUpToWholeSeconds) {
    using std::chrono::duration;
    using std::chrono::nanoseconds;
    const std::vector<std::pair<double, std::int64_t>> cases = {
        {0.0, 1}, {0.2, 1}, {1.0, 1}, {1.001, 2}, {1.5, 2}, {31.5, 32}, {32.0, 32},
    };
    for (const auto& [seconds, told] : cases) {
        const auto wait = std::chrono::duration_cast<nanoseconds>(duration<double>(seconds));
        EXPECT_EQ(RemoteServer::retryAfterSeconds(wait), told) << seconds << " s";
    }
}

TEST(RemoteServerChecks, AuthorizationNeedsBearerAndTheWholeSecret) {
    struct Case {
        const char* name;
        std::optional<std::string> header;
        std::string secret;
        bool authorized;
    };
    const std::string secret = "s3cret-s3cret";
    const std::string eleven = "abcdefghijk";
    const std::string elevenInTwentyTwoBytes = "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9";
    const std::vector<Case> cases = {
        {"exact", "Bearer " + secret, secret, true},
        {"no header", std::nullopt, secret, false},
        {"no secret stored, empty token", "Bearer ", "", false},
        {"no secret stored, any token", "Bearer " + secret, "", false},
        {"scheme in lower case", "bearer " + secret, secret, false},
        {"secret alone", secret, secret, false},
        {"two spaces", "Bearer  " + secret, secret, false},
        {"space after the secret", "Bearer " + secret + " ", secret, false},
        {"last byte differs", "Bearer s3cret-s3creu", secret, false},
        {"first byte differs", "Bearer t3cret-s3cret", secret, false},
        {"prefix of the secret", "Bearer s3cret-s3cre", secret, false},
        {"multi-byte secret", "Bearer h\xC3\xA9llo-h\xC3\xA9llo-h", "h\xC3\xA9llo-h\xC3\xA9llo-h", true},
        // A secret stored before the length rule serves nothing, even when sent exactly.
        {"stored secret of one character", "Bearer x", "x", false},
        {"stored secret of eleven characters", "Bearer " + eleven, eleven, false},
        {"stored secret of twelve characters", "Bearer " + eleven + "l", eleven + "l", true},
        {"eleven characters in 22 bytes", "Bearer " + elevenInTwentyTwoBytes, elevenInTwentyTwoBytes, false},
    };
    for (const auto& c : cases) {
        const auto header = c.header ? std::optional<std::string_view>(*c.header) : std::nullopt;
        EXPECT_EQ(RemoteServer::authorized(header, c.secret), c.authorized) << c.name;
    }
}

TEST(RemoteServerChecks, FileNamesAndTheirContentTypes) {
    struct Case {
        std::string name;
        bool safe;
    };
    const std::vector<Case> cases = {
        {"audio.m4a", true},
        {"", false},
        {".hidden", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {std::string("audio.m4a\0.json", 15), false},
        {"audio.\u200Bm4a", false},
        {"audio.m4a\u2028", false},
        {std::string(200, 'x'), true},
        {std::string(201, 'x'), false},
        // 200 user-perceived characters of two bytes each.
        {[] {
             std::string name;
             for (int i = 0; i < 200; ++i) name += "\xC3\xA9";
             return name;
         }(),
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(RemoteServer::isSafeFileName(c.name), c.safe) << c.name.size();

    EXPECT_EQ(RemoteServer::contentType("transcript.json"), "application/json");
    EXPECT_EQ(RemoteServer::contentType("transcript.JSON"), "application/octet-stream");
    EXPECT_EQ(RemoteServer::contentType("json"), "application/octet-stream");
    EXPECT_EQ(RemoteServer::contentType("audio.m4a"), "application/octet-stream");
}

TEST_F(RemoteServerTest, GreetingNeedsNoSecretAndOtherRoutesRefuseEveryWrongOne) {
    auto clock = std::make_shared<ManualClock>();
    serve({.clock = clock});
    // So many wrong secrets from one address would be slowed; time moves on past each wait.
    const auto afterAnyWait = [&] { clock->advance(RemoteSecretThrottle::longestDelay); };
    credentials->replace(SecretRead::missing());
    const auto hello = send("GET", "/v1/hello", {}, {});
    ASSERT_EQ(hello.status, 200);
    EXPECT_EQ(hello.mimeType(), "application/json");
    EXPECT_EQ(RemoteHello::fromJson(json(hello)), node->hello());

    // With no secret stored nothing is authorised, not even an empty token.
    EXPECT_EQ(send("GET", "/v1/status", {}, {{"Authorization", "Bearer "}}).status, 401);
    EXPECT_EQ(send("GET", "/v1/status", {}, bearer()).status, 401);

    // A saved secret counts from the next request, with no restart.
    credentials->replace(SecretRead::value(secret));
    const std::string id = Uuid::random().text();
    struct Case {
        const char* name;
        HttpHeaders headers;
    };
    const std::string sameLengthLastByte = std::string(secret).substr(0, std::string(secret).size() - 1) + "f";
    const std::vector<Case> refusals = {
        {"no header", {}},
        {"lower-case scheme", {{"Authorization", std::string("bearer ") + secret}}},
        // A trailing space on the wire is refused before the library could
        // trim it (RemoteServerHostileTest); the comparison refuses one too.
        {"one character more", {{"Authorization", std::string("Bearer ") + secret + "x"}}},
        {"secret alone", {{"Authorization", secret}}},
        {"last byte differs", bearer(sameLengthLastByte)},
    };
    const std::vector<std::pair<std::string, std::string>> routes = {
        {"GET", "/v1/status"},
        {"POST", "/v1/jobs"},
        {"PUT", "/v1/jobs/" + id + "/inputs/audio.m4a"},
        {"POST", "/v1/jobs/" + id + "/start"},
        {"GET", "/v1/jobs/" + id},
        {"GET", "/v1/jobs/" + id + "/outputs/transcript.json"},
        {"DELETE", "/v1/jobs/" + id},
    };
    for (const auto& refusal : refusals) {
        for (const auto& [method, path] : routes) {
            afterAnyWait();
            const auto answer = send(method, path, {}, refusal.headers);
            EXPECT_EQ(answer.status, 401) << refusal.name << " " << method << " " << path;
            EXPECT_EQ(answer.body, refusedSecret) << refusal.name << " " << method << " " << path;
        }
    }
    // Two headers are ambiguous, whichever of them holds the secret.
    afterAnyWait();
    const auto twice = sendRaw(std::string("GET /v1/status HTTP/1.1\r\nHost: w\r\nAuthorization: Bearer ") + secret +
                               "\r\nAuthorization: Bearer x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(twice.status, 401);
    EXPECT_EQ(twice.body, refusedSecret);

    afterAnyWait();
    const auto status = send("GET", "/v1/status");
    ASSERT_EQ(status.status, 200);
    EXPECT_EQ(RemoteStatus::fromJson(json(status)).instanceID, node->hello().instanceID);
}

TEST_F(RemoteServerTest, BadIdsAndNamesAreRefusedWithAnEmptyAnswerBeforeTheNodeIsAsked) {
    serve();
    const auto manifest = transcribeManifest({"audio.m4a"});
    ASSERT_EQ(submit(manifest).status, 202);
    const std::string id = manifest.id.text();

    const std::vector<std::pair<std::string, std::string>> badIds = {
        {"GET", "/v1/jobs/123"},
        {"DELETE", "/v1/jobs/123"},
        {"POST", "/v1/jobs/123/start"},
        {"PUT", "/v1/jobs/123/inputs/audio.m4a"},
        {"GET", "/v1/jobs/123/outputs/transcript.json"},
        {"DELETE", "/v1/jobs/"},
        {"POST", "/v1/jobs//start"},
    };
    const std::vector<std::string> badNames = {".audio.m4a", "a%2Fb", "a/b", "a%5Cb", "%2E%2E", std::string(201, 'a')};
    std::vector<std::pair<std::string, std::string>> requests = badIds;
    for (const auto& name : badNames) {
        requests.emplace_back("PUT", "/v1/jobs/" + id + "/inputs/" + name);
        requests.emplace_back("GET", "/v1/jobs/" + id + "/outputs/" + name);
    }
    for (const auto& [method, path] : requests) {
        auto headers = bearer();
        headers.emplace_back("Content-Type", "application/octet-stream");
        const auto answer = send(method, path, method == "PUT" ? "bytes" : "", headers);
        EXPECT_EQ(answer.status, 400) << method << " " << path;
        EXPECT_EQ(answer.body, "") << method << " " << path;
        EXPECT_FALSE(answer.header("content-type")) << method << " " << path;
    }
    // The held job is untouched: nothing was deleted, received or started.
    const auto held = send("GET", "/v1/jobs/" + id);
    ASSERT_EQ(held.status, 200);
    EXPECT_EQ(RemoteJobStatus::fromJson(json(held)).state, RemoteJobState::accepted);
    EXPECT_EQ(partialFiles(manifest.id), 0u);
    EXPECT_FALSE(std::filesystem::exists(folderOf(manifest.id) / "a"));
    // A name of exactly 200 characters passes the check and reaches the node.
    const auto longest = upload(manifest.id, std::string(200, 'a'), "x");
    EXPECT_EQ(longest.status, 400);
    EXPECT_EQ(reason(longest), "This file is not a declared input of the job.");
}

TEST_F(RemoteServerTest, ManifestsAreReadUpToTheLimitAndNoFurther) {
    auto nodeConfiguration = configuration();
    nodeConfiguration.uploadLimits.manifestBytes = 4096;
    serve({}, nodeConfiguration);
    auto headers = bearer();
    headers.emplace_back("Content-Type", "application/json");

    auto manifest = transcribeManifest();
    const auto padded = [&](std::size_t size) {
        std::string text = manifest.toJson().dump();
        text.append(size - text.size(), ' ');
        return text;
    };
    const auto over = send("POST", "/v1/jobs", padded(4097), headers);
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(reason(over), RemoteUploadError(RemoteUploadError::Case::tooLarge).what());
    EXPECT_EQ(send("GET", "/v1/jobs/" + manifest.id.text()).status, 404);

    const auto atLimit = send("POST", "/v1/jobs", padded(4096), headers);
    ASSERT_EQ(atLimit.status, 202) << atLimit.body;
    EXPECT_EQ(RemoteAccepted::fromJson(json(atLimit)).id, manifest.id);
}

TEST_F(RemoteServerTest, SubmissionsAnswerByTheNodesOutcome) {
    serve();
    auto headers = bearer();
    headers.emplace_back("Content-Type", "application/json");

    const auto notJson = send("POST", "/v1/jobs", "not json", headers);
    EXPECT_EQ(notJson.status, 400);
    EXPECT_TRUE(reason(notJson).starts_with("Unreadable manifest: ")) << notJson.body;
    const auto notAManifest = send("POST", "/v1/jobs", R"({"id": 3})", headers);
    EXPECT_EQ(notAManifest.status, 400);
    EXPECT_TRUE(reason(notAManifest).starts_with("Unreadable manifest: ")) << notAManifest.body;

    const auto manifest = transcribeManifest();
    for (const auto& type :
         std::vector<HttpHeaders>{{}, {{"Content-Type", "text/plain"}}, {{"Content-Type", "application/jsonx"}}}) {
        auto typed = bearer();
        typed.insert(typed.end(), type.begin(), type.end());
        const auto wrongType = send("POST", "/v1/jobs", manifest.toJson().dump(), typed);
        EXPECT_EQ(wrongType.status, 415);
        EXPECT_FALSE(reason(wrongType).empty());
    }
    EXPECT_EQ(send("GET", "/v1/jobs/" + manifest.id.text()).status, 404);

    auto charset = bearer();
    charset.emplace_back("Content-Type", "Application/JSON; charset=utf-8");
    const auto accepted = send("POST", "/v1/jobs", manifest.toJson().dump(), charset);
    ASSERT_EQ(accepted.status, 202);
    EXPECT_EQ(accepted.mimeType(), "application/json");
    EXPECT_EQ(RemoteAccepted::fromJson(json(accepted)).id, manifest.id);

    const auto again = submit(manifest);
    ASSERT_EQ(again.status, 200);
    const auto known = RemoteJobStatus::fromJson(json(again));
    EXPECT_EQ(known.id, manifest.id);
    EXPECT_EQ(known.state, RemoteJobState::accepted);

    auto other = transcribeManifest();
    other.id = Uuid::random();
    const auto busy = submit(other);
    ASSERT_EQ(busy.status, 409);
    EXPECT_EQ(RemoteBusy::fromJson(json(busy)).busyWith, manifest.id);

    ASSERT_EQ(send("DELETE", "/v1/jobs/" + manifest.id.text()).status, 204);
    auto refused = transcribeManifest();
    refused.transcribe->modelFileName = "ggml-huge.bin";
    const auto refusal = submit(refused);
    EXPECT_EQ(refusal.status, 422);
    EXPECT_EQ(reason(refusal), "The whisper model ggml-huge.bin is not installed here.");
}

TEST_F(RemoteServerTest, AJobRunsFromSubmissionToItsResultsAndIsForgotten) {
    driven->outcome = [](const std::filesystem::path& folder) {
        std::ofstream(folder / "analysis.json") << R"({"values":{}})";
        std::ofstream(folder / "notes.JSON") << "notes";
        return RemoteJobResult{{"analysis.json", "notes.JSON"}, std::nullopt};
    };
    serve();
    const auto manifest = analyzeManifest({"transcript.json", "speakers.json"});
    const std::string job = "/v1/jobs/" + manifest.id.text();
    ASSERT_EQ(submit(manifest).status, 202);
    EXPECT_EQ(send("POST", job + "/start").status, 422);

    // The first declared input is named even though a later one has arrived.
    const auto speakers = upload(manifest.id, "speakers.json", "{}");
    ASSERT_EQ(speakers.status, 200);
    EXPECT_EQ(json(speakers), nlohmann::json::parse(R"({"bytes":2,"name":"speakers.json"})"));
    const auto notReady = send("POST", job + "/start");
    EXPECT_EQ(notReady.status, 422);
    EXPECT_EQ(reason(notReady), "The input transcript.json has not arrived.");
    EXPECT_EQ(upload(manifest.id, "speakers.json", "{}").status, 409);
    EXPECT_EQ(upload(manifest.id, "diarization.json", "{}").status, 400);

    const std::string transcript(300'000, 't');
    const auto received = upload(manifest.id, "transcript.json", transcript);
    ASSERT_EQ(received.status, 200);
    EXPECT_EQ(json(received)["bytes"], transcript.size());
    EXPECT_EQ(send("GET", job + "/outputs/analysis.json").status, 404);

    const auto started = send("POST", job + "/start");
    ASSERT_EQ(started.status, 200);
    EXPECT_EQ(RemoteJobStatus::fromJson(json(started)).state, RemoteJobState::running);
    driven->waitForRun(1);
    driven->release();
    log.waitForEnd();
    const auto ended = RemoteJobStatus::fromJson(json(send("GET", job)));
    EXPECT_EQ(ended.state, RemoteJobState::succeeded);

    const auto analysis = send("GET", job + "/outputs/analysis.json");
    ASSERT_EQ(analysis.status, 200);
    EXPECT_EQ(analysis.mimeType(), "application/json");
    EXPECT_EQ(analysis.body, R"({"values":{}})");
    const auto upper = send("GET", job + "/outputs/notes.JSON");
    ASSERT_EQ(upper.status, 200);
    EXPECT_EQ(upper.mimeType(), "application/octet-stream");
    EXPECT_EQ(upper.body, "notes");
    // Inputs are not outputs.
    EXPECT_EQ(send("GET", job + "/outputs/transcript.json").status, 404);

    const auto deleted = send("DELETE", job);
    EXPECT_EQ(deleted.status, 204);
    EXPECT_EQ(deleted.body, "");
    EXPECT_EQ(send("DELETE", job).status, 404);
    EXPECT_EQ(send("GET", job).status, 404);
    EXPECT_FALSE(std::filesystem::exists(folderOf(manifest.id)));
}

TEST_F(RemoteServerTest, OutputsOfAFailedJobAreNotServed) {
    driven->outcome = [](const std::filesystem::path& folder) -> RemoteJobResult {
        std::ofstream(folder / "transcript.json") << "{}";
        throw std::runtime_error("engine broke");
    };
    serve();
    const auto manifest = transcribeManifest();
    ASSERT_EQ(submit(manifest).status, 202);
    ASSERT_EQ(upload(manifest.id, "audio.m4a", "abc").status, 200);
    ASSERT_EQ(send("POST", "/v1/jobs/" + manifest.id.text() + "/start").status, 200);
    driven->waitForRun(1);
    driven->release();
    EXPECT_EQ(log.waitForEnd().state, RemoteJobState::failed);
    EXPECT_EQ(send("GET", "/v1/jobs/" + manifest.id.text() + "/outputs/transcript.json").status, 404);
}

// A listed output that is no regular file (a folder, a pipe that would hold
// a handler in open(), a link to a file elsewhere) fails inside the handler:
// a bare 500 at once, naming nothing.
TEST_F(RemoteServerTest, AFailingHandlerAnswersABare500) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    const std::vector<Case> cases = {
        {"folder", [](const std::filesystem::path& file) { std::filesystem::create_directory(file); }},
        {"pipe", [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"link to a file elsewhere",
         [](const std::filesystem::path& file) {
             const auto elsewhere = file.parent_path().parent_path() / "elsewhere.json";
             std::ofstream(elsewhere) << R"({"secret":true})";
             std::filesystem::create_symlink(elsewhere, file);
         }},
    };
    for (const auto& c : cases) {
        driven->outcome = [&c](const std::filesystem::path& folder) {
            c.make(folder / "transcript.json");
            return RemoteJobResult{{"transcript.json"}, std::nullopt};
        };
        serve();
        const auto manifest = manifestWithId(transcribeManifest());
        ASSERT_EQ(submit(manifest).status, 202) << c.name;
        ASSERT_EQ(upload(manifest.id, "audio.m4a", "abc").status, 200) << c.name;
        ASSERT_EQ(send("POST", "/v1/jobs/" + manifest.id.text() + "/start").status, 200) << c.name;
        driven->waitForRun(1);
        driven->release();
        ASSERT_EQ(log.waitForEnd().state, RemoteJobState::succeeded) << c.name;

        const auto raw = sendRaw("GET /v1/jobs/" + manifest.id.text() +
                                 "/outputs/transcript.json HTTP/1.1\r\nHost: worker\r\nAuthorization: Bearer " +
                                 secret + "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(raw.status, 500) << c.name;
        EXPECT_EQ(raw.body, "") << c.name;
        EXPECT_EQ(raw.head.find(folderOf(manifest.id).string()), std::string::npos) << raw.head;
        EXPECT_EQ(raw.head.find("EXCEPTION"), std::string::npos) << raw.head;
        server->stop();
        driven = std::make_shared<DrivenExecutor>();
    }
}

TEST_F(RemoteServerTest, HostileRequestsGetAClearRefusal) {
    serve();
    const std::string auth = std::string("Authorization: Bearer ") + secret + "\r\n";
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"carriage return inside a header",
         "GET /v1/status HTTP/1.1\r\nHost: w\r\n" + auth + "X-Note: a\rb\r\nConnection: close\r\n\r\n", 400},
        {"body on a greeting",
         "GET /v1/hello HTTP/1.1\r\nHost: w\r\nContent-Length: 100000000\r\nConnection: close\r\n\r\n", 400},
        {"path too long",
         "GET /v1/jobs/" + std::string(5000, 'a') + " HTTP/1.1\r\nHost: w\r\n" + auth + "Connection: close\r\n\r\n",
         414},
    };
    for (const auto& c : cases) {
        const auto answer = sendRaw(c.request);
        EXPECT_EQ(answer.status, c.status) << c.name << "\n" << answer.head;
        EXPECT_FALSE(RemoteRefusal::fromJson(nlohmann::json::parse(answer.body)).reason.empty()) << c.name;
    }
    const auto unknown = sendRaw("GET /v2/hello HTTP/1.1\r\nHost: w\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, "");
    EXPECT_EQ(send("GET", "/v1/status").status, 200);
}

}  // namespace
}  // namespace velmarin::testing
