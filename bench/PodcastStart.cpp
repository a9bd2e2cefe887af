// Opening a podcast of 5,000 and 20,000 episodes as the program's start does:
// the views of the podcast (episode table, podcast view, getting-started box,
// analyzer tab, ...) each ask its store for the episode list at the same
// moment, from threads of their own. Figures per start: milliseconds until the
// first and the last caller has its rows, megabytes written to SQLite's
// temporary files, and bytes read over the store file's size (the store's
// pages and any temporary files read back).
//
// The reference is the store as it was before: the first-version file (an
// index on ascending dates only) and the list read the way it was, every one
// of the 34 columns ordered by "publishedAt IS NULL, publishedAt DESC, rowid",
// each caller reading on its own under the one connection's lock. Both files
// hold the same rows, sized like a real feed's (about 8 KB a record, show
// notes and the long description included); both are read from the page
// cache (written just before). Bytes come from /proc/self/io: wchar (all this
// process writes while the callers run is SQLite's temporary files, which it
// puts in a folder of this run) and rchar.
#include "BenchReport.h"
#include "store/PodcastStore.h"
#include "store/SqliteDatabase.h"
#include "support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmarin {
namespace {

constexpr int callers = 5;  // the threads that asked for the list at start

// The first version's schema, as the reference reads it.
constexpr const char* firstVersionSchema = R"sql(
CREATE TABLE Podcast (id TEXT NOT NULL UNIQUE, title TEXT NOT NULL, feedURLString TEXT NOT NULL,
    homepageString TEXT, imageURLString TEXT, summary TEXT NOT NULL, author TEXT, isPrivateFeed INTEGER NOT NULL,
    keepAudio INTEGER NOT NULL, createdAt INTEGER NOT NULL, lastRefreshedAt INTEGER);
CREATE TABLE Episode (key TEXT NOT NULL UNIQUE, guid TEXT, title TEXT NOT NULL, publishedAt INTEGER,
    summary TEXT NOT NULL, descriptionHTML TEXT NOT NULL, linkString TEXT, enclosureURLString TEXT,
    enclosureLength INTEGER, enclosureType TEXT, duration REAL, episodeType TEXT, episodeNumber INTEGER,
    seasonNumber INTEGER, imageURLString TEXT, firstSeenAt INTEGER NOT NULL, audioStateRaw TEXT NOT NULL,
    audioFileName TEXT, audioBytes INTEGER, downloadedAt INTEGER, transcriptStateRaw TEXT NOT NULL,
    analysisStateRaw TEXT NOT NULL, diarizationStateRaw TEXT NOT NULL, summaryStateRaw TEXT NOT NULL,
    promptFingerprint TEXT, analyzedAt INTEGER, analysisModel TEXT, inputTokens INTEGER NOT NULL,
    outputTokens INTEGER NOT NULL, lastError TEXT, playbackPosition REAL NOT NULL, promptChars INTEGER,
    promptMeasuredAt INTEGER, transcriptHasWords INTEGER);
CREATE INDEX EpisodeByPublication ON Episode (publishedAt);
PRAGMA user_version = 1;
)sql";

constexpr const char* referenceList =
    "SELECT key, guid, title, publishedAt, summary, descriptionHTML, linkString, enclosureURLString, "
    "enclosureLength, enclosureType, duration, episodeType, episodeNumber, seasonNumber, imageURLString, "
    "firstSeenAt, audioStateRaw, audioFileName, audioBytes, downloadedAt, transcriptStateRaw, analysisStateRaw, "
    "diarizationStateRaw, summaryStateRaw, promptFingerprint, analyzedAt, analysisModel, inputTokens, "
    "outputTokens, lastError, playbackPosition, promptChars, promptMeasuredAt, transcriptHasWords FROM Episode "
    "ORDER BY publishedAt IS NULL, publishedAt DESC, rowid";

