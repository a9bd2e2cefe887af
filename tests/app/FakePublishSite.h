/*
 * Serves a publishing API on loopback, answering from plain fields that the test sets and the
 * handlers read under one mutex. A POST to submissions raises the count and stores the announced
 * size; the part, complete and status routes then build their answers from both through
 * standing(). The routes are fixed at construction, so a test steers the answers by changing the
 * statuses between requests.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/LoopbackServer.h"
#include "sharing/SubmissionStanding.h"

namespace velmarin::app::testing {

// A site of the user's own under "/fans/": it greets, takes submissions in
// one part, and decides them as the test says.
struct FakeSite {
    std::mutex mutex;
    int helloStatus = 200;
    nlohmann::json hello = {{"protocol", 1}, {"name", "Fans"}, {"accepts", {{"transcripts", true}}}};
    std::shared_ptr<testkit::ChunkGate> helloGate;  // set: the greeting stalls until it opens
    SubmissionStanding::Status decision = SubmissionStanding::Status::pending;  // what "complete" answers
    SubmissionStanding::Status later = SubmissionStanding::Status::pending;  // what a later standing question answers
    int submissions = 0;
    std::int64_t size = 0;
    // Last, so it stops serving before what its handlers read is gone.
    testkit::LoopbackServer server;

    // The handlers capture this, so the object must stay where it was built; the mutex member
    // already rules out copying and moving.
    FakeSite() {
        server.route("GET", "/fans/api/v1/hello", [this](const testkit::LoopbackServer::Request&) {
            std::lock_guard lock(mutex);
            auto response = testkit::LoopbackServer::Response::text(hello.dump(), helloStatus, "application/json");
            // The handler does not wait here: it returns the gate along with the body as one
            // chunk, which releases the mutex, so a stalled greeting does not keep the other
            // handlers from their lock.
            if (helloGate) {
                response.chunks = {response.body};
                response.gate = helloGate;
            }
            return response;
        });
        server.route("POST", "/fans/api/v1/submissions", [this](const testkit::LoopbackServer::Request& request) {
            std::lock_guard lock(mutex);
            ++submissions;
            size = nlohmann::json::parse(request.body).at("size").get<std::int64_t>();
            return standing(SubmissionStanding::Status::uploading, false);
        });
        // The ids can be routed in advance because standing() makes them from the count: the first
        // submission is sub-1, the third sub-3. A fourth would be told sub-4, which has no routes.
        for (int n = 1; n <= 3; ++n) {
            const auto id = "sub-" + std::to_string(n);
            server.route("PUT", "/fans/api/v1/submissions/" + id + "/parts/1",
                         [this](const testkit::LoopbackServer::Request&) {
                             std::lock_guard lock(mutex);
                             return standing(SubmissionStanding::Status::uploading, true);
                         });
            server.route("POST", "/fans/api/v1/submissions/" + id + "/complete",
                         [this](const testkit::LoopbackServer::Request&) {
                             std::lock_guard lock(mutex);
                             return standing(decision, true);
                         });
            server.route("GET", "/fans/api/v1/submissions/" + id, [this](const testkit::LoopbackServer::Request&) {
                std::lock_guard lock(mutex);
                return standing(later, true);
            });
        }
    }
    // Takes no lock: the handlers call it with the mutex held, and a thread must not lock a
    // std::mutex twice.
    testkit::LoopbackServer::Response standing(SubmissionStanding::Status status, bool received) const {
        const nlohmann::json body = {{"id", "sub-" + std::to_string(submissions)},
                                     {"status", rawValue(status)},
                                     {"size", size},
                                     {"partSize", 1 << 20},
                                     {"parts", 1},
                                     {"received", received ? nlohmann::json::array({1}) : nlohmann::json::array()},
                                     {"warnings", 0}};
        return testkit::LoopbackServer::Response::text(body.dump(), 200, "application/json");
    }
    std::vector<std::string> notes() const {
        std::vector<std::string> found;
        // The exact path test keeps out longer paths such as sub-1/complete, whose body need not
        // hold the note that at() insists on.
        for (const auto& request : server.requests("POST", "/fans/api/v1/submissions"))
            if (request.path == "/fans/api/v1/submissions")
                found.push_back(nlohmann::json::parse(request.body).at("note").get<std::string>());
        return found;
    }
};

}  // namespace velmarin::app::testing
