#pragma once

#include "analysis/LLMProvider.h"
#include "support/HttpClient.h"
#include "support/Url.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace velmarin {

// The OpenAI responses interface with a strict JSON-schema answer format.
class OpenAIProvider final : public LLMProvider {
public:
    static constexpr std::array<std::string_view, 3> effortLevels{"low", "medium", "high"};

    // The service's public address; tests pass their own to the constructor.
    static Url defaultBaseURL();

    // Throws std::invalid_argument when the key holds a line break or NUL, or
    // the address is not http or https.
    OpenAIProvider(std::string apiKey, Url baseURL, std::shared_ptr<const HttpClient> http);

    LLMProviderKind kind() const noexcept override { return LLMProviderKind::openAI; }
    LLMResponse complete(const LLMRequest& request, std::stop_token stop = {}) const override;
    std::vector<std::string> listModels(std::stop_token stop = {}) const override;

    const Url& baseURL() const noexcept { return baseURL_; }

private:
    HttpHeaders headers() const;

    std::string apiKey_;
    Url baseURL_;
    std::shared_ptr<const HttpClient> http_;
};

}  // namespace velmarin
