#pragma once

#include <compare>
#include <string_view>

namespace velmarin::AppVersion {

// Compares dotted version texts component by component as numbers: empty
// components are dropped, a component counts by the digits in it (x7 is 7,
// 2-beta3 is 23, one without plain digits is 0) and a missing one is 0, so
// 1.13 equals 1.13.0 and 1.13.2 comes before 1.13.10.
std::strong_ordering compare(std::string_view a, std::string_view b);

}  // namespace velmarin::AppVersion
