/*
 * Works out the application's folders from environment variables and one stored user default. The
 * overloads without an environment take a fresh snapshot of the process environment and pass it on
 * to the ones that hold the logic. The relocation variable outranks the rest: while it is set and
 * not empty, it replaces the support folder, hides the stored podcasts folder and blocks changes
 * to it.
 */
#include "library/AppPaths.h"

#include "support/UserDefaults.h"

#include <pwd.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

extern char** environ;

namespace velmarin {

Environment processEnvironment() {
    Environment environment;
    // The environ pointer itself can be null, for instance after clearenv(), so it is tested as
    // well as the entry that ends the list.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        // Splits at the first "=" only: "A=b=c" becomes "A" with "b=c". For a repeated name
        // emplace keeps the first entry.
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

namespace AppPaths {
namespace {

// An unset variable and an empty one both come back as "", so callers treat them alike.
std::string variable(const Environment& environment, std::string_view name) {
    const auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
}

std::filesystem::path homeFolder(const Environment& environment) {
    const std::string home = variable(environment, "HOME");
    if (!home.empty()) return home;
    // The entry belongs to the C library and a later lookup may overwrite it; the return copies
    // pw_dir into a path at once.
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) return user->pw_dir;
    return "/";
}

}  // namespace

std::filesystem::path applicationSupport(const Environment& environment) {
    const std::string relocated = variable(environment, homeOverrideVariable);
    if (!relocated.empty()) return relocated;
    const std::string dataHome = variable(environment, "XDG_DATA_HOME");
    // Relative values are invalid by the XDG rules and ignored.
    const std::filesystem::path base = !dataHome.empty() && dataHome.front() == '/'
                                           ? std::filesystem::path(dataHome)
                                           : homeFolder(environment) / ".local" / "share";
    return base / Velmarin::appName;
}

std::filesystem::path applicationSupport() { return applicationSupport(processEnvironment()); }

bool isRelocated(const Environment& environment) { return !variable(environment, homeOverrideVariable).empty(); }

bool isRelocated() { return isRelocated(processEnvironment()); }

std::filesystem::path libraryIndexPath() { return applicationSupport() / "library.json"; }

std::filesystem::path modelsDirectory() { return applicationSupport() / "models"; }

std::filesystem::path speakerModelsDirectory() { return modelsDirectory() / "speaker-diarization"; }

std::optional<std::filesystem::path> chosenPodcastsRoot(const UserDefaults& defaults, const Environment& environment) {
    if (isRelocated(environment)) return std::nullopt;
    const auto stored = defaults.value(podcastsFolderKey);
    if (!stored || !stored->is_string()) return std::nullopt;
    // get_ref throws on another JSON type, so the is_string() test must come first.
    const auto& text = stored->get_ref<const std::string&>();
    if (text.empty() || text.front() != '/') return std::nullopt;
    return std::filesystem::path(text);
}

std::optional<std::filesystem::path> chosenPodcastsRoot(const UserDefaults& defaults) {
    return chosenPodcastsRoot(defaults, processEnvironment());
}

std::filesystem::path defaultPodcastsRoot(const UserDefaults& defaults, const Environment& environment) {
    if (auto chosen = chosenPodcastsRoot(defaults, environment)) return *chosen;
    return applicationSupport(environment);
}

std::filesystem::path defaultPodcastsRoot(const UserDefaults& defaults) {
    return defaultPodcastsRoot(defaults, processEnvironment());
}

std::string plainPath(const std::filesystem::path& folder) {
    // Normalising keeps a trailing slash: "/a/b/../c/" becomes "/a/c/", and the loop then leaves
    // "/a/c". Symbolic links are not resolved.
    std::string text = std::filesystem::absolute(folder).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

void setDefaultPodcastsRoot(const std::optional<std::filesystem::path>& folder, UserDefaults& defaults,
                            const Environment& environment) {
    if (isRelocated(environment)) return;
    if (!folder) {
        defaults.remove(podcastsFolderKey);
        return;
    }
    const std::string chosen = plainPath(*folder);
    // Both sides pass through plainPath, so a trailing slash cannot hide a match. With the key
    // removed, the default keeps following the support folder if that later moves.
    if (chosen == plainPath(applicationSupport(environment)))
        defaults.remove(podcastsFolderKey);
    else
        defaults.set(podcastsFolderKey, chosen);
}

void setDefaultPodcastsRoot(const std::optional<std::filesystem::path>& folder, UserDefaults& defaults) {
    setDefaultPodcastsRoot(folder, defaults, processEnvironment());
}

}  // namespace AppPaths
}  // namespace velmarin
