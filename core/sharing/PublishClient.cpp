/*
 * Connects the user's token and target to one publish site. The greeting checks that the site
 * answers in a protocol this app knows, and exchange gives an uploader with the same token and
 * session. Failures of the greeting are reworded as PublishError with the target's name.
 */
#include "sharing/PublishClient.h"

#include <nlohmann/json.hpp>

#include "sharing/ExchangeError.h"
#include "sharing/ExchangeRequests.h"
#include "sharing/PublishError.h"

namespace velmarin {

using namespace std::chrono_literals;

ExchangeClient PublishClient::exchange() const {
    ExchangeClient client(target_.site, ExchangeCredential::token(token_), session_);
    client.siteName = target_.name;
    return client;
}

PublishSite PublishClient::hello(std::stop_token stop) const {
    auto request = exchangerequests::request("GET", exchangerequests::apiURL(target_.site, "hello"), 30s);
    request.headers.emplace_back("Authorization", ExchangeCredential::token(token_).authorization());
    HttpResponse response;
    try {
        response = exchangerequests::send(*session_, request, stop);
    } catch (const ExchangeError& error) {
        // Only ExchangeError is translated; a CancellationError passes through unchanged.
        throw PublishError::from(error, target_.name);
    }
    if (response.isSuccess()) {
        PublishSite site;
        try {
            site = PublishSite::fromJson(nlohmann::json::parse(response.body));
        } catch (const std::exception&) {
            throw PublishError::unreadable(target_.name);
        }
        // An equal or older protocol is accepted.
        if (site.protocolVersion > PublishSite::newestProtocol) throw PublishError::newerProtocol(target_.name);
        return site;
    }
    // Checked before the status, so a 401 or 404 with a readable reason shows that reason.
    if (const auto message = exchangerequests::refusalMessage(response.body)) throw PublishError::refused(*message);
    if (response.status == 401 || response.status == 403)
        throw PublishError::refused(target_.name + " did not accept the token.");
    // Nothing answers at the greeting's address, so this is treated as a site that does not take
    // packages.
    if (response.status == 404) throw PublishError::unreadable(target_.name);
    throw PublishError::refused(exchangerequests::answeredText(target_.name, response.status));
}

}  // namespace velmarin
