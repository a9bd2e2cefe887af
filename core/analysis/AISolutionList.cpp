/*
 * Keeps an ordered list of solutions with one default, and reads and writes it as JSON. The
 * built-in solution is put in front on demand by solutions(), and is filtered out or ignored
 * wherever entries come in. The constructor, remove and makeDefault together keep the default
 * pointing at a solution that exists. load passes through fromJson to that constructor, so a
 * stored list obeys the same rules, while migrated builds a first list by calling solutionFor and
 * save in turn.
 */
#include "analysis/AISolutionList.h"

#include "library/AppPaths.h"
#include "support/JsonFields.h"
#include "support/JsonFile.h"
#include "support/NumericValidation.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

namespace velmarin {

namespace {
// Format versions are small; anything larger is not a file of ours.
constexpr std::int64_t maximumVersion = 1'000'000;
}  // namespace

// Entries sharing an id are not merged here; solution() and save() then act on the first of them.
AISolutionList::AISolutionList(std::vector<AISolution> added, Uuid defaultID) : defaultID_(defaultID) {
    for (auto& solution : added) {
        if (!solution.isBuiltIn()) added_.push_back(std::move(solution));
    }
    // Must follow the filtering, since the lookup searches added_.
    if (!solution(defaultID_)) defaultID_ = AISolution::copyAndPasteID();
}

std::vector<AISolution> AISolutionList::solutions() const {
    std::vector<AISolution> all{AISolution::copyAndPaste()};
    all.insert(all.end(), added_.begin(), added_.end());
    return all;
}

std::optional<AISolution> AISolutionList::solution(const std::optional<Uuid>& id) const {
    if (!id) return std::nullopt;
    if (*id == AISolution::copyAndPasteID()) return AISolution::copyAndPaste();
    for (const auto& solution : added_) {
        if (solution.id == *id) return solution;
    }
    return std::nullopt;
}

AISolution AISolutionList::defaultSolution() const { return solution(defaultID_).value_or(AISolution::copyAndPaste()); }

std::optional<AISolution> AISolutionList::solutionFor(const AnalyzerConfig& config) const {
    // The id decides between solutions that match equally well, such as two ollama ones that
    // differ only in address. Once the settings have been changed away from the named solution,
    // the id no longer counts and the search below takes over.
    if (auto named = solution(config.solutionID); named && named->matches(config)) return named;
    // The built-in solution comes first and matches any manual settings, so those get an answer
    // even without a valid id.
    for (auto& candidate : solutions()) {
        if (candidate.matches(config)) return candidate;
    }
    return std::nullopt;
}

void AISolutionList::save(const AISolution& solution) {
    if (solution.isBuiltIn()) return;
    const auto existing = std::find_if(added_.begin(), added_.end(),
                                       [&](const AISolution& entry) { return entry.id == solution.id; });
    // Replacing in place keeps the entry's position, on which the first-match search in
    // solutionFor depends.
    if (existing != added_.end()) {
        *existing = solution;
    } else {
        added_.push_back(solution);
    }
}

void AISolutionList::remove(const Uuid& id) {
    if (id == AISolution::copyAndPasteID()) return;
    std::erase_if(added_, [&](const AISolution& entry) { return entry.id == id; });
    // Without this the default would name an entry that has just been erased.
    if (defaultID_ == id) defaultID_ = AISolution::copyAndPasteID();
}

void AISolutionList::makeDefault(const Uuid& id) {
    if (solution(id)) defaultID_ = id;
}

std::filesystem::path AISolutionList::defaultPath() { return AppPaths::applicationSupport() / "ai-solutions.json"; }

std::optional<AISolutionList> AISolutionList::load(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        // Only a file that is really absent may give none. Another failure, such as a denied
        // permission, is thrown so that an existing list is not mistaken for a missing one.
        if (error && error != std::errc::no_such_file_or_directory) {
            throw std::filesystem::filesystem_error("Couldn't look for the AI solutions", file, error);
        }
        return std::nullopt;
    }
    return fromJson(readJsonFile(file));
}

AISolutionList AISolutionList::fromJson(const nlohmann::json& object) {
    jsonfields::requireObject(object, "AI solutions");
    // A file without a version counts as current. A stored one is kept and written back by toJson,
    // so a file marked 3 stays marked 3.
    std::int64_t version = currentVersion;
    if (const auto* stored = jsonfields::member(object, "version")) {
        version = jsonfields::integerValue(*stored, "version");
        NumericValidation::count(version, "AI solutions version", maximumVersion);
    }
    std::vector<AISolution> added;
    if (const auto* stored = jsonfields::member(object, "solutions")) {
        if (!stored->is_array()) throw RecordDecodingError("solutions", "expected an array");
        // One malformed entry throws and fails the whole list; entries are not skipped singly.
        for (const auto& element : *stored) added.push_back(AISolution::fromJson(element));
    }
    Uuid defaultID = AISolution::copyAndPasteID();
    if (const auto* stored = jsonfields::member(object, "default")) {
        const auto parsed = Uuid::parse(jsonfields::stringValue(*stored, "default"));
        if (!parsed) throw RecordDecodingError("default", "not a UUID");
        defaultID = *parsed;
    }
    // An id that is well formed but names no entry is no error: the constructor turns it into the
    // built-in default.
    AISolutionList list(std::move(added), defaultID);
    list.version_ = version;
    return list;
}

nlohmann::json AISolutionList::toJson() const {
    // Starting from array() writes an empty list as [], where a default-constructed value would be
    // null.
    auto solutions = nlohmann::json::array();
    for (const auto& solution : added_) solutions.push_back(solution.toJson());
    return {{"version", version_}, {"solutions", std::move(solutions)}, {"default", defaultID_.text()}};
}

void AISolutionList::saveTo(const std::filesystem::path& file) const { writeJsonFileAtomically(file, toJson()); }

AISolutionList AISolutionList::migrated(const std::vector<AnalyzerConfig>& configs,
                                        const std::optional<Url>& ollamaEndpoint, const Url& defaultOllamaEndpoint) {
    AISolutionList list;
    for (const auto& config : configs) {
        // Each config is checked against the solutions saved so far, which removes repeats. Three
        // anthropic configs with model "m" and efforts "low", "low" and none give two solutions:
        // the second finds the first, the third does not.
        if (config.provider == LLMProviderKind::manual || list.solutionFor(config)) continue;
        std::optional<std::string> endpoint;
        if (config.provider == LLMProviderKind::ollama && ollamaEndpoint &&
            !(*ollamaEndpoint == defaultOllamaEndpoint)) {
            endpoint = ollamaEndpoint->text();
        }
        // The blank name makes the constructor use suggestedName.
        list.save(AISolution(Uuid::random(), "", config.provider, config.model,
                             needsAPIKey(config.provider) ? config.effort : std::nullopt, std::move(endpoint)));
    }
    return list;
}

}  // namespace velmarin
