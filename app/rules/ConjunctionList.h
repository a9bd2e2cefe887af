#pragma once

#include <string>
#include <vector>

namespace velmarin::app {

// A conjunction list as English writes it: "a", "a and b", "a, b, and c".
std::string conjunctionList(const std::vector<std::string>& items);

}  // namespace velmarin::app
