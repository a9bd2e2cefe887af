#pragma once

#include <optional>
#include <string_view>

namespace velmarin {

// The kinds of work another computer can run for us; raw texts as sent.
enum class RemoteJobKind { transcribe, diarize, analyze };

constexpr std::string_view rawValue(RemoteJobKind kind) noexcept {
    switch (kind) {
        case RemoteJobKind::transcribe: return "transcribe";
        case RemoteJobKind::diarize: return "diarize";
        case RemoteJobKind::analyze: return "analyze";
    }
    return "";
}

}  // namespace velmarin
