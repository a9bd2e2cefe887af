#pragma once

#include <string>
#include <vector>

namespace velmarin::app {

// An English conjunction list: "a", "a and b", "a, b, and c".
std::string conjunctionList(const std::vector<std::string>& items);

}  // namespace velmarin::app
