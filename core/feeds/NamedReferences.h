#pragma once

#include <span>
#include <string_view>

namespace velmarin::HTMLText {

// One of HTML's named character references: "&name;" stands for one or two
// characters.
struct NamedReference {
    std::string_view name;  // without ";"
    char32_t first;
    char32_t second;  // 0 when the name stands for one character
};

// Every named reference, sorted by name (byte order).
std::span<const NamedReference> namedReferences();

// The reference of that name (without "&" and ";", exact letter case), or
// null when HTML has none.
const NamedReference* namedReference(std::string_view name);

}  // namespace velmarin::HTMLText
