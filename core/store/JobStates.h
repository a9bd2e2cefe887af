#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace velmarin {

// An episode's job states. Records keep them as raw strings; a stored text
// that is none of the raw strings reads as `none`.
enum class AudioState { none, downloaded, discarded };
enum class TranscriptState { none, done, failed };
enum class DiarizationState { none, done, failed };
enum class AnalysisState { none, done, failed };
enum class SummaryState { none, done, failed };

template <class State>
struct JobStateNames;

template <>
struct JobStateNames<AudioState> {
    static constexpr std::array<std::string_view, 3> raw{"none", "downloaded", "discarded"};
};

namespace detail {
struct DoneFailedNames {
    static constexpr std::array<std::string_view, 3> raw{"none", "done", "failed"};
};
}  // namespace detail

template <>
struct JobStateNames<TranscriptState> : detail::DoneFailedNames {};
template <>
struct JobStateNames<DiarizationState> : detail::DoneFailedNames {};
template <>
struct JobStateNames<AnalysisState> : detail::DoneFailedNames {};
template <>
struct JobStateNames<SummaryState> : detail::DoneFailedNames {};

// All cases in their declared order.
template <class State>
constexpr std::array<State, 3> allCases() noexcept {
    return {State(0), State(1), State(2)};
}

template <class State>
constexpr std::string_view rawValue(State state) noexcept {
    return JobStateNames<State>::raw[static_cast<std::size_t>(state)];
}

// The case with exactly this raw string (letter case counts), or nothing.
template <class State>
constexpr std::optional<State> stateFromRaw(std::string_view raw) noexcept {
    for (State state : allCases<State>())
        if (rawValue(state) == raw) return state;
    return std::nullopt;
}

// How a record reads its raw field: anything unknown is `none`.
template <class State>
constexpr State stateOrNone(std::string_view raw) noexcept {
    return stateFromRaw<State>(raw).value_or(State::none);
}

// JSON: the raw string; an unknown string fails to decode.
void to_json(nlohmann::json& json, AudioState state);
void to_json(nlohmann::json& json, TranscriptState state);
void to_json(nlohmann::json& json, DiarizationState state);
void to_json(nlohmann::json& json, AnalysisState state);
void to_json(nlohmann::json& json, SummaryState state);
void from_json(const nlohmann::json& json, AudioState& state);
void from_json(const nlohmann::json& json, TranscriptState& state);
void from_json(const nlohmann::json& json, DiarizationState& state);
void from_json(const nlohmann::json& json, AnalysisState& state);
void from_json(const nlohmann::json& json, SummaryState& state);

}  // namespace velmarin
