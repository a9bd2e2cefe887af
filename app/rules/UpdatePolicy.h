#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

class UserDefaults;

// The decisions around software updates that need no window: which feed,
// which checks may run, whether to relaunch, and what the trace says.
// Installing is the system package manager's job. Plain functions; any thread.
namespace UpdatePolicy {

inline constexpr std::string_view checkUpdatesArgument = "--check-updates";
inline constexpr std::string_view noRelaunchArgument = "--no-relaunch";
inline constexpr std::string_view scriptedRunRefusal = "A scripted run checks on its own.";

// Scheduled checks run on their own; the others were asked for (the menu
// command and the start-up task of a scripted run).
enum class CheckKind { scheduled, requested };

// The feed checked in this run: none when the build names no feed (updates
// are off); otherwise the override of feedOverride(), else the built-in feed.
std::optional<std::string> feedAddress(const std::optional<std::string>& builtInFeed, const UserDefaults& defaults);

// "appcast.xml" under the sharing site when "exchangeSite" names another site
// than the default one. A stored site that is not an absolute http or https
// address gives none, as it could not be fetched.
std::optional<std::string> feedOverride(const UserDefaults& defaults);

// The refusal text for a check that may not run, none when it may: a scripted
// run refuses only the scheduled checks.
std::optional<std::string> refusal(CheckKind kind, const std::vector<std::string>& arguments);

bool relaunchAfterInstalling(const std::vector<std::string>& arguments);

// Trace lines, each written after "updates: ".
std::string foundText(std::string_view displayVersion, std::string_view version);
std::string noneText(std::string_view reason);
std::string abortedText(std::string_view reason);
std::string installingText(std::string_view displayVersion);

}  // namespace UpdatePolicy

// A release number of dot-separated decimal parts ("1.13.2"); missing parts
// count as 0, so "1.13" equals "1.13.0".
class Version {
public:
    // None unless 1 to 8 parts of 1 to 9 digits each, separated by single dots.
    static std::optional<Version> parse(std::string_view text);

    const std::vector<long>& parts() const noexcept { return parts_; }

    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }

private:
    std::vector<long> parts_;
};

}  // namespace velmarin
