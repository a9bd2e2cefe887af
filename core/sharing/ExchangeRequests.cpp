/*
 * Builds requests and maps their failures for the clients of the sharing site and publish sites.
 * Transport errors pass through one mapping, which keeps cancellation apart from real failures; an
 * answered refusal becomes an error carrying the site's words or a standard sentence.
 */
#include "sharing/ExchangeRequests.h"

#include <nlohmann/json.hpp>

#include "analysis/ProviderIncident.h"
#include "support/CancellationError.h"

namespace velmarin::exchangerequests {

Url apiURL(const Url& site, std::string_view path) { return site.appendingPath("api/v1/" + std::string(path)); }

HttpRequest request(std::string method, const Url& url, std::chrono::seconds idleTimeout, bool json) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = url.text();
    request.idleTimeout = idleTimeout;
    request.headers.emplace_back("User-Agent", std::string(userAgent));
    if (json) request.headers.emplace_back("Accept", "application/json");
    return request;
}

void rethrowAsExchangeFailure(const std::exception_ptr& error) {
    // Must come first, or a cancelled request would be reported as an unreachable site.
    if (isCancellation(error)) throw CancellationError();
    try {
        std::rethrow_exception(error);
    } catch (const ExchangeError&) {
        // An error already mapped keeps its kind and status.
        throw;
    } catch (const std::exception& failure) {
        throw ExchangeError::unreachable(failure.what());
    } catch (...) {
        throw ExchangeError::unreachable("unknown error");
    }
}

HttpResponse send(const HttpClient& http, const HttpRequest& request, std::stop_token stop) {
    if (stop.stop_requested()) throw CancellationError();
    try {
        return http.send(request, stop);
    } catch (...) {
        rethrowAsExchangeFailure(std::current_exception());
    }
}

std::optional<std::string> refusalMessage(std::string_view body) {
    // With exceptions off, malformed or empty input gives a discarded value, which is not an
    // object and so yields no message.
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    const auto found = parsed.find("error");
    if (found == parsed.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string answeredText(std::string_view siteName, int status) {
    return std::string(siteName) + " answered " + std::to_string(status) + " (" +
           std::string(httpReasonPhrase(status)) + ").";
}

ExchangeError refusal(int status, std::string_view body, std::string_view siteName) {
    if (auto message = refusalMessage(body)) return ExchangeError::refused(status, std::move(*message));
    // For a 503 from a site named "Example" this reads "Example answered 503 (Service
    // Unavailable)."
    return ExchangeError::refused(status, answeredText(siteName, status));
}

}  // namespace velmarin::exchangerequests
