#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velmarin::fuzz {

// One libFuzzer entry point, under its target's name (the <Name> of <Name>Fuzz.cpp).
struct FuzzTarget {
    std::string_view name;
    int (*testOneInput)(const std::uint8_t* data, std::size_t size);
};

// Every target linked into the replay program.
std::span<const FuzzTarget> fuzzTargets();

}  // namespace velmarin::fuzz
