/*
 * Closes an owned descriptor and writes whole buffers through a raw one.
 */
#include "support/FileDescriptor.h"

#include <unistd.h>
#include <cerrno>
#include <system_error>

namespace velmarin {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::close() {
    const int result = ::close(fd_);
    // Cleared whatever the result, so the destructor does not close a number that another open may
    // have reused.
    fd_ = -1;
    return result;
}

void writeAll(int fd, const char* data, std::size_t size, const std::filesystem::path& file) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw std::filesystem::filesystem_error("Can't write file", file,
                                                    std::error_code(errno, std::generic_category()));
        }
        // A write may be partial: 60 of 100 bytes leaves 40 for the next pass.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace velmarin
