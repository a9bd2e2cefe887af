/*
 * Creates a locked working folder and deletes it when the object ends; an empty path_ marks an
 * object that owns nothing, which is how moved-from and released ones skip the deletion.
 */
#include "support/TemporaryFolder.h"

#include <utility>

#include "support/FileDescriptor.h"
#include "support/StaleTemporaries.h"

namespace velmarin {

TemporaryFolder::TemporaryFolder(std::string_view prefix, const std::filesystem::path& parent) {
    std::filesystem::create_directories(parent);
    auto held = StaleTemporaries::makeFolder(parent, prefix);
    path_ = std::move(held.path);
    lock_ = std::move(held.lock);
}

TemporaryFolder::~TemporaryFolder() { remove(); }

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_(std::exchange(other.lock_, {})) {}

TemporaryFolder& TemporaryFolder::operator=(TemporaryFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
        lock_ = std::exchange(other.lock_, {});
    }
    return *this;
}

std::filesystem::path TemporaryFolder::release() {
    lock_.reset();
    return std::exchange(path_, {});
}

// Deletes before dropping the lock, so the folder stays held while its contents go; errors are
// swallowed because the destructor and move assignment must not throw.
void TemporaryFolder::remove() noexcept {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
    lock_.reset();
}

}  // namespace velmarin
