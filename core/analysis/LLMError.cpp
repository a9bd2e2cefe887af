/*
 * Turns language-model failures into one exception type that carries its case, its payload and
 * finished user text. The factories build the description through the private constructor and then
 * fill the fields their case uses, so the other fields keep their defaults. Retry decisions read
 * the status and message in isTransient; the free function at the end does the same for an
 * exception_ptr of unknown type and also covers transport errors.
 */
#include "analysis/LLMError.h"

#include "support/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace velmarin {

namespace {

// Compares byte by byte, so "Overloaded_error" contains "overloaded". The lambda takes unsigned
// char because std::tolower is undefined for negative char values, which the bytes of UTF-8 text
// can be.
bool containsIgnoringCase(std::string_view text, std::string_view word) {
    auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
    auto found = std::search(text.begin(), text.end(), word.begin(), word.end(),
                             [&](char a, char b) { return lower(a) == lower(b); });
    return found != text.end();
}

}  // namespace

LLMError::LLMError(Case errorCase, std::string description) : case_(errorCase), description_(std::move(description)) {}

LLMError LLMError::missingAPIKey(LLMProviderKind kind) {
    LLMError error(Case::missingAPIKey,
                   "No " + std::string(displayName(kind)) + " API key. Add one in Settings › AI Solutions.");
    error.provider_ = kind;
    return error;
}

LLMError LLMError::http(int status, std::string message, std::optional<ProviderIncident> incident) {
    // describe has to read the message before the move below hands it over.
    LLMError error(Case::http, describe(status, message));
    error.status_ = status;
    error.message_ = std::move(message);
    error.incident_ = std::move(incident);
    return error;
}

LLMError LLMError::badResponse(std::string detail) {
    LLMError error(Case::badResponse, "Unexpected reply from the provider: " + detail);
    error.message_ = std::move(detail);
    return error;
}

LLMError LLMError::refused() { return LLMError(Case::refused, "The model declined to analyze this episode."); }

LLMError LLMError::truncated() {
    return LLMError(Case::truncated,
                    "The model's answer was cut off; raise the output limit or shorten the transcript.");
}

LLMError LLMError::byHand() {
    return LLMError(Case::byHand, "This podcast's analyses are done by hand: Analyze an episode and paste the "
                                  "chatbot's answer.");
}

bool LLMError::isTransient() const {
    if (case_ != Case::http) return false;
    switch (status_) {
    case 408:
    case 409:
    case 425:
    case 429: return true;
    case 0: return containsIgnoringCase(message_, "overloaded");
    default: return status_ >= 500 && status_ <= 599;
    }
}

std::string LLMError::describe(int status, std::string_view message) {
    const std::string code = std::to_string(status);
    const std::string text(message);
    // Returning early keeps a meaningless "(HTTP 0)" out of the text of a streamed failure.
    if (status == 0) return text;
    if (status == 401 || status == 403) {
        return "The API key was rejected (HTTP " + code + "): " + text + " Check it in Settings › AI Solutions.";
    }
    if (status == 402) return "The provider reports a billing problem (HTTP 402): " + text;
    if (status == 404) {
        return text + " (HTTP 404). If that names the model, pick another in the Analyzer tab.";
    }
    if (status == 413) {
        return "The request was too large (HTTP 413): " + text + " Lower the transcript limit in the Analyzer tab.";
    }
    if (status == 429) return "Rate limited (HTTP 429): " + text;
    // Must stand before the 5xx range, which would otherwise word 529 as a general server problem.
    if (status == 529) return "The provider is overloaded (HTTP 529): " + text;
    if (status >= 500 && status <= 599) {
        return "The provider had a server problem (HTTP " + code + "): " + text;
    }
    // Other statuses keep the service's words first: 400 with "bad input" gives "bad input (HTTP
    // 400)".
    return text + " (HTTP " + code + ")";
}

bool operator==(const LLMError& a, const LLMError& b) noexcept {
    if (a.case_ != b.case_) return false;
    switch (a.case_) {
    case LLMError::Case::missingAPIKey: return a.provider_ == b.provider_;
    case LLMError::Case::http: return a.status_ == b.status_ && a.message_ == b.message_;
    case LLMError::Case::badResponse: return a.message_ == b.message_;
    // refused, truncated and byHand have fixed texts and no payload, so the same case is enough.
    default: return true;
    }
}

bool isTransientNetworkFailure(const std::exception_ptr& error) noexcept {
    if (!error) return false;
    try {
        // Rethrowing recovers the concrete type from the pointer; null is ruled out above because
        // rethrow_exception requires a non-null one.
        std::rethrow_exception(error);
    } catch (const LLMError& llm) {
        return llm.isTransient();
    } catch (const HttpError& transport) {
        return transport.isTransientNetworkFailure();
    } catch (...) {
        return false;
    }
}

}  // namespace velmarin
