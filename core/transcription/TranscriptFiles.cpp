#include "transcription/TranscriptFiles.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "support/JsonFile.h"

namespace velmarin::TranscriptFiles {

namespace {

std::filesystem::path folderOf(const std::filesystem::path& podcastRoot) {
    return podcastRoot / "transcripts";
}

}  // namespace

std::filesystem::path pathForStem(std::string_view stem, const std::filesystem::path& podcastRoot) {
    std::string name(stem);
    name += ".json";
    return folderOf(podcastRoot) / name;
}

bool exists(std::string_view stem, const std::filesystem::path& podcastRoot) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(pathForStem(stem, podcastRoot), error));
}

std::optional<Transcript> load(std::string_view stem, const std::filesystem::path& podcastRoot) {
    if (!exists(stem, podcastRoot)) {
        return std::nullopt;
    }
    return load(pathForStem(stem, podcastRoot));
}

Transcript load(const std::filesystem::path& file) {
    Transcript transcript = Transcript::fromJson(readJsonFile(file));
    transcript.validateNumbers();
    return transcript;
}

void save(const Transcript& transcript, const std::filesystem::path& file) {
    transcript.validateNumbers();
    writeJsonFileAtomically(file, transcript.toJson());
}

void remove(std::string_view stem, const std::filesystem::path& podcastRoot) {
    auto file = pathForStem(stem, podcastRoot);
    std::error_code error;
    std::filesystem::remove(file, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        throw std::filesystem::filesystem_error("Could not remove the transcript", file, error);
    }
}

std::vector<std::filesystem::path> allPaths(const std::filesystem::path& podcastRoot) {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    std::filesystem::directory_iterator entries(folderOf(podcastRoot), error);
    if (error) {
        return paths;
    }
    for (auto entry = std::filesystem::begin(entries); entry != std::filesystem::end(entries);) {
        if (entry->path().extension() == ".json") {
            paths.push_back(entry->path());
        }
        entry.increment(error);
        if (error) {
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
