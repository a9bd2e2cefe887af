/*
 * Runs a function on a new thread with a 16 MiB stack and joins it before returning, so the caller
 * blocks for the whole run.
 */
#include "transcription/BlockingWork.h"

#include <pthread.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace velmarin::detail {

namespace {

void* threadMain(void* argument) {
    pthread_setname_np(pthread_self(), "vm-blocking");
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
}

}  // namespace

void runOnBlockingThread(const std::function<void()>& body) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 16u * 1024u * 1024u);
    pthread_t thread;
    // Only the address of body is passed; the join below keeps the caller, and so body, in place
    // until the thread ends.
    const int status = pthread_create(&thread, &attributes, threadMain,
                                      const_cast<std::function<void()>*>(&body));
    pthread_attr_destroy(&attributes);
    if (status != 0) {
        throw std::runtime_error(std::string("Couldn't start a worker thread: ") + std::strerror(status));
    }
    pthread_join(thread, nullptr);
}

}  // namespace velmarin::detail
