/*
 * Turns analysis settings and episode data into the texts a language model receives: the system
 * prompt, the answer schema and the user message. systemPrompt() picks the hand-edited prompt or
 * assembledPrompt(), which ends with the shape from skeleton(). That shape and schema() describe
 * the same answer and must change together. fingerprint() hashes the prompt with provider and
 * model, so a change to any fixed wording in the assembled prompt gives new fingerprints.
 */
#include "analysis/PromptAssembler.h"

#include "support/Sha256.h"
#include "support/Text.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmarin::PromptAssembler {

using nlohmann::json;
using Kind = AnalyzerDimension::Kind;

namespace {

// Puts the separator between parts only, so an empty list gives an empty string. The reserved size
// counts one separator too many, which is harmless.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    std::size_t size = 0;
    for (const auto& part : parts) size += part.size() + separator.size();
    out.reserve(size);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string trimmedText(std::string_view text) { return std::string(text::trimmed(text)); }

// Tells the model which value form a dimension takes. The null offered for numbers and booleans
// must agree with skeleton() and schema(), which allow null for just these two kinds.
std::string kindSuffix(Kind kind) {
    switch (kind) {
    case Kind::people: return " (people, by full name)";
    case Kind::term: return "";
    case Kind::number: return " (one number, or null when the episode gives none)";
    case Kind::boolean: return " (true or false, or null when the episode does not say)";
    }
    // Reached only by a value outside the enum; the switch handles each named kind.
    return "";
}

bool hasKind(const AnalyzerConfig& config, Kind kind) {
    for (const auto& dimension : config.dimensions) {
        if (dimension.kind == kind) return true;
    }
    return false;
}

icu::Locale localeFor(const InputFormat& format) {
    return format.localeID.empty() ? icu::Locale::getDefault() : icu::Locale(format.localeID.c_str());
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string groupedInteger(std::int64_t value, const InputFormat& format) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> formatter(icu::NumberFormat::createInstance(localeFor(format), status));
    // If ICU cannot supply a formatter, the number appears as plain digits: 300000 instead of
    // 300,000.
    if (U_FAILURE(status) || !formatter) return std::to_string(value);
    formatter->setGroupingUsed(true);
    icu::UnicodeString out;
    formatter->format(static_cast<int64_t>(value), out);
    return utf8(out);
}

std::string longDate(TimePoint date, const InputFormat& format) {
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateInstance(icu::DateFormat::kLong, localeFor(format)));
    // Without a formatter, the first ten characters of the ISO form keep the date and drop the
    // time.
    if (!formatter) return formatIsoDate(date).substr(0, 10);
    if (!format.timeZoneID.empty()) {
        // The formatter takes ownership of the zone, so it must not be deleted here. The zone can
        // change the day: 23:30 UTC on 1 March is already 2 March in Berlin. ICU treats an id it
        // does not know as GMT.
        formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(format.timeZoneID)));
    }
    // TimePoint counts seconds, while ICU's UDate is a double in milliseconds.
    const auto millis = static_cast<UDate>(date.time_since_epoch().count()) * 1000.0;
    icu::UnicodeString out;
    formatter->format(millis, out);
    return utf8(out);
}

std::string systemPrompt(const AnalyzerConfig& config, std::string_view podcastTitle) {
    if (config.promptOverride) {
        // A prompt of blanks counts as not set. As the trimmed text is also what gets hashed,
        // blanks added at either end leave the fingerprint unchanged.
        std::string own = trimmedText(*config.promptOverride);
        if (!own.empty()) return own;
    }
    return assembledPrompt(config, podcastTitle);
}

