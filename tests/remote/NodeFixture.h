/*
 * Sets up a RemoteNode whose jobs run only as far as the test lets them. The node calls the
 * executor from DrivenExecutor, which blocks until it is released or stopped, and reports status
 * changes to ChangeLog; both use a mutex and a condition variable, so the test waits for events
 * instead of sleeping. The fixture joins them with a temporary folder and a manual clock, and its
 * helpers take a job from submission through upload to a running executor.
 */
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "RemoteFixtures.h"
#include "remote/RemoteNode.h"
#include "support/CancellationError.h"
#include "support/Clock.h"
#include "support/TemporaryFolder.h"

namespace velmarin::testing {

// An executor the test drives: each run reports that it started, then waits
// until the test ends it (with `outcome`) or the node stops it. With
// `ignoreStop` it keeps working after a stop until the test ends it.
class DrivenExecutor {
public:
    std::function<RemoteJobResult(const std::filesystem::path& folder)> outcome = [](const auto&) {
        return RemoteJobResult{};
    };
    bool ignoreStop = false;

    // The returned function refers to this object by plain pointer, so the DrivenExecutor must
    // outlive every run.
    RemoteJobExecutor executor() {
        return {[this](const RemoteJobManifest&, const std::filesystem::path& folder, const RemoteProgress& progress,
                       std::stop_token stop) {
            {
                std::lock_guard lock(mutex_);
                ++runs_;
                progress_ = progress;
                // Clears what an earlier run left behind. This has to come before the stop
                // callback is registered, because a stop already requested runs that callback at
                // once, inside its constructor.
                stopped_ = false;
                changed_.notify_all();
            }
            // Registered without holding the mutex, which the callback takes itself. For the same
            // reason the wait below has its own scope: the lock is gone before onStop is
            // destroyed, even when the cancellation is thrown.
            std::stop_callback onStop(stop, [this] {
                std::lock_guard lock(mutex_);
                stopped_ = true;
                changed_.notify_all();
            });
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return released_ || (stopped_ && !ignoreStop); });
                // A release wins over a stop: if both have arrived, the run still ends with its
                // outcome.
                const bool cancelled = !released_;
                // Used up by one run. A release() given before any run starts is kept and lets the
                // next run finish at once, while two given before a run takes one count as one.
                released_ = false;
                if (cancelled) throw CancellationError();
            }
            return outcome(folder);
        }};
    }

    // The count covers all runs since this object was made, not those since the last wait.
    void waitForRun(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return runs_ >= count; });
    }
    void waitForStop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Waits for a run to have started: the node may start it on its own thread
    // after its answer to the start has already reached the test.
    void report(std::optional<double> fraction, std::optional<std::string> detail) {
        RemoteProgress progress;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return static_cast<bool>(progress_); });
            // Copied so that the node is called without the mutex, which a stop requested from
            // there would need. The stored function is not cleared when a run ends, so before
            // reporting for a later run call waitForRun, or the earlier run's function may be
            // used.
            progress = progress_;
        }
        progress(fraction, std::move(detail));
    }
    int runs() {
        std::lock_guard lock(mutex_);
        return runs_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int runs_ = 0;
    bool released_ = false;
    bool stopped_ = false;
    RemoteProgress progress_;
};

