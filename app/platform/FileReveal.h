#pragma once

#include <filesystem>

namespace velmarin::app {

// Shows a file selected in the desktop's file manager (the freedesktop
// FileManager1 service); without that service, opens its folder. The path is
// passed as recorded, without checking that the file is still there.
void revealFile(const std::filesystem::path& file);

}  // namespace velmarin::app
