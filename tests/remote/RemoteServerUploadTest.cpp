/*
 * Sends job inputs to a served worker over TLS and checks the answer, the stored file and the
 * partial file that exists while a body arrives. An upload succeeds only after a manifest
 * declaring that input has been submitted. Tests that must stop inside a body write the raw
 * request themselves and poll the job's folder to see how far the server has come. The last test
 * needs no server and steps a manual clock through the time budget.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "remote/RemoteRequestBudget.h"
#include "remote/RemoteStatus.h"
#include "support/CancellationError.h"

#include <nlohmann/json.hpp>

namespace velmarin::testing {
namespace {

using namespace std::chrono_literals;
using tlspeers::eventually;
using tlspeers::TlsClient;

// The length is announced apart from the body, so a caller can promise 1000 bytes and send 300.
// Connection: close asks the server to end the stream after its answer, so that reading to the end
// can finish.
std::string putHead(const Uuid& job, const std::string& name, std::size_t length, const char* secret) {
    return "PUT /v1/jobs/" + job.text() + "/inputs/" + name + " HTTP/1.1\r\nHost: worker\r\nAuthorization: Bearer " +
           secret + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n\r\n";
}

// Zero can mean no partial file, an empty one, or a folder that cannot be opened, since the error
// code keeps the iterator's constructor from throwing. Callers therefore wait for a nonzero size.
std::uintmax_t partialBytes(const std::filesystem::path& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename().string().starts_with(".upload-")) return entry.file_size();
    }
    return 0;
}

TEST_F(RemoteServerTest, AnUploadBrokenMidwayLeavesNoLeaseAndNoPartialFile) {
    serve();
    const auto manifest = transcribeManifest();
    ASSERT_EQ(submit(manifest).status, 202);
    {
        TlsClient client(port);
        ASSERT_TRUE(client.handshaken());
        client.write(putHead(manifest.id, "audio.m4a", 1000, secret) + std::string(300, 'a'));
        // Seeing 300 bytes on disk puts the drop in the middle of the body. Without this wait the
        // connection could close before a partial file existed, and the later check for zero files
        // would prove no cleanup.
        ASSERT_TRUE(eventually([&] { return partialBytes(folderOf(manifest.id)) == 300; }));
    }  // the connection drops with 700 bytes missing
    ASSERT_TRUE(eventually([&] { return partialFiles(manifest.id) == 0; }));
    EXPECT_FALSE(std::filesystem::exists(folderOf(manifest.id) / "audio.m4a"));

    // The input is free again: a second upload is neither a duplicate nor too many.
    const auto again = upload(manifest.id, "audio.m4a", std::string(1000, 'b'));
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(json(again)["bytes"], 1000);
    EXPECT_EQ(std::filesystem::file_size(folderOf(manifest.id) / "audio.m4a"), 1000u);
}

TEST_F(RemoteServerTest, RefusedUploadsAnswerByTheirCauseAndLeaveNothing) {
    auto nodeConfiguration = configuration();
    // This limit applies to speakers.json below: 11 bytes give 413, exactly 10 give 200.
    nodeConfiguration.uploadLimits.metadataBytes = 10;
    serve({}, nodeConfiguration);
    const auto manifest = analyzeManifest({"transcript.json", "speakers.json"});
    // The job is not submitted yet, so even a well-formed upload finds nothing to belong to.
    ASSERT_EQ(upload(manifest.id, "transcript.json", "abc").status, 404);
    ASSERT_EQ(submit(manifest).status, 202);

    struct Case {
        const char* name;
        std::string input;
        std::string bytes;
        int status;
    };
    const std::vector<Case> cases = {
        {"over the input's limit", "speakers.json", std::string(11, 'x'), 413},
        {"empty", "speakers.json", "", 400},
        {"undeclared", "other.json", "x", 400},
    };
    for (const auto& c : cases) {
        const auto answer = sendRaw(putHead(manifest.id, c.input, c.bytes.size(), secret) + c.bytes);
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_FALSE(RemoteRefusal::fromJson(nlohmann::json::parse(answer.body)).reason.empty()) << c.name;
        EXPECT_EQ(partialFiles(manifest.id), 0u) << c.name;
    }
    auto plain = bearer();
    plain.emplace_back("Content-Type", "text/plain");
    const auto wrongType = send("PUT", "/v1/jobs/" + manifest.id.text() + "/inputs/speakers.json", "x", plain);
    EXPECT_EQ(wrongType.status, 415);
    EXPECT_FALSE(reason(wrongType).empty());

    // Exactly at the limit is fine, after all of the above.
    EXPECT_EQ(upload(manifest.id, "speakers.json", std::string(10, 'x')).status, 200);
}

// The time limit is for handling, not for a body that keeps arriving.
TEST_F(RemoteServerTest, ASteadyUploadIsNotCutOffByTheRequestTimeLimit) {
    const auto requestClock = std::make_shared<ManualClock>();
    serve({.clock = requestClock});
    const auto manifest = transcribeManifest();
    ASSERT_EQ(submit(manifest).status, 202);

    TlsClient client(port);
    ASSERT_TRUE(client.handshaken());
    client.write(putHead(manifest.id, "audio.m4a", 2000, secret) + std::string(1000, 'a'));
    // The clock may jump only once the server is inside the body. The ten minutes then fall into
    // the wait for the other 1000 bytes.
    ASSERT_TRUE(eventually([&] { return partialBytes(folderOf(manifest.id)) == 1000; }));
    requestClock->advance(10min);
    client.write(std::string(1000, 'b'));
    const auto answer = parseRawAnswer(client.readToEnd());
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(nlohmann::json::parse(answer.body)["bytes"], 2000);
}

TEST(RemoteRequestBudget, CountsHandlingTimeAndLeavesOutBodyWaits) {
    struct Case {
        const char* name;
        std::chrono::seconds handling;
        std::chrono::seconds waiting;
        bool withinLimit;
    };
    // The limit itself still passes. With 15 s allowed, 14 s of handling plus 3600 s of waiting is
    // fine, while 16 s of handling is too much with or without a wait.
    const std::vector<Case> cases = {
        {"nothing spent", 0s, 0s, true},
        {"exactly the limit", 15s, 0s, true},
        {"one second over", 16s, 0s, false},
        {"long body, quick handling", 14s, 3600s, true},
        {"long body, slow handling", 16s, 3600s, false},
    };
    for (const auto& c : cases) {
        const auto clock = std::make_shared<ManualClock>();
        RemoteRequestBudget budget(clock, 15s);
        clock->advance(c.handling);
        budget.excluding([&] { clock->advance(c.waiting); });
        if (c.withinLimit) {
            EXPECT_NO_THROW(budget.check()) << c.name;
        } else {
            EXPECT_THROW(budget.check(), CancellationError) << c.name;
        }
    }

    std::stop_source stop;
    // No time passes on this clock, so the exception comes from the stop token alone. It has the
    // same type as the one for an exhausted budget.
    RemoteRequestBudget stopped(std::make_shared<ManualClock>(), 15s, stop.get_token());
    EXPECT_FALSE(stopped.stopped());
    stop.request_stop();
    EXPECT_TRUE(stopped.stopped());
    EXPECT_THROW(stopped.check(), CancellationError);
}

}  // namespace
}  // namespace velmarin::testing
