#pragma once

#include <string>
#include <string_view>

namespace velmarin::AliasKey {

// The key by which names and values are compared: folded for case and
// diacritics without a locale, split at any white space and joined with single
// spaces ("José  García" and "jose garcia" match).
std::string normalize(std::string_view text);

}  // namespace velmarin::AliasKey
