/*
 * Turns job states and status records into wire text, display text and JSON, and back. The state
 * texts stand in one switch, and parsing searches by calling that switch, so the two directions
 * agree. Reading builds the whole record or throws, so a caller does not see a half-filled one. A
 * record built in memory has not been through the range check of reading, which is why the percent
 * text tests the progress again.
 */
#include "remote/RemoteJobStatus.h"

#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "remote/RemoteJSON.h"
#include "remote/RemoteJobManifest.h"
#include "support/JsonFields.h"
#include "support/NumericValidation.h"

namespace velmarin {

namespace {

namespace fields = jsonfields;

// A new state has to be added here as well as to the switch in rawValue: one missing from this
// list would be written by toJson but refused by fromJson.
constexpr std::array<RemoteJobState, 5> allStates{RemoteJobState::accepted, RemoteJobState::running,
                                                  RemoteJobState::succeeded, RemoteJobState::failed,
                                                  RemoteJobState::cancelled};

// Spaces and tabs only: a line break in a name stays.
std::string strippedOfSpacesAndTabs(const std::string& text) {
    // For " Ana\t" first is 1 and last is 3, so 3 characters from 1 give "Ana". A text of blanks
    // only returns early, because substr throws when it starts at npos.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string_view rawValue(RemoteJobState state) noexcept {
    switch (state) {
    case RemoteJobState::accepted: return "accepted";
    case RemoteJobState::running: return "running";
    case RemoteJobState::succeeded: return "succeeded";
    case RemoteJobState::failed: return "failed";
    case RemoteJobState::cancelled: return "cancelled";
    }
    // Reached just by a value that is none of the enumerators. The switch has no default, so a
    // compiler can warn about a state left out.
    return "";
}

std::optional<RemoteJobState> remoteJobState(std::string_view raw) noexcept {
    for (const auto state : allStates) {
        if (rawValue(state) == raw) return state;
    }
    return std::nullopt;
}

bool isFinished(RemoteJobState state) noexcept {
    return state == RemoteJobState::succeeded || state == RemoteJobState::failed || state == RemoteJobState::cancelled;
}

RemoteJobStatus::RemoteJobStatus(const RemoteJobManifest& manifest, TimePoint accepted)
    : id(manifest.id), kind(manifest.kind), title(manifest.title), podcastTitle(manifest.podcastTitle),
      controllerName(manifest.controllerName), acceptedAt(accepted) {}

std::string RemoteJobStatus::workingFor() const {
    // An absent name and a name of blanks both end up empty here and share the fallback.
    const auto name = controllerName ? strippedOfSpacesAndTabs(*controllerName) : std::string();
    return "Working for " + (name.empty() ? std::string("another Velmarin") : name);
}

std::string RemoteJobStatus::activity() const { return std::string(progressive(kind)) + " " + title; }

std::optional<std::string> RemoteJobStatus::percentText() const {
    // NaN compares false with both bounds, so the finiteness test is what stops it; converting it
    // to int below would be undefined.
    if (!progress || !std::isfinite(*progress) || *progress < 0 || *progress > 1) return std::nullopt;
    // std::round takes halves away from zero: 12.5 gives 13.
    return std::to_string(static_cast<int>(std::round(*progress * 100))) + "%";
}

nlohmann::json RemoteJobStatus::toJson() const {
    nlohmann::json json = {{"id", id.text()},
                           {"kind", std::string(rawValue(kind))},
                           {"title", title},
                           {"podcastTitle", podcastTitle},
                           {"state", std::string(rawValue(state))},
                           {"outputs", outputs},
                           {"acceptedAt", formatIsoDate(acceptedAt)}};
    // An empty optional is left out rather than written as null. The keys written unconditionally
    // above are the ones fromJson requires.
    if (controllerName) json["controllerName"] = *controllerName;
    if (progress) json["progress"] = *progress;
    if (detail) json["detail"] = *detail;
    if (error) json["error"] = *error;
    if (startedAt) json["startedAt"] = formatIsoDate(*startedAt);
    if (finishedAt) json["finishedAt"] = formatIsoDate(*finishedAt);
    return json;
}

RemoteJobStatus RemoteJobStatus::fromJson(const nlohmann::json& object) {
    fields::requireObject(object, "status");
    RemoteJobStatus status;
    status.id = RemoteJSON::requiredUuid(object, "id");
    status.kind = RemoteJSON::requiredKind(object, "kind");
    status.title = fields::requiredString(object, "title");
    status.podcastTitle = fields::requiredString(object, "podcastTitle");
    status.controllerName = fields::optionalString(object, "controllerName");
    const auto state = remoteJobState(fields::requiredString(object, "state"));
    // An unknown state rejects the whole record; no state is assumed in its place.
    if (!state) throw RecordDecodingError("state", "not a job state");
    status.state = *state;
    status.progress = fields::optionalNumber(object, "progress");
    status.detail = fields::optionalString(object, "detail");
    status.error = fields::optionalString(object, "error");
    status.outputs = RemoteJSON::requiredStrings(object, "outputs");
    status.acceptedAt = fields::requiredDate(object, "acceptedAt");
    status.startedAt = fields::optionalDate(object, "startedAt");
    status.finishedAt = fields::optionalDate(object, "finishedAt");
    // An absent progress is valid; a present one may be exactly 0 or 1.
    if (status.progress) NumericValidation::fraction(*status.progress, "remote progress", 0, 1);
    return status;
}

}  // namespace velmarin
