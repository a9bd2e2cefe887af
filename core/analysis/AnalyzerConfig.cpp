/*
 * Builds a podcast's analyzer settings from JSON or built-in defaults, writes them back, and
 * answers questions about their dimensions. Both loadFrom and save's check go through fromJson, so
 * one set of decoding rules decides what counts as readable. load answers the standard settings
 * when decoding fails, while loadFrom lets the error through. Because save decodes its own output
 * before writing, toJson and fromJson have to agree on every key and type.
 */
#include "analysis/AnalyzerConfig.h"

#include "support/JsonFields.h"
#include "support/JsonFile.h"
#include "support/NumericValidation.h"
#include "support/Text.h"

#include <system_error>

#include <nlohmann/json.hpp>

namespace velmarin {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

AnalyzerDimension standardDimension(std::string key, std::string label, AnalyzerDimension::Kind kind,
                                    std::string instruction) {
    AnalyzerDimension::Fields fields;
    fields.key = std::move(key);
    fields.label = std::move(label);
    fields.kind = kind;
    fields.instruction = std::move(instruction);
    return AnalyzerDimension(std::move(fields));
}

// Two levels: dimension key, then alias to canonical name. {"hosts": {"Bob": "Robert"}} ends up as
// aliases["hosts"]["Bob"] == "Robert".
std::map<std::string, AliasTable> readAliases(const json& value) {
    jsonfields::requireObject(value, "aliases");
    std::map<std::string, AliasTable> aliases;
    for (const auto& [dimension, table] : value.items()) {
        jsonfields::requireObject(table, "aliases");
        AliasTable entries;
        for (const auto& [alias, canonical] : table.items()) {
            entries[alias] = jsonfields::stringValue(canonical, "aliases");
        }
        aliases[dimension] = std::move(entries);
    }
    return aliases;
}

EpisodeTypeRule readRule(const json& object) {
    jsonfields::requireObject(object, "episodeTypeRules");
    EpisodeTypeRule rule;
    // The id may be absent, and the rule then keeps the one it was constructed with; label and
    // contains are required.
    if (const auto* id = jsonfields::member(object, "id")) rule.id = jsonfields::uuidValue(*id, "id");
    rule.label = jsonfields::requiredString(object, "label");
    rule.contains = jsonfields::requiredString(object, "contains");
    return rule;
}

}  // namespace

AnalyzerConfig AnalyzerConfig::standard(std::string_view /*podcastTitle*/, const std::optional<std::string>& author) {
    using Kind = AnalyzerDimension::Kind;
    AnalyzerConfig config;
    // A missing or empty author leaves the description at its default instead of producing
    // "Presented by .".
    if (author && !author->empty()) config.showDescription = "Presented by " + *author + ".";
    config.dimensions.push_back(
        standardDimension("hosts", "Hosts", Kind::people, "the regular hosts who appear on this episode"));
    config.dimensions.push_back(standardDimension("guests", "Guests", Kind::people,
                                                  "any non-regular participants: guests, guest hosts, interviewees"));
    config.dimensions.push_back(standardDimension(
        "topics", "Topics", Kind::term, "the main subjects discussed, as short noun phrases (3 to 8 of them)"));
    return config;
}

AnalyzerConfig AnalyzerConfig::fromJson(const json& object) {
    using namespace jsonfields;
    requireObject(object, "analyzer settings");
    AnalyzerConfig config;
    config.version = optionalInteger(object, "version").value_or(1);
    config.showDescription = optionalString(object, "showDescription").value_or("");
    // Without this key the list stays empty; the standard three dimensions are not filled in, and
    // AnalysisStep::run refuses such settings.
    if (const auto* dimensions = member(object, "dimensions")) {
        if (!dimensions->is_array()) throw RecordDecodingError("dimensions", "expected an array");
        for (const auto& dimension : *dimensions) config.dimensions.push_back(AnalyzerDimension::fromJson(dimension));
    }
    config.promptOverride = optionalString(object, "promptOverride");
    if (auto text = optionalString(object, "provider")) {
        const auto kind = llmProviderKind(*text);
        // An unknown name is an error, not a reason to fall back to the default provider. Through
        // load it means the standard settings are used as a whole.
        if (!kind) throw RecordDecodingError("provider", "unknown provider \"" + *text + "\"");
        config.provider = *kind;
    }
    // Has to follow the provider, because the default model depends on the one just read.
    config.model = optionalString(object, "model").value_or(std::string(defaultModel(config.provider)));
    config.effort = optionalString(object, "effort");
    if (const auto* id = member(object, "solutionID")) config.solutionID = jsonfields::uuidValue(*id, "solutionID");
    config.maxTranscriptChars = optionalInteger(object, "maxTranscriptChars").value_or(defaultMaxTranscriptChars);
    // Runs after the default is filled in, so the limit is checked whether it came from the file
    // or not.
    NumericValidation::count(config.maxTranscriptChars, "transcript character limit", maximumTranscriptChars);
    config.includeShowNotes = optionalBool(object, "includeShowNotes").value_or(true);
    if (const auto* aliases = member(object, "aliases")) config.aliases = readAliases(*aliases);
    if (const auto* rules = member(object, "episodeTypeRules")) {
        if (!rules->is_array()) throw RecordDecodingError("episodeTypeRules", "expected an array");
        for (const auto& rule : *rules) config.episodeTypeRules.push_back(readRule(rule));
    }
    config.episodeTypeInstruction = optionalString(object, "episodeTypeInstruction").value_or("");
    return config;
}

