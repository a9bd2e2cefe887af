#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmarin {
class Url;
}

// The one place that knows where the model hub lives: its base address (with
// environment overrides), repository and revision overrides, the hub's
// addresses, and the proxies of the hub client. Settings are process-wide and
// safe to read from any thread.
namespace velmarin::ModelRegistry {

inline constexpr std::string_view defaultBaseURL = "https://huggingface.co";

// An assembled address that does not parse.
class Error : public std::runtime_error {
public:
    enum class Kind { invalidURL };
    static Error invalidURL(std::string text) { return Error(std::move(text)); }

    Kind kind() const noexcept { return Kind::invalidURL; }
    // The address text that did not parse.
    const std::string& text() const noexcept { return text_; }

private:
    explicit Error(std::string text)
        : std::runtime_error("Invalid URL construction: " + text), text_(std::move(text)) {}
    std::string text_;
};

// The value last assigned; else "REGISTRY_URL", else "MODEL_REGISTRY_URL" when
// present (even empty); else the public hub. The environment is read afresh
// on every call.
std::string baseURL();
// None forgets the assigned value.
void setBaseURL(std::optional<std::string> url);

// Repository path (or a leading part of one) to the path to use instead.
std::map<std::string, std::string> repoOverrides();
void setRepoOverrides(std::map<std::string, std::string> overrides);
// Repository path (or a leading part of one) to the revision to use instead.
std::map<std::string, std::string> revisionOverrides();
void setRevisionOverrides(std::map<std::string, std::string> overrides);

// The longest key that equals the path, or is followed by "/" in it, wins.
std::string mapRepoPath(std::string_view repoPath);
std::string mapRevision(std::string_view repoPath, std::string_view defaultRevision);

// base + "/api/models/" + mapped path + "/" + suffix, parts inserted as given.
// Throws Error::invalidURL when the text does not parse.
Url apiModels(std::string_view repoPath, std::string_view suffix);
// base + "/" + mapped path + "/resolve/" + revision + "/" + file path.
Url resolveModel(std::string_view repoPath, std::string_view filePath, std::string_view revision);

// A proxy of one scheme of the hub client.
struct ProxyEntry {
    bool enabled = true;
    std::string host;
    int port = 0;
    bool operator==(const ProxyEntry&) const = default;
};
struct ProxySettings {
    std::optional<ProxyEntry> https;
    std::optional<ProxyEntry> http;
    bool empty() const { return !https && !http; }
    bool operator==(const ProxySettings&) const = default;
};

// From "https_proxy" and "http_proxy" (lower case only), each for its own
// scheme; none when neither gives a usable proxy. An address without host or
// explicit port is left out with a warning.
std::optional<ProxySettings> configureProxySettings();
// The entry of one type ("HTTPS" or "HTTP") for a proxy address; none when the
// address is unusable (logged) or the type unknown (not logged).
std::optional<ProxySettings> parseProxyURL(std::string_view text, std::string_view type);

}  // namespace velmarin::ModelRegistry
