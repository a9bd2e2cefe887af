/*
 * Looks the override up anew on each call and treats a value that isn't a string as unset, while
 * the default address is parsed once and kept.
 */
#include "sharing/Exchange.h"

#include "support/UserDefaults.h"

#include <nlohmann/json.hpp>

namespace velmarin::Exchange {

Url defaultSite() {
    static const Url site = *Url::parseAbsolute("https://exchange.velmarin.app/");
    return site;
}

Url site(const UserDefaults& defaults) {
    const auto stored = defaults.value(siteKey);
    if (stored && stored->is_string()) {
        if (auto parsed = Url::parse(stored->get<std::string>())) return *parsed;
    }
    return defaultSite();
}

}  // namespace velmarin::Exchange
