#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace velmarin::app {

// Tells when what lies at one folder may have changed: the folder appearing,
// going or being swapped for another under its name, an entry in it added,
// removed or renamed, or a file directly in it written. The folder need not
// exist yet. `changed` says "look again", never what changed: one change may
// call it several times, and several changes once.
// Main thread only; `changed` runs on the main thread, never from watch().
class FolderWatch {
public:
    virtual ~FolderWatch() = default;
    // Replaces the folder watched before, if any.
    virtual void watch(const std::filesystem::path& folder, std::function<void()> changed) = 0;
};

// Over QFileSystemWatcher.
std::unique_ptr<FolderWatch> makeQtFolderWatch();

}  // namespace velmarin::app
