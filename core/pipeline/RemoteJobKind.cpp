/*
 * Holds the display texts of remote work and turns received raw values or one-letter codes back
 * into kinds.
 */
#include "pipeline/RemoteJobKind.h"

namespace velmarin {

std::string_view displayName(RemoteJobKind kind) noexcept {
    switch (kind) {
    case RemoteJobKind::transcribe: return "Transcribe";
    case RemoteJobKind::diarize: return "Find speakers";
    case RemoteJobKind::analyze: return "Analyze";
    }
    return "";
}

std::string_view progressive(RemoteJobKind kind) noexcept {
    switch (kind) {
    case RemoteJobKind::transcribe: return "Transcribing";
    case RemoteJobKind::diarize: return "Finding speakers";
    case RemoteJobKind::analyze: return "Analyzing";
    }
    return "";
}

std::optional<RemoteJobKind> remoteJobKind(std::string_view raw) noexcept {
    for (const auto kind : allRemoteJobKinds) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

// Works only while the raw values start with different letters: a new kind beginning with "t"
// would share its code with transcribe, and the one declared first would win.
std::optional<RemoteJobKind> remoteJobKindFromCode(std::string_view text) noexcept {
    for (const auto kind : allRemoteJobKinds) {
        if (code(kind) == text) return kind;
    }
    return std::nullopt;
}

}  // namespace velmarin
