#pragma once

#include <string>
#include <string_view>

#include "support/Url.h"

namespace velmarin {

class UserDefaults;

// Where the sharing site is. Plain values; any thread.
namespace Exchange {

// The default sharing site: an https site root.
Url defaultSite();

// The user-defaults key that, when set from outside, replaces the default
// site for every request. Nothing in the program writes it.
inline constexpr std::string_view siteKey = "exchangeSite";

// How user texts name the sharing site: the default site's host, also when
// "exchangeSite" points elsewhere.
inline constexpr std::string_view displayName = "exchange.velmarin.app";

// The stored "exchangeSite" text when it parses as an address (returned
// unchanged, relative or not); otherwise the default site. Never fails.
Url site(const UserDefaults& defaults);

}  // namespace Exchange

// The credential sent with every request to a site that needs one: an access
// token the site gave the user, kept in the keychain by the caller. Not
// printable on purpose; only `authorization()` reveals it, for the header.
class ExchangeCredential {
public:
    static ExchangeCredential token(std::string token) { return ExchangeCredential(std::move(token)); }

    // "Bearer " followed by the token exactly as stored.
    std::string authorization() const { return "Bearer " + token_; }

    friend bool operator==(const ExchangeCredential&, const ExchangeCredential&) = default;

private:
    explicit ExchangeCredential(std::string token) : token_(std::move(token)) {}
    std::string token_;
};

}  // namespace velmarin
