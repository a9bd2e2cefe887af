#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velmarin {

// Stack size of the blocking-work thread: decoders and model loaders need more
// than the default.
inline constexpr std::size_t blockingWorkStackBytes = 16u * 1024u * 1024u;

// Runs `body` on a new thread with a 16 MiB stack and the given name (cut to
// the 15 bytes Linux allows), and waits for it to end. `body` must not throw.
// Throws std::system_error when the thread can't be started.
void runOnBlockingThread(const std::function<void()>& body, std::string_view threadName = "vm-blocking");

// Runs blocking native work (decoding, model loading, whisper runs) on its own
// thread as above; returns the work's value or rethrows its exception.
// Cancellation is the work's business: it polls its own stop token.
template <class Work>
auto runBlocking(Work&& work, std::string_view threadName = "vm-blocking") -> std::invoke_result_t<Work&> {
    using Result = std::invoke_result_t<Work&>;
    static_assert(!std::is_reference_v<Result>, "blocking work returns values, not references");
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
        runOnBlockingThread(
            [&] {
                try {
                    work();
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            threadName);
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<Result> result;
        runOnBlockingThread(
            [&] {
                try {
                    result.emplace(work());
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            threadName);
        if (failure) std::rethrow_exception(failure);
        return std::move(*result);
    }
}

}  // namespace velmarin
