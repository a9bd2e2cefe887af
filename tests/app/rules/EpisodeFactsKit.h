#pragma once

// Small episodes and analyses for the podcast view's rules.

#include <string>

#include "analysis/Analysis.h"
#include "rules/PodcastViewRules.h"

namespace velmarin::app::testing {

inline EpisodeFacts episode(const std::string& key, const std::string& title = "An episode") {
    EpisodeFacts facts;
    facts.key = key;
    facts.title = title;
    return facts;
}

inline Analysis analysis(const std::string& key, DimensionValueMap values) {
    Analysis a;
    a.episodeKey = key;
    a.values = std::move(values);
    return a;
}

}  // namespace velmarin::app::testing
