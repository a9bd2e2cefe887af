/*
 * Finds, checks, fingerprints, measures and deletes a folder of speaker models on disk. The bundle
 * search goes by file names alone, while the installed check and its explanation hand ModelHub the
 * same repository and model list, so both judge a folder by the same inputs. Nothing is remembered
 * between calls: each answer is read from the disk anew.
 */
#include "speech/models/SpeakerModels.h"

#include "speech/models/ModelHub.h"
#include "speech/models/ModelNames.h"
#include "speech/models/Repo.h"
#include "support/Sha256.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <vector>

namespace velmarin::SpeakerModels {
namespace fs = std::filesystem;
namespace {

// A name counts as present even when it is a symbolic link whose target is gone, because
// symlink_status looks at the link itself.
bool hasBundle(const fs::path& folder) {
    namespace names = ModelNames::OfflineDiarizer;
    static constexpr std::array<std::string_view, 5> required{
        names::segmentationFile, names::fbankFile, names::embeddingFile, names::pldaRhoFile, names::pldaParameters};
    std::error_code ignored;
    return std::all_of(required.begin(), required.end(),
                       [&](std::string_view name) { return fs::exists(fs::symlink_status(folder / name, ignored)); });
}

}  // namespace

std::optional<fs::path> bundleDirectory(const fs::path& folder) {
    if (hasBundle(folder)) return folder;
    std::error_code error;
    std::vector<fs::path> entries;
    // An error part-way ends the loop without throwing, and the entries gathered up to then are
    // still searched.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    // Directory iteration has no fixed order; sorting makes the choice repeatable, so of two
    // bundles in "b" and "a" it is "a" that is returned.
    std::stable_sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    for (const auto& entry : entries) {
        std::error_code ignored;
        if (fs::is_directory(entry, ignored) && hasBundle(entry)) return entry;
    }
    return std::nullopt;
}

bool isInstalled(const fs::path& folder) {
    return ModelHub::holdsInstalledCopy(Repo::diarizer, folder, ModelNames::OfflineDiarizer::requiredModels());
}

std::optional<std::string> problem(const fs::path& folder) {
    return ModelHub::installedCopyProblem(Repo::diarizer, folder, ModelNames::OfflineDiarizer::requiredModels());
}

std::string filesFingerprint(const fs::path& folder) {
    // Keyed by name, so the text does not depend on the order the directory yields its files.
    std::map<std::string, std::string> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (!it->is_regular_file(ignored)) continue;
        std::string content;
        // Caught per file, so one unreadable file leaves the entries of the others intact.
        try {
            content = std::to_string(it->file_size()) + " " + sha256FileHex(it->path());
        } catch (const std::exception&) {
            content = "unreadable";
        }
        files[it->path().filename().string()] = std::move(content);
    }
    // A missing folder gives the same empty text as an empty one; any other listing error adds a
    // first line of its own.
    std::string text = error && error != std::errc::no_such_file_or_directory ? "unreadable folder\n" : "";
    for (const auto& [name, content] : files) text += name + " " + content + "\n";
    return text;
}

std::int64_t sizeOnDisk(const fs::path& folder) {
    std::int64_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored)) {
            const auto size = it->file_size(ignored);
            // A failed file_size returns the largest unsigned value, which would count as -1 here,
            // so a file that vanished meanwhile is skipped.
            if (!ignored) total += static_cast<std::int64_t>(size);
        }
    }
    return total;
}

void remove(const fs::path& folder) {
    std::error_code ignored;
    // Looking at the link itself lets a dangling link be deleted too; remove_all removes a link,
    // not its target.
    if (fs::exists(fs::symlink_status(folder, ignored))) fs::remove_all(folder);
}

}  // namespace velmarin::SpeakerModels
