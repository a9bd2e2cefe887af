/*
 * Builds the message from both strings first, as the base class initializes before the members
 * take them over.
 */
#include "support/InvalidNumericValue.h"

namespace velmarin {

InvalidNumericValue::InvalidNumericValue(std::string field, std::string expected)
    : std::runtime_error("Invalid " + field + ": expected " + expected + "."), field_(std::move(field)),
      expected_(std::move(expected)) {}

}  // namespace velmarin
