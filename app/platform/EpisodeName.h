#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/CostConfirmation.h"
#include "store/EpisodeRef.h"
#include "support/Instant.h"
#include "support/Url.h"

namespace velmarin::app {

// The name a person reads wherever an episode's title shows (tables, windows,
// sheets, questions, job lines and messages): EpisodeDisplayName's, with the
// date written as the views write it. The stored title stays as it is.
std::string episodeName(std::string_view title, const std::optional<Instant>& publishedAt,
                        const std::optional<Url>& enclosureURL);
std::string episodeName(const EpisodeRef& episode);

// The request items of stored episodes, in their order, each shown by its name.
std::vector<EpisodeItem> episodeItems(const std::vector<EpisodeRef>& episodes);

}  // namespace velmarin::app
