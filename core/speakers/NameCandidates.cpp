#include "speakers/NameCandidates.h"

#include <cmath>
#include <limits>

#include "support/Text.h"

namespace velmarin::NameCandidates {

std::string id(const std::optional<Uuid>& speakerID, std::string_view name) {
    return speakerID ? speakerID->text() : "new:" + std::string(name);
}

bool bestMatchFirst(const std::optional<double>& aMatch, std::string_view aName, const std::optional<double>& bMatch,
                    std::string_view bName) {
    if (aMatch.has_value() != bMatch.has_value()) return aMatch.has_value();
    if (aMatch) {
        // A NaN (from a corrupt embedding) ranks below every match so the order stays strict.
        const auto rank = [](double m) { return std::isnan(m) ? -std::numeric_limits<double>::infinity() : m; };
        if (rank(*aMatch) != rank(*bMatch)) return rank(*aMatch) > rank(*bMatch);
    }
    return text::localizedStandardCompare(aName, bName) < 0;
}

}  // namespace velmarin::NameCandidates
