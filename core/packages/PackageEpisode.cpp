/*
 * Turns one episode entry, or the whole list, into JSON and back, and derives the identity used to
 * match an entry against stored episodes. The list functions hand each element to the single-entry
 * ones and keep the order. Unset optional fields are left out when writing. One bad entry makes
 * the list reader throw, so a caller gets the full list or nothing.
 */
#include "packages/PackageEpisode.h"

#include <nlohmann/json.hpp>

#include "packages/PackageJson.h"
#include "support/JsonFields.h"
#include "support/NumericValidation.h"

namespace velmarin {

using nlohmann::json;

EpisodeIdentity PackageEpisode::identity() const {
    std::optional<Instant> published;
    if (publishedAt) published = std::chrono::time_point_cast<Instant::duration>(*publishedAt);
    return {stem, guid, enclosureURL, title, published};
}

nlohmann::json PackageEpisode::toJson() const {
    json object = {
        {"stem", stem},
        {"title", title},
        {"hasTranscript", hasTranscript},
        {"hasAnalysis", hasAnalysis},
        {"hasDiarization", hasDiarization},
    };
    if (guid) object["guid"] = *guid;
    if (publishedAt) object["publishedAt"] = formatIsoDate(*publishedAt);
    if (enclosureURL) object["enclosureURL"] = enclosureURL->text();
    if (duration) object["duration"] = *duration;
    // The reader's value_or(false) turns the absent field back into false, so leaving it out loses
    // nothing.
    if (hasUtterances) object["hasUtterances"] = true;
    return object;
}

PackageEpisode PackageEpisode::fromJson(const nlohmann::json& object) {
    using namespace jsonfields;
    requireObject(object, "episode");
    PackageEpisode episode;
    episode.stem = requiredString(object, "stem");
    episode.guid = optionalString(object, "guid");
    episode.title = requiredString(object, "title");
    episode.publishedAt = optionalDate(object, "publishedAt");
    episode.enclosureURL = packagejson::optionalUrl(object, "enclosureURL");
    episode.duration = optionalNumber(object, "duration");
    episode.hasTranscript = optionalBool(object, "hasTranscript").value_or(false);
    episode.hasAnalysis = optionalBool(object, "hasAnalysis").value_or(false);
    episode.hasDiarization = optionalBool(object, "hasDiarization").value_or(false);
    episode.hasUtterances = optionalBool(object, "hasUtterances").value_or(false);
    // An absent duration skips the check. 700000 seconds is past 7 days (604800) and is refused.
    if (episode.duration) NumericValidation::time(*episode.duration, "episode duration");
    return episode;
}

nlohmann::json PackageEpisode::listToJson(const std::vector<PackageEpisode>& episodes) {
    // Starts as an explicit array so that no episodes gives [] and not null.
    json array = json::array();
    for (const auto& episode : episodes) array.push_back(episode.toJson());
    return array;
}

std::vector<PackageEpisode> PackageEpisode::listFromJson(const nlohmann::json& array) {
    // Iterating a JSON object would walk its values and null would pass as an empty list, so both
    // are refused first.
    if (!array.is_array()) throw RecordDecodingError("episodes", "expected an array");
    std::vector<PackageEpisode> episodes;
    episodes.reserve(array.size());
    for (const auto& element : array) episodes.push_back(fromJson(element));
    return episodes;
}

}  // namespace velmarin
