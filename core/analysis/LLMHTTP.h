#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmarin::LLMHTTP {

// Parses a service reply that must be a JSON object. Throws LLMError::badResponse
// with the first 200 bytes of the reply as its detail (the parser's own error is
// not passed on: it would only confuse the user).
nlohmann::json json(std::string_view data);

// The human message inside a failure reply: {"error": {"message": ...}},
// {"error": "..."} or {"message": ...}; absent otherwise.
std::optional<std::string> errorMessage(std::string_view data);

// The first `maxBytes` bytes as UTF-8 text; invalid sequences, and a sequence cut
// by the limit, become U+FFFD.
std::string prefixText(std::string_view data, std::size_t maxBytes);

}  // namespace velmarin::LLMHTTP
