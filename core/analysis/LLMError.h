#pragma once

#include "analysis/LLMProviderKind.h"
#include "analysis/ProviderIncident.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace velmarin {

// A failure of language-model work, carrying the text shown to the user.
class LLMError : public std::exception {
public:
    enum class Case { missingAPIKey, http, badResponse, refused, truncated, byHand };

    static LLMError missingAPIKey(LLMProviderKind kind);
    // A failure status of the service, or a streamed failure event (status 0, no incident).
    static LLMError http(int status, std::string message, std::optional<ProviderIncident> incident = std::nullopt);
    static LLMError badResponse(std::string detail);
    static LLMError refused();
    static LLMError truncated();
    static LLMError byHand();

    Case errorCase() const noexcept { return case_; }
    LLMProviderKind provider() const noexcept { return provider_; }   // missingAPIKey
    int status() const noexcept { return status_; }                   // http
    const std::string& message() const noexcept { return message_; }  // http; badResponse detail
    // The incident of an http failure; absent for every other case.
    const std::optional<ProviderIncident>& incident() const noexcept { return incident_; }

    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // Worth trying again: 408, 409, 425, 429, any 5xx, or a streamed failure
    // whose message says the service is overloaded.
    bool isTransient() const;

    // The user text of an HTTP failure by status.
    static std::string describe(int status, std::string_view message);

    // Same case and payload; an http failure's incident is not compared.
    friend bool operator==(const LLMError& a, const LLMError& b) noexcept;

private:
    LLMError(Case errorCase, std::string description);

    Case case_;
    LLMProviderKind provider_ = LLMProviderKind::anthropic;
    int status_ = 0;
    std::string message_;
    std::optional<ProviderIncident> incident_;
    std::string description_;
};

// The retry rule of every caller of a language-model service: an LLMError that
// is transient, or a transport failure that is likely to pass (time-out, lost or
// refused connection, no network, failed name lookup). Cancellation never is.
bool isTransientNetworkFailure(const std::exception_ptr& error) noexcept;

}  // namespace velmarin
