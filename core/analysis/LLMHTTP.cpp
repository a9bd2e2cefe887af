/*
 * Parses service replies without letting parser exceptions out, and extracts either the JSON
 * object or the human message of a failure.
 */
#include "analysis/LLMHTTP.h"

#include "analysis/LLMError.h"
#include "support/Text.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace velmarin::LLMHTTP {

std::string prefixText(std::string_view data, std::size_t maxBytes) {
    return text::repairUtf8(data.substr(0, std::min(maxBytes, data.size())));
}

nlohmann::json json(std::string_view data) {
    auto parsed = nlohmann::json::parse(data, nullptr, false);
    // Valid JSON that is not an object, such as [] or 5, is rejected like malformed text.
    if (parsed.is_discarded() || !parsed.is_object()) {
        throw LLMError::badResponse(prefixText(data, 200));
    }
    return parsed;
}

std::optional<std::string> errorMessage(std::string_view data) {
    const auto parsed = nlohmann::json::parse(data, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    const auto error = parsed.find("error");
    if (error != parsed.end() && error->is_object()) {
        const auto message = error->find("message");
        if (message != error->end() && message->is_string()) return message->get<std::string>();
        // {"error": {"code": 5}, "message": "x"} ends here as absent; the top-level message counts
        // when error is missing or is neither an object nor a string.
        return std::nullopt;
    }
    if (error != parsed.end() && error->is_string()) return error->get<std::string>();
    const auto message = parsed.find("message");
    if (message != parsed.end() && message->is_string()) return message->get<std::string>();
    return std::nullopt;
}

}  // namespace velmarin::LLMHTTP
