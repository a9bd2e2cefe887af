#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace velmarin {

// A result file changed while a job was working from it; the newer file is kept.
class PodcastMutationConflict : public std::runtime_error {
public:
    PodcastMutationConflict();
};

bool isMutationConflict(const std::exception_ptr& error) noexcept;

// A file's SHA-256 digest (none when the file didn't exist) taken when a job
// starts, checked with validate() inside the podcast's write turn just before
// the job replaces the file.
class PodcastFileRevision {
public:
    using Digest = std::array<std::uint8_t, 32>;

    // Throws std::filesystem::filesystem_error for any read failure other than
    // a missing file.
    explicit PodcastFileRevision(std::filesystem::path file);

    // Throws PodcastMutationConflict when the file appeared, disappeared or has
    // other bytes; read failures other than a missing file are thrown as they are.
    // Changes nothing.
    void validate() const;

    const std::filesystem::path& path() const { return path_; }
    const std::optional<Digest>& digest() const { return digest_; }

    friend bool operator==(const PodcastFileRevision&, const PodcastFileRevision&) = default;

private:
    std::filesystem::path path_;
    std::optional<Digest> digest_;
};

}  // namespace velmarin