json AnalyzerConfig::toJson() const {
    json object = json::object();
    object["version"] = version;
    object["showDescription"] = showDescription;
    json list = json::array();
    for (const auto& dimension : dimensions) list.push_back(dimension.toJson());
    object["dimensions"] = std::move(list);
    // Unset optionals are left out, not written as null, so they read back as unset. The same goes
    // for effort and solutionID.
    if (promptOverride) object["promptOverride"] = *promptOverride;
    object["provider"] = std::string(rawValue(provider));
    object["model"] = model;
    if (effort) object["effort"] = *effort;
    if (solutionID) object["solutionID"] = solutionID->text();
    object["maxTranscriptChars"] = maxTranscriptChars;
    object["includeShowNotes"] = includeShowNotes;
    json tables = json::object();
    for (const auto& [dimension, table] : aliases) tables[dimension] = table;
    object["aliases"] = std::move(tables);
    json rules = json::array();
    for (const auto& rule : episodeTypeRules) {
        rules.push_back({{"id", rule.id.text()}, {"label", rule.label}, {"contains", rule.contains}});
    }
    object["episodeTypeRules"] = std::move(rules);
    object["episodeTypeInstruction"] = episodeTypeInstruction;
    return object;
}

AnalyzerConfig AnalyzerConfig::loadFrom(const fs::path& file) { return fromJson(readJsonFile(file)); }

AnalyzerConfig AnalyzerConfig::load(const PodcastFolder& folder, std::string_view podcastTitle,
                                    const std::optional<std::string>& author) {
    const fs::path file = folder.analyzerPath();
    std::error_code error;
    // This overload reports through the error code and does not throw. If the file's status cannot
    // be determined it returns false, which also leads to the standard settings.
    if (!fs::exists(file, error)) return standard(podcastTitle, author);
    try {
        return loadFrom(file);
    } catch (const std::exception&) {
        // Lenient by design: the podcast keeps working with the standard
        // settings, and the file stays for the user (save moves it aside).
        return standard(podcastTitle, author);
    }
}

// Encodes, checks, moves an unreadable predecessor aside and then writes, in that order, so a
// failure in an earlier step leaves the existing file's content unreplaced. Returns where the old
// file went, or nothing if none was moved.
std::optional<fs::path> AnalyzerConfig::save(const fs::path& file, TimePoint now) const {
    const json encoded = toJson();
    // Settings that would not read back must never reach the disk: the next
    // load would silently answer the standard settings instead.
    (void)fromJson(encoded);

    std::optional<fs::path> movedAside;
    std::error_code error;
    // Does not follow links, so a dangling link still counts as an existing entry. Directories are
    // left out of the readability check.
    const auto status = fs::symlink_status(file, error);
    if (fs::exists(status) && !fs::is_directory(status)) {
        bool readable = true;
        // Readable means decodable as settings, not merely valid JSON: a file naming an unknown
        // provider is moved aside too.
        try {
            (void)loadFrom(file);
        } catch (const std::exception&) {
            readable = false;
        }
        if (!readable) {
            movedAside = moveAside(file, now);  // throws: better no save than a lost file
        }
    }
    // Reached only if there was nothing to move or the move succeeded, so an existing file found
    // unreadable above is not overwritten.
    writeJsonFileAtomically(file, encoded);
    return movedAside;
}

// The first match wins if keys repeat. The pointer refers into dimensions and dangles once that
// vector is changed or the settings are destroyed; null means no such key.
const AnalyzerDimension* AnalyzerConfig::dimension(std::string_view key) const {
    for (const auto& dimension : dimensions) {
        if (dimension.key() == key) return &dimension;
    }
    return nullptr;
}

// Returns copies in the configured order, so changing them does not affect the settings.
std::vector<AnalyzerDimension> AnalyzerConfig::visibleDimensions() const {
    std::vector<AnalyzerDimension> visible;
    for (const auto& dimension : dimensions) {
        if (!dimension.isHidden) visible.push_back(dimension);
    }
    return visible;
}

std::vector<AnalyzerDimension> AnalyzerConfig::participantDimensions() const {
    std::vector<AnalyzerDimension> result;
    for (const auto& dimension : dimensions) {
        if (dimension.listsParticipants()) result.push_back(dimension);
    }
    return result;
}

std::vector<AnalyzerDimension> AnalyzerConfig::participantDroppingDimensions() const {
    std::vector<AnalyzerDimension> result;
    for (const auto& dimension : dimensions) {
        // All three conditions must hold. A people dimension that suggests speakers is left out
        // even with dropsParticipants set, so that flag has no effect here while suggestsSpeakers
        // is on.
        if (dimension.kind == AnalyzerDimension::Kind::people && !dimension.suggestsSpeakers &&
            dimension.dropsParticipants) {
            result.push_back(dimension);
        }
    }
    return result;
}

bool AnalyzerConfig::asksEpisodeType() const {
    // An instruction of nothing but whitespace counts as none.
    if (text::trimmed(episodeTypeInstruction).empty()) return false;
    // A dimension with the episode type's key takes precedence over the separate question.
    // AnalysisParser::parse relies on this when it stores its answer under the same key.
    return dimension(episodeTypeKey) == nullptr;
}

}  // namespace velmarin
