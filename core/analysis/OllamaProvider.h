#pragma once

#include "analysis/LLMProvider.h"
#include "support/HttpClient.h"
#include "support/Url.h"

#include <memory>
#include <string_view>

namespace velmarin {

class UserDefaults;

// A local Ollama server: one non-streamed chat per request, no key.
class OllamaProvider final : public LLMProvider {
public:
    static constexpr std::string_view endpointDefaultsKey = "ollamaEndpoint";

    // The server on this machine: http, loopback, port 11434.
    static Url defaultEndpoint();

    // Throws std::invalid_argument for an endpoint that is not http or https.
    OllamaProvider(Url endpoint, std::shared_ptr<const HttpClient> http);

    // The "ollamaEndpoint" setting when it is an http or https address with a
    // host; the default endpoint otherwise. The text is not trimmed.
    static Url configuredEndpoint(const UserDefaults& defaults);

    // The context window asked for: output limit plus a quarter of the prompt's
    // characters, rounded up to 1024, from 8192 to 131072.
    static std::int64_t contextSize(const LLMRequest& request);

    LLMProviderKind kind() const noexcept override { return LLMProviderKind::ollama; }
    LLMResponse complete(const LLMRequest& request, std::stop_token stop = {}) const override;
    std::vector<std::string> listModels(std::stop_token stop = {}) const override;

    const Url& endpoint() const noexcept { return endpoint_; }

private:
    Url endpoint_;
    std::shared_ptr<const HttpClient> http_;
};

}  // namespace velmarin
