#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/FileDescriptor.h"
#include "support/Uuid.h"

namespace velmarin {

// Byte and count limits of the inputs a worker receives.
struct RemoteUploadLimits {
    std::int64_t manifestBytes = 8 * 1024 * 1024;     // a submitted manifest
    std::int64_t metadataBytes = 128 * 1024 * 1024;   // one input not named "audio.…"
    std::int64_t audioBytes = std::int64_t{4} << 30;  // one input named "audio.…"
    std::int64_t jobBytes = std::int64_t{4} << 30;    // all inputs of one job attempt
    std::int64_t concurrentUploads = 2;

    bool operator==(const RemoteUploadLimits&) const = default;
};

// One input being received, handed back with every later call.
struct RemoteUploadLease {
    Uuid attempt;  // the job attempt it belongs to
    Uuid token;    // fresh per upload; names the partial file
    std::string name;

    bool operator==(const RemoteUploadLease&) const = default;
};

class RemoteUploadError : public std::runtime_error {
public:
    enum class Case { unavailable, undeclared, duplicate, tooMany, tooLarge, empty };

    explicit RemoteUploadError(Case errorCase);

    Case errorCase() const noexcept { return case_; }
    friend bool operator==(const RemoteUploadError& a, const RemoteUploadError& b) noexcept {
        return a.case_ == b.case_;
    }

private:
    Case case_;
};

// The inputs of one job attempt arriving into its folder: each upload goes to
// a hidden partial file ".upload-<TOKEN>", held to its byte limit and the
// job's, with free space checked as data arrives, and becomes the input under
// its declared name when committed. A failure inside append or commit removes
// the upload before the error leaves. Not thread-safe: its owner serialises
// every call. Streams: no input is held in memory.
class RemoteUploads {
public:
    // Throws when fewer than `needed` bytes (plus the download margin) are free
    // near `location`. Holds no state; callable from any thread.
    using RoomCheck = std::function<void(std::int64_t needed, const std::filesystem::path& location)>;

    // The free space is asked again after this many bytes of one upload.
    static constexpr std::int64_t spaceCheckInterval = 8 * 1024 * 1024;

    explicit RemoteUploads(RemoteUploadLimits limits = {});
    RemoteUploads(RemoteUploadLimits limits, RoomCheck ensureRoom);

    // Throws duplicate, tooMany, the room check's error or a file error.
    RemoteUploadLease begin(const Uuid& attempt, const std::string& name, const std::filesystem::path& folder);
    // Throws unavailable, tooLarge, the room check's error or a write error.
    void append(std::string_view bytes, const RemoteUploadLease& lease);
    // The input's size in bytes. Throws unavailable, empty or a file error.
    std::int64_t commit(const RemoteUploadLease& lease);
    // Drops a matching upload and its partial file; anything else is ignored.
    void abort(const RemoteUploadLease& lease) noexcept;
    // Aborts every upload in progress; committed inputs stay.
    void revoke() noexcept;

    const RemoteUploadLimits& limits() const noexcept { return limits_; }
    const std::set<std::string>& committed() const noexcept { return committed_; }
    std::int64_t totalBytes() const noexcept { return totalBytes_; }
    std::size_t pendingCount() const noexcept { return pending_.size(); }

private:
    struct Pending {
        RemoteUploadLease lease;
        std::filesystem::path partial;
        std::filesystem::path destination;
        std::unique_ptr<FileDescriptor> handle;
        std::int64_t limit = 0;
        std::int64_t bytes = 0;
        std::int64_t nextSpaceCheck = 0;
    };

    Pending& matching(const RemoteUploadLease& lease);

    RemoteUploadLimits limits_;
    RoomCheck ensureRoom_;
    std::map<std::string, Pending> pending_;
    std::set<std::string> committed_;
    std::int64_t totalBytes_ = 0;
};

}  // namespace velmarin
