/*
 * Builds the HTTP requests of the language-model clients and picks values out of their replies. A
 * failure reply passes through redacted before an incident is made from it, and the LLMError takes
 * its message from that incident. The lookup helpers answer absent or nullptr for a missing or
 * wrongly typed member, which modelList relies on to skip unnamed entries.
 */
#include "analysis/LLMExchange.h"

#include "analysis/ProviderIncident.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace velmarin::LLMExchange {

HttpRequest request(const Url& base, std::string_view path, HttpHeaders headers,
                    const std::optional<nlohmann::json>& body,
                    const std::vector<std::pair<std::string, std::string>>& query) {
    HttpRequest request;
    Url url = base.appendingPath(path);
    if (!query.empty()) url = url.withQueryItems(query);
    request.url = url.text();
    request.headers = std::move(headers);
    request.idleTimeout = requestTimeout;
    request.followRedirects = false;
    // The presence of a body picks the method. dump() throws on strings that are not valid UTF-8,
    // so text put into the body must be valid beforehand.
    if (body) {
        request.method = "POST";
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = body->dump();
    } else {
        request.method = "GET";
    }
    return request;
}

LLMError failure(const HttpResponseHead& head, std::string_view body, LLMProviderKind provider, std::string model,
                 std::string_view secret) {
    HttpHeaders headers = head.headers;
    // Header values are blanked as well as the body, since both are handed to the incident.
    for (auto& header : headers) header.second = redacted(std::move(header.second), secret);
    auto incident = ProviderIncident::make(head.status, headers, redacted(std::string(body), secret), provider,
                                           std::move(model));
    auto message = incident.message;
    return LLMError::http(head.status, std::move(message), std::move(incident));
}

nlohmann::json schema(std::string_view schemaJSON) {
    auto parsed = nlohmann::json::parse(schemaJSON, nullptr, false);
    if (parsed.is_discarded()) return nlohmann::json::object();
    return parsed;
}

std::vector<std::string> modelList(const nlohmann::json& reply, const char* listKey, const char* nameKey) {
    const auto list = reply.find(listKey);
    if (list == reply.end() || !list->is_array()) return {};
    std::vector<std::string> names;
    for (const auto& element : *list) {
        // One element that is not an object voids the whole list, whereas an object without a
        // string name is just left out.
        if (!element.is_object()) return {};
        if (auto name = string(element, nameKey)) names.push_back(std::move(*name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool isHeaderSafe(std::string_view value) noexcept {
    // The explicit length 3 keeps the NUL in the search set; a view of the bare literal would end
    // before it.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string redacted(std::string text, std::string_view secret) {
    // An empty secret matches everywhere, and each insertion would lengthen the text by as much as
    // the search advances, so the loop would never end.
    if (secret.empty()) return text;
    constexpr std::string_view mark = "[redacted]";
    // Resuming after the mark keeps a secret such as "red" from matching inside its own
    // replacement.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + mark.size())) {
        text.replace(at, secret.size(), mark);
    }
    return text;
}

std::optional<std::int64_t> integer(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    // Tested first because is_number_integer is also true for unsigned values: 9223372036854775808
    // is reported absent instead of wrapping to a negative number.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer()) return found->get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::string> string(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

const nlohmann::json* object(const nlohmann::json& parent, const char* key) {
    const auto found = parent.find(key);
    if (found == parent.end() || !found->is_object()) return nullptr;
    return &*found;
}

}  // namespace velmarin::LLMExchange
