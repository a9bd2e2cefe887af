#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "ServerFixture.h"

namespace velmarin::testing {
namespace {

// Clients that share one worker, each taking its turn at the one job slot,
// leave nothing behind: no job, no folder, no partial upload.
TEST_F(RemoteServerTest, ManyClientsTakingTurnsLeaveNothingBehind) {
    serve();
    constexpr int clients = 4;
    constexpr int jobsEach = 4;
    std::vector<std::future<int>> running;
    for (int client = 0; client < clients; ++client) {
        running.push_back(std::async(std::launch::async, [this] {
            const RemoteSession own({}, serverIdentity().fingerprint());
            int answered = 0;
            const auto sendOn = [&](const std::string& method, const std::string& path, std::string body,
                                    HttpHeaders headers) {
                HttpRequest request;
                request.method = method;
                request.url = url(path);
                request.body = std::move(body);
                request.headers = std::move(headers);
                for (;;) {
                    try {
                        return own.send(request);
                    } catch (const HttpError&) {
                        // More clients than bridges: a refused connection is tried again.
                    }
                }
            };
            for (int job = 0; job < jobsEach; ++job) {
                auto manifest = transcribeManifest({"audio.m4a"});
                manifest.id = Uuid::random();
                auto headers = bearer();
                headers.emplace_back("Content-Type", "application/json");
                int status = 0;
                while ((status = sendOn("POST", "/v1/jobs", manifest.toJson().dump(), headers).status) == 409) {}
                if (status != 202) return answered;
                const std::string path = "/v1/jobs/" + manifest.id.text();
                auto uploadHeaders = bearer();
                uploadHeaders.emplace_back("Content-Type", "application/octet-stream");
                if (sendOn("PUT", path + "/inputs/audio.m4a", std::string(4096, 'a'), uploadHeaders).status != 200) {
                    return answered;
                }
                if (sendOn("GET", path, {}, bearer()).status != 200) return answered;
                if (sendOn("DELETE", path, {}, bearer()).status != 204) return answered;
                ++answered;
            }
            return answered;
        }));
    }
    for (auto& client : running) EXPECT_EQ(client.get(), jobsEach);

    EXPECT_FALSE(node->status().isBusy);
    EXPECT_FALSE(node->currentJob());
    std::size_t leftovers = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root)) ++leftovers;
    EXPECT_EQ(leftovers, 0u);
    EXPECT_EQ(send("GET", "/v1/status").status, 200);
}

}  // namespace
}  // namespace velmarin::testing
