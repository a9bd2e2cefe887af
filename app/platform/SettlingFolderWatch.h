#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/FolderWatch.h"
#include "support/Clock.h"

namespace velmarin::app {

class BackgroundWork;

// A folder watch that reports a burst of changes once it stops: a folder
// being written reports many changes, and it is read once none came for
// `settleTime` (waited through the sleeper on a worker of `work`).
// Main thread only; `settled` runs on the main thread.
class SettlingFolderWatch {
public:
    static constexpr std::chrono::seconds settleTime{1};

    SettlingFolderWatch(std::unique_ptr<FolderWatch> watch, BackgroundWork& work, std::shared_ptr<Sleeper> sleeper);
    ~SettlingFolderWatch();
    SettlingFolderWatch(const SettlingFolderWatch&) = delete;
    SettlingFolderWatch& operator=(const SettlingFolderWatch&) = delete;

    // `changed` (may be empty) runs at each change reported; `settled` once they stopped.
    void watch(const std::filesystem::path& folder, std::function<void()> changed, std::function<void()> settled);

private:
    void folderChanged();
    void waitForQuiet();

    std::unique_ptr<FolderWatch> watch_;
    BackgroundWork& work_;
    std::shared_ptr<Sleeper> sleeper_;
    std::function<void()> changed_;
    std::function<void()> settled_;
    bool settling_ = false;      // a settle wait is running
    bool changedAgain_ = false;  // and a change came during it
    // A wait that ends after the watch is gone finds this false.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmarin::app
