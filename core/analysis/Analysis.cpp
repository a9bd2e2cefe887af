/*
 * Turns an analysis into JSON and back, and keeps the results as one file per stem in a podcast's
 * analysis folder. Reading is the strict side: fromJson throws on the first key that is missing or
 * mistyped, then checks the counts, and no half-filled Analysis gets out. The file functions build
 * on that pair, with the path-taking load passing failures on and the stem-taking load turning
 * them into an empty result. Nothing is cached here, so each call goes to the disk.
 */
#include "analysis/Analysis.h"

#include "analysis/AnalysisParser.h"
#include "support/JsonFields.h"
#include "support/JsonFile.h"
#include "support/NumericValidation.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

namespace velmarin {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Decodes the "values" object into dimension key -> texts. One entry that is not an array, or one
// element that stringValue refuses, fails the whole analysis; nothing is skipped.
DimensionValueMap readValues(const json& value) {
    jsonfields::requireObject(value, "values");
    DimensionValueMap values;
    for (const auto& [key, list] : value.items()) {
        if (!list.is_array()) throw RecordDecodingError("values", "expected arrays of strings");
        std::vector<std::string> texts;
        texts.reserve(list.size());
        for (const auto& element : list) {
            // Mending at read time means older stored texts get the current clean-up without their
            // files being rewritten. A loaded analysis can therefore differ from what its file
            // holds.
            texts.push_back(AnalysisParser::mend(jsonfields::stringValue(element, "values")));
        }
        values[key] = std::move(texts);
    }
    return values;
}

}  // namespace

std::vector<std::string> Analysis::valuesFor(std::string_view key) const {
    const auto found = values.find(std::string(key));
    return found == values.end() ? std::vector<std::string>{} : found->second;
}

Analysis Analysis::fromJson(const json& object) {
    using namespace jsonfields;
    requireObject(object, "analysis");
    Analysis analysis;
    // The version is optional: a file without one counts as version 1.
    analysis.version = optionalInteger(object, "version").value_or(1);
    analysis.episodeKey = requiredString(object, "episodeKey");
    analysis.episodeTitle = requiredString(object, "episodeTitle");
    // An absent date leaves publishedAt empty, while a date that is present but malformed still
    // goes through dateValue.
    if (const auto* date = member(object, "publishedAt")) analysis.publishedAt = dateValue(*date, "publishedAt");
    analysis.createdAt = dateValue(required(object, "createdAt"), "createdAt");
    const std::string providerText = requiredString(object, "provider");
    const auto kind = llmProviderKind(providerText);
    // The provider text has to map to a known kind; there is no fallback, so a kind dropped from
    // llmProviderKind would make older files unreadable.
    if (!kind) throw RecordDecodingError("provider", "unknown provider \"" + providerText + "\"");
    analysis.provider = *kind;
    analysis.model = requiredString(object, "model");
    analysis.promptFingerprint = requiredString(object, "promptFingerprint");
    analysis.inputTokens = requiredInteger(object, "inputTokens");
    analysis.outputTokens = requiredInteger(object, "outputTokens");
    analysis.transcriptChars = requiredInteger(object, "transcriptChars");
    analysis.transcriptTruncated = requiredBool(object, "transcriptTruncated");
    analysis.speakerLabelled = optionalBool(object, "speakerLabelled").value_or(false);
    analysis.values = readValues(required(object, "values"));
    analysis.rawResponse = requiredString(object, "rawResponse");
    // Ranges are checked once all keys are decoded, so a type error is reported before a range
    // error.
    NumericValidation::count(analysis.inputTokens, "analysis input tokens", maximumCount);
    NumericValidation::count(analysis.outputTokens, "analysis output tokens", maximumCount);
    NumericValidation::count(analysis.transcriptChars, "analysis transcript characters", maximumCount);
    return analysis;
}

json Analysis::toJson() const {
    json object = json::object();
    object["version"] = version;
    object["episodeKey"] = episodeKey;
    object["episodeTitle"] = episodeTitle;
    // The key is left out when there is no date, which is the form fromJson reads back as empty.
    // The other keys are written every time.
    if (publishedAt) object["publishedAt"] = formatIsoDate(*publishedAt);
    object["createdAt"] = formatIsoDate(createdAt);
    object["provider"] = std::string(rawValue(provider));
    object["model"] = model;
    object["promptFingerprint"] = promptFingerprint;
    object["inputTokens"] = inputTokens;
    object["outputTokens"] = outputTokens;
    object["transcriptChars"] = transcriptChars;
    object["transcriptTruncated"] = transcriptTruncated;
    object["speakerLabelled"] = speakerLabelled;
    json map = json::object();
    for (const auto& [key, list] : values) map[key] = list;
    object["values"] = std::move(map);
    object["rawResponse"] = rawResponse;
    return object;
}

namespace AnalysisFiles {

fs::path url(std::string_view stem, const PodcastFolder& folder) {
    return folder.analysisDirectory() / (std::string(stem) + ".json");
}

Analysis load(const fs::path& file) { return Analysis::fromJson(readJsonFile(file)); }

std::optional<Analysis> load(std::string_view stem, const PodcastFolder& folder) {
    const fs::path file = url(stem, folder);
    std::error_code error;
    // With the error_code overload a failing status check does not throw; it ends as "no analysis"
    // like a missing file.
    if (!fs::exists(file, error)) return std::nullopt;
    try {
        return load(file);
    } catch (const std::exception&) {
        return std::nullopt;  // callers treat an unreadable file as no analysis
    }
}

void save(const Analysis& analysis, const fs::path& file) { writeJsonFileAtomically(file, analysis.toJson()); }

void remove(std::string_view stem, const PodcastFolder& folder) {
    const fs::path file = url(stem, folder);
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // present and is removed. A plain exists would follow it and leave it behind.
    if (!fs::exists(fs::symlink_status(file, error))) return;
    fs::remove(file);
}

std::vector<fs::path> allPaths(const PodcastFolder& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    fs::directory_iterator entries(folder.analysisDirectory(), error);
    if (error) return files;
    for (auto entry = fs::begin(entries); entry != fs::end(entries); entry.increment(error)) {
        if (error) return {};
        // The extension of a file named just ".json" is empty by the rules of std::filesystem, so
        // such a file is not listed.
        if (entry->path().extension() == ".json") files.push_back(entry->path());
    }
    // Directory order is unspecified, so sorting gives callers the same sequence on every run. The
    // comparison is by bytes: "B.json" comes before "a.json".
    std::stable_sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return files;
}

}  // namespace AnalysisFiles

}  // namespace velmarin
