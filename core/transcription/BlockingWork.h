#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace velmarin {

namespace detail {
// Runs `body` on a new thread named "vm-blocking" with a 16 MiB stack and waits for it.
void runOnBlockingThread(const std::function<void()>& body);
}  // namespace detail

// Work that blocks its thread for a long time (decoding, model loading, a whisper
// run) gets a thread of its own with a large stack. The caller waits; stopping
// `token` never interrupts the thread: the work polls `isCancelled` where it can.
namespace BlockingWork {

template <typename Work>
auto run(std::stop_token token, Work&& work) {
    auto isCancelled = [token] { return token.stop_requested(); };
    using Result = std::invoke_result_t<Work&, decltype(isCancelled)>;
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
        detail::runOnBlockingThread([&] {
            try {
                work(isCancelled);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<Result> result;
        detail::runOnBlockingThread([&] {
            try {
                result.emplace(work(isCancelled));
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure) std::rethrow_exception(failure);
        return std::move(*result);
    }
}

}  // namespace BlockingWork

}  // namespace velmarin
