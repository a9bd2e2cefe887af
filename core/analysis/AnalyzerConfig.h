#pragma once

#include "analysis/AnalyzerDimension.h"
#include "analysis/LLMProviderKind.h"
#include "store/PodcastFolder.h"
#include "support/IsoDate.h"
#include "support/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// A title rule that fixes an episode's type.
struct EpisodeTypeRule {
    Uuid id = Uuid::random();
    std::string label;     // the type given to matching episodes
    std::string contains;  // searched for in episode titles
    bool operator==(const EpisodeTypeRule&) const = default;
};

// One canonical spelling with the spellings replaced by it; the editing form of
// one dimension's alias table.
struct AliasRule {
    std::string canonical;
    std::vector<std::string> aliases;
    bool operator==(const AliasRule&) const = default;
};

// Dimension key -> list of values, as stored in an analysis.
using DimensionValueMap = std::map<std::string, std::vector<std::string>>;
// Alias text -> canonical text.
using AliasTable = std::map<std::string, std::string>;

// A podcast's analyzer settings, stored as "analyzer.json" in its folder and
// carried unchanged inside packages and remote analysis jobs.
struct AnalyzerConfig {
    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::int64_t defaultMaxTranscriptChars = 300000;
    static constexpr std::int64_t maximumTranscriptChars = 100000000;
    static constexpr std::string_view fileName = "analyzer.json";
    // The reserved dimension key of the episode-type question.
    static constexpr std::string_view episodeTypeKey = "episode_type";

    std::int64_t version = currentVersion;
    std::string showDescription;
    std::vector<AnalyzerDimension> dimensions;
    std::optional<std::string> promptOverride;
    LLMProviderKind provider = LLMProviderKind::anthropic;
    std::string model = std::string(defaultModel(LLMProviderKind::anthropic));
    std::optional<std::string> effort;
    std::optional<Uuid> solutionID;
    std::int64_t maxTranscriptChars = defaultMaxTranscriptChars;  // characters
    bool includeShowNotes = true;
    std::map<std::string, AliasTable> aliases;  // dimension key -> table
    std::vector<EpisodeTypeRule> episodeTypeRules;
    std::string episodeTypeInstruction;

    bool operator==(const AnalyzerConfig&) const = default;

    // The settings a podcast starts with: hosts, guests and topics. The title is
    // not used; a non-empty author becomes "Presented by <author>.".
    static AnalyzerConfig standard(std::string_view podcastTitle,
                                   const std::optional<std::string>& author = std::nullopt);

    // Reads the podcast folder's "analyzer.json"; a missing or unreadable file
    // gives the standard settings and stays where it is. Never throws.
    static AnalyzerConfig load(const PodcastFolder& folder, std::string_view podcastTitle,
                               const std::optional<std::string>& author = std::nullopt);
    // Throws the read error, RecordDecodingError or InvalidNumericValue.
    static AnalyzerConfig loadFrom(const std::filesystem::path& file);

    // Refuses (InvalidNumericValue) settings that would not read back, before
    // touching the disk. An existing file at the path that cannot be read is
    // first moved aside as "<name>.unreadable-<timestamp>" so nothing the user
    // wrote is lost; returns that path when it happened.
    std::optional<std::filesystem::path> save(
        const std::filesystem::path& file,
        TimePoint now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())) const;

    // Throws RecordDecodingError or InvalidNumericValue.
    static AnalyzerConfig fromJson(const nlohmann::json& object);
    nlohmann::json toJson() const;

    // The first dimension whose key equals the text exactly.
    const AnalyzerDimension* dimension(std::string_view key) const;
    std::vector<AnalyzerDimension> visibleDimensions() const;
    // People dimensions that suggest speakers.
    std::vector<AnalyzerDimension> participantDimensions() const;
    // People dimensions that do not suggest speakers but drop participants.
    std::vector<AnalyzerDimension> participantDroppingDimensions() const;
    // A non-blank type instruction and no dimension keyed "episode_type".
    bool asksEpisodeType() const;

    // Alias tables and participant dropping.
    DimensionValueMap applyAliases(const DimensionValueMap& values) const;
    DimensionValueMap droppingParticipants(const DimensionValueMap& values) const;
    // droppingParticipants(applyAliases(values)): every answer passes this before storing.
    DimensionValueMap finished(const DimensionValueMap& values) const;
    // Old spellings of a renamed or merged value become aliases of the target.
    void addAlias(const std::string& dimension, const std::set<std::string>& from, std::string_view to);
    std::vector<AliasRule> aliasRules(const std::string& dimension) const;
    void setAliasRules(const std::vector<AliasRule>& rules, const std::string& dimension);
    // Matching key -> canonical text; a canonical text always maps its own key.
    static std::map<std::string, std::string> canonicalLookup(const AliasTable& table);
};

}  // namespace velmarin
