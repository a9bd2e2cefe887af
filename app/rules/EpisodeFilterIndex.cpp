/*
 * Turns a catalogue's texts into numbers, so that filtering compares integers. Construction
 * numbers the catalogue, or shares the numbering of the previous index, and ties each episode to
 * its analysis number; filters() then translates selections into the same numbers, and matches()
 * tests one episode against them. Filters therefore belong to the catalogue of the index that made
 * them. The texts stay in the catalogue, which each index keeps alive next to the numbering.
 */
#include "rules/EpisodeFilterIndex.h"

#include <algorithm>
#include <unordered_map>

#include "analysis/EpisodeTypeClassifier.h"
#include "rules/PodcastViewRules.h"

namespace velmarin::app {

namespace {

const std::string typeKey{EpisodeTypeClassifier::dimensionKey};

// What a type depends on besides the episode: the title rules and the type's aliases.
bool sameTypeSettings(const AnalyzerConfig& a, const AnalyzerConfig& b) {
    if (a.episodeTypeRules != b.episodeTypeRules) return false;
    const auto left = a.aliases.find(typeKey);
    const auto right = b.aliases.find(typeKey);
    // Aliases for the type on one side only count as a difference, even if that entry is empty.
    if ((left == a.aliases.end()) != (right == b.aliases.end())) return false;
    return left == a.aliases.end() || left->second == right->second;
}

}  // namespace

EpisodeFilterIndex::Numbered::Numbered(const AnalysisCatalog& catalog) {
    // Every dimension with values is in the counts.
    for (const auto& [key, counted] : catalog.counts()) names.push_back(key);
    values.resize(names.size());
    const AnalysisCatalog::EpisodeValues& episodes = catalog.episodes();
    analyses.reserve(episodes.size());
    stored.reserve(episodes.size());
    offsets.reserve(episodes.size() * names.size() + 1);
    offsets.push_back(0);
    // Collects one analysis's ids per dimension before they go to `held`, since its dimensions may
    // come in another order than `names`. Cleared and reused for each analysis.
    std::vector<std::vector<std::uint32_t>> perDimension(names.size());
    for (const auto& [key, dimensions] : episodes) {
        analyses.emplace(key, static_cast<std::uint32_t>(stored.size()));
        stored.push_back(&dimensions);
        for (auto& each : perDimension) each.clear();
        for (const auto& [dimension, texts] : dimensions) {
            // A handful of dimensions: a scan beats a look-up by text.
            const auto name = std::find(names.begin(), names.end(), dimension);
            if (name == names.end()) continue;
            const auto d = static_cast<std::size_t>(name - names.begin());
            auto& ids = values[d];
            // emplace leaves a known text's id alone and gives a new text the current size, so ids
            // run 0, 1, 2 in order of first sight within a dimension.
            for (const std::string& text : texts)
                perDimension[d].push_back(ids.emplace(text, static_cast<std::uint32_t>(ids.size())).first->second);
        }
        // Every dimension writes an offset, also one without values, so the table stays
        // rectangular. With 2 dimensions holding 3 and 0 values, the first analysis leaves the
        // offsets 0, 3, 3.
        for (const auto& each : perDimension) {
            held.insert(held.end(), each.begin(), each.end());
            offsets.push_back(static_cast<std::uint32_t>(held.size()));
        }
    }
}

EpisodeFilterIndex::EpisodeFilterIndex(Episodes episodes, Catalog catalog, const AnalyzerConfig& config,
                                       const EpisodeFilterIndex* previous)
    : episodes_(std::move(episodes)), catalog_(std::move(catalog)), config_(config) {
    // Sharing takes the very same catalogue object, as the numbering holds views and pointers into
    // it; an equal copy elsewhere gets a fresh numbering.
    numbered_ = previous && previous->catalog_ == catalog_ ? previous->numbered_
                                                           : std::make_shared<const Numbered>(*catalog_);
    const std::vector<EpisodeFacts>& list = *episodes_;
    rows_.reserve(list.size());
    analysis_.reserve(list.size());
    // One look-up by key per episode, here instead of at every change of filters.
    for (const EpisodeFacts& episode : list) {
        rows_.push_back(episode.progress);
        const auto found = numbered_->analyses.find(episode.key);
        analysis_.push_back(found == numbered_->analyses.end() ? Numbered::none : found->second);
    }
}

bool EpisodeFilterIndex::isFor(const Episodes& episodes, const Catalog& catalog, const AnalyzerConfig& config) const {
    // The lists are compared by pointer, which costs little and makes an equal but separate list
    // count as different.
    return episodes == episodes_ && catalog == catalog_ && sameTypeSettings(config, config_);
}

std::vector<EpisodeFilterIndex::Filter> EpisodeFilterIndex::filters(
    const std::map<std::string, AnalysisCatalog::Selection>& selections) const {
    const Numbered& numbered = *numbered_;
    std::vector<Filter> filters;
    for (const auto& [key, selection] : selections) {
        if (key == typeKey || selection.values.empty()) continue;
        Filter filter;
        filter.requireAll = selection.requireAll;
        const auto name = std::find(numbered.names.begin(), numbered.names.end(), key);
        if (name != numbered.names.end()) {
            filter.known = true;
            filter.dimension = static_cast<std::uint32_t>(name - numbered.names.begin());
            const auto& ids = numbered.values[filter.dimension];
            for (const std::string& value : selection.values) {
                if (const auto id = ids.find(value); id != ids.end())
                    filter.values.push_back(id->second);
                else
                    filter.unheld = true;
            }
        } else {
            filter.unheld = true;
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

bool EpisodeFilterIndex::matches(std::size_t episode, const std::vector<Filter>& filters) const {
    if (filters.empty()) return true;
    const std::uint32_t analysis = analysis_[episode];
    // Keeps the marker out of the slot arithmetic below, as it is no valid analysis number.
    if (analysis == Numbered::none) return false;
    const Numbered& numbered = *numbered_;
    for (const Filter& filter : filters) {
        // Every value chosen must be held, and nobody holds an unknown one.
        if (filter.requireAll && filter.unheld) return false;
        if (!filter.known) return false;
        // Row by analysis, column by dimension: with 3 dimensions, analysis 2 and dimension 1 give
        // slot 7, bounded by offsets 7 and 8.
        const std::size_t slot = analysis * numbered.names.size() + filter.dimension;
        const auto begin = numbered.held.begin() + numbered.offsets[slot];
        const auto end = numbered.held.begin() + numbered.offsets[slot + 1];
        const auto isHeld = [&](std::uint32_t id) { return std::find(begin, end, id) != end; };
        // Under Any, unheld values are merely passed over; if no analysis holds any of the chosen
        // ones, `values` is empty and any_of gives false.
        const bool holds = filter.requireAll ? std::all_of(filter.values.begin(), filter.values.end(), isHeld)
                                             : std::any_of(filter.values.begin(), filter.values.end(), isHeld);
        if (!holds) return false;
    }
    return true;
}

const std::vector<std::string>& EpisodeFilterIndex::types() const {
    std::call_once(typed_, [this] {
        // An empty list for `answer` to point to when the episode has no analysis or its analysis
        // has no type entry; the classifier then still gets the title and the episode type.
        static const std::vector<std::string> none;
        const std::vector<EpisodeFacts>& list = *episodes_;
        types_.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            const DimensionValueMap* values = analysis_[i] == Numbered::none ? nullptr
                                                                             : numbered_->stored[analysis_[i]];
            const std::vector<std::string>* answer = &none;
            if (values) {
                if (const auto found = values->find(typeKey); found != values->end()) answer = &found->second;
            }
            types_.push_back(EpisodeTypeClassifier::type(list[i].title, list[i].episodeType, *answer, config_));
        }
    });
    return types_;
}

}  // namespace velmarin::app
