#pragma once

#include "analysis/LLMProviderKind.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace velmarin {

struct LLMRequest {
    std::string model;
    std::string systemPrompt;
    std::string userMessage;
    std::string schemaJSON;             // UTF-8 JSON text of the answer's JSON Schema
    std::optional<std::string> effort;  // reasoning-effort word; each client decides
    std::int64_t maxOutputTokens = 0;   // upper bound of answer tokens
};

struct LLMResponse {
    std::string text;   // as the service produced it, not trimmed
    std::string model;  // as reported; the requested model otherwise
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::optional<std::string> stopReason;

    bool operator==(const LLMResponse&) const = default;
};

// One language-model service. Clients hold only their configuration, so one
// client may be used from several threads at once. Calls block the calling
// thread; run them off the main thread.
class LLMProvider {
public:
    virtual ~LLMProvider() = default;

    virtual LLMProviderKind kind() const noexcept = 0;

    // One request, one answer, no retries. Throws LLMError for everything the
    // service says or means; transport failures (HttpError) and cancellation
    // (CancellationError, or a transfer stopped by `stop`) pass through unchanged.
    virtual LLMResponse complete(const LLMRequest& request, std::stop_token stop = {}) const = 0;

    // The model identifiers the service offers, sorted ascending by code point.
    virtual std::vector<std::string> listModels(std::stop_token stop = {}) const = 0;
};

}  // namespace velmarin
