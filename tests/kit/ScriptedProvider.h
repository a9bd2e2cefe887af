/*
 * Plays back a list of steps, one per complete() call, each an answer to return or an exception to
 * throw. A call records its request, takes the front step and runs the optional callback before
 * the step takes effect. One mutex guards steps, requests and callback, so several workers can
 * share a provider and draw from the same list.
 */
#pragma once

// A language-model client that answers from a script, for the logic above the
// clients: retries, steps and workers.
#include "analysis/LLMProvider.h"

#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <variant>
#include <vector>

namespace velmarin::testing {

class ScriptedProvider final : public LLMProvider {
public:
    using Step = std::variant<LLMResponse, std::exception_ptr>;

    explicit ScriptedProvider(std::vector<Step> steps, LLMProviderKind kind = LLMProviderKind::anthropic)
        : steps_(std::move(steps)), kind_(kind) {}

    static LLMResponse answer(std::string text, std::string model, std::int64_t in, std::int64_t out) {
        LLMResponse response;
        response.text = std::move(text);
        response.model = std::move(model);
        response.inputTokens = in;
        response.outputTokens = out;
        return response;
    }

    LLMProviderKind kind() const noexcept override { return kind_; }

    LLMResponse complete(const LLMRequest& request, std::stop_token) const override {
        std::function<void()> onCall;
        Step step;
        {
            std::scoped_lock lock(mutex_);
            // Recorded before the check for an empty script, so requests() also shows a call that
            // found no step left.
            requests_.push_back(request);
            if (steps_.empty()) throw std::logic_error("no more scripted answers");
            step = steps_.front();
            steps_.erase(steps_.begin());
            onCall = onCall_;
        }
        // Called on a copy and outside the lock, so the callback can use requests() or replace
        // itself through onCall() without a deadlock.
        if (onCall) onCall();
        if (auto* error = std::get_if<std::exception_ptr>(&step)) std::rethrow_exception(*error);
        return std::get<LLMResponse>(step);
    }

    std::vector<std::string> listModels(std::stop_token) const override { return {}; }

    std::vector<LLMRequest> requests() const {
        std::scoped_lock lock(mutex_);
        return requests_;
    }
    // Runs while the "service" is answering, before the answer is returned.
    void onCall(std::function<void()> callback) {
        std::scoped_lock lock(mutex_);
        onCall_ = std::move(callback);
    }

private:
    // Mutable, like the two lists below, because complete() is const yet uses up steps and records
    // requests.
    mutable std::mutex mutex_;
    mutable std::vector<Step> steps_;
    mutable std::vector<LLMRequest> requests_;
    std::function<void()> onCall_;
    LLMProviderKind kind_;
};

}  // namespace velmarin::testing
