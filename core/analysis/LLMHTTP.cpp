#include "analysis/LLMHTTP.h"

#include "analysis/LLMError.h"

namespace velmarin::LLMHTTP {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when the bytes
// there are not one; `partial` tells how many bytes formed a valid beginning, so
// that a broken sequence is replaced once and decoding resumes after it.
std::size_t sequenceLength(std::string_view s, std::size_t& partial) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    partial = 1;
    if (b0 < 0x80) return 1;
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < need; ++i) {
        if (i >= s.size()) return 0;
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < lo || b > hi) return 0;
        lo = 0x80;
        hi = 0xBF;
        partial = i + 1;
    }
    return need;
}

}  // namespace

std::string prefixText(std::string_view data, std::size_t maxBytes) {
    data = data.substr(0, std::min(maxBytes, data.size()));
    std::string text;
    text.reserve(data.size());
    while (!data.empty()) {
        std::size_t partial = 0;
        const std::size_t length = sequenceLength(data, partial);
        if (length == 0) {
            text += replacement;
            data.remove_prefix(partial);
        } else {
            text += data.substr(0, length);
            data.remove_prefix(length);
        }
    }
    return text;
}

nlohmann::json json(std::string_view data) {
    auto parsed = nlohmann::json::parse(data, nullptr, false);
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
        return std::nullopt;
    }
    if (error != parsed.end() && error->is_string()) return error->get<std::string>();
    const auto message = parsed.find("message");
    if (message != parsed.end() && message->is_string()) return message->get<std::string>();
    return std::nullopt;
}

}  // namespace velmarin::LLMHTTP
