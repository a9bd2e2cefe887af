#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace velmarin::app {

// Called on the main thread with what to tell the person when neither the
// file manager nor an opener for the folder answered.
using RevealFailed = std::function<void(const std::string& message)>;

// Shows a file selected in the desktop's file manager (the freedesktop
// FileManager1 service); without that service, opens its folder. The path is
// passed as recorded, without checking that the file is still there.
void revealFile(const std::filesystem::path& file, RevealFailed failed = {});

// What a failed reveal says: the desktop lacks a file manager, what to
// install, and where the item is so it can be opened by hand.
std::string revealFailureMessage(const std::filesystem::path& file);

}  // namespace velmarin::app
