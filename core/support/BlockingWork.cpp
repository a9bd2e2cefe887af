/*
 * Runs a function on a new named thread with a chosen stack size and blocks until it ends. What
 * the thread needs stays on the caller's stack and reaches it as a bare pointer, which holds only
 * because the caller joins before it returns.
 */
#include "support/BlockingWork.h"

#include <pthread.h>
#include <cerrno>
#include <string>
#include <system_error>

namespace velmarin {
namespace {

struct ThreadStart {
    const std::function<void()>* body;
    std::string name;
};

void* threadMain(void* argument) {
    auto* start = static_cast<ThreadStart*>(argument);
    pthread_setname_np(pthread_self(), start->name.c_str());
    (*start->body)();
    return nullptr;
}

}  // namespace

void BlockingWork::runOnThread(const std::function<void()>& body, std::string_view threadName) {
    // std::thread can't choose its stack size, so this goes through pthreads.
    ThreadStart start{&body, std::string(threadName.substr(0, 15))};
    pthread_attr_t attributes;
    // The pthread calls return their error instead of setting errno.
    if (int error = pthread_attr_init(&attributes); error != 0) {
        throw std::system_error(error, std::generic_category(), "Can't prepare a worker thread");
    }
    // Set up only once the attributes exist, so they are destroyed on the later throws as well.
    struct AttributesGuard {
        pthread_attr_t* attributes;
        ~AttributesGuard() { pthread_attr_destroy(attributes); }
    } guard{&attributes};
    if (int error = pthread_attr_setstacksize(&attributes, stackBytes); error != 0) {
        throw std::system_error(error, std::generic_category(), "Can't set the worker thread's stack size");
    }
    pthread_t thread;
    if (int error = pthread_create(&thread, &attributes, threadMain, &start); error != 0) {
        throw std::system_error(error, std::generic_category(), "Can't start a worker thread");
    }
    // Until this returns, the thread may still read `start` and `body`.
    pthread_join(thread, nullptr);
}

}  // namespace velmarin
