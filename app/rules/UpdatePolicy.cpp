/*
 * Picks the address to check for updates, decides whether a check may run and whether to relaunch,
 * words the trace lines, and reads and orders release numbers. The address is settled in two
 * steps: a usable site from the settings wins, and the built-in one is the fallback. Nothing here
 * keeps state between calls.
 */
#include "rules/UpdatePolicy.h"

#include "sharing/Exchange.h"

#include <algorithm>

namespace velmarin {

namespace {

// Matches a whole argument exactly, so "--no-relaunch=1" does not count as "--no-relaunch".
bool contains(const std::vector<std::string>& arguments, std::string_view wanted) {
    return std::find(arguments.begin(), arguments.end(), wanted) != arguments.end();
}

}  // namespace

std::optional<std::string> UpdatePolicy::feedAddress(const std::optional<std::string>& builtInFeed,
                                                     const UserDefaults& defaults) {
    // Tested before the override, so a stored site cannot switch updates on in a build without a
    // feed.
    if (!builtInFeed) return std::nullopt;
    if (auto address = feedOverride(defaults)) return address;
    return builtInFeed;
}

std::optional<std::string> UpdatePolicy::feedOverride(const UserDefaults& defaults) {
    const Url site = Exchange::site(defaults);
    if (site == Exchange::defaultSite()) return std::nullopt;
    if (!site.isAbsolute() || !site.isHttpOrHttps()) return std::nullopt;
    return site.appendingPath("appcast.xml").text();
}

std::optional<std::string> UpdatePolicy::refusal(CheckKind kind, const std::vector<std::string>& arguments) {
    if (kind == CheckKind::scheduled && contains(arguments, checkUpdatesArgument))
        return std::string(scriptedRunRefusal);
    return std::nullopt;
}

bool UpdatePolicy::relaunchAfterInstalling(const std::vector<std::string>& arguments) {
    return !contains(arguments, noRelaunchArgument);
}

std::string UpdatePolicy::foundText(std::string_view displayVersion, std::string_view version) {
    return "found " + std::string(displayVersion) + " (" + std::string(version) + ")";
}

std::string UpdatePolicy::noneText(std::string_view reason) { return "none (" + std::string(reason) + ")"; }

std::string UpdatePolicy::abortedText(std::string_view reason) { return "aborted: " + std::string(reason); }

std::string UpdatePolicy::installingText(std::string_view displayVersion) {
    return "installing " + std::string(displayVersion);
}

std::optional<Version> Version::parse(std::string_view text) {
    Version version;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        const auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty part refuses "", "1..2" and "1.". Nine digits reach at most 999999999, which
        // fits even a 32-bit long, so the sum below cannot overflow. The count is tested before
        // the push, so a ninth part is refused.
        if (part.empty() || part.size() > 9 || version.parts_.size() == 8) return std::nullopt;
        long value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        version.parts_.push_back(value);
        if (dot == std::string_view::npos) return version;
        start = dot + 1;
    }
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    const auto count = std::max(a.parts_.size(), b.parts_.size());
    for (std::size_t index = 0; index < count; ++index) {
        const long left = index < a.parts_.size() ? a.parts_[index] : 0;
        const long right = index < b.parts_.size() ? b.parts_[index] : 0;
        if (left != right) return left <=> right;
    }
    return std::strong_ordering::equal;
}

}  // namespace velmarin
