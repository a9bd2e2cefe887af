#pragma once

#include <stop_token>

#include "support/BlockingWork.h"

namespace velmarin {

// Work that blocks its thread for a long time (decoding, model loading, a whisper
// run) gets a thread of its own with a large stack. The caller waits; stopping
// `token` never interrupts the thread: the work polls `isCancelled` (a function
// without arguments, safe from any thread) where it can.
namespace BlockingWork {

template <typename Work>
auto run(std::stop_token token, Work&& work) {
    auto isCancelled = [token] { return token.stop_requested(); };
    return runBlocking([&] { return work(isCancelled); });
}

}  // namespace BlockingWork

}  // namespace velmarin
