#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/Uuid.h"

namespace velmarin {

// Rules shared by the lists of names offered for a voice (naming an episode's
// speakers, reviewing voices across episodes). Pure; any thread.
namespace NameCandidates {

// A candidate's identity in lists: the speaker's UUID text, or "new:" and the
// name for a name not in the registry yet.
std::string id(const std::optional<Uuid>& speakerID, std::string_view name);

// Order of named speakers by how well they match a voice: those with a match
// first, higher match first; then, and among those without one, names in file
// browser order ("Guest 9" before "Guest 10"). A strict weak order for stable_sort.
bool bestMatchFirst(const std::optional<double>& aMatch, std::string_view aName, const std::optional<double>& bMatch,
                    std::string_view bName);

}  // namespace NameCandidates

}  // namespace velmarin
