/*
 * Finds, reads, writes, deletes and lists the diarization files of a podcast folder. Both
 * directions pass through validateNumbers(): load() after decoding, text() before save() touches
 * the disk.
 */
#include "speakers/DiarizationFiles.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <nlohmann/json.hpp>

#include "feeds/ParsedFeed.h"
#include "speakers/SpeakerRecordFormat.h"
#include "support/JsonFile.h"

namespace velmarin::DiarizationFiles {

namespace fs = std::filesystem;

fs::path url(std::string_view stem, const PodcastFolder& folder) {
    // The suffix is appended rather than set as an extension, so a stem with a dot survives: "a.b"
    // becomes "a.b.json".
    return folder.diarizationDirectory() / (std::string(stem) + ".json");
}

fs::path url(const EpisodeRef& episode, const PodcastFolder& folder) {
    return url(EpisodeKey::fileStem(episode.key), folder);
}

std::optional<Diarization> load(std::string_view stem, const PodcastFolder& folder) {
    const auto file = url(stem, folder);
    std::error_code error;
    if (!fs::exists(file, error)) return std::nullopt;
    // Also covers a file that disappears between the check above and the read.
    try {
        return load(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Diarization load(const fs::path& file) {
    auto record = Diarization::fromJson(readJsonFile(file));
    record.validateNumbers();
    return record;
}

std::string text(const Diarization& diarization) {
    Diarization stored = diarization;
    // Must come before the validation, which would otherwise reject the large components this step
    // scales down. It works on a copy, so the caller's record keeps its embeddings.
    for (auto& cluster : stored.clusters) cluster.embedding = VoiceEmbedding::storable(cluster.embedding);
    stored.validateNumbers();
    return prettyJson(stored.toJson());
}

void save(const Diarization& diarization, const fs::path& file) { writeFileAtomically(file, text(diarization)); }

void remove(std::string_view stem, const PodcastFolder& folder) {
    const auto file = url(stem, folder);
    std::error_code error;
    fs::remove(file, error);
    // A file that is already gone counts as removed.
    if (error && error != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("Couldn't remove the diarization file", file, error);
}

std::vector<fs::path> allPaths(const PodcastFolder& folder) {
    // Read with readdir: a podcast's thousand names cost far less than as directory entries.
    const auto directory = folder.diarizationDirectory();
    DIR* listing = ::opendir(directory.c_str());
    if (!listing) return {};
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, and
        // the calls in the loop body may have changed it.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) break;
        const std::string_view name(entry->d_name);
        // As path::extension() == ".json": a name that is only ".json" has no extension.
        if (name.size() > 5 && name.ends_with(".json")) names.emplace_back(name);
    }
    // Taken before closedir, which may set errno itself. After a failure the names gathered so far
    // are dropped, so a partial list is never returned.
    const bool failed = errno != 0;
    ::closedir(listing);
    if (failed) return {};
    // readdir promises no order.
    std::sort(names.begin(), names.end());
    std::vector<fs::path> result;
    result.reserve(names.size());
    for (const auto& name : names) result.push_back(directory / name);
    return result;
}

}  // namespace velmarin::DiarizationFiles
