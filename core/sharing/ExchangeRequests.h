#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "sharing/ExchangeError.h"
#include "support/HttpClient.h"
#include "support/Url.h"
#include "support/Version.h"

// What every client of the sharing site and of publish sites shares: the
// request address, the headers, and how an answer or a transport failure
// becomes an ExchangeError.
namespace velmarin::exchangerequests {

inline constexpr std::string_view userAgent = productToken;

// The site's address with "api/v1/" and `path` appended as path components;
// a path the site address has stays.
Url apiURL(const Url& site, std::string_view path);

// A request carrying our User-Agent and, when `json`, "Accept: application/json".
HttpRequest request(std::string method, const Url& url, std::chrono::seconds idleTimeout, bool json = true);

// Runs the request. A stopped token becomes CancellationError; any transport
// failure becomes ExchangeError::unreachable with its description.
HttpResponse send(const HttpClient& http, const HttpRequest& request, std::stop_token stop);

// The same mapping for an error caught around some other transfer.
[[noreturn]] void rethrowAsExchangeFailure(const std::exception_ptr& error);

// The "error" text of a refusal body {"error": text}, or none.
std::optional<std::string> refusalMessage(std::string_view body);

// siteName + " answered " + status + " (" + the standard reason phrase + ")."
std::string answeredText(std::string_view siteName, int status);

// The site's own refusal text when the body carries one, else answeredText.
ExchangeError refusal(int status, std::string_view body, std::string_view siteName);

}  // namespace velmarin::exchangerequests
