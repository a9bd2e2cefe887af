/*
 * Maps episode keys to JSON files in a podcast's transcripts folder and loads, saves, removes and
 * lists them. The calls taking an episode pass its key on, and the key becomes a path in one
 * place, so reading, checking and deleting agree on the file. Loading and saving both apply the
 * transcript's own bounds check.
 */
#include "transcription/TranscriptFiles.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "feeds/ParsedFeed.h"
#include "support/JsonFile.h"

namespace velmarin::TranscriptFiles {

std::filesystem::path path(std::string_view stem, const PodcastFolder& folder) {
    std::string name(stem);
    // Appended rather than set as an extension, so a stem with a dot stays whole: "a.b" becomes
    // "a.b.json".
    name += ".json";
    return folder.transcriptsDirectory() / name;
}

std::filesystem::path pathForKey(std::string_view episodeKey, const PodcastFolder& folder) {
    return path(EpisodeKey::fileStem(episodeKey), folder);
}

bool existsForKey(std::string_view episodeKey, const PodcastFolder& folder) {
    std::error_code error;
    // Looks at the entry itself without following a link, so a link to a missing file counts as
    // existing, and loading it then throws instead of giving none.
    return std::filesystem::exists(std::filesystem::symlink_status(pathForKey(episodeKey, folder), error));
}

bool exists(const EpisodeRef& episode, const PodcastFolder& folder) { return existsForKey(episode.key, folder); }

std::optional<Transcript> loadForKey(std::string_view episodeKey, const PodcastFolder& folder) {
    if (!existsForKey(episodeKey, folder)) {
        return std::nullopt;
    }
    return load(pathForKey(episodeKey, folder));
}

std::optional<Transcript> load(const EpisodeRef& episode, const PodcastFolder& folder) {
    return loadForKey(episode.key, folder);
}

Transcript load(const std::filesystem::path& file) {
    Transcript transcript = Transcript::fromJson(readJsonFile(file));
    // Decoding checks only types, so the bounds need this second step.
    transcript.validateNumbers();
    return transcript;
}

void save(const Transcript& transcript, const std::filesystem::path& file) {
    // Must run before the write, so that a refused transcript leaves the earlier file as it was.
    transcript.validateNumbers();
    writeJsonFileAtomically(file, transcript.toJson());
}

void removeForKey(std::string_view episodeKey, const PodcastFolder& folder) {
    auto file = pathForKey(episodeKey, folder);
    std::error_code error;
    std::filesystem::remove(file, error);
    // A file that is already gone is no failure, so removing twice is fine.
    if (error && error != std::errc::no_such_file_or_directory) {
        throw std::filesystem::filesystem_error("Could not remove the transcript", file, error);
    }
}

void remove(const EpisodeRef& episode, const PodcastFolder& folder) { removeForKey(episode.key, folder); }

std::vector<std::filesystem::path> allPaths(const PodcastFolder& folder) {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder.transcriptsDirectory(), error);
    if (error) {
        return paths;
    }
    // Stepped by hand because a range-based for would throw on a failed step; increment() reports
    // through error instead.
    for (auto entry = std::filesystem::begin(entries); entry != std::filesystem::end(entries);) {
        if (entry->path().extension() == ".json") {
            paths.push_back(entry->path());
        }
        entry.increment(error);
        if (error) {
            // Gives up the names gathered so far, so callers get a full list or an empty one, not
            // a part.
            return {};
        }
    }
    // Byte order of UTF-8 names is code point order.
    std::stable_sort(paths.begin(), paths.end(), [](const auto& left, const auto& right) {
        return left.filename().native() < right.filename().native();
    });
    return paths;
}

}  // namespace velmarin::TranscriptFiles
