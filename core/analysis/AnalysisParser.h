#pragma once

#include "analysis/AnalyzerConfig.h"
#include "analysis/AnalyzerDimension.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// The only failure of reading a model's answer; the caller turns it into its own
// job error. what() is the user-facing description.
class AnalysisParseError : public std::runtime_error {
public:
    enum class Kind { notJSON, notAnObject };

    // excerpt: the first 120 characters of the trimmed answer.
    static AnalysisParseError notJSON(std::string excerpt);
    static AnalysisParseError notAnObject();

    Kind kind() const noexcept { return kind_; }
    const std::string& excerpt() const noexcept { return excerpt_; }

    friend bool operator==(const AnalysisParseError& a, const AnalysisParseError& b) noexcept {
        return a.kind_ == b.kind_ && a.excerpt_ == b.excerpt_;
    }

private:
    AnalysisParseError(Kind kind, std::string excerpt, const std::string& description);
    Kind kind_;
    std::string excerpt_;
};

// Turns a model's answer (the JSON object, possibly wrapped in prose or code
// fences) into cleaned values per dimension key. Stateless; any thread.
namespace AnalysisParser {

// Every dimension has an entry, possibly empty; "episode_type" too when the
// settings ask for it. Throws AnalysisParseError.
DimensionValueMap parse(std::string_view answer, const AnalyzerConfig& config);
DimensionValueMap parse(std::string_view answer, const std::vector<AnalyzerDimension>& dimensions);

// The text from the first "{" to the last "}" read as strict JSON; throws
// AnalysisParseError unless it is an object.
nlohmann::json jsonObject(std::string_view answer);

// Raw texts of one member (nullptr when absent): a string split at ",", ";" and
// line feeds (per user-perceived character, so CR LF does not split); an array's
// strings, numbers and objects' "name" or "value".
std::vector<std::string> values(const nlohmann::json* member);
// At most one text; a string is kept whole.
std::vector<std::string> single(const nlohmann::json* member);
// Mended, trimmed, trailing periods and null words dropped, held to the
// allowlist's spelling when one is given, duplicates (case and diacritics
// folded) dropped; input order kept.
std::vector<std::string> clean(const std::vector<std::string>& raw,
                               const std::optional<std::vector<AnalyzerDimension::AllowedValue>>& allowlist);

// Line breaks become spaces; control, bidirectional-formatting, private-use and
// tag characters are removed, except that a C0 control followed by two hex
// digits of value A0 to FF becomes that character (a common mangling of
// Latin-1 letters). Returns the text untouched when there is nothing to repair.
std::string mend(std::string_view text);

}  // namespace AnalysisParser

}  // namespace velmarin
