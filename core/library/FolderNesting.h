#pragma once

#include <filesystem>

namespace velmarin::FolderNesting {

// True when `folder` is `guarded` itself or a folder above it, comparing path
// components as written (a trailing "/" doesn't count; nothing is resolved).
bool isSameOrAbove(const std::filesystem::path& folder, const std::filesystem::path& guarded);

}  // namespace velmarin::FolderNesting
