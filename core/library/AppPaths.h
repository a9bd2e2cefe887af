#pragma once

#include "support/Version.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmarin {

class UserDefaults;

// The application's identity constants.
namespace Velmarin {
inline constexpr std::string_view appName = "Velmarin";
inline constexpr std::string_view bundleIdentifier = "com.tovik.Velmarin";
inline constexpr std::string_view version = velmarin::appVersion;
}  // namespace Velmarin

using Environment = std::map<std::string, std::string, std::less<>>;

// The process environment, read afresh at every call.
Environment processEnvironment();

// Well-known locations. Nothing is cached and nothing is created: every call
// reads the environment and the user defaults it is given.
namespace AppPaths {

inline constexpr std::string_view homeOverrideVariable = "VELMARIN_HOME";
inline constexpr std::string_view podcastsFolderKey = "defaultPodcastsFolder";

// "$VELMARIN_HOME" when set and not empty, else "$XDG_DATA_HOME/Velmarin"
// (an absolute XDG_DATA_HOME), else "$HOME/.local/share/Velmarin".
std::filesystem::path applicationSupport(const Environment& environment);
std::filesystem::path applicationSupport();

bool isRelocated(const Environment& environment);
bool isRelocated();

std::filesystem::path libraryIndexPath();        // applicationSupport() / "library.json"
std::filesystem::path modelsDirectory();         // applicationSupport() / "models"
std::filesystem::path speakerModelsDirectory();  // modelsDirectory() / "speaker-diarization"

// The user's choice of folder for new podcasts: absent when relocated, and
// unless the stored text is an absolute path.
std::optional<std::filesystem::path> chosenPodcastsRoot(const UserDefaults& defaults, const Environment& environment);
std::optional<std::filesystem::path> chosenPodcastsRoot(const UserDefaults& defaults);

// The chosen root, else the application-support folder itself.
std::filesystem::path defaultPodcastsRoot(const UserDefaults& defaults, const Environment& environment);
std::filesystem::path defaultPodcastsRoot(const UserDefaults& defaults);

// Stores the choice as a plain path; no folder or the application-support
// folder itself removes it. Does nothing when relocated.
void setDefaultPodcastsRoot(const std::optional<std::filesystem::path>& folder, UserDefaults& defaults,
                            const Environment& environment);
void setDefaultPodcastsRoot(const std::optional<std::filesystem::path>& folder, UserDefaults& defaults);

// Absolute, "." and ".." resolved lexically, no trailing "/" except for the root.
std::string plainPath(const std::filesystem::path& folder);

}  // namespace AppPaths
}  // namespace velmarin
