/*
 * Answers questions about the voices of one episode and converts the record to and from JSON.
 * Ranks, "Speaker N" labels and the walk to the next unconfirmed voice all come from
 * speakersByDuration(), which is computed anew on every call, so they agree with one another and
 * follow any change to the clusters. Lookups go by label and take the first match. Reading checks
 * structure only; validateNumbers() is a separate step that DiarizationFiles runs after decoding
 * and before writing.
 */
#include "speakers/Diarization.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "speakers/SpeakerRecordFormat.h"
#include "speakers/SpeakerRegistry.h"
#include "support/InvalidNumericValue.h"
#include "support/NumericValidation.h"

namespace velmarin {

namespace format = SpeakerRecordFormat;

// Sorts pointers, so no embedding is copied. Voices A, B, C with 30, 90 and 30 seconds give B, A,
// C: equal times keep their cluster order, which keeps the numbers in label() steady between
// calls.
std::vector<std::string> Diarization::speakersByDuration() const {
    std::vector<const Cluster*> order;
    order.reserve(clusters.size());
    for (const auto& c : clusters) order.push_back(&c);
    std::stable_sort(order.begin(), order.end(),
                     [](const Cluster* a, const Cluster* b) { return a->duration > b->duration; });
    std::vector<std::string> labels;
    labels.reserve(order.size());
    for (const auto* c : order) labels.push_back(c->localSpeakerID);
    return labels;
}

// The pointer refers into `clusters` and is no longer valid once that vector reallocates or the
// record goes away.
const Diarization::Cluster* Diarization::cluster(std::string_view localSpeakerID) const {
    for (const auto& c : clusters)
        if (c.localSpeakerID == localSpeakerID) return &c;
    return nullptr;
}

// Changing `duration` through this pointer can move the voice, and others, to a different rank and
// "Speaker N" label.
Diarization::Cluster* Diarization::cluster(std::string_view localSpeakerID) {
    for (auto& c : clusters)
        if (c.localSpeakerID == localSpeakerID) return &c;
    return nullptr;
}

// In the order B, A, C, the label "A" sits at index 1 and reads "Speaker 2". The number belongs to
// this episode alone and says nothing about the same person elsewhere.
std::string Diarization::label(std::string_view localSpeakerID) const {
    if (localSpeakerID.empty()) return "Unknown";
    const auto order = speakersByDuration();
    const auto found = std::find(order.begin(), order.end(), localSpeakerID);
    if (found == order.end()) return std::string(localSpeakerID);
    return "Speaker " + std::to_string(found - order.begin() + 1);
}

std::optional<std::string> Diarization::nextUnconfirmedSpeaker(std::string_view localSpeakerID) const {
    const auto order = speakersByDuration();
    const auto found = std::find(order.begin(), order.end(), localSpeakerID);
    // An unknown or empty label starts at the front, so the longest-speaking voice is offered
    // first.
    const std::size_t start = found == order.end() ? 0 : static_cast<std::size_t>(found - order.begin()) + 1;
    // Takes at most one full turn. From A in the order B, A, C the start is 2, and the walk visits
    // C, B and then A itself, which is skipped. With no clusters the body never runs, so the
    // modulo never divides by zero.
    for (std::size_t step = 0; step < order.size(); ++step) {
        const auto& id = order[(start + step) % order.size()];
        if (id == localSpeakerID) continue;
        const auto* voice = cluster(id);
        if (!voice || !voice->confirmed) return id;
    }
    return std::nullopt;
}

std::optional<std::size_t> Diarization::rank(std::string_view localSpeakerID) const {
    const auto order = speakersByDuration();
    const auto found = std::find(order.begin(), order.end(), localSpeakerID);
    if (found == order.end()) return std::nullopt;
    return static_cast<std::size_t>(found - order.begin());
}

// An identity that the registry doesn't hold falls back to the label, so a voice matched to a
// speaker since removed still gets a name.
std::string Diarization::modelName(std::string_view localSpeakerID, const SpeakerRegistry& registry) const {
    if (const auto* c = cluster(localSpeakerID); c && c->globalSpeakerID)
        if (auto speaker = registry.speaker(*c->globalSpeakerID)) return speaker->name;
    return label(localSpeakerID);
}

// Covers numbers only: whether a turn's label has a cluster, or whether two clusters share one, is
// not checked.
void Diarization::validateNumbers() const {
    NumericValidation::time(duration, "diarization duration");
    NumericValidation::time(diarizeSeconds, "diarization run time");
    for (const auto& segment : segments)
        NumericValidation::span(segment.start, segment.end, "speaker turn start", "speaker turn end", "speaker turn");
    for (const auto& c : clusters) {
        NumericValidation::time(c.duration, "speaker duration");
        NumericValidation::embedding(c.embedding);
        if (c.identityConfidence) NumericValidation::fraction(*c.identityConfidence, "identity confidence", -1, 1);
    }
}

nlohmann::json Diarization::toJson() const {
    // Made an array up front: a default JSON value is null, so an episode without turns would
    // otherwise be written as null where reading wants a list.
    nlohmann::json segmentsJson = nlohmann::json::array();
    for (const auto& segment : segments)
        segmentsJson.push_back(
            {{"localSpeakerID", segment.localSpeakerID}, {"start", segment.start}, {"end", segment.end}});
    nlohmann::json clustersJson = nlohmann::json::array();
    for (const auto& c : clusters) {
        // `confirmed` is written even when false, although reading accepts a cluster without it.
        nlohmann::json item = {{"localSpeakerID", c.localSpeakerID},
                               {"embedding", format::embeddingJson(c.embedding)},
                               {"duration", c.duration},
                               {"confirmed", c.confirmed}};
        if (c.globalSpeakerID) item["globalSpeakerID"] = c.globalSpeakerID->text();
        if (c.identityConfidence) item["identityConfidence"] = *c.identityConfidence;
        if (!c.ruledOut.empty()) {
            auto ids = nlohmann::json::array();
            for (const auto& id : c.ruledOut) ids.push_back(id.text());
            item["ruledOut"] = std::move(ids);
        }
        clustersJson.push_back(std::move(item));
    }
    return {{"version", version},
            {"episodeKey", episodeKey},
            {"model", model},
            {"createdAt", formatIsoDate(createdAt)},
            {"duration", duration},
            {"diarizeSeconds", diarizeSeconds},
            {"segments", std::move(segmentsJson)},
            {"clusters", std::move(clustersJson)}};
}

// Fills a local record, so an error partway through leaves the caller with nothing half read.
Diarization Diarization::fromJson(const nlohmann::json& json) {
    const auto& top = format::object(json, "diarization");
    Diarization record;
    record.version = format::integer(format::required(top, "version"), "version");
    record.episodeKey = format::string(format::required(top, "episodeKey"), "episodeKey");
    record.model = format::string(format::required(top, "model"), "model");
    record.createdAt = format::date(format::required(top, "createdAt"), "createdAt");
    record.duration = format::number(format::required(top, "duration"), "duration");
    record.diarizeSeconds = format::number(format::required(top, "diarizeSeconds"), "diarizeSeconds");
    for (const auto& item : format::array(format::required(top, "segments"), "segments")) {
        const auto& object = format::object(item, "segments");
        // The values go in by position and must follow the field order of Segment; swapping start
        // and end would still compile.
        record.segments.push_back({format::string(format::required(object, "localSpeakerID"), "localSpeakerID"),
                                   format::number(format::required(object, "start"), "start"),
                                   format::number(format::required(object, "end"), "end")});
    }
    for (const auto& item : format::array(format::required(top, "clusters"), "clusters")) {
        const auto& object = format::object(item, "clusters");
        Cluster c;
        c.localSpeakerID = format::string(format::required(object, "localSpeakerID"), "localSpeakerID");
        c.embedding = format::embedding(format::required(object, "embedding"), "embedding");
        c.duration = format::number(format::required(object, "duration"), "duration");
        // For this key and the three after it, null counts as absent and leaves the default: no
        // identity, no confidence, not confirmed, nothing ruled out. A value that is present goes
        // through the same format readers as the required keys.
        if (auto found = object.find("globalSpeakerID"); found != object.end() && !found->is_null())
            c.globalSpeakerID = format::uuid(*found, "globalSpeakerID");
        if (auto found = object.find("identityConfidence"); found != object.end() && !found->is_null())
            c.identityConfidence = format::number(*found, "identityConfidence");
        if (auto found = object.find("confirmed"); found != object.end() && !found->is_null())
            c.confirmed = format::boolean(*found, "confirmed");
        if (auto found = object.find("ruledOut"); found != object.end() && !found->is_null())
            for (const auto& id : format::array(*found, "ruledOut")) c.ruledOut.push_back(format::uuid(id, "ruledOut"));
        record.clusters.push_back(std::move(c));
    }
    return record;
}

}  // namespace velmarin
