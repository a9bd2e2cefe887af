// The episode table of a 10,000-episode podcast: building the table model and
// sorting it by a title, a date and a dimension column (goal: under 20 ms).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "analysis/Analysis.h"
#include "feeds/ParsedFeed.h"
#include "model/podcast/EpisodeTableModel.h"
#include "rules/EpisodeSorting.h"
#include "store/Episode.h"

namespace {

using namespace velmarin;
using namespace velmarin::app;

constexpr int episodeCount = 10'000;

// The records, keys, guests and scores run in parallel: index i means the same episode in each,
// which lets sortByDimension work on plain row numbers. The catalog gets analyses only for
// episodes that have values, so there the episode key makes the link, not the position.
struct Podcast {
    std::vector<EpisodeRef> records;
    QStringList keys;
    // One text dimension of 200 guests, one number dimension; some episodes
    // have no value.
    std::vector<std::optional<AnalysisCatalog::ColumnValue>> guests;
    std::vector<std::optional<AnalysisCatalog::ColumnValue>> scores;
    std::vector<AnalyzerDimension> dimensions;
    std::shared_ptr<const AnalysisCatalog> catalog;

    Podcast() {
        // A fixed seed makes the same podcast on each run, so timings can be compared. The draws
        // below share this one generator: adding, removing or moving one changes the values drawn
        // after it.
        std::mt19937 random(20261217);
        std::uniform_int_distribution<int> guest(0, 199);
        std::uniform_int_distribution<int> percent(0, 99);
        std::vector<Analysis> analyses;
        for (int number = 0; number < episodeCount; ++number) {
            ParsedEpisode item;
            item.title = "Episode " + std::to_string(number) + ": a conversation";
            // Dates fall as numbers rise: episode 0 gets 24 × 10,000 = 240,000 hours, episode
            // 9,999 gets 24, and no two are equal.
            item.publishedAt = Instant{std::chrono::hours{24 * (episodeCount - number)}};
            item.duration = 1800 + percent(random) * 30;
            Episode episode(item, Instant{});
            episode.key = "https://example.com/episodes/" + std::to_string(number);
            // The two states are drawn separately, so an episode may have a finished analysis
            // without a finished transcript.
            if (percent(random) < 70) episode.transcriptStateRaw = "done";
            if (percent(random) < 40) episode.analysisStateRaw = "done";
            records.emplace_back(episode);
            keys.append(QString::fromStdString(records.back().key));
            if (percent(random) < 80) {
                const std::string name = "Guest " + std::to_string(guest(random));
                const int score = percent(random);
                guests.push_back(AnalysisCatalog::ColumnValue::text(name));
                scores.push_back(AnalysisCatalog::ColumnValue::number(score));
                Analysis analysis;
                analysis.episodeKey = records.back().key;
                // The analysis holds the score as text, while the scores vector holds the same
                // value as a number.
                analysis.values = {{"guests", {name}}, {"score", {std::to_string(score)}}};
                analyses.push_back(std::move(analysis));
            } else {
                // The empty entries keep both vectors as long as records; without them, later
                // values would slide onto earlier episodes.
                guests.push_back(std::nullopt);
                scores.push_back(std::nullopt);
            }
        }
        catalog = std::make_shared<const AnalysisCatalog>(analyses);
        AnalyzerDimension::Fields guestsColumn;
        guestsColumn.key = "guests";
        guestsColumn.label = "Guests";
        guestsColumn.kind = AnalyzerDimension::Kind::people;
        guestsColumn.showsColumn = true;
        AnalyzerDimension::Fields scoreColumn;
        scoreColumn.key = "score";
        scoreColumn.label = "Score";
        scoreColumn.kind = AnalyzerDimension::Kind::number;
        scoreColumn.showsColumn = true;
        // The keys must match those in the analyses' values. The order matters too: guests is
        // column 7 and score column 8 in the registrations below.
        dimensions = {AnalyzerDimension(guestsColumn), AnalyzerDimension(scoreColumn)};
    }
};

// Built at the first call and then shared. The benchmarks call it before their loops, so the
// building is not timed.
Podcast& podcast() {
    static Podcast instance;
    return instance;
}

void buildModel(benchmark::State& state) {
    auto& shared = podcast();
    for (auto _ : state) {
        // A new table for each pass, so its construction and destruction count in the time along
        // with the three setters.
        EpisodeTableModel table;
        table.setRecords(shared.records);
        table.setEpisodeKeys(shared.keys);
        table.setColumns(shared.dimensions, shared.catalog);
        benchmark::DoNotOptimize(table.rowCount());
    }
    velmarin::bench::noteMachine(state, 1);
}

void sortModelByColumn(benchmark::State& state) {
    auto& shared = podcast();
    EpisodeTableModel table;
    table.setRecords(shared.records);
    table.setEpisodeKeys(shared.keys);
    table.setColumns(shared.dimensions, shared.catalog);
    // The table is filled once, before the loop, so the time covers sorting and reading the first
    // key, not building.
    const int column = static_cast<int>(state.range(0));
    for (auto _ : state) {
        table.sortBy(column);  // turns round at every call
        benchmark::DoNotOptimize(table.keyAt(0));
    }
    velmarin::bench::noteMachine(state, 1);
}

void sortByDimension(benchmark::State& state, bool text) {
    auto& shared = podcast();
    const auto& values = text ? shared.guests : shared.scores;
    std::vector<std::size_t> rows(values.size());
    // Rows start in episode order and are not reset between passes, so a later pass begins with
    // what the previous one left.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    SortOrder order = SortOrder::forward;
    for (auto _ : state) {
        EpisodeSorting::sort(rows, values, order);
        // Alternating the direction keeps a pass from asking again for the order just made; the
        // reported time is a mean over both directions.
        order = order == SortOrder::forward ? SortOrder::reverse : SortOrder::forward;
        benchmark::DoNotOptimize(rows.data());
    }
    velmarin::bench::noteMachine(state, 1);
}

}  // namespace

BENCHMARK(buildModel)->Unit(benchmark::kMillisecond);
// Title (0), date (1), the transcript state (4), the guests (7) and score (8) dimensions.
BENCHMARK(sortModelByColumn)->Arg(0)->Arg(1)->Arg(4)->Arg(7)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sortByDimension, guests_text, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sortByDimension, score_number, false)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
