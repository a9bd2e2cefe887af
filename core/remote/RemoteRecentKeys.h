#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmarin {

// Keys noted within the last `memory`, each with a `Value`, at most
// `capacity` of them. A key is kept for its whole memory, never pushed out by
// newer ones unless the caller gives up the stalest (forgetStalest): a full
// record takes no new key, and the caller decides what an unknown key then
// means. Noting and asking take constant time on average (the expired are
// forgotten in the order of their last note), so memory and work stay
// bounded however many keys arrive. Not thread-safe; the caller holds its lock.
template <typename Value>
class RemoteRecentRecord {
public:
    struct Entry {
        std::string key;
        std::chrono::nanoseconds at;  // last noted
        Value value{};
    };

    RemoteRecentRecord(std::size_t capacity, std::chrono::nanoseconds memory) : capacity_(capacity), memory_(memory) {}

    // Notes `key` at `now` and returns its entry (a new one holds Value{});
    // none, noting nothing, when it is not held and the record is full.
    Entry* note(const std::string& key, std::chrono::nanoseconds now) {
        forgetExpired(now);
        const auto found = index_.find(key);
        if (found != index_.end()) {
            // Latest last, so the front is the next to expire (a clock that
            // went back only keeps a key a little longer).
            entries_.splice(entries_.end(), entries_, found->second);
            found->second->at = std::max(found->second->at, now);
            return &*found->second;
        }
        if (index_.size() >= capacity_) return nullptr;
        entries_.push_back(Entry{key, now});
        index_.emplace(std::string_view(entries_.back().key), std::prev(entries_.end()));
        return &entries_.back();
    }
    // `key`'s entry, if noted within the memory.
    const Entry* find(const std::string& key, std::chrono::nanoseconds now) const {
        const auto found = index_.find(key);
        if (found == index_.end() || expired(found->second->at, now)) return nullptr;
        return &*found->second;
    }
    bool contains(const std::string& key, std::chrono::nanoseconds now) const { return find(key, now) != nullptr; }
    // Whether a key not held would be refused at `now`.
    bool full(std::chrono::nanoseconds now) const {
        return index_.size() >= capacity_ && (entries_.empty() || !expired(entries_.front().at, now));
    }
    void forget(const std::string& key) {
        const auto found = index_.find(key);
        if (found == index_.end()) return;
        const auto entry = found->second;
        index_.erase(found);
        entries_.erase(entry);
    }
    // Makes room by giving up the key noted longest ago.
    void forgetStalest() {
        if (entries_.empty()) return;
        index_.erase(entries_.front().key);
        entries_.pop_front();
    }
    std::size_t size() const { return index_.size(); }

private:
    using Entries = std::list<Entry>;  // oldest note first
    bool expired(std::chrono::nanoseconds at, std::chrono::nanoseconds now) const { return now - at >= memory_; }
    void forgetExpired(std::chrono::nanoseconds now) {
        while (!entries_.empty() && expired(entries_.front().at, now)) forgetStalest();
    }

    std::size_t capacity_;
    std::chrono::nanoseconds memory_;
    Entries entries_;
    // Views into the keys of `entries_`, whose nodes never move.
    std::unordered_map<std::string_view, typename Entries::iterator> index_;
};

struct RemoteNoValue {};
using RemoteRecentKeys = RemoteRecentRecord<RemoteNoValue>;

}  // namespace velmarin
