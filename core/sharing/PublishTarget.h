#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/Url.h"
#include "support/Uuid.h"

namespace velmarin {

class UserDefaults;

// One of the user's own sites that podcasts are published to. The id names
// the target's ledger file in every podcast folder and its token's keychain
// account ("publish-token-" + id).
struct PublishTarget {
    Uuid id;
    std::string name;  // shown, and names the site in every publish error
    Url site;          // base address; request paths go below it

    bool operator==(const PublishTarget&) const = default;

    // The first 16 bytes of the SHA-256 of the address text, unchanged (so
    // generally not a well-formed version-4 UUID): the same text always gives
    // the same id, any other text another.
    static Uuid stableID(const Url& site);

    // {"id": upper-case UUID text, "name", "site": the address text}
    nlohmann::json toJson() const;
    // Throws RecordDecodingError for a missing key or an unparsable id or address.
    static PublishTarget fromJson(const nlohmann::json& object);
};

// The stored list of publish targets, under "publishTargets" in the user's
// settings: the compact JSON text of the whole list, in order.
namespace PublishTargets {

inline constexpr std::string_view defaultsKey = "publishTargets";

// Never fails: nothing stored, or anything that does not decode whole, is an
// empty list (the stored value stays until the next save).
std::vector<PublishTarget> load(const UserDefaults& defaults);
// Replaces the stored list.
void save(const std::vector<PublishTarget>& targets, UserDefaults& defaults);

// The address a user typed: trimmed, "https://" put in front when it holds no
// "://", then accepted only with an http or https scheme (any letter case) and
// a host. Otherwise none. Nothing else is changed.
std::optional<Url> siteURL(std::string_view typed);

}  // namespace PublishTargets
}  // namespace velmarin

template <>
struct std::hash<velmarin::PublishTarget> {
    std::size_t operator()(const velmarin::PublishTarget& target) const noexcept;
};
