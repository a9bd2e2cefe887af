/*
 * Maps each pipeline kind to its fixed texts and to the matching kind of remote work. The way back
 * from text compares against the same raw values, so the two directions cannot disagree.
 */
#include "pipeline/PipelineKind.h"

namespace velmarin::PipelineKinds {

std::string_view rawValue(PipelineKind kind) noexcept {
    switch (kind) {
    case PipelineKind::download: return "download";
    case PipelineKind::transcribe: return "transcribe";
    case PipelineKind::diarize: return "diarize";
    case PipelineKind::analyze: return "analyze";
    case PipelineKind::summarize: return "summarize";
    }
    return "";
}

// Tries the kinds in declared order: "diarize" matches on the third pass, while "Diarize" matches
// none.
std::optional<PipelineKind> fromRaw(std::string_view raw) noexcept {
    for (PipelineKind kind : allCases)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

std::string_view verb(PipelineKind kind) noexcept {
    switch (kind) {
    case PipelineKind::download: return "Downloading";
    case PipelineKind::transcribe: return "Transcribing";
    case PipelineKind::diarize: return "Diarizing";
    case PipelineKind::analyze: return "Analyzing";
    case PipelineKind::summarize: return "Summarizing";
    }
    return "";
}

std::string_view noun(PipelineKind kind) noexcept {
    switch (kind) {
    case PipelineKind::download: return "Downloads";
    case PipelineKind::transcribe: return "Transcriptions";
    case PipelineKind::diarize: return "Diarizations";
    case PipelineKind::analyze: return "Analyses";
    case PipelineKind::summarize: return "Summaries";
    }
    return "";
}

std::optional<RemoteJobKind> remoteKind(PipelineKind kind) noexcept {
    switch (kind) {
    case PipelineKind::transcribe: return RemoteJobKind::transcribe;
    case PipelineKind::diarize: return RemoteJobKind::diarize;
    case PipelineKind::analyze: return RemoteJobKind::analyze;
    // Listed by name without a default, so a compiler that checks switches over enums can point
    // here when a kind is added. These two have no counterpart in RemoteJobKind.
    case PipelineKind::download:
    case PipelineKind::summarize: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace velmarin::PipelineKinds
