#pragma once

#include "support/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// One thing the language model fills for every episode (hosts, guests, topics...).
// The key is always held normalised ([a-z0-9_] runs, see normalizeKey), because it
// goes unescaped into the answer skeleton; the marks are always held trimmed and
// cut to 8 user-perceived characters. Both are therefore reachable only through
// accessors that apply these rules.
class AnalyzerDimension {
public:
    enum class Kind { people, term, number, boolean };

    struct AllowedValue {
        std::string value;
        std::string description;
        bool operator==(const AllowedValue&) const = default;
    };

    static constexpr std::string_view defaultTrueMark = "\u2705";
    static constexpr std::string_view defaultFalseMark = "\u274C";

    // Everything a dimension is made from; absent suggestsSpeakers follows
    // suggestsSpeakersByDefault of the normalised key and the label.
    struct Fields {
        Uuid id = Uuid::random();
        std::string key;
        std::string label;
        Kind kind = Kind::term;
        std::string instruction;
        std::optional<std::vector<AllowedValue>> allowlist;
        bool isHidden = false;
        std::optional<bool> suggestsSpeakers;
        bool dropsParticipants = false;
        bool showsColumn = false;
        std::string trueMark;
        std::string falseMark;
    };

    explicit AnalyzerDimension(Fields fields);

    Uuid id;
    std::string label;
    Kind kind;
    std::string instruction;
    std::optional<std::vector<AllowedValue>> allowlist;
    bool isHidden;
    bool suggestsSpeakers;
    bool dropsParticipants;
    bool showsColumn;

    const std::string& key() const noexcept { return key_; }
    void setKey(std::string_view key) { key_ = normalizeKey(key); }
    const std::string& trueMark() const noexcept { return trueMark_; }
    void setTrueMark(std::string_view mark) { trueMark_ = AnalyzerDimension::mark(mark, defaultTrueMark); }
    const std::string& falseMark() const noexcept { return falseMark_; }
    void setFalseMark(std::string_view mark) { falseMark_ = AnalyzerDimension::mark(mark, defaultFalseMark); }

    // A people dimension whose values name people who speak in the episode.
    bool listsParticipants() const noexcept { return kind == Kind::people && suggestsSpeakers; }

    // Lower-cased; every run of characters other than ASCII letters and digits
    // becomes one "_", none at the start or the end: "Guest Names" -> "guest_names".
    static std::string normalizeKey(std::string_view text);
    // True when "key label", lower-cased, contains "host", "guest" or "panelist".
    static bool suggestsSpeakersByDefault(std::string_view key, std::string_view label);
    // The trimmed text cut to 8 user-perceived characters, or the default when blank.
    static std::string mark(std::string_view text, std::string_view defaultMark);

    // Throws RecordDecodingError when a required key is missing or a value has
    // the wrong type; an absent id becomes a new random one.
    static AnalyzerDimension fromJson(const nlohmann::json& object);
    nlohmann::json toJson() const;

    bool operator==(const AnalyzerDimension&) const = default;

private:
    std::string key_;
    std::string trueMark_;
    std::string falseMark_;
};

std::string_view kindID(AnalyzerDimension::Kind kind) noexcept;
std::optional<AnalyzerDimension::Kind> dimensionKind(std::string_view id) noexcept;

}  // namespace velmarin