// A first-version store of `count` episodes: a few undated, dates not in
// record order (feeds list newest first and add new items later).
void writeFirstVersionStore(const std::filesystem::path& file, int count) {
    SqliteDatabase database(file);
    database.execute(firstVersionSchema);
    database.execute("BEGIN");
    database.execute("INSERT INTO Podcast VALUES ('6f1c2d3e-4a5b-4c6d-8e7f-901234567890', 'A Long-Running Show', "
                     "'https://example.com/feed.xml', NULL, NULL, '', NULL, 0, 0, 0, NULL)");
    SqliteStatement insert(database,
                           "INSERT INTO Episode (key, guid, title, publishedAt, summary, descriptionHTML, linkString, "
                           "enclosureURLString, enclosureLength, enclosureType, duration, episodeType, firstSeenAt, "
                           "audioStateRaw, transcriptStateRaw, analysisStateRaw, diarizationStateRaw, "
                           "summaryStateRaw, inputTokens, outputTokens, playbackPosition) VALUES (?1, ?1, ?2, ?3, ?4, "
                           "?5, ?6, ?7, 48000000, 'audio/mpeg', 3600, 'full', 0, 'none', ?8, 'none', 'none', "
                           "'none', 0, 0, 0)");
    const std::string notes(1'500, 'n');
    const std::string description = "<p>" + std::string(6'000, 'd') + "</p>";
    for (int n = 0; n < count; ++n) {
        const auto number = std::to_string(n);
        insert.reset();
        insert.bind(1, "urn:uuid:episode-" + number);
        insert.bind(2, "Episode " + number + ": a conversation of ordinary length");
        if (n % 97 == 5)
            insert.bindNull(3);
        else
            insert.bind(3, std::int64_t{1'500'000'000'000'000} + ((n * 7919) % count) * std::int64_t{86'400'000'000});
        insert.bind(4, notes);
        insert.bind(5, description);
        insert.bind(6, "https://example.com/episodes/" + number);
        insert.bind(7, "https://cdn.example.com/audio/" + number + ".mp3");
        insert.bind(8, n % 3 == 0 ? "done" : "none");
        insert.run();
    }
    database.execute("COMMIT");
}

struct ProcessIo {
    std::int64_t rchar = 0;
    std::int64_t wchar = 0;
};

ProcessIo processIo() {
    ProcessIo io;
    std::ifstream file("/proc/self/io");
    std::string name;
    std::int64_t value = 0;
    while (file >> name >> value) {
        if (name == "rchar:") io.rchar = value;
        if (name == "wchar:") io.wchar = value;
    }
    return io;
}

// The two files of one size, made once: the reference's first-version file and
// the same file opened (and so brought up to date) by this version.
struct Stores {
    TemporaryFolder folder{"velmarin-bench-start-"};
    std::filesystem::path reference = folder.path() / "reference" / "podcast.store";
    PodcastFolder current{folder.path() / "current"};
    double migrationMs = 0;

    explicit Stores(int count) {
        std::filesystem::create_directories(reference.parent_path());
        std::filesystem::create_directories(current.root());
        writeFirstVersionStore(reference, count);
        std::filesystem::copy_file(reference, current.storePath());
        const auto start = std::chrono::steady_clock::now();
        PodcastSchema::container(current);
        migrationMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

Stores& storesOf(int count) {
    static std::map<int, std::unique_ptr<Stores>> made;
    auto& slot = made[count];
    if (!slot) slot = std::make_unique<Stores>(count);
    return *slot;
}

// The callers of one start, released together; each reports when it has its rows.
struct StartFigures {
    double firstMs = 0;
    double lastMs = 0;
    std::int64_t written = 0;
    std::int64_t read = 0;
    std::size_t rows = 0;
};

StartFigures start(const std::function<std::size_t()>& list) {
    std::atomic<bool> go{false};
    std::vector<double> done(callers);
    std::vector<std::size_t> rows(callers);
    const auto before = processIo();
    std::chrono::steady_clock::time_point released;
    {
        std::vector<std::jthread> threads;
        for (int n = 0; n < callers; ++n)
            threads.emplace_back([&, n] {
                while (!go.load()) std::this_thread::yield();
                rows[n] = list();
                done[n] =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - released).count();
            });
        released = std::chrono::steady_clock::now();
        go = true;
    }
    const auto after = processIo();
    StartFigures figures;
    figures.firstMs = *std::min_element(done.begin(), done.end());
    figures.lastMs = *std::max_element(done.begin(), done.end());
    figures.written = after.wchar - before.wchar;
    figures.read = after.rchar - before.rchar;
    figures.rows = *std::min_element(rows.begin(), rows.end());
    return figures;
}

void report(benchmark::State& state, const std::vector<StartFigures>& starts, std::int64_t fileBytes) {
    double first = 0, last = 0, written = 0, read = 0;
    for (const auto& each : starts) {
        first += each.firstMs;
        last += each.lastMs;
        written += static_cast<double>(each.written);
        read += static_cast<double>(each.read);
    }
    const auto n = static_cast<double>(starts.size());
    state.counters["first_rows_ms"] = first / n;
    state.counters["all_rows_ms"] = last / n;
    state.counters["temp_MB"] = written / n / 1e6;
    state.counters["read_per_store"] = read / n / static_cast<double>(fileBytes);
    state.counters["store_MB"] = static_cast<double>(fileBytes) / 1e6;
    bench::noteMachine(state, callers);
}

void BM_StartReference(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto& stores = storesOf(count);
    std::vector<StartFigures> starts;
    for (auto _ : state) {
        SqliteDatabase database(stores.reference);
        std::mutex lock;  // the one connection's, as the store held it
        starts.push_back(start([&] {
            std::lock_guard hold(lock);
            SqliteStatement select(database, referenceList);
            std::size_t rows = 0;
            std::size_t bytes = 0;
            while (select.step()) {
                for (int column = 0; column < 34; ++column)
                    if (!select.isNull(column)) bytes += select.text(column).size();
                ++rows;
            }
            benchmark::DoNotOptimize(bytes);
            return rows;
        }));
        if (starts.back().rows != static_cast<std::size_t>(count)) state.SkipWithError("a caller missed rows");
    }
    report(state, starts, static_cast<std::int64_t>(std::filesystem::file_size(stores.reference)));
}
BENCHMARK(BM_StartReference)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Start(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto& stores = storesOf(count);
    std::vector<StartFigures> starts;
    for (auto _ : state) {
        PodcastStore store(PodcastSchema::container(stores.current));
        starts.push_back(start([&] { return store.episodeRefs().size(); }));
        if (starts.back().rows != static_cast<std::size_t>(count)) state.SkipWithError("a caller missed rows");
    }
    report(state, starts, static_cast<std::int64_t>(std::filesystem::file_size(stores.current.storePath())));
    state.counters["migration_ms"] = stores.migrationMs;
}
BENCHMARK(BM_Start)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace velmarin

int main(int argc, char** argv) {
    // SQLite's temporary files go to a folder of this run.
    velmarin::TemporaryFolder temporary("velmarin-bench-start-tmp-");
    setenv("SQLITE_TMPDIR", temporary.path().c_str(), 1);
    std::vector<velmarin::bench::RatioReporter::Ratio> ratios;
    for (const char* count : {"5000", "20000"}) {
        const std::string at = std::string("/") + count;
        ratios.push_back({"BM_Start" + at, "BM_StartReference" + at,
                          std::string("start, all callers with rows / reference, ") + count + " episodes"});
    }
    return velmarin::bench::runWithRatios(argc, argv, std::move(ratios));
}
