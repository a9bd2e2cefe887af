/*
 * Turns a job manifest and its settings into JSON and back, and judges whether a worker may accept
 * it. Reading and judging are separate steps: fromJson throws when the JSON does not fit or a
 * registry holds bad numbers, while problem() examines a manifest already in memory and returns a
 * sentence for the sender's user. The first finding ends the judging, so a manifest with several
 * faults reports one. The name checks and the spelled-out names in messages share one walk over
 * the UTF-8 text.
 */
#include "remote/RemoteJobManifest.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <set>

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <nlohmann/json.hpp>

#include "remote/RemoteJSON.h"
#include "support/InvalidNumericValue.h"
#include "support/JsonFields.h"
#include "support/NumericValidation.h"
#include "support/Sha256.h"
#include "support/Text.h"

namespace velmarin {

namespace {

namespace fields = jsonfields;

// An absent value leaves the key out altogether; no null is written. The date overload does the
// same with ISO text.
void putOptional(nlohmann::json& json, const char* key, const std::optional<std::string>& value) {
    if (value) json[key] = *value;
}

void putOptional(nlohmann::json& json, const char* key, const std::optional<TimePoint>& value) {
    if (value) json[key] = formatIsoDate(*value);
}

// Checks the numbers as part of decoding, so a registry with a bad number throws here, before the
// spec that would hold it is complete.
SpeakerRegistry checkedRegistry(const nlohmann::json& value) {
    auto registry = SpeakerRegistry::fromJson(value);
    registry.validateNumbers();
    return registry;
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal instead
// of throwing: "aud" does not start with "audio.".
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Characters that are not shown but change what is: direction marks turn
// the text after them around ("audio.\u202E3pm.exe" reads as
// "audio.exe.mp3"), zero-width and other format characters vanish
// ("audio.\u200Bm4a" reads as "audio.m4a"), and so do the other characters
// that are ignored where they can't be shown (a combining grapheme joiner,
// variation selectors, Hangul fillers: "audio.m\u034F4a"); line and paragraph
// separators break the line.
bool isDirectionControl(UChar32 c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isInvisibleMark(UChar32 c) {
    const auto category = static_cast<UCharCategory>(u_charType(c));
    return category == U_FORMAT_CHAR || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR ||
           u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// A negative c, which U8_NEXT gives for malformed UTF-8, would pass the first comparison, so
// callers test c >= 0 before asking.
bool isControl(UChar32 c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

template <class Visit>
void eachScalar(std::string_view text, Visit&& visit) {
    std::int32_t at = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c = 0;
        // Moves at past the bytes it read, at least one even when they are malformed, so the loop
        // always ends. The macro sets c and at in place.
        U8_NEXT(text.data(), at, length, c);
        visit(c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
}

bool hasInvisibleMark(std::string_view name) {
    bool found = false;
    eachScalar(name, [&](UChar32 c, std::string_view) { found = found || isInvisibleMark(c); });
    return found;
}

// The name as a person can read it in a message: every control and invisible
// mark spelled out as "<U+202E>", so the name can't rearrange the sentence.
std::string visibleName(std::string_view name) {
    std::string shown;
    eachScalar(name, [&](UChar32 c, std::string_view bytes) {
        if (c >= 0 && (isControl(c) || isInvisibleMark(c))) {
            // The longest text is "<U+10FFFF>", 10 characters and the closing NUL, so 16 bytes
            // hold any code point.
            char code[16];
            std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(c));
            shown += code;
        } else {
            shown += bytes;
        }
    });
    return shown;
}

// Transcribe and diarize jobs share this rule: the audio file is the one and only input. A second
// input of any name is refused too, so "audio.mp3" with "notes.txt" gives the "exactly one"
// message.
std::optional<std::string> audioProblem(const std::vector<std::string>& inputs) {
    std::size_t audio = 0;
    for (const auto& input : inputs) {
        if (startsWith(input, "audio.")) ++audio;
    }
    if (audio == 0) return "No audio input.";
    // With a single input and an audio count above zero, front() is that audio input. The bare
    // name "audio." matches the prefix but has no extension, so it is refused.
    if (inputs.size() > 1 || inputs.front() == "audio.") return "Expected exactly one audio input.";
    return std::nullopt;
}

// Turns the exception of the number checks into text for problem(). Every spec that is present is
// checked, whatever the job's kind, so a diarize job carrying an analyze spec with a bad limit is
// refused as well.
std::optional<std::string> numberProblem(const RemoteJobManifest& manifest) {
    try {
        if (manifest.transcribe) {
            manifest.transcribe->diarization.validateNumbers();
            if (manifest.transcribe->registry) manifest.transcribe->registry->validateNumbers();
        }
        if (manifest.diarize) {
            manifest.diarize->options.validateNumbers();
            manifest.diarize->registry.validateNumbers();
        }
        if (manifest.analyze) {
            NumericValidation::count(manifest.analyze->config.maxTranscriptChars, "transcript character limit",
                                     AnalyzerConfig::maximumTranscriptChars);
        }
    } catch (const InvalidNumericValue& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

}  // namespace

nlohmann::json RemoteTranscribeSpec::toJson() const {
    nlohmann::json json = {
        {"modelFileName", modelFileName}, {"diarizeAfter", diarizeAfter}, {"diarization", diarization.toJson()}};
    putOptional(json, "language", language);
    putOptional(json, "initialPrompt", initialPrompt);
    if (registry) json["registry"] = registry->toJson();
    return json;
}

RemoteTranscribeSpec RemoteTranscribeSpec::fromJson(const nlohmann::json& object) {
    fields::requireObject(object, "transcribe");
    RemoteTranscribeSpec spec;
    spec.modelFileName = fields::requiredString(object, "modelFileName");
    spec.language = fields::optionalString(object, "language");
    spec.initialPrompt = fields::optionalString(object, "initialPrompt");
    spec.diarizeAfter = fields::requiredBool(object, "diarizeAfter");
    spec.diarization = DiarizationOptions::fromJson(fields::required(object, "diarization"));
    // Optional here, unlike in a diarize spec: without a registry the field stays empty, and
    // transcription can still go ahead.
    if (const auto* registry = fields::member(object, "registry")) spec.registry = checkedRegistry(*registry);
    return spec;
}

nlohmann::json RemoteDiarizeSpec::toJson() const {
    return {{"options", options.toJson()}, {"registry", registry.toJson()}};
}

RemoteDiarizeSpec RemoteDiarizeSpec::fromJson(const nlohmann::json& object) {
    fields::requireObject(object, "diarize");
    RemoteDiarizeSpec spec;
    spec.options = DiarizationOptions::fromJson(fields::required(object, "options"));
    spec.registry = checkedRegistry(fields::required(object, "registry"));
    return spec;
}

nlohmann::json RemoteAnalyzeSpec::toJson() const {
    nlohmann::json json = {{"config", config.toJson()},
                           {"podcastTitle", podcastTitle},
                           {"episodeTitle", episodeTitle},
                           {"showNotes", showNotes}};
    putOptional(json, "publishedAt", publishedAt);
    return json;
}

RemoteAnalyzeSpec RemoteAnalyzeSpec::fromJson(const nlohmann::json& object) {
    fields::requireObject(object, "analyze");
    RemoteAnalyzeSpec spec;
    spec.config = AnalyzerConfig::fromJson(fields::required(object, "config"));
    spec.podcastTitle = fields::requiredString(object, "podcastTitle");
    spec.episodeTitle = fields::requiredString(object, "episodeTitle");
    spec.publishedAt = fields::optionalDate(object, "publishedAt");
    spec.showNotes = fields::requiredString(object, "showNotes");
    return spec;
}

// Only these three parts enter the hash, so the title, dates and settings can change without
// changing the id. Altering the text's layout would give every episode a new id, and workers would
// no longer recognise jobs they already hold.
Uuid RemoteJobManifest::stableID(const Uuid& podcastID, std::string_view key, RemoteJobKind kind) {
    std::string text = podcastID.text();
    text += '/';
    text += key;
    text += '/';
    text += rawValue(kind);
    const auto digest = sha256(text);
    std::array<std::uint8_t, 16> bytes{};
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    // The high four bits of byte 6 hold the UUID version and the top two bits of byte 8 the
    // variant; the other bits of the digest stay. A digest byte 0xB7 becomes 0x47 here, and 0xE5
    // in byte 8 becomes 0xA5.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

std::optional<std::string> RemoteJobManifest::audioInput() const {
    for (const auto& input : inputs) {
        if (startsWith(input, "audio.")) return input;
    }
    return std::nullopt;
}

// The tests on a name run from the most specific message to the plainest, because the first that
// applies is the one the user reads. isSafeName repeats some of them and comes last, as the
// catch-all.
std::optional<std::string> RemoteJobManifest::problem() const {
    if (auto number = numberProblem(*this)) return number;
    for (const auto& input : inputs) {
        // Names that could never be uploaded are refused now, not at upload.
        bool control = false;
        // isSafeName lets control characters inside a name through, apart from NUL, so
        // "audio.\tm4a" is caught by this test alone.
        eachScalar(input, [&](UChar32 c, std::string_view) { control = control || (c >= 0 && isControl(c)); });
        const std::string quoted = "Bad input name \u201C" + visibleName(input) + "\u201D";
        if (hasInvisibleMark(input)) {
            // The direction marks are a subset of the invisible ones, so this flag only picks the
            // wording; the name is refused either way.
            bool direction = false;
            eachScalar(input, [&](UChar32 c, std::string_view) { direction = direction || isDirectionControl(c); });
            return quoted + (direction ? ": it holds a text-direction mark" : ": it holds an invisible character") +
                   ", which makes a name read differently from what it is.";
        }
        // The byte limit is separate from the 200 characters isSafeName allows: 100 characters of
        // three bytes each pass there but take 300 bytes, over the 255 a file name may have.
        if (control || input.size() > maximumInputNameBytes) return quoted + ".";
        // An empty name is left for isSafeName, which refuses it with the plain message.
        if (!input.empty() && text::trimmedView(input).size() != input.size()) {
            return quoted + ": it begins or ends with white space.";
        }
        if (!RemoteJobManifest::isSafeName(input)) return quoted + ".";
    }
    // Two equal names would stand for one file in the job folder. The set drops repeats, so
    // "audio.mp3" listed twice gives size 1 against 2. The checks by kind below can rely on
    // distinct names.
    if (std::set<std::string>(inputs.begin(), inputs.end()).size() != inputs.size()) return "Repeated input names.";
    switch (kind) {
    case RemoteJobKind::transcribe:
        if (!transcribe) return "No transcription settings.";
        return audioProblem(inputs);
    case RemoteJobKind::diarize:
        if (!diarize) return "No diarization settings.";
        return audioProblem(inputs);
    // Only the transcript is required; the diarization and speakers files may come with it, and no
    // other name may.
    case RemoteJobKind::analyze: {
        if (!analyze) return "No analysis settings.";
        bool hasTranscript = false;
        bool unexpected = false;
        for (const auto& input : inputs) {
            if (input == transcriptFile) {
                hasTranscript = true;
            } else if (input != diarizationFile && input != speakersFile) {
                unexpected = true;
            }
        }
        // The missing transcript is reported first: "notes.txt" alone gives this message, while
        // "transcript.json" with "notes.txt" gives the next one.
        if (!hasTranscript) return "No transcript input.";
        if (unexpected) return "Unexpected analysis input.";
        return std::nullopt;
    }
    }
    return std::nullopt;
}

nlohmann::json RemoteJobManifest::toJson() const {
    nlohmann::json json = {{"id", id.text()},          {"kind", std::string(rawValue(kind))},
                           {"title", title},           {"podcastTitle", podcastTitle},
                           {"episodeKey", episodeKey}, {"createdAt", formatIsoDate(createdAt)},
                           {"inputs", inputs}};
    putOptional(json, "controllerName", controllerName);
    putOptional(json, "publishedAt", publishedAt);
    putOptional(json, "deadline", deadline);
    if (transcribe) json["transcribe"] = transcribe->toJson();
    if (diarize) json["diarize"] = diarize->toJson();
    if (analyze) json["analyze"] = analyze->toJson();
    return json;
}

// Decodes without judging: a transcribe job with no transcribe spec is read without complaint, and
// problem() is what refuses it. localRevisions stays empty, so a manifest that had entries there
// does not compare equal to its own copy read back from JSON.
RemoteJobManifest RemoteJobManifest::fromJson(const nlohmann::json& object) {
    fields::requireObject(object, "manifest");
    RemoteJobManifest manifest;
    manifest.id = RemoteJSON::requiredUuid(object, "id");
    manifest.kind = RemoteJSON::requiredKind(object, "kind");
    manifest.title = fields::requiredString(object, "title");
    manifest.podcastTitle = fields::requiredString(object, "podcastTitle");
    manifest.controllerName = fields::optionalString(object, "controllerName");
    manifest.episodeKey = fields::requiredString(object, "episodeKey");
    manifest.publishedAt = fields::optionalDate(object, "publishedAt");
    manifest.createdAt = fields::requiredDate(object, "createdAt");
    manifest.deadline = fields::optionalDate(object, "deadline");
    manifest.inputs = RemoteJSON::requiredStrings(object, "inputs");
    if (const auto* spec = fields::member(object, "transcribe"))
        manifest.transcribe = RemoteTranscribeSpec::fromJson(*spec);
    if (const auto* spec = fields::member(object, "diarize")) manifest.diarize = RemoteDiarizeSpec::fromJson(*spec);
    if (const auto* spec = fields::member(object, "analyze")) manifest.analyze = RemoteAnalyzeSpec::fromJson(*spec);
    return manifest;
}

// A leading dot rules out "." and ".." as well as hidden names, so together with the separator
// test the name cannot lead out of the job folder.
bool RemoteJobManifest::isSafeName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    // The length is given because the set itself holds a NUL; built from the literal alone, the
    // view would end before it and NUL would not be searched for.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    // Shown to people as it stands: nothing that reads as another name.
    if (hasInvisibleMark(name) || text::trimmedView(name).size() != name.size()) return false;
    // Counts what a reader sees as one character, so a letter with a combining accent counts once.
    // The limit in bytes is checked by problem(), not here.
    return text::graphemeCount(name) <= maximumInputNameLength;
}

}  // namespace velmarin
