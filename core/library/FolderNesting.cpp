#include "library/FolderNesting.h"

#include <algorithm>
#include <vector>

namespace velmarin::FolderNesting {

namespace {

// Components of a path, without empty ones (a trailing "/" gives one).
std::vector<std::filesystem::path> componentsOf(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> parts;
    for (const auto& part : path)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

}  // namespace

bool isSameOrAbove(const std::filesystem::path& folder, const std::filesystem::path& guarded) {
    const auto inner = componentsOf(guarded);
    const auto outer = componentsOf(folder);
    return outer.size() <= inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

}  // namespace velmarin::FolderNesting
