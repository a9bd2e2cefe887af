/*
 * Handles the user's publish sites: it derives a target's id from its address, converts targets to
 * and from JSON, stores the list as one text in the settings, and turns typed text into a usable
 * address. siteURL() does the checking of scheme and host; decoding a stored target asks only that
 * its address parses.
 */
#include "sharing/PublishTarget.h"
#include "support/HashCombine.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "support/JsonFields.h"
#include "support/Sha256.h"
#include "support/Text.h"
#include "support/UserDefaults.h"

namespace velmarin {

Uuid PublishTarget::stableID(const Url& site) {
    const auto digest = sha256(site.text());
    std::array<std::uint8_t, 16> bytes{};
    // The digest has 32 bytes and the id 16, so the copy is bounded by the id's size.
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    return Uuid(bytes);
}

nlohmann::json PublishTarget::toJson() const { return {{"id", id.text()}, {"name", name}, {"site", site.text()}}; }

PublishTarget PublishTarget::fromJson(const nlohmann::json& object) {
    using namespace jsonfields;
    requireObject(object, "publish target");
    const auto id = Uuid::parse(requiredString(object, "id"));
    if (!id) throw RecordDecodingError("id", "not a UUID");
    auto name = requiredString(object, "name");
    const auto site = Url::parse(requiredString(object, "site"));
    if (!site) throw RecordDecodingError("site", "not an address");
    return {*id, std::move(name), *site};
}

namespace PublishTargets {

std::vector<PublishTarget> load(const UserDefaults& defaults) {
    const auto stored = defaults.value(defaultsKey);
    if (!stored || !stored->is_string()) return {};
    try {
        const auto list = nlohmann::json::parse(stored->get<std::string>());
        if (!list.is_array()) return {};
        std::vector<PublishTarget> targets;
        // One element that doesn't decode throws out of the loop, and the targets read before it
        // are dropped too.
        for (const auto& element : list) targets.push_back(PublishTarget::fromJson(element));
        return targets;
    } catch (const std::exception&) {
        return {};
    }
}

void save(const std::vector<PublishTarget>& targets, UserDefaults& defaults) {
    // Field order, unsorted and compact, as the list has always been stored.
    auto list = nlohmann::ordered_json::array();
    for (const auto& target : targets)
        list.push_back({{"id", target.id.text()}, {"name", target.name}, {"site", target.site.text()}});
    // dump() throws on text that isn't valid UTF-8. That happens before set() is called, so the
    // stored list then stays as it was.
    defaults.set(defaultsKey, list.dump());
}

std::optional<Url> siteURL(std::string_view typed) {
    std::string text = text::trimmed(typed);
    if (text.empty()) return std::nullopt;
    if (text.find("://") == std::string::npos) text = "https://" + text;
    const auto url = Url::parse(text);
    if (!url) return std::nullopt;
    // Lower-cased only for the comparison; the returned address keeps what Url::parse made of it.
    const auto scheme = text::lowercased(url->scheme());
    if (scheme != "https" && scheme != "http") return std::nullopt;
    if (url->host().empty()) return std::nullopt;
    return url;
}

}  // namespace PublishTargets
}  // namespace velmarin

// Mixes the same three fields that operator== compares. Equal targets must give equal hashes, so
// nothing outside that comparison may be added here.
std::size_t std::hash<velmarin::PublishTarget>::operator()(const velmarin::PublishTarget& target) const noexcept {
    std::size_t seed = std::hash<velmarin::Uuid>{}(target.id);
    velmarin::hashCombineValue(seed, target.name);
    velmarin::hashCombineValue(seed, target.site.text());
    return seed;
}
