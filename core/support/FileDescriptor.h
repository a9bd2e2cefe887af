#pragma once

#include <cstddef>
#include <filesystem>

namespace velmarin {

// Owns a POSIX file descriptor; -1 holds nothing. Closed when the owner ends.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    // close can report a deferred write error, so writers check it.
    int close();

private:
    int fd_;
};

// Writes every byte, retrying after interruptions. Throws
// std::filesystem::filesystem_error naming `file` on failure.
void writeAll(int fd, const char* data, std::size_t size, const std::filesystem::path& file);

}  // namespace velmarin
