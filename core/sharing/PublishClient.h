#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "sharing/ExchangeClient.h"
#include "sharing/PublishSite.h"
#include "sharing/PublishTarget.h"
#include "support/HttpClient.h"

namespace velmarin {

// The client of one publish site: greets it with the user's token and hands
// out a submissions uploader aimed at it. A value without shared state.
class PublishClient {
public:
    PublishClient(PublishTarget target, std::string token, std::shared_ptr<const HttpClient> session)
        : target_(std::move(target)), token_(std::move(token)), session_(std::move(session)) {}

    const PublishTarget& target() const noexcept { return target_; }

    // An uploader for this site, naming it by the target's name.
    ExchangeClient exchange() const;

    // GET "api/v1/hello" with the bearer token. Throws PublishError, or
    // CancellationError when `stop` is stopped; a refusal body from the site
    // always wins over our own texts.
    PublishSite hello(std::stop_token stop = {}) const;

private:
    PublishTarget target_;
    std::string token_;
    std::shared_ptr<const HttpClient> session_;
};

}  // namespace velmarin
