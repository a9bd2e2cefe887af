#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "support/IsoDate.h"
#include "support/Url.h"

namespace velmarin {

// A package's "manifest.json": what was exported, from which podcast, when,
// and how many files of each kind it holds.
struct PackageManifest {
    static constexpr std::int64_t currentVersion = 2;  // utterances or chosen episodes only
    static constexpr std::int64_t plainVersion = 1;
    // Every count read back lies in 0 ... this.
    static constexpr std::int64_t maximumItemCount = 1000000;

    std::int64_t version = plainVersion;
    std::string appVersion;
    TimePoint exportedAt{};
    std::string podcastTitle;
    std::optional<std::string> author;
    std::string summary;
    std::optional<Url> homepage;
    std::optional<Url> imageURL;
    std::optional<Url> feedURL;
    std::int64_t episodeCount = 0;  // every episode listed, also in a partial package
    std::int64_t transcriptCount = 0;
    std::int64_t analysisCount = 0;
    std::int64_t diarizationCount = 0;
    std::int64_t speakerCount = 0;
    std::optional<bool> promptOverrideLeftOut;  // written only as true
    std::optional<bool> partial;                // written only as true
    std::optional<std::int64_t> utteranceCount;

    bool operator==(const PackageManifest&) const = default;

    // Absent optional fields are left out.
    nlohmann::json toJson() const;
    // Throws RecordDecodingError for a missing required key or a mistyped
    // value, then InvalidNumericValue ("package item count") for a count out of
    // range. Does not look at the version.
    static PackageManifest fromJson(const nlohmann::json& object);
};

}  // namespace velmarin
