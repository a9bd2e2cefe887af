#include "pipeline/TemporaryDownload.h"

#include "support/JsonFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace velmarin {

TemporaryDownload::~TemporaryDownload() {
    if (taken_) return;
    std::error_code ignored;
    fs::remove(result_.filePath, ignored);
}

void TemporaryDownload::moveFile(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (!error) return;
    if (error != std::errc::cross_device_link)
        throw fs::filesystem_error("Couldn't move the download", from, to, error);
    // Across file systems: a copy that fails part way must not replace a file already there.
    copyFileAtomically(from, to);
    fs::remove(from, error);
}

void TemporaryDownload::renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    int code = errno;
    if (code == EINVAL || code == ENOSYS) {
        // A file system without the flag: a hard link also refuses a taken name.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return;
        }
        code = errno;
    }
    throw fs::filesystem_error("Couldn't rename the download", from, to,
                               std::error_code(code, std::generic_category()));
}

}  // namespace velmarin
