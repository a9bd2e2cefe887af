#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/Url.h"

namespace velmarin {

// A publish site's greeting: its protocol, name, how it reviews packages, what
// they may carry, and which podcasts it takes.
struct PublishSite {
    // The newest protocol this client speaks.
    static constexpr std::int64_t newestProtocol = 1;

    struct Accepts {
        bool transcripts = false;
        bool utterances = false;
        bool partial = false;  // packages with only the changed episodes' files

        bool operator==(const Accepts&) const = default;
    };

    std::int64_t protocolVersion = 0;  // JSON "protocol"; required
    std::string name;
    std::string review = "manual";
    Accepts accepts;
    std::optional<std::int64_t> maxPackageMB;
    std::optional<std::vector<Url>> podcasts;  // none: any podcast

    bool operator==(const PublishSite&) const = default;

    // The site examines a package before using it unless it reviews "auto".
    bool reviewsFirst() const { return review != "auto"; }

    // Any podcast when the site lists none; otherwise only one whose feed
    // address matches a listed one by comparable().
    bool takes(const std::optional<Url>& feedURL) const;

    // Host (lower-cased) + decoded path without trailing "/" + "?" and the
    // query as written when there is one: scheme, user, port and fragment
    // don't count.
    static std::string comparable(const Url& address);

    nlohmann::json toJson() const;
    // Throws RecordDecodingError: "protocol" missing, a mistyped key, an
    // unparsable listed address.
    static PublishSite fromJson(const nlohmann::json& object);
};

}  // namespace velmarin
