#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velmarin {

// Work that blocks its thread for a long time (decoding, model loading, a whisper
// run, the speech engine) gets a thread of its own with a large stack: decoders
// and model loaders need more than the default. The caller waits.
class BlockingWork {
public:
    static constexpr std::size_t stackBytes = 16u * 1024u * 1024u;

    // Runs `body` on a new thread with a 16 MiB stack and the given name (cut to
    // the 15 bytes Linux allows), and waits for it to end. `body` must not throw.
    // Throws std::system_error when the thread can't be started.
    static void runOnThread(const std::function<void()>& body, std::string_view threadName = "vm-blocking");

    // Runs `work` on such a thread; returns its value or rethrows its exception.
    // Cancellation is the work's business: it polls its own stop token.
    template <class Work>
    static auto run(Work&& work, std::string_view threadName = "vm-blocking") -> std::invoke_result_t<Work&>;

    // Stopping `token` never interrupts the thread: the work is handed
    // `isCancelled` (a function without arguments, safe from any thread) to poll
    // where it can.
    template <typename Work>
    static auto run(std::stop_token token, Work&& work) {
        auto isCancelled = [token] { return token.stop_requested(); };
        return run([&] { return work(isCancelled); });
    }
};

template <class Work>
auto BlockingWork::run(Work&& work, std::string_view threadName) -> std::invoke_result_t<Work&> {
    using Result = std::invoke_result_t<Work&>;
    static_assert(!std::is_reference_v<Result>, "blocking work returns values, not references");
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
        runOnThread(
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
        runOnThread(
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
