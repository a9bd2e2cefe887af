#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace velmarin {

// The text an error carries for the user; `fallback` for anything that is not
// a std::exception.
std::string errorText(const std::exception_ptr& error, std::string_view fallback);

}  // namespace velmarin
