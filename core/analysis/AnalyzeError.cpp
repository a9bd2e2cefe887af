/*
 * Gives each analysis failure its user-facing sentence, which the constructor passes to
 * std::runtime_error for what() to return.
 */
#include "analysis/AnalyzeError.h"

namespace velmarin {

namespace {

const char* description(AnalyzeError::Case errorCase) {
    switch (errorCase) {
    case AnalyzeError::Case::unknownPodcast: return "That podcast is no longer in the library.";
    case AnalyzeError::Case::unknownEpisode: return "That episode is no longer in the store.";
    case AnalyzeError::Case::noTranscript: return "Transcribe the episode first; there is nothing to analyze.";
    case AnalyzeError::Case::noDimensions: return "The analyzer has no dimensions. Add some in the Analyzer tab.";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

}  // namespace

AnalyzeError::AnalyzeError(Case errorCase) : std::runtime_error(description(errorCase)), case_(errorCase) {}

}  // namespace velmarin