// Collects the prompt line by line, where an empty entry becomes a blank line. Sections that
// depend on the settings appear only when they apply, so the model is not given rules for kinds of
// value it is not asked for.
std::string assembledPrompt(const AnalyzerConfig& config, std::string_view podcastTitle) {
    const bool asksType = config.asksEpisodeType();
    std::vector<std::string> lines;
    lines.push_back("You are analyzing episodes of the podcast \"" + std::string(podcastTitle) + "\".");
    if (std::string description = trimmedText(config.showDescription); !description.empty()) {
        lines.push_back(std::move(description));
    }
    lines.emplace_back();
    lines.emplace_back("From the episode information provided, identify:");
    for (const auto& dimension : config.dimensions) {
        lines.push_back("- " + dimension.key() + ": " + trimmedText(dimension.instruction) +
                        kindSuffix(dimension.kind));
    }
    // This line points to the "Episode type" section further down, so both hang on the same flag.
    if (asksType) {
        lines.emplace_back("- episode_type: the type of this episode, one short label (see \"Episode type\" below)");
    }
    lines.emplace_back();
    lines.emplace_back("Rules:");
    lines.emplace_back("- Use people's full names, spelled the same way in every episode.");
    lines.emplace_back("- Values are short: a name or a noun phrase, never a sentence.");
    lines.emplace_back("- Return an empty list for a dimension when nothing applies. Never invent.");
    if (hasKind(config, Kind::number)) {
        lines.emplace_back(
            "- A number dimension takes a bare number (3.5, not \"3.5 stars\"), or null when the episode gives none.");
    }
    if (hasKind(config, Kind::boolean)) {
        lines.emplace_back("- A true/false dimension takes true or false, or null when the episode does not say.");
    }
    for (const auto& dimension : config.dimensions) {
        // An empty allowlist is treated like an absent one, here and in schema(): the dimension
        // then takes free values.
        if (!dimension.allowlist || dimension.allowlist->empty()) continue;
        lines.push_back("- Values for " + dimension.key() +
                        " come ONLY from this list; include one only when you are confident it applies:");
        for (const auto& allowed : *dimension.allowlist) {
            std::string line = "    - " + allowed.value;
            if (std::string description = trimmedText(allowed.description); !description.empty()) {
                line += ": " + description;
            }
            lines.push_back(std::move(line));
        }
    }
    if (asksType) {
        lines.emplace_back();
        lines.emplace_back("Episode type:");
        lines.emplace_back(
            "Look in the episode title, the show notes, and the transcript to discern the episode's type. "
            "Directions below that go by the title or the show notes carry the most weight: when one of them "
            "applies, it settles the type. Infer the type from the transcript only as a last resort, when neither "
            "the title nor the show notes decide it. Return exactly one type, spelled the way the directions spell "
            "it, or an empty string when none fits.");
        lines.push_back(trimmedText(config.episodeTypeInstruction));
    }
    lines.emplace_back();
    lines.emplace_back("Respond with JSON in exactly this shape and nothing else:");
    lines.push_back(skeleton(config));
    return joined(lines, "\n");
}

// With people "hosts", number "rating" and an episode type, the result is {"hosts": [], "rating":
// null, "episode_type": ""}. Entries keep the order of the dimensions.
std::string skeleton(const AnalyzerConfig& config) {
    std::vector<std::string> entries;
    for (const auto& dimension : config.dimensions) {
        // Keys are held normalised ([a-z0-9_]), so they need no escaping.
        const bool single = dimension.kind == Kind::number || dimension.kind == Kind::boolean;
        entries.push_back("\"" + dimension.key() + "\": " + (single ? "null" : "[]"));
    }
    // This literal has to match AnalyzerConfig::episodeTypeKey, under which schema() declares the
    // same field.
    if (config.asksEpisodeType()) entries.emplace_back("\"episode_type\": \"\"");
    return "{" + joined(entries, ", ") + "}";
}

// Lists each key as both a property and required, and forbids additional ones, as OpenAI's strict
// mode demands. A dimension with nothing to report therefore still appears, as an empty list or
// null.
json schema(const AnalyzerConfig& config) {
    json properties = json::object();
    json required = json::array();
    for (const auto& dimension : config.dimensions) {
        switch (dimension.kind) {
        case Kind::people:
        case Kind::term: {
            json items = {{"type", "string"}};
            // An empty enum would permit no value at all, so the restriction is added only when
            // the list has entries.
            if (dimension.allowlist && !dimension.allowlist->empty()) {
                json allowed = json::array();
                for (const auto& entry : *dimension.allowlist) allowed.push_back(entry.value);
                items["enum"] = std::move(allowed);
            }
            properties[dimension.key()] = {{"type", "array"}, {"items", std::move(items)}};
            break;
        }
        case Kind::number: properties[dimension.key()] = {{"type", json::array({"number", "null"})}}; break;
        case Kind::boolean: properties[dimension.key()] = {{"type", json::array({"boolean", "null"})}}; break;
        }
        required.push_back(dimension.key());
    }
    if (config.asksEpisodeType()) {
        properties[std::string(AnalyzerConfig::episodeTypeKey)] = {{"type", "string"}};
        required.push_back(AnalyzerConfig::episodeTypeKey);
    }
    return {{"type", "object"},
            {"properties", std::move(properties)},
            {"required", std::move(required)},
            {"additionalProperties", false}};
}

