/*
 * Stands in for a real RemoteJobAdapter by answering from fields and functions the test fills in,
 * and by noting calls as they arrive. One mutex guards the counters and records, because the code
 * being tested may call from another thread than the one the test reads from. The readers take the
 * same mutex and return copies, so a result stays valid while further calls come in. A function
 * left empty gives a plain default, so a test sets just the answers it cares about.
 */
#pragma once

// An adapter whose every answer the test sets and whose every call it can
// read back, for tests of placing and running jobs on other computers.

#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "remote/RemoteJobAdapter.h"

namespace velmarin::testing {

class ScriptedAdapter final : public RemoteJobAdapter {
public:
    // Answers; read under the lock when called.
    bool wants = true;
    std::function<std::optional<RemoteJobManifest>(const PipelineJob&)> makeManifest;
    std::function<RemoteInputs(const RemoteJobManifest&, const Report&)> makeInputs;
    // Runs in apply with the outputs folder; may throw.
    std::function<void(const std::filesystem::path&)> whileApplying;

    bool wantsRemote(const PipelineJob&, std::stop_token) const override {
        std::lock_guard lock(mutex_);
        ++wantsCalls_;
        return wants;
    }
    std::optional<RemoteJobManifest> manifest(const PipelineJob& job, std::stop_token) const override {
        std::lock_guard lock(mutex_);
        ++manifestCalls_;
        // Runs with the mutex held, so makeManifest must not call a reader such as manifestCalls()
        // on this adapter: the mutex is not recursive.
        return makeManifest ? makeManifest(job) : std::nullopt;
    }
    RemoteInputs inputs(const PipelineJob&, const RemoteJobManifest& manifest, const Report& report,
                        std::stop_token) const override {
        return makeInputs ? makeInputs(manifest, report) : RemoteInputs{};
    }
    void apply(const PipelineJob&, const RemoteJobManifest&, const std::filesystem::path& outputs,
               const RemoteJobStatus&, const Report&, std::stop_token) const override {
        {
            std::lock_guard lock(mutex_);
            ++applyCalls_;
            // The folder is overwritten by each apply, while the file names below add up over all
            // applies.
            appliedFolder_ = outputs;
            // Lists the top level only, in no particular order, so compare sorted names when there
            // are several. A missing folder throws here, after the call was counted.
            for (const auto& entry : std::filesystem::directory_iterator(outputs))
                appliedFiles_.push_back(entry.path().filename().string());
        }
        // Called once the lock is released, so the function may use the readers, and one that
        // throws leaves the records above in place.
        if (whileApplying) whileApplying(outputs);
    }
    void recordFailure(const PipelineJob&, const std::string& message) const override {
        std::lock_guard lock(mutex_);
        recorded_.push_back(message);
    }

    int wantsCalls() const {
        std::lock_guard lock(mutex_);
        return wantsCalls_;
    }
    int manifestCalls() const {
        std::lock_guard lock(mutex_);
        return manifestCalls_;
    }
    int applyCalls() const {
        std::lock_guard lock(mutex_);
        return applyCalls_;
    }
    std::filesystem::path appliedFolder() const {
        std::lock_guard lock(mutex_);
        return appliedFolder_;
    }
    std::vector<std::string> appliedFiles() const {
        std::lock_guard lock(mutex_);
        return appliedFiles_;
    }
    // Failures recorded through the default of the manifest-taking overload.
    std::vector<std::string> recorded() const {
        std::lock_guard lock(mutex_);
        return recorded_;
    }

private:
    // Mutable, like the records below, because the overrides that write them are const.
    mutable std::mutex mutex_;
    mutable int wantsCalls_ = 0;
    mutable int manifestCalls_ = 0;
    mutable int applyCalls_ = 0;
    mutable std::filesystem::path appliedFolder_;
    mutable std::vector<std::string> appliedFiles_;
    mutable std::vector<std::string> recorded_;
};

}  // namespace velmarin::testing
