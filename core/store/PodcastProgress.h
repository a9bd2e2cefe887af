#pragma once

#include "store/JobStates.h"
#include "store/SpeakerTally.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmarin {

class Episode;

// How far a podcast's episodes have come through the five job kinds. The
// analyzer is anything with `standing(optional fingerprint, optional model)`
// answering current / otherModel / oldPrompt (the podcast's AnalyzerIdentity).
struct PodcastProgress {
    enum class Mark { open, passable, complete };

    // One episode's states as the progress needs them.
    struct Row {
        AudioState audioState = AudioState::none;
        bool hasEnclosure = false;
        TranscriptState transcriptState = TranscriptState::none;
        DiarizationState diarizationState = DiarizationState::none;
        AnalysisState analysisState = AnalysisState::none;
        std::optional<std::string> promptFingerprint;
        std::optional<std::string> analysisModel;
        SummaryState summaryState = SummaryState::none;

        // Downloaded audio or an enclosure to fetch; discarded audio alone is not enough.
        bool canBeWorkedOn() const noexcept { return audioState == AudioState::downloaded || hasEnclosure; }

        template <class Analyzer>
        auto standing(const Analyzer& analyzer) const
            -> std::optional<decltype(analyzer.standing(promptFingerprint, analysisModel))> {
            if (analysisState != AnalysisState::done) return std::nullopt;
            return analyzer.standing(promptFingerprint, analysisModel);
        }

        // Missing transcript or speakers while workable, an analysis by an older
        // prompt, or a transcript still waiting for its analysis.
        template <class Analyzer>
        bool isIncomplete(const Analyzer& analyzer) const {
            using Standing = decltype(analyzer.standing(promptFingerprint, analysisModel));
            if (canBeWorkedOn() && transcriptState != TranscriptState::done) return true;
            if (canBeWorkedOn() && diarizationState != DiarizationState::done) return true;
            if (analysisState == AnalysisState::done) return standing(analyzer) == Standing::oldPrompt;
            return transcriptState == TranscriptState::done;
        }

        friend bool operator==(const Row&, const Row&) = default;
    };

    struct Count {
        std::int64_t done = 0;
        std::int64_t total = 0;  // episodes for which the step is possible, done included

        std::int64_t left() const noexcept { return total - done > 0 ? total - done : 0; }
        std::int64_t percent() const noexcept;
        Mark mark() const noexcept { return total > 0 && done >= total ? Mark::complete : Mark::open; }

        friend bool operator==(const Count&, const Count&) = default;
    };

    struct Analyzed {
        std::int64_t current = 0;     // matching the current settings, by any model
        std::int64_t otherModel = 0;  // of current, made by another provider or model
        std::int64_t stale = 0;       // made with an older prompt
        std::int64_t missing = 0;     // not analysed but possible

        std::int64_t total() const noexcept { return current + stale + missing; }
        std::int64_t percent() const noexcept;
        Mark mark() const noexcept;

        friend bool operator==(const Analyzed&, const Analyzed&) = default;
    };

    std::int64_t episodes = 0;
    Count downloaded;
    std::int64_t audioDiscarded = 0;  // of downloaded.done, those whose audio was deleted after transcribing
    Count transcribed;
    Count diarized;
    Analyzed analyzed;
    Count summarized;
    std::int64_t incomplete = 0;
    std::optional<SpeakerTally> speakers;

    PodcastProgress() = default;

    template <class Analyzer>
    PodcastProgress(const std::vector<Row>& rows, const Analyzer& analyzer, std::optional<SpeakerTally> tally);

    std::int64_t speakersPercent() const noexcept;
    Mark speakersMark() const noexcept;

    // numerator * 100 / denominator, remainder dropped, held to 0...100; 0 for no denominator.
    static std::int64_t percentage(std::int64_t numerator, std::int64_t denominator) noexcept;

    friend bool operator==(const PodcastProgress&, const PodcastProgress&) = default;
};

template <class Analyzer>
PodcastProgress::PodcastProgress(const std::vector<Row>& rows, const Analyzer& analyzer,
                                 std::optional<SpeakerTally> tally)
    : episodes(static_cast<std::int64_t>(rows.size())), speakers(tally) {
    for (const Row& row : rows) {
        using Standing = decltype(analyzer.standing(row.promptFingerprint, row.analysisModel));
        const bool workable = row.canBeWorkedOn();
        auto countStep = [&](Count& count, bool done, bool possible) {
            if (done)
                ++count.done, ++count.total;
            else if (possible)
                ++count.total;
        };
        countStep(downloaded, row.audioState != AudioState::none, row.hasEnclosure);
        if (row.audioState == AudioState::discarded) ++audioDiscarded;
        countStep(transcribed, row.transcriptState == TranscriptState::done, workable);
        countStep(diarized, row.diarizationState == DiarizationState::done, workable);
        if (row.analysisState == AnalysisState::done) {
            switch (*row.standing(analyzer)) {
            case Standing::current: ++analyzed.current; break;
            case Standing::otherModel:
                ++analyzed.current;
                ++analyzed.otherModel;
                break;
            case Standing::oldPrompt: ++analyzed.stale; break;
            }
        } else if (workable || row.transcriptState == TranscriptState::done) {
            ++analyzed.missing;
        }
        countStep(summarized, row.summaryState == SummaryState::done, row.analysisState == AnalysisState::done);
        if (row.isIncomplete(analyzer)) ++incomplete;
    }
}

}  // namespace velmarin
