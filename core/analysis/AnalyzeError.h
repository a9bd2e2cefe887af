#pragma once

#include <stdexcept>

namespace velmarin {

// A failure of analysis work; what() is the text shown to the user.
class AnalyzeError : public std::runtime_error {
public:
    enum class Case { unknownPodcast, unknownEpisode, noTranscript, noDimensions };

    explicit AnalyzeError(Case errorCase);

    static AnalyzeError unknownPodcast() { return AnalyzeError(Case::unknownPodcast); }
    static AnalyzeError unknownEpisode() { return AnalyzeError(Case::unknownEpisode); }
    static AnalyzeError noTranscript() { return AnalyzeError(Case::noTranscript); }
    static AnalyzeError noDimensions() { return AnalyzeError(Case::noDimensions); }

    Case errorCase() const noexcept { return case_; }

private:
    Case case_;
};

}  // namespace velmarin