std::string schemaData(const AnalyzerConfig& config) {
    const std::string compact = schema(config).dump();
    // A "/" can only stand inside a JSON string, so escaping every one is safe.
    std::string out;
    out.reserve(compact.size());
    // "a/b" becomes "a\/b", which a JSON parser reads back as the same text.
    for (char c : compact) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

// Builds the user message from the title and whichever of date, show notes and transcript are
// present. Without transcript text the section is left out and the result keeps its zero count and
// false flag.
EpisodeInput input(std::string_view title, std::optional<TimePoint> publishedAt, std::string_view showNotes,
                   const std::optional<std::string>& transcript, const AnalyzerConfig& config, bool speakerLabelled,
                   const InputFormat& format) {
    EpisodeInput result;
    std::vector<std::string> parts;
    parts.push_back("Episode title: " + std::string(title));
    if (publishedAt) parts.push_back("Published: " + longDate(*publishedAt, format));
    if (config.includeShowNotes) {
        // The leading line break in this part, together with the joining one, makes a blank line
        // before the section.
        if (std::string notes = trimmedText(showNotes); !notes.empty()) parts.push_back("\nShow notes:\n" + notes);
    }
    if (transcript && !transcript->empty()) {
        // Limits below 1,000 are raised to it, so a setting of 200 still sends up to 1,000
        // characters.
        const std::int64_t limit = config.maxTranscriptChars > 1000 ? config.maxTranscriptChars : 1000;
        const std::string header =
            speakerLabelled
                ? "Transcript, one line per speaker turn (a label like \"Speaker 2\" is an unnamed voice, never a "
                  "name to report)"
                : "Transcript";
        // Counting and cutting both use user-perceived characters, so the cut does not split an
        // accented letter or an emoji, and the numbers told to the model match the text.
        const auto count = static_cast<std::int64_t>(text::graphemeCount(*transcript));
        // With a limit of 300,000, a transcript of 350,000 characters is cut, the heading says
        // "the first 300,000 of 350,000" in an English locale, and transcriptChars is 300,000. A
        // transcript exactly at the limit is sent whole.
        if (count > limit) {
            parts.push_back("\n" + header + " (the first " + groupedInteger(limit, format) + " of " +
                            groupedInteger(count, format) + " characters; the rest was cut off):\n" +
                            std::string(text::graphemePrefix(*transcript, static_cast<std::size_t>(limit))));
            result.transcriptChars = limit;
            result.transcriptTruncated = true;
        } else {
            parts.push_back("\n" + header + ":\n" + *transcript);
            result.transcriptChars = count;
        }
    }
    result.text = joined(parts, "\n");
    return result;
}

std::string fingerprint(std::string_view prompt, std::string_view provider, std::string_view model) {
    std::string material;
    material.reserve(prompt.size() + provider.size() + model.size() + 2);
    // The line breaks keep the fields apart, so provider "ab" with model "c" hashes differently
    // from "a" with "bc". Changing this layout would make stored fingerprints stop matching.
    material.append(prompt).append("\n").append(provider).append("\n").append(model);
    const auto digest = sha256(material);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        // The high half of the byte is written first, so 0xA3 becomes "a3".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0F];
    }
    return out;
}

// Covers what shapes the system prompt, plus provider and model. Settings that affect only the
// user message, such as maxTranscriptChars and includeShowNotes, leave it unchanged.
std::string fingerprint(const AnalyzerConfig& config, std::string_view podcastTitle) {
    return fingerprint(systemPrompt(config, podcastTitle), rawValue(config.provider), config.model);
}

}  // namespace velmarin::PromptAssembler
