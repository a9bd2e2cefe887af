#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmarin {

// A transcript file that is not the JSON the reader expects: a key missing or
// a value of the wrong type.
class TranscriptFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One timed stretch of text as the speech engine delivered it.
struct TranscriptSegment {
    double start = 0;  // seconds from the start of the audio
    double end = 0;    // seconds
    std::string text;

    bool operator==(const TranscriptSegment&) const = default;
};

// One timed word. Words are not tied to segments; match them by time.
struct TranscriptWord {
    std::string text;
    double start = 0;       // seconds
    double end = 0;         // seconds
    double confidence = 0;  // 0 to 1

    bool operator==(const TranscriptWord&) const = default;
};

// The transcript of one episode, stored as "transcripts/<stem>.json".
// The fields are kept as given; validateNumbers() holds the bounds.
struct Transcript {
    static constexpr std::int64_t currentVersion = 2;

    std::int64_t version = currentVersion;
    std::string episodeKey;  // the key itself, not its file stem
    std::string episodeTitle;
    std::optional<std::chrono::sys_seconds> publishedAt;
    std::string model;
    std::optional<std::string> language;
    double duration = 0;  // seconds of audio transcribed
    std::chrono::sys_seconds createdAt{};
    double transcribeSeconds = 0;  // seconds the speech-to-text run took
    std::vector<TranscriptSegment> segments;
    std::vector<TranscriptWord> words;

    bool operator==(const Transcript&) const = default;

    // Segment texts joined by single spaces; the plain text prompts are built from.
    std::string text() const;
    bool hasWords() const { return !words.empty(); }
    // User-perceived characters of every segment text, plus one per segment.
    std::size_t characterCount() const;

    // Throws the first InvalidNumericValue: times finite and within 0 to 7 days,
    // ends at or after starts, confidences within 0 to 1.
    void validateNumbers() const;

    // Keys are the field names; "publishedAt" and "language" only when present.
    nlohmann::json toJson() const;
    // Throws TranscriptFormatError for a missing key or a value of the wrong type.
    // Does not check bounds.
    static Transcript fromJson(const nlohmann::json& object);
};

}  // namespace velmarin
