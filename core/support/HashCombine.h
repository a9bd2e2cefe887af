#pragma once

#include <cstddef>
#include <functional>

namespace velmarin {

// Folds one more hash into a running seed, so neighbouring fields that swap
// values don't hash alike.
inline void hashCombine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
void hashCombineValue(std::size_t& seed, const T& value) noexcept {
    hashCombine(seed, std::hash<T>{}(value));
}

}  // namespace velmarin
