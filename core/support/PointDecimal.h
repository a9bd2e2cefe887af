#pragma once

#include <string>

namespace velmarin {

// Numbers with a point as the decimal mark whatever the process's locale: the
// app runs under the user's LC_NUMERIC, where printf would write "0,25".
// fixedDecimal gives printf's "%.*f" text in the C locale ("0.25", "2.0"),
// significantDecimal its "%.*g" text ("1.5", "0.33", "1e+02").
std::string fixedDecimal(double value, int decimals);
std::string significantDecimal(double value, int digits);

}  // namespace velmarin
