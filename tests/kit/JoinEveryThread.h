#pragma once

#include <mutex>
#include <thread>
#include <vector>

namespace velmarin::testkit {

// Joins the threads held in `threads` (guarded by `mutex`) until none is
// left, also those that threads being joined started meanwhile.
inline void joinEveryThread(std::mutex& mutex, std::vector<std::thread>& threads) {
    for (;;) {
        std::vector<std::thread> joining;
        {
            std::lock_guard lock(mutex);
            joining.swap(threads);
        }
        if (joining.empty()) return;
        for (auto& thread : joining) thread.join();
    }
}

}  // namespace velmarin::testkit
