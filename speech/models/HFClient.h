#pragma once

#include "support/Clock.h"
#include "support/HttpClient.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmarin {
class Url;

// What the model store's hub traffic runs on: the HTTP client and the
// sleepers behind every wait (retry back-off, stall windows). Tests bring
// their own; everything else shares HFClient::session().
struct HubSession {
    std::shared_ptr<const HttpClient> http;
    std::shared_ptr<Sleeper> retrySleeper;
    std::shared_ptr<Sleeper> watchdogSleeper;
};

// The shared rules by which the model store talks to the model hub.
namespace HFClient {

// Made once, on first use, with the registry's proxy settings (when there are
// any); never replaced, so later changes of the proxy variables have no effect.
const HubSession& session();

// Process-wide offline switch, false at start. Every request path of the
// model store tests it before sending anything.
bool offlineMode();
void setOfflineMode(bool offline);

// "HF_TOKEN", else "HUGGING_FACE_HUB_TOKEN", else "HUGGINGFACEHUB_API_TOKEN":
// the first one present wins, even when empty; else the token the user stored
// (setUserToken). Read afresh at each use. The token is a secret: never
// logged, never part of an error text.
std::optional<std::string> huggingFaceToken();
// The token from the user's settings (kept in the keyring by the app); none
// forgets it. Any thread.
void setUserToken(std::optional<std::string> token);

// The "Authorization" header for a request to `target`: "Bearer " + token,
// only when there is a token and `target` has the scheme, host and port of
// the registry's base address, so the token never travels to another host.
HttpHeaders authorizationHeaders(const Url& target);

// Whether the body begins like an HTML or XML document (first 512 bytes only).
bool looksLikeHTML(std::string_view body);
// Throws ModelDownloadError::htmlErrorResponse when a body that should be JSON
// begins with markup; `path` names what was asked for.
void validateJSONResponse(std::string_view body, std::string_view path);

// The wait a "Retry-After" header asks for, seconds (0 or more); none when it
// is absent or neither a number nor an HTTP date. `clock` gives "now" for dates.
std::optional<double> retryAfter(const HttpResponseHead& response, const Clock& clock = SystemClock());
// The address of the entry with the relation "next" in the "Link" header.
std::optional<Url> nextPageURL(const HttpResponseHead& response);

}  // namespace HFClient
}  // namespace velmarin