// Everything the node tells its observer, in order.
class ChangeLog {
public:
    RemoteNode::ChangeCallback callback() {
        return [this](const std::optional<RemoteJobStatus>& status) {
            std::lock_guard lock(mutex_);
            changes_.push_back(status);
            changed_.notify_all();
        };
    }
    std::vector<std::optional<RemoteJobStatus>> changes() {
        std::lock_guard lock(mutex_);
        return changes_;
    }
    std::vector<std::optional<RemoteJobState>> states() {
        std::vector<std::optional<RemoteJobState>> states;
        // changes() locks and returns a copy, so no lock may be held here.
        for (const auto& change : changes()) states.push_back(change ? std::optional(change->state) : std::nullopt);
        return states;
    }
    // Waits until the node reported a finished status and then "none", after
    // the ones earlier calls returned.
    RemoteJobStatus waitForEnd() {
        std::unique_lock lock(mutex_);
        std::optional<RemoteJobStatus> ended;
        changed_.wait(lock, [&] {
            // With an unfinished status, a finished one and "none" in the list, the match is at i
            // = 1 and seen_ becomes 3, where the next call begins. Writing i + 1 < size, not i <
            // size - 1, keeps an empty list from wrapping round to a huge bound.
            for (std::size_t i = seen_; i + 1 < changes_.size(); ++i) {
                if (changes_[i] && isFinished(changes_[i]->state) && !changes_[i + 1]) {
                    ended = changes_[i];
                    seen_ = i + 2;
                    return true;
                }
            }
            return false;
        });
        return *ended;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<RemoteJobStatus>> changes_;
    std::size_t seen_ = 0;
};

class RemoteNodeTest : public ::testing::Test {
protected:
    TemporaryFolder temporary{"velmarin-test-"};
    // Built from temporary, which therefore has to be declared before it.
    std::filesystem::path root = temporary.path() / "remote-jobs";
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(at("2025-03-01T10:00:00Z"));
    std::shared_ptr<DrivenExecutor> driven = std::make_shared<DrivenExecutor>();
    RemoteCapabilities capabilities{{RemoteJobKind::transcribe, RemoteJobKind::diarize, RemoteJobKind::analyze},
                                    {"ggml-base.bin"},
                                    true,
                                    {LLMProviderKind::anthropic}};
    ChangeLog log;

    // Each call makes a new instance ID but hands out the same root, clock and executor, so a
    // second node in one test works on the folders the first one left.
    RemoteNode::Configuration configuration() {
        RemoteNode::Configuration configuration;
        configuration.hello = {Uuid::random(), "Studio", "1.13.2", 2};
        configuration.jobsRoot = root;
        configuration.hardware = {"Mac14,6", "Apple M2 Max", 12, 38, std::int64_t{32} << 30};
        // Looks at the member each time the node asks, so a test can change capabilities after the
        // node was made.
        configuration.capabilities = [this] { return capabilities; };
        configuration.executor = driven->executor();
        configuration.clock = clock;
        return configuration;
    }

    std::shared_ptr<RemoteNode> makeNode() {
        auto node = RemoteNode::create(configuration());
        node->setOnChange(log.callback());
        return node;
    }

    // Takes a copy and gives it a new ID, so one sample manifest can serve for several distinct
    // jobs.
    static RemoteJobManifest manifestWithId(RemoteJobManifest manifest) {
        manifest.id = Uuid::random();
        return manifest;
    }

    // Accepts the manifest and uploads every input with a few bytes.
    static void acceptWithInputs(RemoteNode& node, const RemoteJobManifest& manifest) {
        // A failed ASSERT returns from this helper only, not from the test that called it.
        ASSERT_EQ(node.submit(manifest), RemoteSubmitOutcome::accepted(manifest.id));
        for (const auto& input : manifest.inputs) {
            const auto lease = node.beginUpload(manifest.id, input);
            node.appendUpload("data", lease);
            node.commitUpload(lease);
        }
    }

    // Accepted, uploaded and started; returns once the executor runs.
    void startRunning(RemoteNode& node, const RemoteJobManifest& manifest) {
        acceptWithInputs(node, manifest);
        // Read before start(), because the run may begin on another thread before start() returns.
        // Counting afterwards could include the new run and then wait for one that never comes.
        const auto runsBefore = driven->runs();
        ASSERT_EQ(node.start(manifest.id).outcome, RemoteNode::StartOutcome::Case::started);
        driven->waitForRun(runsBefore + 1);
    }

    std::filesystem::path folderOf(const Uuid& id) const { return root / id.text(); }
};

}  // namespace velmarin::testing
