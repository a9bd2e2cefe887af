/*
 * Measures an episode summary, converts it to and from JSON, and keeps it as one file per episode.
 * Saving goes through toJson() to an atomic write; loading goes through fromJson(), whose helpers
 * throw std::invalid_argument on the first bad key, and load() turns that into an absent summary.
 * The two conversions must stay in step: a key that fromJson() requires but toJson() doesn't write
 * would make each newly saved summary load as absent.
 */
#include "analysis/EpisodeSummary.h"

#include "support/JsonFile.h"
#include "support/Text.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace velmarin {

namespace {

// A key holding null is returned like any other value; the callers' type checks then reject it.
const nlohmann::json& required(const nlohmann::json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end()) throw std::invalid_argument(std::string("missing key ") + key);
    return *found;
}

std::string requiredString(const nlohmann::json& json, const char* key) {
    const auto& value = required(json, key);
    if (!value.is_string()) throw std::invalid_argument(std::string(key) + " is not a string");
    return value.get<std::string>();
}

std::int64_t requiredInteger(const nlohmann::json& json, const char* key) {
    const auto& value = required(json, key);
    // is_number_integer() is also true for unsigned values, so this case comes first; otherwise a
    // number above INT64_MAX would be converted without the range check.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            throw std::invalid_argument(std::string(key) + " is too large");
        }
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    // Floating-point values fail here even when whole, so 5.0 is rejected, unlike in
    // jsonfields::integerValue().
    if (!value.is_number_integer()) throw std::invalid_argument(std::string(key) + " is not an integer");
    return value.get<std::int64_t>();
}

TimePoint date(const std::string& text, const char* key) {
    // Only the form we write: UTC with whole seconds and "Z".
    const auto parsed = text.ends_with('Z') ? parseIsoDate(text) : std::nullopt;
    if (!parsed) throw std::invalid_argument(std::string(key) + " is not a date");
    return *parsed;
}

}  // namespace

std::int64_t EpisodeSummary::wordCount() const {
    // Counting spaces works because the collapsed text has one space between words and none at the
    // ends: "one two three" has two spaces, so three words. The empty text is handled apart, since
    // the formula would give it one word.
    const std::string words = text::collapsedWhitespace(text);
    if (words.empty()) return 0;
    return static_cast<std::int64_t>(std::count(words.begin(), words.end(), ' ')) + 1;
}

std::int64_t EpisodeSummary::spokenSeconds() const {
    // The time is counted in units of five seconds, rounded, then scaled back. 160 words take 64
    // seconds, which is 12.8 units, rounded to 13, so the result is 65. Very short texts can give
    // 0: 3 words are 0.24 units.
    const double fives = static_cast<double>(wordCount()) / 150.0 * 60.0 / 5.0;
    return static_cast<std::int64_t>(std::round(fives)) * 5;
}

nlohmann::json EpisodeSummary::toJson() const {
    nlohmann::json json{
        {"version", version},
        {"episodeKey", episodeKey},
        {"episodeTitle", episodeTitle},
        {"createdAt", formatIsoDate(createdAt)},
        {"provider", std::string(rawValue(provider))},
        {"model", model},
        {"inputTokens", inputTokens},
        {"outputTokens", outputTokens},
        {"transcriptChars", transcriptChars},
        {"transcriptTruncated", transcriptTruncated},
        {"text", text},
    };
    // Left out when absent instead of written as null; fromJson() accepts both forms.
    if (publishedAt) json["publishedAt"] = formatIsoDate(*publishedAt);
    return json;
}

EpisodeSummary EpisodeSummary::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) throw std::invalid_argument("a summary is a JSON object");
    EpisodeSummary summary;
    // Any integer is accepted and kept, with no comparison to currentVersion, so raising that
    // constant doesn't by itself turn older files away.
    summary.version = requiredInteger(json, "version");
    summary.episodeKey = requiredString(json, "episodeKey");
    summary.episodeTitle = requiredString(json, "episodeTitle");
    if (const auto published = json.find("publishedAt"); published != json.end() && !published->is_null()) {
        if (!published->is_string()) throw std::invalid_argument("publishedAt is not a string");
        summary.publishedAt = date(published->get<std::string>(), "publishedAt");
    }
    summary.createdAt = date(requiredString(json, "createdAt"), "createdAt");
    // Reads the name that toJson() wrote with rawValue(), so renaming a provider there makes
    // stored summaries fail to load unless the old name is still recognized here.
    const auto provider = llmProviderKind(requiredString(json, "provider"));
    if (!provider) throw std::invalid_argument("unknown provider");
    summary.provider = *provider;
    summary.model = requiredString(json, "model");
    summary.inputTokens = requiredInteger(json, "inputTokens");
    summary.outputTokens = requiredInteger(json, "outputTokens");
    summary.transcriptChars = requiredInteger(json, "transcriptChars");
    const auto& truncated = required(json, "transcriptTruncated");
    if (!truncated.is_boolean()) throw std::invalid_argument("transcriptTruncated is not a boolean");
    summary.transcriptTruncated = truncated.get<bool>();
    summary.text = requiredString(json, "text");
    return summary;
}

namespace SummaryFiles {

std::filesystem::path url(std::string_view stem, const PodcastFolder& folder) {
    // The extension is appended to the stem as text, so a stem with a dot keeps all its parts:
    // "ep.1" becomes "ep.1.json".
    return folder.summariesDirectory() / (std::string(stem) + ".json");
}

std::optional<EpisodeSummary> load(std::string_view stem, const PodcastFolder& folder) {
    try {
        // A missing file and a damaged one look the same to the caller, as both end in the catch
        // below.
        return EpisodeSummary::fromJson(readJsonFile(url(stem, folder)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Takes a full path where load() and remove() take a stem; a file meant for them must be saved at
// the path that url() gives.
void save(const EpisodeSummary& summary, const std::filesystem::path& file) {
    writeJsonFileAtomically(file, summary.toJson());
}

void remove(std::string_view stem, const PodcastFolder& folder) {
    const auto file = url(stem, folder);
    std::error_code error;
    // The false result alone doesn't tell a missing file from a failure, so the error code
    // decides: no error, or "no such file", counts as done.
    if (!std::filesystem::remove(file, error) && error && error != std::errc::no_such_file_or_directory) {
        throw std::filesystem::filesystem_error("Couldn't remove the summary", file, error);
    }
}

}  // namespace SummaryFiles

}  // namespace velmarin
