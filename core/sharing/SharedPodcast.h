#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/IsoDate.h"
#include "support/Url.h"

namespace velmarin {

// The catalogue of the sharing site as it arrives: immutable values, equal and
// hashed over every stored field. Decoding fails on a required key that is
// missing, null or mistyped (RecordDecodingError); keys we don't know are ignored.

// One analyzer dimension of a shared package. `kind` is kept as received.
struct SharedDimension {
    std::string key;
    std::string label;
    std::string kind;

    bool operator==(const SharedDimension&) const = default;

    nlohmann::json toJson() const;
    static SharedDimension fromJson(const nlohmann::json& object);
};

// One package of a shared podcast; identified by `id`.
struct SharedPackage {
    std::int64_t id = 0;
    std::string submitter;
    std::int64_t version = 0;
    std::int64_t episodes = 0;
    std::int64_t transcripts = 0;
    std::int64_t analyses = 0;
    std::int64_t diarizations = 0;
    std::int64_t speakers = 0;
    std::vector<SharedDimension> dimensions;
    std::string provider;
    std::string model;
    std::string prompt;
    std::string fingerprint;
    std::int64_t size = 0;  // bytes of the archive; 0 or less: not given
    std::string sha256;     // hex in either case; empty: not given
    std::int64_t downloads = 0;
    std::string appVersion;
    std::optional<std::string> exportedAt;  // ISO 8601 text, parsed only when read
    std::optional<std::string> approvedAt;
    std::string download;  // the archive's absolute address

    bool operator==(const SharedPackage&) const = default;

    // `download` as an address; none when it does not parse.
    std::optional<Url> downloadURL() const;
    // The dates as points in time; none when absent or not an internet
    // date-time with whole seconds.
    std::optional<TimePoint> exported() const;
    std::optional<TimePoint> approved() const;

    nlohmann::json toJson() const;
    static SharedPackage fromJson(const nlohmann::json& object);
};

// One podcast of the catalogue with its packages; identified by `slug`.
struct SharedPodcast {
    std::string slug;
    std::string title;  // also names the downloaded archive
    std::string author;
    std::string summary;
    std::optional<std::string> homepage;
    std::optional<std::string> feedURL;
    bool isPrivate = false;  // a subscriber-only feed: its packages carry no feed or audio addresses
    std::optional<std::string> artwork;
    std::optional<std::string> page;
    std::vector<SharedPackage> packages;

    bool operator==(const SharedPodcast&) const = default;

    const std::string& id() const noexcept { return slug; }
    // The package the catalogue offers: the first one, or none.
    std::optional<SharedPackage> package() const;
    // Addresses parsed from the texts; none when absent or unparsable.
    std::optional<Url> feed() const;
    std::optional<Url> artworkURL() const;
    std::optional<Url> pageURL() const;

    nlohmann::json toJson() const;
    static SharedPodcast fromJson(const nlohmann::json& object);
};

}  // namespace velmarin

template <>
struct std::hash<velmarin::SharedDimension> {
    std::size_t operator()(const velmarin::SharedDimension& dimension) const noexcept;
};
template <>
struct std::hash<velmarin::SharedPackage> {
    std::size_t operator()(const velmarin::SharedPackage& package) const noexcept;
};
template <>
struct std::hash<velmarin::SharedPodcast> {
    std::size_t operator()(const velmarin::SharedPodcast& podcast) const noexcept;
};
