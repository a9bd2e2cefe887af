#pragma once

#include <concepts>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velmarin::app {

// Whether an assignment of an equal value may stay silent. Shared objects
// compare by address only, which says nothing about their content, so they
// and every collection holding them count as having no equality.
template <class T>
inline constexpr bool hasValueEquality = std::equality_comparable<T>;
template <class T>
inline constexpr bool hasValueEquality<std::shared_ptr<T>> = false;
template <class T>
inline constexpr bool hasValueEquality<std::optional<T>> = hasValueEquality<T>;
template <class T, class A>
inline constexpr bool hasValueEquality<std::vector<T, A>> = hasValueEquality<T>;
template <class T, class C, class A>
inline constexpr bool hasValueEquality<std::set<T, C, A>> = hasValueEquality<T>;
template <class T, class H, class E, class A>
inline constexpr bool hasValueEquality<std::unordered_set<T, H, E, A>> = hasValueEquality<T>;
template <class K, class V, class C, class A>
inline constexpr bool hasValueEquality<std::map<K, V, C, A>> = hasValueEquality<V>;
template <class K, class V, class H, class E, class A>
inline constexpr bool hasValueEquality<std::unordered_map<K, V, H, E, A>> = hasValueEquality<V>;

// A property that views follow. Assigning a value equal to the stored one
// tells nobody; a type without equality tells on every assignment; changing a
// collection in place always tells. `changed` is the property's notify signal.
// Main thread only.
template <class T>
class Tracked {
public:
    explicit Tracked(std::function<void()> changed, T initial = T{})
        : value_(std::move(initial)), changed_(std::move(changed)) {}
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;

    const T& get() const { return value_; }
    const T* operator->() const { return &value_; }

    // True when the views were told.
    bool set(T value) {
        if constexpr (hasValueEquality<T>) {
            if (value_ == value) return false;
        }
        value_ = std::move(value);
        if (changed_) changed_();
        return true;
    }

    // An in-place change (insert, remove, one key set or dropped, a counter
    // raised): told without comparing.
    template <class Change>
    decltype(auto) change(Change&& apply) {
        struct Tell {
            const std::function<void()>& changed;
            ~Tell() {
                if (changed) changed();
            }
        } tell{changed_};
        return std::forward<Change>(apply)(value_);
    }

private:
    T value_;
    std::function<void()> changed_;
};

}  // namespace velmarin::app
