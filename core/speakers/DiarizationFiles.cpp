#include "speakers/DiarizationFiles.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "feeds/ParsedFeed.h"
#include "speakers/SpeakerRecordFormat.h"
#include "support/JsonFile.h"

namespace velmarin::DiarizationFiles {

namespace fs = std::filesystem;

fs::path url(std::string_view stem, const PodcastFolder& folder) {
    return folder.diarizationDirectory() / (std::string(stem) + ".json");
}

fs::path url(const EpisodeRef& episode, const PodcastFolder& folder) {
    return url(EpisodeKey::fileStem(episode.key), folder);
}

std::optional<Diarization> load(std::string_view stem, const PodcastFolder& folder) {
    const auto file = url(stem, folder);
    std::error_code error;
    if (!fs::exists(file, error)) return std::nullopt;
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
    for (auto& cluster : stored.clusters) cluster.embedding = VoiceEmbedding::storable(cluster.embedding);
    stored.validateNumbers();
    return prettyJson(stored.toJson());
}

void save(const Diarization& diarization, const fs::path& file) { writeFileAtomically(file, text(diarization)); }

void remove(std::string_view stem, const PodcastFolder& folder) {
    const auto file = url(stem, folder);
    std::error_code error;
    fs::remove(file, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("Couldn't remove the diarization file", file, error);
}

std::vector<fs::path> allPaths(const PodcastFolder& folder) {
    // By file name; each name is taken out once, not at every comparison.
    std::vector<std::pair<std::string, fs::path>> found;
    std::error_code error;
    fs::directory_iterator it(folder.diarizationDirectory(), error);
    if (error) return {};
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) return {};
        if (it->path().extension() == ".json") found.emplace_back(it->path().filename().string(), it->path());
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> result;
    result.reserve(found.size());
    for (auto& [name, path] : found) result.push_back(std::move(path));
    return result;
}

}  // namespace velmarin::DiarizationFiles
