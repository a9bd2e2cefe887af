#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace velmarin::app {

// Copies of pictures fetched from the web, kept in one folder from run to run
// with what their server gave to ask later whether they changed (ETag,
// Last-Modified). A file is named by the SHA-256 of its address, so nothing of
// an address reaches a path; it holds one line of JSON (the address, the
// validators, the body's size and digest) and then the body, and is replaced
// in one step. A damaged or foreign file reads as no copy. The folder is
// bounded: past the limit the copies used longest ago go first. Any thread.
class ImageDiskCache {
public:
    struct Copy {
        std::string body;
        std::optional<std::string> etag;
        std::optional<std::string> lastModified;
    };

    // `maxBodyBytes`: the largest body kept, as for a fetch.
    ImageDiskCache(std::filesystem::path folder, std::int64_t limitBytes, std::int64_t maxBodyBytes);

    const std::filesystem::path& folder() const { return folder_; }

    // The kept copy of `address`, marked as used now; none when there is none
    // or it is damaged.
    std::optional<Copy> read(const std::string& address) const;
    // Replaces the copy of `address` in one step (the folder is made when
    // missing), then trims the folder; false when it could not be written, and
    // the old copy then stays. Validators that could not be sent back as a
    // header (too long, not printable) are left out.
    bool write(const std::string& address, const Copy& copy);
    // Marks the copy as used now, so that trimming keeps it longest.
    void touch(const std::string& address) const;
    // Removes the copy of `address`, if there is one.
    void forget(const std::string& address);

    // The 64 hex digits that name the copy of `address`.
    static std::string fileName(const std::string& address);

    // The longest validator kept.
    static constexpr std::size_t maxValidatorBytes = 1024;

private:
    void trim(const std::filesystem::path& keep);

    std::filesystem::path folder_;
    std::int64_t limitBytes_;
    std::int64_t maxBodyBytes_;
    std::mutex trimming_;
};

}  // namespace velmarin::app
