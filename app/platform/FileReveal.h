#pragma once

#include <filesystem>

namespace velmarin::app {

// Shows a file or folder in the file manager: selected through the desktop's
// file-manager service when one answers, else its folder is opened. Main thread.
void revealInFileManager(const std::filesystem::path& item);

}  // namespace velmarin::app
