/*
 * Converts job states to and from JSON strings through two shared templates, with a thin overload
 * pair per enum so that nlohmann::json finds them by argument type. Unlike stateOrNone(), reading
 * here is strict.
 */
#include "store/JobStates.h"

#include <nlohmann/json.hpp>

#include <string>

namespace velmarin {
namespace {

template <class State>
void encode(nlohmann::json& json, State state) {
    json = std::string(rawValue(state));
}

template <class State>
void decode(const nlohmann::json& json, State& state) {
    // Throws nlohmann's type_error when the JSON value isn't a string.
    const auto& text = json.get_ref<const nlohmann::json::string_t&>();
    const auto decoded = stateFromRaw<State>(text);
    // Names belong to their enum: "failed" decodes as a TranscriptState but throws for an
    // AudioState. The target is assigned only after this check, so a failed decode leaves it
    // unchanged.
    if (!decoded) throw nlohmann::json::other_error::create(501, "unknown job state \"" + text + "\"", &json);
    state = *decoded;
}

}  // namespace

void to_json(nlohmann::json& json, AudioState state) { encode(json, state); }
void to_json(nlohmann::json& json, TranscriptState state) { encode(json, state); }
void to_json(nlohmann::json& json, DiarizationState state) { encode(json, state); }
void to_json(nlohmann::json& json, AnalysisState state) { encode(json, state); }
void to_json(nlohmann::json& json, SummaryState state) { encode(json, state); }
void from_json(const nlohmann::json& json, AudioState& state) { decode(json, state); }
void from_json(const nlohmann::json& json, TranscriptState& state) { decode(json, state); }
void from_json(const nlohmann::json& json, DiarizationState& state) { decode(json, state); }
void from_json(const nlohmann::json& json, AnalysisState& state) { decode(json, state); }
void from_json(const nlohmann::json& json, SummaryState& state) { decode(json, state); }

}  // namespace velmarin
