#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "pipeline/RemoteJobKind.h"

namespace velmarin {

// The five kinds of episode work, each with its own pipeline.
enum class PipelineKind { download, transcribe, diarize, analyze, summarize };

namespace PipelineKinds {

// In declared order.
constexpr std::array<PipelineKind, 5> allCases{PipelineKind::download, PipelineKind::transcribe, PipelineKind::diarize,
                                               PipelineKind::analyze, PipelineKind::summarize};

std::string_view rawValue(PipelineKind kind) noexcept;
// Exactly one of the raw values (letter case counts); anything else gives none.
std::optional<PipelineKind> fromRaw(std::string_view raw) noexcept;
// A running job of the kind ("Transcribing").
std::string_view verb(PipelineKind kind) noexcept;
// The kind's list of jobs ("Transcriptions").
std::string_view noun(PipelineKind kind) noexcept;
// The kind as another computer runs it; none for work that never leaves here.
std::optional<RemoteJobKind> remoteKind(PipelineKind kind) noexcept;

}  // namespace PipelineKinds
}  // namespace velmarin
