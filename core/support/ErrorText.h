#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace velmarin {

// The text an error carries for the user; `fallback` for anything that is not
// a std::exception. A file that could not be written to a full or read-only
// disk is told in words, naming the file being saved (not its temporary).
std::string errorText(const std::exception_ptr& error, std::string_view fallback);

}  // namespace velmarin
