#pragma once

#include <thread>

namespace velmarin::testing {

// Spins until `predicate` holds: for the short waits on another thread's progress.
template <class Predicate>
void waitUntil(Predicate predicate) {
    while (!predicate()) std::this_thread::yield();
}

}  // namespace velmarin::testing
