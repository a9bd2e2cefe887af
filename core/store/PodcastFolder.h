#pragma once

#include <array>
#include <filesystem>

namespace velmarin {

// One podcast's folder and the fixed names inside it. A plain value: nothing
// is created or read except by createDirectories() and exists().
class PodcastFolder {
public:
    explicit PodcastFolder(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const noexcept { return root_; }

    std::filesystem::path audioDirectory() const { return root_ / "audio"; }
    std::filesystem::path transcriptsDirectory() const { return root_ / "transcripts"; }
    std::filesystem::path analysisDirectory() const { return root_ / "analysis"; }
    std::filesystem::path diarizationDirectory() const { return root_ / "diarization"; }
    std::filesystem::path speakerImagesDirectory() const { return root_ / "speakers"; }
    std::filesystem::path summariesDirectory() const { return root_ / "summaries"; }
    std::filesystem::path publishDirectory() const { return root_ / "publish"; }
    std::filesystem::path unmatchedImportsDirectory() const { return root_ / "import-unmatched"; }
    std::filesystem::path artworkURL() const { return root_ / "artwork.jpg"; }
    std::filesystem::path analyzerPath() const { return root_ / "analyzer.json"; }
    std::filesystem::path storePath() const { return root_ / "podcast.store"; }

    // The base folders made by createDirectories(), in this order: audio,
    // transcripts, analysis, diarization. The others are made by their writers.
    std::array<std::filesystem::path, 4> subdirectories() const;

    // Makes the root and then the base folders (an existing folder is fine).
    // Throws std::filesystem::filesystem_error at the first failure; later
    // folders are not attempted.
    void createDirectories() const;

    // True when the root exists and is a folder.
    bool exists() const;

    friend bool operator==(const PodcastFolder& a, const PodcastFolder& b) noexcept { return a.root_ == b.root_; }

private:
    std::filesystem::path root_;
};

}  // namespace velmarin

template <>
struct std::hash<velmarin::PodcastFolder> {
    std::size_t operator()(const velmarin::PodcastFolder& folder) const noexcept {
        return std::filesystem::hash_value(folder.root());
    }
};
