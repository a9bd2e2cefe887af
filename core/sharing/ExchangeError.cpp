/*
 * Builds each kind of exchange failure with the sentence the user reads. The payload keeps only
 * the variable detail, so other code can reword the failure without taking that sentence apart.
 */
#include "sharing/ExchangeError.h"

#include "sharing/Exchange.h"

namespace velmarin {

ExchangeError ExchangeError::refused(int status, std::string message) {
    // Copied first because message is moved into the payload below, while the base class still
    // needs the text.
    const std::string text = message;
    return ExchangeError(Kind::refused, status, std::move(message), text);
}

ExchangeError ExchangeError::unreachable(std::string why) {
    const std::string text = std::string(Exchange::displayName) + " could not be reached: " + why;
    return ExchangeError(Kind::unreachable, 0, std::move(why), text);
}

ExchangeError ExchangeError::unreadable() {
    return ExchangeError(Kind::unreadable, 0, {},
                         std::string(Exchange::displayName) +
                             " answered with something the app could not read. The app may need an update.");
}

ExchangeError ExchangeError::fileChanged() {
    return ExchangeError(Kind::fileChanged, 0, {}, "The package changed while it was being sent.");
}

ExchangeError ExchangeError::damaged() {
    return ExchangeError(Kind::damaged, 0, {}, "The package did not arrive whole. Try again.");
}

}  // namespace velmarin
