#pragma once

#include "analysis/LLMError.h"
#include "analysis/LLMProviderKind.h"
#include "support/HttpClient.h"
#include "support/Url.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the three language-model clients share: how one exchange is sent and how
// its failure and its model list are read.
namespace velmarin::LLMExchange {

// An idle time-out: a long streamed answer that keeps arriving is never cut.
inline constexpr std::chrono::seconds requestTimeout{600};

// base + "/" + path (as path components), the query items added. The request
// follows no redirect: a service that answers elsewhere is a failure, so a key
// never travels to a host the user did not configure.
HttpRequest request(const Url& base, std::string_view path, HttpHeaders headers,
                    const std::optional<nlohmann::json>& body,
                    const std::vector<std::pair<std::string, std::string>>& query = {});

// The LLMError of a failure reply, with its incident. Every occurrence of
// `secret` in the reply is blanked first: services echo keys in their errors,
// and incidents end up in the log file.
LLMError failure(const HttpResponseHead& head, std::string_view body, LLMProviderKind provider, std::string model,
                 std::string_view secret);

// The parsed answer schema; an empty object when the text is not JSON.
nlohmann::json schema(std::string_view schemaJSON);

// The names under `nameKey` of the objects in the array under `listKey`,
// sorted by code point; empty when that is not an array of objects.
std::vector<std::string> modelList(const nlohmann::json& reply, const char* listKey, const char* nameKey);

// False for text holding CR, LF or NUL, which must never reach a header.
bool isHeaderSafe(std::string_view value) noexcept;

// `text` with every occurrence of `secret` replaced by "[redacted]".
std::string redacted(std::string text, std::string_view secret);

// The integer under `key` of an object, when it is one.
std::optional<std::int64_t> integer(const nlohmann::json& object, const char* key);
// The string under `key` of an object, when it is one.
std::optional<std::string> string(const nlohmann::json& object, const char* key);
// The object under `key`, or nullptr.
const nlohmann::json* object(const nlohmann::json& object, const char* key);

}  // namespace velmarin::LLMExchange
