/*
 * Receives input files piece by piece on disk and gives each its final name only once it is
 * complete. begin opens a partial file and hands out a lease, append writes through it, and commit
 * or abort ends it; append and commit find their upload through matching, which compares the whole
 * lease. pending_ holds the open uploads and committed_ the finished names, and begin refuses a
 * name found in either. totalBytes_ spans both, so abort gives its bytes back while commit leaves
 * them counted against the job.
 */
#include "remote/RemoteUploads.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "pipeline/DiskSpace.h"

namespace velmarin {

namespace fs = std::filesystem;

namespace {

const char* uploadText(RemoteUploadError::Case errorCase) {
    switch (errorCase) {
    case RemoteUploadError::Case::unavailable: return "This job attempt is no longer waiting for inputs.";
    case RemoteUploadError::Case::undeclared: return "This file is not a declared input of the job.";
    case RemoteUploadError::Case::duplicate: return "This input is already uploaded or being uploaded.";
    case RemoteUploadError::Case::tooMany: return "Too many uploads are in progress.";
    case RemoteUploadError::Case::tooLarge: return "The upload exceeds this computer's input or job size limit.";
    case RemoteUploadError::Case::empty: return "The uploaded input is empty.";
    }
    return "";
}

[[noreturn]] void throwErrno(const char* what, const fs::path& path, int code) {
    throw fs::filesystem_error(what, path, std::error_code(code, std::generic_category()));
}

// Moves the partial file to its name, refusing to replace anything there.
void moveWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    const int code = errno;
    // EINVAL and ENOSYS mean that the flag or the call is not supported here, so the link is
    // tried; any other code, such as EEXIST for a taken name, is final.
    if (code != EINVAL && code != ENOSYS) throwErrno("Can't move the uploaded input", to, code);
    // A file system without the no-replace rename: a hard link fails the same way.
    if (::link(from.c_str(), to.c_str()) != 0) throwErrno("Can't move the uploaded input", to, errno);
    ::unlink(from.c_str());
}

}  // namespace

RemoteUploadError::RemoteUploadError(Case errorCase) : std::runtime_error(uploadText(errorCase)), case_(errorCase) {}

RemoteUploads::RemoteUploads(RemoteUploadLimits limits)
    : RemoteUploads(limits,
                    [](std::int64_t needed, const fs::path& location) { DiskSpace::ensureRoom(needed, location); }) {}

RemoteUploads::RemoteUploads(RemoteUploadLimits limits, RoomCheck ensureRoom)
    : limits_(limits), ensureRoom_(std::move(ensureRoom)) {}

RemoteUploadLease RemoteUploads::begin(const Uuid& attempt, const std::string& name, const fs::path& folder) {
    // An aborted upload is in neither container, so its name can be started again.
    if (pending_.contains(name) || committed_.contains(name))
        throw RemoteUploadError(RemoteUploadError::Case::duplicate);
    if (static_cast<std::int64_t>(pending_.size()) >= limits_.concurrentUploads) {
        throw RemoteUploadError(RemoteUploadError::Case::tooMany);
    }
    // Asking for 0 bytes tests just the margin, before there is a file to clean up.
    ensureRoom_(0, folder);

    Pending upload;
    upload.lease = {attempt, Uuid::random(), name};
    upload.partial = folder / (".upload-" + upload.lease.token.text());
    upload.destination = folder / name;
    // O_EXCL makes the open fail if the name exists, so an upload never writes into a file it did
    // not create.
    const int fd = ::open(upload.partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throwErrno("Can't create the upload file", upload.partial, errno);
    upload.handle = std::make_unique<FileDescriptor>(fd);
    // The dot counts: "audio.wav" gets audioBytes, "audio" gets metadataBytes.
    upload.limit = name.starts_with("audio.") ? limits_.audioBytes : limits_.metadataBytes;
    // Copied first, because the next line moves the upload away.
    auto lease = upload.lease;
    pending_.emplace(name, std::move(upload));
    return lease;
}

RemoteUploads::Pending& RemoteUploads::matching(const RemoteUploadLease& lease) {
    const auto found = pending_.find(lease.name);
    // The name alone is not enough: after an abort and a new begin, the old lease carries another
    // token and must not reach the new upload.
    if (found == pending_.end() || found->second.lease != lease) {
        throw RemoteUploadError(RemoteUploadError::Case::unavailable);
    }
    return found->second;
}

void RemoteUploads::append(std::string_view bytes, const RemoteUploadLease& lease) {
    auto& upload = matching(lease);
    const auto size = static_cast<std::int64_t>(bytes.size());
    // Compares with the room left instead of adding, so a huge size can't overflow the sum. With a
    // limit of 128 MiB and 127 MiB received, 1 MiB more is accepted and 2 MiB ends the upload.
    if (size > upload.limit - upload.bytes || size > limits_.jobBytes - totalBytes_) {
        abort(lease);
        throw RemoteUploadError(RemoteUploadError::Case::tooLarge);
    }
    try {
        // nextSpaceCheck starts at 0, so the first piece is checked. With pieces of 3 MiB the next
        // check comes at 9 MiB, the first count past 8, and the one after is due at 17 MiB.
        if (upload.bytes >= upload.nextSpaceCheck) {
            ensureRoom_(size, upload.partial);
            upload.nextSpaceCheck = upload.bytes + spaceCheckInterval;
        }
        writeAll(upload.handle->get(), bytes.data(), bytes.size(), upload.partial);
    } catch (...) {
        abort(lease);
        throw;
    }
    // Counted only after the whole write succeeded, so the abort above subtracts exactly what was
    // added.
    upload.bytes += size;
    totalBytes_ += size;
}

std::int64_t RemoteUploads::commit(const RemoteUploadLease& lease) {
    auto& upload = matching(lease);
    if (upload.bytes < 1) {
        abort(lease);
        throw RemoteUploadError(RemoteUploadError::Case::empty);
    }
    try {
        // Closed before the move, since a write error can surface as late as the close and the
        // final name must not appear then.
        if (upload.handle->close() != 0) throwErrno("Can't finish the upload file", upload.partial, errno);
        moveWithoutReplacing(upload.partial, upload.destination);
    } catch (...) {
        abort(lease);
        throw;
    }
    // Read before the erase, which destroys the object that upload refers to.
    const auto bytes = upload.bytes;
    pending_.erase(lease.name);
    committed_.insert(lease.name);
    return bytes;
}

void RemoteUploads::abort(const RemoteUploadLease& lease) noexcept {
    const auto found = pending_.find(lease.name);
    if (found == pending_.end() || found->second.lease != lease) return;
    totalBytes_ -= found->second.bytes;
    // Copied because the erase destroys the entry, and the path is still needed to remove the
    // file.
    const auto partial = found->second.partial;
    pending_.erase(found);  // closes the handle
    std::error_code ignored;
    fs::remove(partial, ignored);
}

void RemoteUploads::revoke() noexcept {
    std::vector<RemoteUploadLease> leases;
    // Collected first: abort erases from pending_, which would invalidate the iterator of a loop
    // over it.
    for (const auto& [name, upload] : pending_) leases.push_back(upload.lease);
    for (const auto& lease : leases) abort(lease);
}

}  // namespace velmarin
