/*
 * Sorts row numbers in place and leaves the episodes and values they point to untouched. The sorts
 * of rows are stable, so rows that tie keep the order they came in, in both directions. Every row
 * must be a valid index into the list passed with it. Column values are first reduced to a group
 * and a number, which keeps text comparison out of their row sort.
 */
#include "rules/EpisodeSorting.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "rules/EpisodeStateMarks.h"
#include "support/Text.h"

namespace velmarin::app::EpisodeSorting {
namespace {

template <class Key>
void sortBy(std::vector<std::size_t>& rows, Key key, SortOrder order) {
    // Reverse swaps the operands instead of negating the result: !(a < b) would be true for ties,
    // which breaks the strict ordering std::stable_sort requires.
    const bool reverse = order == SortOrder::reverse;
    std::stable_sort(rows.begin(), rows.end(),
                     [&](std::size_t a, std::size_t b) { return reverse ? key(b) < key(a) : key(a) < key(b); });
}

template <class Key>
void sortOptionalBy(std::vector<std::size_t>& rows, Key key, SortOrder order) {
    // The comparator carries the direction, so nothing is swapped here; any result but ascending
    // gives false, which leaves equal rows in place.
    const OptionalComparator comparator{order};
    std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
        return comparator.compare(key(a), key(b)) == ComparisonResult::ascending;
    });
}

}  // namespace

SortOrder firstOrder(std::optional<AnalyzerDimension::Kind> dimension) {
    if (dimension == AnalyzerDimension::Kind::number || dimension == AnalyzerDimension::Kind::boolean) {
        return SortOrder::reverse;
    }
    return SortOrder::forward;
}

void sort(std::vector<std::size_t>& rows, const std::vector<EpisodeRef>& episodes, Field field, SortOrder order) {
    switch (field) {
    case Field::title:
        // The spelled-out return type hands back a reference; a deduced one would copy both titles
        // at each comparison.
        sortBy(
            rows, [&](std::size_t i) -> const std::string& { return episodes[i].title; }, order);
        return;
    case Field::date:
        sortOptionalBy(
            rows, [&](std::size_t i) { return episodes[i].publishedAt; }, order);
        return;
    case Field::duration:
        sortOptionalBy(
            rows, [&](std::size_t i) { return episodes[i].duration; }, order);
        return;
    case Field::audio:
        sortBy(
            rows, [&](std::size_t i) { return StateMarks::audioSortRank(episodes[i]); }, order);
        return;
    case Field::transcript:
        sortBy(
            rows, [&](std::size_t i) { return StateMarks::transcriptSortRank(episodes[i]); }, order);
        return;
    case Field::diarization:
        sortBy(
            rows, [&](std::size_t i) { return StateMarks::diarizationSortRank(episodes[i]); }, order);
        return;
    case Field::analysis:
        sortBy(
            rows, [&](std::size_t i) { return StateMarks::analysisSortRank(episodes[i]); }, order);
        return;
    }
}

void sort(std::vector<std::size_t>& rows, const std::vector<std::optional<AnalysisCatalog::ColumnValue>>& values,
          SortOrder order) {
    // Collation is slow per comparison: rank the distinct texts once, then
    // sort the rows by plain numbers.
    std::vector<const std::string*> texts;
    for (std::size_t row : rows) {
        if (values[row] && !values[row]->isNumber()) texts.push_back(&values[row]->textValue());
    }
    // std::unique removes neighbours only, so equal texts are brought together by a plain sort
    // first.
    std::sort(texts.begin(), texts.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    texts.erase(
        std::unique(texts.begin(), texts.end(), [](const std::string* a, const std::string* b) { return *a == *b; }),
        texts.end());
    std::stable_sort(texts.begin(), texts.end(), [](const std::string* a, const std::string* b) {
        return text::localizedStandardCompare(*a, *b) < 0;
    });
    // Texts that collate equal share one rank.
    std::unordered_map<std::string_view, double> ranks;
    double rank = 0;
    for (std::size_t at = 0; at < texts.size(); ++at) {
        // In sorted order the previous text collates either below this one or equal to it, so a
        // result below zero starts a new rank: three texts of which the last two collate equal get
        // 0, 1, 1.
        if (at > 0 && text::localizedStandardCompare(*texts[at - 1], *texts[at]) < 0) ++rank;
        ranks.emplace(*texts[at], rank);
    }
    // Numbers before texts; missing values after both.
    std::vector<std::tuple<int, double>> keys(values.size(), {2, 0.0});
    for (std::size_t row : rows) {
        const auto& value = values[row];
        if (!value) continue;
        keys[row] = value->isNumber() ? std::tuple{0, value->numberValue()}
                                      : std::tuple{1, ranks.at(value->textValue())};
    }
    const bool reverse = order == SortOrder::reverse;
    std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
        const bool aMissing = std::get<0>(keys[a]) == 2;
        const bool bMissing = std::get<0>(keys[b]) == 2;
        // Missing values are settled before the direction is looked at, so they stay last either
        // way: 7, none, "x", 3 becomes 3, 7, "x", none forward and "x", 7, 3, none in reverse.
        if (aMissing || bMissing) return !aMissing && bMissing;
        return reverse ? keys[b] < keys[a] : keys[a] < keys[b];
    });
}

}  // namespace velmarin::app::EpisodeSorting
