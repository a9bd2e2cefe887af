#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velmarin {

// A registered listener; dropping the handle unsubscribes it. Move-only. It may
// be dropped on any thread and after its source is gone (then it does nothing).
// Once dropped, the listener isn't started again, but a call already running on
// another thread may still finish: a listener of a thread-safe source that uses
// its owner must drop the handle before the owner goes, on the thread the
// source notifies on, or guard itself.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    // Unsubscribes now; later calls do nothing.
    void reset() noexcept {
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }
    bool active() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

// The listeners of one change notification. Thread-safe: listeners may be added,
// dropped and told from any thread. Each is told on the notifying thread, with no
// lock held, in the order added; a listener may add or drop listeners meanwhile
// (one added during a notification hears the next one). Copies start with no
// listeners; a move takes them along.
template <typename... Args>
class Subscribers {
public:
    using Listener = std::function<void(Args...)>;

    Subscribers() = default;
    Subscribers(const Subscribers&) : Subscribers() {}
    Subscribers& operator=(const Subscribers&) { return *this; }
    Subscribers(Subscribers&& other) noexcept : state_(std::exchange(other.state_, std::make_shared<State>())) {}
    Subscribers& operator=(Subscribers&& other) noexcept {
        if (this != &other) state_ = std::exchange(other.state_, std::make_shared<State>());
        return *this;
    }

    Subscription add(Listener listener) {
        auto entry = std::make_shared<Entry>(std::move(listener));
        std::uint64_t id = 0;
        {
            std::lock_guard lock(state_->mutex);
            id = state_->nextId++;
            state_->entries.emplace(id, entry);
        }
        return Subscription([weakState = std::weak_ptr<State>(state_), weakEntry = std::weak_ptr<Entry>(entry), id] {
            if (auto dropped = weakEntry.lock()) dropped->live = false;
            if (auto state = weakState.lock()) {
                std::lock_guard lock(state->mutex);
                state->entries.erase(id);
            }
        });
    }

    void notify(Args... args) const {
        std::vector<std::shared_ptr<Entry>> entries;
        {
            std::lock_guard lock(state_->mutex);
            entries.reserve(state_->entries.size());
            for (const auto& [id, entry] : state_->entries) entries.push_back(entry);
        }
        for (const auto& entry : entries)
            if (entry->live && entry->listener) entry->listener(args...);
    }

    bool empty() const {
        std::lock_guard lock(state_->mutex);
        return state_->entries.empty();
    }

private:
    struct Entry {
        explicit Entry(Listener l) : listener(std::move(l)) {}
        Listener listener;
        std::atomic<bool> live{true};
    };
    struct State {
        std::mutex mutex;
        std::map<std::uint64_t, std::shared_ptr<Entry>> entries;
        std::uint64_t nextId = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace velmarin
