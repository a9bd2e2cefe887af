#pragma once

#include <cstdint>
#include <functional>

namespace velmarin::RuntimeThreads {

// All cores unless set (0 restores that).
int count();
void setCount(int threads);

// count() slots shared by every thread that computes for the speaker models,
// so that stages running side by side (segmentation beside the embedding
// workers) run on no more threads than that between them. A Slot holds one
// while it lives, waiting for one to be free; on a thread that holds one
// already it takes nothing more, so nested work never waits on itself. Any
// thread; destroyed on the thread that made it.
class Slot {
public:
    Slot();
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
};

// While one lives on a thread, the slots that thread waits for, and those the
// threads of its parallelFor wait for, go before every other waiting thread's:
// for the stage the others wait on.
class Urgent {
public:
    Urgent();
    ~Urgent();
    Urgent(const Urgent&) = delete;
    Urgent& operator=(const Urgent&) = delete;

private:
    bool was_;
};

// Threads waiting for a slot at this moment.
int waiting();

// Runs body(i) for i in [0, n) on up to count() threads, the calling one
// among them, each holding a slot while it runs items; the first exception
// is rethrown after every thread has stopped.
void parallelFor(std::int64_t n, const std::function<void(std::int64_t)>& body);

}  // namespace velmarin::RuntimeThreads
