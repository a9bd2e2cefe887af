/*
 * Turns a burst of folder changes into one late call. The first change starts a wait on a worker;
 * changes during it only set a flag. If the flag is set when the wait ends, another full wait
 * starts, otherwise `settled_` runs. So one wait runs at a time.
 */
#include "platform/SettlingFolderWatch.h"

#include <utility>

#include "platform/BackgroundWork.h"

namespace velmarin::app {

SettlingFolderWatch::SettlingFolderWatch(std::unique_ptr<FolderWatch> watch, BackgroundWork& work,
                                         std::shared_ptr<Sleeper> sleeper)
    : watch_(std::move(watch)), work_(work), sleeper_(std::move(sleeper)) {}

SettlingFolderWatch::~SettlingFolderWatch() { *alive_ = false; }

void SettlingFolderWatch::watch(const std::filesystem::path& folder, std::function<void()> changed,
                                std::function<void()> settled) {
    changed_ = std::move(changed);
    settled_ = std::move(settled);
    if (watch_) watch_->watch(folder, [this] { folderChanged(); });
}

void SettlingFolderWatch::folderChanged() {
    if (changed_) changed_();
    if (settling_) {
        changedAgain_ = true;
        return;
    }
    waitForQuiet();
}

void SettlingFolderWatch::waitForQuiet() {
    // Without a sleeper no wait starts and `settled_` is not called.
    if (!sleeper_) return;
    settling_ = true;
    changedAgain_ = false;
    work_.run<bool>(
        [sleeper = sleeper_](std::stop_token stop) {
            sleeper->sleep(settleTime, stop);
            return true;
        },
        [this, alive = alive_](WorkResult<bool>) {
            // The lambda holds its own share of the flag, so it can read it after the object is
            // gone.
            if (!*alive) return;
            settling_ = false;
            if (changedAgain_) {
                waitForQuiet();
            } else if (settled_) {
                settled_();
            }
        });
}

}  // namespace velmarin::app
