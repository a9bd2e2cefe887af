#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmarin {

// Reads that callers asking for the same thing at the same time share: the
// first caller of a key reads; callers that come before its read is sealed
// wait for it and get a copy of its value, or its error. The reader seals its
// read (from inside the read, at the moment its data is complete) so that a
// caller coming afterwards, who may have seen a later change, reads anew.
// Threads: any thread.
template <class Key, class Value>
class SharedReads {
public:
    // Calls read(seal) when no read of the key is open, else waits for the open one.
    template <class Read>
    Value get(const Key& key, Read&& read) {
        std::shared_ptr<Pending> pending;
        {
            std::unique_lock lock(mutex_);
            if (const auto open = open_.find(key); open != open_.end()) {
                pending = open->second;
                ++pending->waiting;
                pending->ready.wait(lock, [&] { return pending->finished; });
                --pending->waiting;
                if (pending->error) std::rethrow_exception(pending->error);
                lock.unlock();
                return *pending->value;  // copied outside the lock: the value no longer changes
            }
            pending = std::make_shared<Pending>();
            open_.emplace(key, pending);
        }
        auto seal = [this, &key, &pending] {
            std::lock_guard lock(mutex_);
            if (const auto open = open_.find(key); open != open_.end() && open->second == pending) open_.erase(open);
        };
        try {
            pending->value.emplace(read(seal));
            seal();
            {
                std::lock_guard lock(mutex_);
                pending->finished = true;
            }
            pending->ready.notify_all();
            return *pending->value;
        } catch (...) {
            seal();
            {
                std::lock_guard lock(mutex_);
                pending->error = std::current_exception();
                pending->finished = true;
            }
            pending->ready.notify_all();
            throw;
        }
    }

    // Whether a caller of the key now would share a read under way (for
    // watching the sharing).
    bool isOpen(const Key& key) const {
        std::lock_guard lock(mutex_);
        return open_.contains(key);
    }

    // Callers waiting for the open read of the key (for watching the sharing).
    std::size_t waiting(const Key& key) const {
        std::lock_guard lock(mutex_);
        const auto open = open_.find(key);
        return open == open_.end() ? 0 : open->second->waiting;
    }

private:
    struct Pending {
        std::condition_variable ready;
        bool finished = false;
        std::size_t waiting = 0;
        std::optional<Value> value;
        std::exception_ptr error;
    };
    mutable std::mutex mutex_;
    std::map<Key, std::shared_ptr<Pending>> open_;
};

}  // namespace velmarin
