/*
 * Converts a manifest between its struct and its JSON object. The two directions differ in
 * strictness: toJson writes each plain field even when it is zero or empty, while fromJson demands
 * only the version, export date and podcast title and gives the other plain fields defaults.
 * Counts are range-checked after the whole object has been decoded.
 */
#include "packages/PackageManifest.h"

#include <nlohmann/json.hpp>

#include "packages/PackageJson.h"
#include "support/JsonFields.h"
#include "support/NumericValidation.h"

namespace velmarin {

using nlohmann::json;

nlohmann::json PackageManifest::toJson() const {
    json object = {
        {"version", version},
        {"appVersion", appVersion},
        {"exportedAt", formatIsoDate(exportedAt)},
        {"podcastTitle", podcastTitle},
        {"summary", summary},
        {"episodeCount", episodeCount},
        {"transcriptCount", transcriptCount},
        {"analysisCount", analysisCount},
        {"diarizationCount", diarizationCount},
        {"speakerCount", speakerCount},
    };
    // An optional field gets a key only when it is set, so fromJson turns its absence back into
    // nullopt and not into an empty text, false or 0.
    if (author) object["author"] = *author;
    if (homepage) object["homepage"] = homepage->text();
    if (imageURL) object["imageURL"] = imageURL->text();
    if (feedURL) object["feedURL"] = feedURL->text();
    if (promptOverrideLeftOut) object["promptOverrideLeftOut"] = *promptOverrideLeftOut;
    if (partial) object["partial"] = *partial;
    if (utteranceCount) object["utteranceCount"] = *utteranceCount;
    return object;
}

PackageManifest PackageManifest::fromJson(const nlohmann::json& object) {
    using namespace jsonfields;
    requireObject(object, "manifest");
    PackageManifest manifest;
    manifest.version = requiredInteger(object, "version");
    // A missing appVersion reads as an empty text, but a value of the wrong type still throws.
    manifest.appVersion = optionalString(object, "appVersion").value_or("");
    manifest.exportedAt = requiredDate(object, "exportedAt");
    manifest.podcastTitle = requiredString(object, "podcastTitle");
    manifest.author = optionalString(object, "author");
    manifest.summary = optionalString(object, "summary").value_or("");
    manifest.homepage = packagejson::optionalUrl(object, "homepage");
    manifest.imageURL = packagejson::optionalUrl(object, "imageURL");
    manifest.feedURL = packagejson::optionalUrl(object, "feedURL");
    manifest.episodeCount = optionalInteger(object, "episodeCount").value_or(0);
    manifest.transcriptCount = optionalInteger(object, "transcriptCount").value_or(0);
    manifest.analysisCount = optionalInteger(object, "analysisCount").value_or(0);
    manifest.diarizationCount = optionalInteger(object, "diarizationCount").value_or(0);
    manifest.speakerCount = optionalInteger(object, "speakerCount").value_or(0);
    manifest.promptOverrideLeftOut = optionalBool(object, "promptOverrideLeftOut");
    manifest.partial = optionalBool(object, "partial");
    manifest.utteranceCount = optionalInteger(object, "utteranceCount");

    constexpr auto field = "package item count";
    // A count whose key was absent is 0 by now and passes. With the limit of 1000000, both -1 and
    // 1000001 are refused.
    for (const auto count : {manifest.episodeCount, manifest.transcriptCount, manifest.analysisCount,
                             manifest.diarizationCount, manifest.speakerCount}) {
        NumericValidation::count(count, field, maximumItemCount);
    }
    // Checked apart from the others because an absent utterance count stays distinct from a count
    // of 0.
    if (manifest.utteranceCount) NumericValidation::count(*manifest.utteranceCount, field, maximumItemCount);
    return manifest;
}

}  // namespace velmarin
