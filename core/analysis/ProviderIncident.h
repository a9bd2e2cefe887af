#pragma once

#include "analysis/LLMProviderKind.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmarin {

// One failed exchange with a language-model service: what the provider log
// records and what a retrying caller reads the service's advised wait from.
struct ProviderIncident {
    std::chrono::system_clock::time_point at;
    LLMProviderKind provider = LLMProviderKind::anthropic;
    std::string model;                           // empty for a model-list request
    int status = 0;                              // HTTP status; 0 means none
    std::string message;                         // the service's message or the status phrase
    std::map<std::string, std::string> headers;  // kept reply headers, names lower-cased
    std::string body;                            // first bodyLimit bytes of the reply, as text
    std::optional<double> retryAfter;            // seconds the service asked us to wait

    static constexpr std::size_t bodyLimit = 4000;  // bytes

    // Builds the incident of a failure reply. Only the headers that matter for rate
    // limits and support requests are kept; never the request's own headers, so a
    // key cannot end up here. Never fails.
    static ProviderIncident make(int status, const std::vector<std::pair<std::string, std::string>>& replyHeaders,
                                 std::string_view body, LLMProviderKind provider, std::string model,
                                 std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    // Reads one "retry-after" value: seconds as a decimal number, or an HTTP date
    // ("Sun, 06 Nov 1994 08:49:37 GMT") counted from now. Absent for negative
    // numbers, past dates and anything unreadable.
    static std::optional<double> seconds(std::string_view retryAfter,
                                         std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    // One line for the diagnostics list: provider · model · HTTP status · message.
    std::string summary() const;
    // Heading of the incident's provider-log entry; the message is not part of it.
    std::string summaryHeader() const;

    bool operator==(const ProviderIncident&) const = default;
};

// The standard reason phrase of an HTTP status ("Not Found"); a phrase of the
// status class for codes without their own.
std::string_view httpReasonPhrase(int status) noexcept;

// Whether a reply header is one an incident keeps (name in any letter case).
bool isKeptIncidentHeader(std::string_view name);

}  // namespace velmarin
