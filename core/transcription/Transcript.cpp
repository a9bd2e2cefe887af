/*
 * Converts a transcript to and from JSON, checks its numeric bounds, and derives its plain text
 * and length. Reading goes through small helpers that first fetch a key and then check its type,
 * each given the key and the kind of object so that an error can name the spot. Type checks and
 * bounds checks are separate steps: fromJson() accepts a negative duration, and only
 * validateNumbers() refuses it.
 */
#include "transcription/Transcript.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "support/IsoDate.h"
#include "support/NumericValidation.h"
#include "support/Text.h"

namespace velmarin {

namespace {

// Builds messages such as: The transcript file is not readable: segment key "end" is missing. As
// it does not return, the helpers below need no value after calling it.
[[noreturn]] void malformed(std::string_view where, std::string_view key, std::string_view problem) {
    std::string message = "The transcript file is not readable: ";
    message += where;
    message += " key \"";
    message += key;
    message += "\" ";
    message += problem;
    message += ".";
    throw TranscriptFormatError(message);
}

// A key holding null counts as present here and fails at the type check that follows. The result
// refers into the given object and must not outlive it.
const nlohmann::json& required(const nlohmann::json& object, const char* key, std::string_view where) {
    auto found = object.find(key);
    if (found == object.end()) {
        malformed(where, key, "is missing");
    }
    return *found;
}

// A missing key and an explicit null both give a null pointer, so callers treat them alike.
const nlohmann::json* optional(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

std::string string(const nlohmann::json& value, const char* key, std::string_view where) {
    if (!value.is_string()) {
        malformed(where, key, "is not a string");
    }
    return value.get<std::string>();
}

// Whole numbers pass too, so a duration written as 60 reads as 60.0.
double number(const nlohmann::json& value, const char* key, std::string_view where) {
    if (!value.is_number()) {
        malformed(where, key, "is not a number");
    }
    return value.get<double>();
}

std::int64_t integer(const nlohmann::json& value, const char* key, std::string_view where) {
    // The unsigned case must come first, because is_number_integer() is true for unsigned values
    // as well. Without the check, 9223372036854775808, one above the signed maximum, would turn
    // negative.
    if (value.is_number_unsigned()) {
        auto raw = value.get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            malformed(where, key, "is not a 64-bit integer");
        }
        return static_cast<std::int64_t>(raw);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    // A writer may spell a whole number as 2.0; take it, but nothing fractional.
    if (value.is_number_float()) {
        double raw = value.get<double>();
        // The limits lie just inside the 64-bit range of about 9.22e18, so the cast is defined.
        // 2.0 gives 2, while 2.5 falls through to the error.
        if (std::isfinite(raw) && std::trunc(raw) == raw && raw >= -9.2e18 && raw <= 9.2e18) {
            return static_cast<std::int64_t>(raw);
        }
    }
    malformed(where, key, "is not an integer");
}

// A value that is not a string is reported as such before any date parsing is tried.
std::chrono::sys_seconds date(const nlohmann::json& value, const char* key, std::string_view where) {
    auto parsed = parseIsoDate(string(value, key, where));
    if (!parsed) {
        malformed(where, key, "is not a date with whole seconds in UTC");
    }
    return *parsed;
}

const nlohmann::json& array(const nlohmann::json& value, const char* key, std::string_view where) {
    if (!value.is_array()) {
        malformed(where, key, "is not a list");
    }
    return value;
}

// Called before keys are looked up, since a lookup in a list or a number would merely report the
// first key as missing.
void requireObject(const nlohmann::json& value, std::string_view what) {
    if (!value.is_object()) {
        throw TranscriptFormatError("The transcript file is not readable: " + std::string(what) + " is not an object.");
    }
}

}  // namespace

// An empty segment still adds its separator, so two spaces can meet in the result.
std::string Transcript::text() const {
    std::string joined;
    for (std::size_t index = 0; index < segments.size(); ++index) {
        if (index > 0) {
            joined += ' ';
        }
        joined += segments[index].text;
    }
    return joined;
}

// Counts one separator for the last segment too: "Hi" and "there" give 3 + 6 = 9, although text()
// joins them into 8 characters.
std::size_t Transcript::characterCount() const {
    std::size_t count = 0;
    for (const auto& segment : segments) {
        count += text::graphemeCount(segment.text) + 1;
    }
    return count;
}

// Both load and save in TranscriptFiles run this, so a bound changed here also decides which
// existing files can still be opened.
void Transcript::validateNumbers() const {
    NumericValidation::time(duration, "transcript duration");
    NumericValidation::time(transcribeSeconds, "transcription time");
    for (const auto& segment : segments) {
        NumericValidation::span(segment.start, segment.end, "transcript segment start", "transcript segment end",
                                "transcript segment");
    }
    for (const auto& word : words) {
        NumericValidation::span(word.start, word.end, "transcript word start", "transcript word end",
                                "transcript word");
        NumericValidation::fraction(word.confidence, "word confidence", 0.0, 1.0);
    }
}

nlohmann::json Transcript::toJson() const {
    // Made explicitly as a list, so that a transcript without segments is written as [] and not as
    // null, which the reader would refuse.
    nlohmann::json segmentList = nlohmann::json::array();
    for (const auto& segment : segments) {
        segmentList.push_back({{"start", segment.start}, {"end", segment.end}, {"text", segment.text}});
    }
    nlohmann::json wordList = nlohmann::json::array();
    for (const auto& word : words) {
        wordList.push_back(
            {{"text", word.text}, {"start", word.start}, {"end", word.end}, {"confidence", word.confidence}});
    }
    // The library turns a braced list into an object when each element is a pair starting with a
    // string. The version is written as held, so an older transcript keeps its number when saved
    // again.
    nlohmann::json object = {
        {"version", version},
        {"episodeKey", episodeKey},
        {"episodeTitle", episodeTitle},
        {"model", model},
        {"duration", duration},
        {"createdAt", formatIsoDate(createdAt)},
        {"transcribeSeconds", transcribeSeconds},
        {"segments", std::move(segmentList)},
        {"words", std::move(wordList)},
    };
    if (publishedAt) {
        object["publishedAt"] = formatIsoDate(*publishedAt);
    }
    if (language) {
        object["language"] = *language;
    }
    return object;
}

Transcript Transcript::fromJson(const nlohmann::json& object) {
    constexpr std::string_view top = "transcript";
    constexpr std::string_view inSegment = "segment";
    constexpr std::string_view inWord = "word";
    requireObject(object, "the transcript");

    Transcript transcript;
    const auto* version = optional(object, "version");
    // A file without a version is taken as version 1, not as the current version that a new
    // Transcript starts with. The number is stored without being compared to currentVersion, so a
    // higher one is accepted.
    transcript.version = version ? integer(*version, "version", top) : 1;
    transcript.episodeKey = string(required(object, "episodeKey", top), "episodeKey", top);
    transcript.episodeTitle = string(required(object, "episodeTitle", top), "episodeTitle", top);
    if (const auto* published = optional(object, "publishedAt")) {
        transcript.publishedAt = date(*published, "publishedAt", top);
    }
    transcript.model = string(required(object, "model", top), "model", top);
    if (const auto* language = optional(object, "language")) {
        transcript.language = string(*language, "language", top);
    }
    transcript.duration = number(required(object, "duration", top), "duration", top);
    transcript.createdAt = date(required(object, "createdAt", top), "createdAt", top);
    transcript.transcribeSeconds = number(required(object, "transcribeSeconds", top), "transcribeSeconds", top);

    // Segments are required, though the list may be empty; one bad entry rejects the whole
    // transcript.
    const auto& segments = array(required(object, "segments", top), "segments", top);
    transcript.segments.reserve(segments.size());
    for (const auto& item : segments) {
        requireObject(item, "a segment");
        TranscriptSegment segment;
        segment.start = number(required(item, "start", inSegment), "start", inSegment);
        segment.end = number(required(item, "end", inSegment), "end", inSegment);
        segment.text = string(required(item, "text", inSegment), "text", inSegment);
        transcript.segments.push_back(std::move(segment));
    }

    // Without this key the list stays empty and hasWords() is false, which makes
    // Subtitles::words() spread the segment texts over time instead.
    if (const auto* words = optional(object, "words")) {
        array(*words, "words", top);
        transcript.words.reserve(words->size());
        for (const auto& item : *words) {
            requireObject(item, "a word");
            TranscriptWord word;
            word.text = string(required(item, "text", inWord), "text", inWord);
            word.start = number(required(item, "start", inWord), "start", inWord);
            word.end = number(required(item, "end", inWord), "end", inWord);
            word.confidence = number(required(item, "confidence", inWord), "confidence", inWord);
            transcript.words.push_back(std::move(word));
        }
    }
    return transcript;
}

}  // namespace velmarin
