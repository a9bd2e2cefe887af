/*
 * Builds the publishing failures, each with its kind, the site's name where the text needs it, and
 * a finished sentence for the user. Exchange failures are converted by from, which puts the name
 * of the publish site in place of the sharing site's.
 */
#include "sharing/PublishError.h"

#include "sharing/ExchangeError.h"

namespace velmarin {

PublishError PublishError::noToken(const std::string& site) {
    return PublishError(Kind::noToken, site, {}, "There is no token for " + site + ". Add it in Settings › Sites.");
}

// The text serves as both detail and message, with nothing added, so the site's own reason is
// shown word for word.
PublishError PublishError::refused(const std::string& text) { return PublishError(Kind::refused, {}, text, text); }

PublishError PublishError::unreachable(const std::string& site, const std::string& why) {
    return PublishError(Kind::unreachable, site, why, site + " could not be reached: " + why);
}

PublishError PublishError::unreadable(const std::string& site) {
    return PublishError(Kind::unreadable, site, {},
                        site + " answered with something the app could not read. It may not take packages from "
                               "Velmarin.");
}

PublishError PublishError::newerProtocol(const std::string& site) {
    return PublishError(Kind::newerProtocol, site, {},
                        site + " speaks a newer protocol than this copy of Velmarin. Update the app to publish there.");
}

PublishError PublishError::notThisPodcast(const std::string& site) {
    return PublishError(Kind::notThisPodcast, site, {}, site + " does not take this podcast.");
}

PublishError PublishError::damaged() {
    return PublishError(Kind::damaged, {}, {}, "The package did not arrive whole. Try again.");
}

PublishError PublishError::from(const ExchangeError& error, const std::string& site) {
    switch (error.kind()) {
    case ExchangeError::Kind::refused: return refused(error.payload());
    // Passes the bare reason on; what() would already name the sharing site.
    case ExchangeError::Kind::unreachable: return unreachable(site, error.payload());
    case ExchangeError::Kind::unreadable: return unreadable(site);
    // There is no matching kind here, so the fixed sentence travels as a refusal.
    case ExchangeError::Kind::fileChanged: return refused(ExchangeError::fileChanged().what());
    case ExchangeError::Kind::damaged: return damaged();
    }
    // Every case above returns, so only a value outside the enumeration gets here.
    return unreadable(site);
}

}  // namespace velmarin
