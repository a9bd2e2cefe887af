#include "speech/runtime/RuntimeThreads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace velmarin::RuntimeThreads {
namespace {

std::atomic<int> chosen{0};

std::mutex slotMutex;
std::condition_variable slotChanged;
int slotsTaken = 0;                  // under slotMutex
int urgentWaiting = 0;               // under slotMutex
int othersWaiting = 0;               // under slotMutex
thread_local int slotsHeldHere = 0;  // nesting depth of this thread's Slots
thread_local bool urgentHere = false;

// Waits for a free slot, one for urgent work first, unless `giveUp` is true
// before one is free; true once one is taken. `giveUp` is read under
// slotMutex: whoever makes it true takes the mutex before notifying.
template <typename GiveUp>
bool takeSlot(bool urgent, GiveUp giveUp) {
    std::unique_lock lock(slotMutex);
    auto free = [&] { return slotsTaken < count() && (urgent || urgentWaiting == 0); };
    if (!free()) {
        int& waiters = urgent ? urgentWaiting : othersWaiting;
        ++waiters;
        slotChanged.wait(lock, [&] { return free() || giveUp(); });
        --waiters;
        // Others may have waited behind this urgent thread.
        if (urgent) slotChanged.notify_all();
        if (!free()) return false;
    }
    ++slotsTaken;
    return true;
}

void giveSlot() {
    {
        std::lock_guard lock(slotMutex);
        --slotsTaken;
    }
    // Waiters differ in what they wait for (urgent or not, giving up or not).
    slotChanged.notify_all();
}

void wakeWaiters() {
    { std::lock_guard lock(slotMutex); }
    slotChanged.notify_all();
}

}  // namespace

int count() {
    const int set = chosen.load();
    if (set > 0) return set;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void setCount(int threads) {
    chosen.store(std::max(0, threads));
    wakeWaiters();
}

Slot::Slot() {
    if (slotsHeldHere++ == 0) takeSlot(urgentHere, [] { return false; });
}

Slot::~Slot() {
    if (--slotsHeldHere == 0) giveSlot();
}

Urgent::Urgent() : was_(urgentHere) { urgentHere = true; }

Urgent::~Urgent() { urgentHere = was_; }

int waiting() {
    std::lock_guard lock(slotMutex);
    return urgentWaiting + othersWaiting;
}

void parallelFor(std::int64_t n, const std::function<void(std::int64_t)>& body) {
    if (n <= 0) return;
    const auto workers = static_cast<std::int64_t>(std::min<std::int64_t>(count(), n));
    if (workers <= 1) {
        const Slot slot;
        for (std::int64_t i = 0; i < n; ++i) body(i);
        return;
    }
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorMutex;
    auto runItems = [&] {
        for (;;) {
            const auto i = next.fetch_add(1);
            if (i >= n || failed.load()) break;
            try {
                body(i);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!firstError) firstError = std::current_exception();
                failed.store(true);
            }
        }
        // Threads still waiting for a slot have nothing left to run.
        wakeWaiters();
    };
    // With a slot of its own already the calling thread runs items on it.
    auto takeSlotAndRun = [&] {
        if (slotsHeldHere > 0) {
            runItems();
            return;
        }
        if (!takeSlot(urgentHere, [&] { return next.load() >= n || failed.load(); })) return;
        slotsHeldHere = 1;
        runItems();
        slotsHeldHere = 0;
        giveSlot();
    };
    const bool urgent = urgentHere;
    std::vector<std::jthread> threads;
    for (std::int64_t t = 1; t < workers; ++t)
        threads.emplace_back([&, urgent] {
            urgentHere = urgent;
            takeSlotAndRun();
        });
    takeSlotAndRun();
    threads.clear();
    if (firstError) std::rethrow_exception(firstError);
}

}  // namespace velmarin::RuntimeThreads
