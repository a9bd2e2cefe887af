#include "support/TemporaryFolder.h"

#include <sys/stat.h>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "support/Uuid.h"

namespace velmarin {

TemporaryFolder::TemporaryFolder(std::string_view prefix, const std::filesystem::path& parent) {
    std::filesystem::create_directories(parent);
    auto candidate = parent / (std::string(prefix) + Uuid::random().text());
    // mkdir fails on an existing name, so nobody else's folder is ever adopted.
    if (::mkdir(candidate.c_str(), 0700) != 0) {
        throw std::filesystem::filesystem_error("Can't create temporary folder", candidate,
                                                std::error_code(errno, std::generic_category()));
    }
    path_ = std::move(candidate);
}

TemporaryFolder::~TemporaryFolder() { remove(); }

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TemporaryFolder& TemporaryFolder::operator=(TemporaryFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

std::filesystem::path TemporaryFolder::release() { return std::exchange(path_, {}); }

void TemporaryFolder::remove() noexcept {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

}  // namespace velmarin
