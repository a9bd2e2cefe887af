#pragma once

#include "analysis/Analysis.h"
#include "analysis/AnalyzerConfig.h"
#include "analysis/PromptAssembler.h"
#include "analysis/PromptInput.h"
#include "store/EpisodeRef.h"
#include "store/PodcastFolder.h"
#include "support/IsoDate.h"
#include "transcription/Transcript.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmarin {

// The user pasted the request back instead of the chatbot's answer.
class ManualAnalysisError : public std::runtime_error {
public:
    enum class Case { thePromptItself };
    explicit ManualAnalysisError(Case errorCase = Case::thePromptItself)
        : std::runtime_error("That is the prompt itself, not the chatbot's answer."), case_(errorCase) {}
    Case errorCase() const noexcept { return case_; }
    bool operator==(const ManualAnalysisError& other) const noexcept { return case_ == other.case_; }

private:
    Case case_;
};

// The copy-and-paste analysis: one text per episode for any chatbot, built
// from the same prompt, input and answer format an automatic analysis sends,
// and the pasted answer turned into the same stored record. Stateless; any
// thread.
namespace ManualAnalysis {

inline constexpr std::string_view divider = "\n\n=====  THE EPISODE  =====\n\n";
inline constexpr std::string_view closingLine =
    "\n\nAnswer with the JSON alone, as the instructions above say: no words before or after it.";

struct Request {
    std::string episodeKey;
    std::string episodeTitle;
    std::optional<TimePoint> publishedAt;
    AnalyzerConfig config;    // the settings it was made with; answers are read against them
    std::string fingerprint;  // of the system prompt
    std::string text;         // what the user copies
    std::int64_t transcriptChars = 0;
    bool transcriptTruncated = false;
    bool speakerLabelled = false;
    bool operator==(const Request&) const = default;
};

// Reads the episode's transcript and, for an episode whose speakers are found,
// its speaker turns and "speakers.json". Throws AnalyzeError::noDimensions
// before touching any file, AnalyzeError::noTranscript without a transcript
// file, or the read and decoding errors of the transcript file. A missing or
// unreadable diarization or registry leaves the names out.
Request request(const EpisodeRef& episode, const PodcastFolder& folder, const AnalyzerConfig& config,
                std::string_view podcastTitle, const PromptAssembler::InputFormat& format = {});

// The same from values in memory; with a diarization the transcript goes one
// line per speaker turn. Cannot fail.
Request request(const AnalyzerConfig& config, std::string_view podcastTitle, std::string_view episodeKey,
                std::string_view episodeTitle, std::optional<TimePoint> publishedAt, std::string_view showNotes,
                const Transcript& transcript, const std::optional<Diarization>& diarization,
                const SpeakerRegistry& registry, const PromptAssembler::InputFormat& format = {});

// Throws ManualAnalysisError when the answer holds the divider line, else the
// answer parser's errors. The record says provider manual and zero tokens and
// keeps the answer exactly as pasted.
Analysis analysis(std::string_view answer, const Request& request,
                  TimePoint now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));

}  // namespace ManualAnalysis

}  // namespace velmarin
