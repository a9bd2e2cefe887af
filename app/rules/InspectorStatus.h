#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/AnalyzerIdentity.h"
#include "store/Episode.h"

namespace velmarin {

// What each inspector tab says about its job: the status line, the buttons
// and the facts beside them. Qt-free; main thread only.
namespace InspectorStatus {

// Where the episode's job of one kind stands in its pipeline.
struct JobPlace {
    bool queued = false;  // held in any way: waiting, being placed, here or away
    bool runningHere = false;
    std::optional<std::string> detail;  // progress detail of the run here
    bool away = false;
    std::string remoteName;  // of the computer the job runs on
    std::optional<std::string> remoteDetail;
};

// Tints: "green", "blue", "orange", "secondary".
struct StatusLine {
    std::string icon;  // a symbol name
    std::string tint;
    std::string text;
    bool busy = false;  // a spinner instead of the icon
    bool away = false;  // the turning remote mark instead of the icon

    bool operator==(const StatusLine&) const = default;
};

struct Button {
    std::string action;  // what the view calls
    std::string title;
    bool enabled = true;
    std::string help;
    bool destructive = false;

    bool operator==(const Button&) const = default;
};

struct Tab {
    StatusLine status;
    std::vector<Button> buttons;
};

// "—" without a value; the facts line of the header, each element apart.
std::vector<std::string> headerFacts(const Episode& episode, const std::string& date);
// Type with each word's first letter upper case ("trailer" → "Trailer").
std::string capitalizedWords(const std::string& text);

// Audio of the episode.
Tab audio(const Episode& episode, const JobPlace& job, bool nowPlaying, bool playing, bool fileKnown);
// "MP3 · audio/mpeg"; none without an extension or type.
std::optional<std::string> audioFormat(const Episode& episode);

bool canTranscribe(const Episode& episode);

// The loaded transcript's facts, when one is loaded.
struct TranscriptFacts {
    std::size_t segments = 0;
    bool hasWords = false;
    std::string model;
};
Tab transcript(const Episode& episode, const JobPlace& job, const std::optional<TranscriptFacts>& loaded,
               bool hasWhisperModel);

struct DiarizationFacts {
    std::size_t speakers = 0;
    std::size_t turns = 0;
};
Tab speakers(const Episode& episode, const JobPlace& job, const std::optional<DiarizationFacts>& loaded,
             bool hasSpeakerModels);

// `speakerLabelled`: only known while the analysis file is loaded.
Tab analysis(const Episode& episode, const JobPlace& job, std::optional<AnalysisStanding> standing,
             std::optional<bool> speakerLabelled, bool canAnalyze);

struct SummaryFacts {
    std::int64_t words = 0;
    std::int64_t spokenSeconds = 0;
    std::string model;
};
// Shown only while the analysis is done; `blocker` says why summaries can't run.
Tab summary(const Episode& episode, const JobPlace& job, const std::optional<SummaryFacts>& loaded, bool canSummarize,
            const std::optional<std::string>& blocker);
// "50 s" up to 59 seconds, else "1:10".
std::string spoken(std::int64_t seconds);

// "The transcript was cut at 300,000 characters."
std::string truncationNote(std::int64_t characters);
// 1234567 → "1,234,567".
std::string groupedNumber(std::int64_t value);

}  // namespace InspectorStatus

}  // namespace velmarin
