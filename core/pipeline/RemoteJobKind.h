#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmarin {

// The kinds of work another computer can run for us. Kinds are listed, stored
// and advertised in declared order.
enum class RemoteJobKind { transcribe, diarize, analyze };

inline constexpr std::array<RemoteJobKind, 3> allRemoteJobKinds{RemoteJobKind::transcribe, RemoteJobKind::diarize,
                                                                RemoteJobKind::analyze};

// The text sent on the wire; also the kind's id.
constexpr std::string_view rawValue(RemoteJobKind kind) noexcept {
    switch (kind) {
    case RemoteJobKind::transcribe: return "transcribe";
    case RemoteJobKind::diarize: return "diarize";
    case RemoteJobKind::analyze: return "analyze";
    }
    return "";
}

// The one-letter code of the service advertisement: the raw value's first letter.
constexpr std::string_view code(RemoteJobKind kind) noexcept { return rawValue(kind).substr(0, 1); }

// The kind as an action ("Find speakers").
std::string_view displayName(RemoteJobKind kind) noexcept;
// The kind as work under way ("Finding speakers").
std::string_view progressive(RemoteJobKind kind) noexcept;

// Exactly one of the raw values (letter case counts); anything else gives none.
std::optional<RemoteJobKind> remoteJobKind(std::string_view raw) noexcept;
// Exactly one of the codes ("t", "d", "a"); anything else gives none.
std::optional<RemoteJobKind> remoteJobKindFromCode(std::string_view code) noexcept;

}  // namespace velmarin
