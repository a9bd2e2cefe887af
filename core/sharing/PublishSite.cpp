/*
 * Decodes and encodes a site's greeting and decides whether the site wants a given podcast.
 * takes() compares feed addresses in the reduced form comparable() makes, so differences in
 * spelling that don't matter can't turn a podcast away.
 */
#include "sharing/PublishSite.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "support/JsonFields.h"
#include "support/Text.h"

namespace velmarin {

bool PublishSite::takes(const std::optional<Url>& feedURL) const {
    // An empty list means the same as no list: every podcast is welcome.
    if (!podcasts || podcasts->empty()) return true;
    // Once the site names podcasts, one without a feed address has nothing to match by.
    if (!feedURL) return false;
    const auto wanted = comparable(*feedURL);
    return std::any_of(podcasts->begin(), podcasts->end(),
                       [&](const Url& listed) { return comparable(listed) == wanted; });
}

std::string PublishSite::comparable(const Url& address) {
    // Decoding comes first, so "/a%62/" and "/ab" both end as "/ab". A bare "/" becomes empty and
    // equals an address with no path.
    std::string path = percentDecode(address.path());
    while (!path.empty() && path.back() == '/') path.pop_back();
    std::string query;
    if (const auto written = address.query()) query = "?" + std::string(*written);
    return text::lowercased(address.host()) + path + query;
}

nlohmann::json PublishSite::toJson() const {
    nlohmann::json object = {
        {"protocol", protocolVersion},
        {"name", name},
        {"review", review},
        {"accepts",
         {{"transcripts", accepts.transcripts}, {"utterances", accepts.utterances}, {"partial", accepts.partial}}},
    };
    if (maxPackageMB) object["maxPackageMB"] = *maxPackageMB;
    if (podcasts) {
        auto list = nlohmann::json::array();
        for (const auto& url : *podcasts) list.push_back(url.text());
        object["podcasts"] = list;
    }
    return object;
}

PublishSite PublishSite::fromJson(const nlohmann::json& object) {
    using namespace jsonfields;
    requireObject(object, "greeting");
    PublishSite site;
    // The one key a greeting must have. The number is only read here, not compared with
    // newestProtocol, so a greeting of a newer protocol still decodes if its keys fit.
    site.protocolVersion = requiredInteger(object, "protocol");
    site.name = optionalString(object, "name").value_or("");
    site.review = optionalString(object, "review").value_or("manual");
    if (const auto* accepts = member(object, "accepts")) {
        requireObject(*accepts, "accepts");
        site.accepts.transcripts = optionalBool(*accepts, "transcripts").value_or(false);
        site.accepts.utterances = optionalBool(*accepts, "utterances").value_or(false);
        site.accepts.partial = optionalBool(*accepts, "partial").value_or(false);
    }
    site.maxPackageMB = optionalInteger(object, "maxPackageMB");
    if (const auto* list = member(object, "podcasts")) {
        if (!list->is_array()) throw RecordDecodingError("podcasts", "expected a list of addresses");
        std::vector<Url> addresses;
        for (const auto& element : *list) {
            const auto url = Url::parse(stringValue(element, "podcasts"));
            // One bad address fails the greeting. Skipping it could leave the list empty, which
            // takes() reads as "any podcast".
            if (!url) throw RecordDecodingError("podcasts", "not an address");
            addresses.push_back(*url);
        }
        site.podcasts = std::move(addresses);
    }
    return site;
}

}  // namespace velmarin
