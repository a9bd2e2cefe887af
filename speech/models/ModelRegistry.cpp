/*
 * Builds hub addresses from process-wide settings and reads proxies from the environment. An
 * address starts from the base, gets the mapped repository path and the remaining parts, and is
 * parsed once as a whole. Getters hand out copies made under the one mutex, so matching and
 * parsing run without the lock. Two settings read for one address are therefore two separate
 * snapshots. resolveModel takes its revision as given; a caller that wants the revision overrides
 * applied runs mapRevision first.
 */
#include "speech/models/ModelRegistry.h"

#include "speech/SpeechLog.h"
#include "support/Url.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace velmarin::ModelRegistry {
namespace {

struct Settings {
    // Guards the three fields below; hold it for every access to them.
    std::mutex mutex;
    std::optional<std::string> baseURL;
    std::map<std::string, std::string> repoOverrides;
    std::map<std::string, std::string> revisionOverrides;
};

Settings& settings() {
    static Settings shared;
    return shared;
}

const Logger& logger() {
    static const Logger shared = speechLogger("ModelRegistry");
    return shared;
}

// Copies the text, because a later change to the environment may invalidate the pointer from
// getenv. A variable set to nothing yields an empty string, not none.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Keys longest first; the matching key and the rest of the path after it.
std::optional<std::pair<std::string, std::string>> longestMatch(const std::map<std::string, std::string>& overrides,
                                                                std::string_view path) {
    // Pointers avoid copying the entries; they stay valid because the map outlives this call and
    // is not changed here.
    std::vector<const std::pair<const std::string, std::string>*> entries;
    for (const auto& entry : overrides) entries.push_back(&entry);
    // With keys "org" and "org/model", the path "org/model" must reach the longer one first, since
    // the loop below stops at its first match.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });
    for (const auto* entry : entries) {
        const std::string& key = entry->first;
        if (path == key) return std::pair(entry->second, std::string());
        // The slash test keeps key "org/mod" from matching "org/model". The rest keeps its leading
        // slash: key "org" with value "mirror" turns "org/model" into "mirror" and "/model", which
        // mapRepoPath simply joins.
        if (path.size() > key.size() && path.substr(0, key.size()) == key && path[key.size()] == '/')
            return std::pair(entry->second, std::string(path.substr(key.size())));
    }
    return std::nullopt;
}

Url parsed(const std::string& text) {
    auto url = Url::parse(text);
    if (!url) throw Error::invalidURL(text);
    return *url;
}

// A proxy address may carry a user name and password; they stay out of logs.
std::string withoutCredentials(std::string_view text) {
    const auto at = text.rfind('@');
    if (at == std::string_view::npos) return std::string(text);
    const auto scheme = text.find("://");
    // A "://" found after the "@" is not the scheme's, so then everything up to the "@" goes.
    const auto start = scheme == std::string_view::npos || scheme > at ? 0 : scheme + 3;
    return std::string(text.substr(0, start)) + std::string(text.substr(at + 1));
}

}  // namespace

std::string baseURL() {
    {
        // The inner block releases the lock before the environment is read. An assigned empty
        // string still counts as assigned and wins over both variables.
        std::lock_guard lock(settings().mutex);
        if (settings().baseURL) return *settings().baseURL;
    }
    if (auto value = environment("REGISTRY_URL")) return *value;
    if (auto value = environment("MODEL_REGISTRY_URL")) return *value;
    return std::string(defaultBaseURL);
}

void setBaseURL(std::optional<std::string> url) {
    std::lock_guard lock(settings().mutex);
    settings().baseURL = std::move(url);
}

std::map<std::string, std::string> repoOverrides() {
    std::lock_guard lock(settings().mutex);
    return settings().repoOverrides;
}

void setRepoOverrides(std::map<std::string, std::string> overrides) {
    std::lock_guard lock(settings().mutex);
    settings().repoOverrides = std::move(overrides);
}

std::map<std::string, std::string> revisionOverrides() {
    std::lock_guard lock(settings().mutex);
    return settings().revisionOverrides;
}

void setRevisionOverrides(std::map<std::string, std::string> overrides) {
    std::lock_guard lock(settings().mutex);
    settings().revisionOverrides = std::move(overrides);
}

std::string mapRepoPath(std::string_view repoPath) {
    // One replacement only; the result is not looked up again, so overrides do not chain.
    if (auto match = longestMatch(repoOverrides(), repoPath)) return match->first + match->second;
    return std::string(repoPath);
}

std::string mapRevision(std::string_view repoPath, std::string_view defaultRevision) {
    // The rest of the path is dropped here: a key "org" gives its revision to each repository
    // below it that has no longer matching key.
    if (auto match = longestMatch(revisionOverrides(), repoPath)) return match->first;
    return std::string(defaultRevision);
}

Url apiModels(std::string_view repoPath, std::string_view suffix) {
    return parsed(baseURL() + "/api/models/" + mapRepoPath(repoPath) + "/" + std::string(suffix));
}

Url resolveModel(std::string_view repoPath, std::string_view filePath, std::string_view revision) {
    return parsed(baseURL() + "/" + mapRepoPath(repoPath) + "/resolve/" + std::string(revision) + "/" +
                  std::string(filePath));
}

std::optional<ProxySettings> parseProxyURL(std::string_view text, std::string_view type) {
    const auto url = Url::parse(text);
    const auto port = url ? url->port() : std::nullopt;
    if (!url || url->host().empty() || !port) {
        logger().warning("Invalid " + std::string(type) + " proxy URL: " + withoutCredentials(text));
        return std::nullopt;
    }
    // Tested after the address, so an unusable address is logged even when the type is unknown.
    if (type != "HTTPS" && type != "HTTP") return std::nullopt;
    const std::string host(url->host());
    logger().info("Configured " + std::string(type) + " proxy: " + host + ":" + std::to_string(*port));
    ProxySettings settings;
    (type == "HTTPS" ? settings.https : settings.http) = ProxyEntry{true, host, *port};
    return settings;
}

std::optional<ProxySettings> configureProxySettings() {
    ProxySettings merged;
    // The schemes are read independently: a bad address for one leaves that entry empty and keeps
    // the other.
    if (auto text = environment("https_proxy"))
        if (auto entries = parseProxyURL(*text, "HTTPS")) merged.https = entries->https;
    if (auto text = environment("http_proxy"))
        if (auto entries = parseProxyURL(*text, "HTTP")) merged.http = entries->http;
    if (merged.empty()) return std::nullopt;
    return merged;
}

}  // namespace velmarin::ModelRegistry
