#pragma once

#include "analysis/LLMProvider.h"
#include "support/HttpClient.h"
#include "support/Url.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmarin {

class UserDefaults;

// The Anthropic messages interface: one streamed message per request.
class AnthropicProvider final : public LLMProvider {
public:
    static constexpr std::string_view apiVersion = "2023-06-01";
    static constexpr std::string_view betas = "server-side-fallback-2026-07-01";
    static constexpr std::array<std::string_view, 5> effortLevels{"low", "medium", "high", "xhigh", "max"};
    static constexpr std::string_view workspaceDefaultsKey = "anthropicWorkspaceID";

    // The service's public address; tests pass their own to the constructor.
    static Url defaultBaseURL();

    // The workspace is trimmed and dropped when blank. Throws std::invalid_argument
    // when the key or the workspace holds a line break or NUL, or the address is
    // not http or https.
    AnthropicProvider(std::string apiKey, std::optional<std::string> workspaceID, Url baseURL,
                      std::shared_ptr<const HttpClient> http);

    // The trimmed "anthropicWorkspaceID" setting; absent when missing or blank.
    static std::optional<std::string> configuredWorkspaceID(const UserDefaults& defaults);

    LLMProviderKind kind() const noexcept override { return LLMProviderKind::anthropic; }
    LLMResponse complete(const LLMRequest& request, std::stop_token stop = {}) const override;
    std::vector<std::string> listModels(std::stop_token stop = {}) const override;

    const std::optional<std::string>& workspaceID() const noexcept { return workspaceID_; }
    const Url& baseURL() const noexcept { return baseURL_; }

private:
    HttpHeaders headers() const;

    std::string apiKey_;
    std::optional<std::string> workspaceID_;
    Url baseURL_;
    std::shared_ptr<const HttpClient> http_;
};

}  // namespace velmarin
