#pragma once

#include <string>

namespace velmarin {

// Shortest decimal text that reads back as the same value, always showing a
// fraction for whole numbers ("3.0", "0.8", "1e-05", "nan", "inf"), as the
// engine's messages print their numbers.
std::string decimalText(double value);
std::string decimalText(float value);

}  // namespace velmarin
