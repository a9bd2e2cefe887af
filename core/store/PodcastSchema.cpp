#include "store/PodcastSchema.h"

#include <string>

namespace velmarin {
namespace {

// Dates are microseconds since 1970 (UTC); truth values 0 or 1.
constexpr const char* createTables = R"sql(
CREATE TABLE IF NOT EXISTS Podcast (
    id TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL,
    feedURLString TEXT NOT NULL,
    homepageString TEXT,
    imageURLString TEXT,
    summary TEXT NOT NULL,
    author TEXT,
    isPrivateFeed INTEGER NOT NULL,
    keepAudio INTEGER NOT NULL,
    createdAt INTEGER NOT NULL,
    lastRefreshedAt INTEGER
);
CREATE TABLE IF NOT EXISTS Episode (
    key TEXT NOT NULL UNIQUE,
    guid TEXT,
    title TEXT NOT NULL,
    publishedAt INTEGER,
    summary TEXT NOT NULL,
    descriptionHTML TEXT NOT NULL,
    linkString TEXT,
    enclosureURLString TEXT,
    enclosureLength INTEGER,
    enclosureType TEXT,
    duration REAL,
    episodeType TEXT,
    episodeNumber INTEGER,
    seasonNumber INTEGER,
    imageURLString TEXT,
    firstSeenAt INTEGER NOT NULL,
    audioStateRaw TEXT NOT NULL,
    audioFileName TEXT,
    audioBytes INTEGER,
    downloadedAt INTEGER,
    transcriptStateRaw TEXT NOT NULL,
    analysisStateRaw TEXT NOT NULL,
    diarizationStateRaw TEXT NOT NULL,
    summaryStateRaw TEXT NOT NULL,
    promptFingerprint TEXT,
    analyzedAt INTEGER,
    analysisModel TEXT,
    inputTokens INTEGER NOT NULL,
    outputTokens INTEGER NOT NULL,
    lastError TEXT,
    playbackPosition REAL NOT NULL,
    promptChars INTEGER,
    promptMeasuredAt INTEGER,
    transcriptHasWords INTEGER
);
CREATE INDEX IF NOT EXISTS EpisodeByPublication ON Episode (publishedAt);
)sql";

// Version 2: every episode list is read newest first, then in the order the
// records were made (rowid); an index in that very order lets SQLite walk it
// instead of sorting whole rows in temporary files. It replaces the index on
// ascending dates, which no query uses. The lists of transcribed and of
// analysed episodes walk indexes of those episodes only, so they don't read
// every record (its states lie behind its long texts) to find a few.
constexpr const char* newestFirstIndexes = R"sql(
CREATE INDEX IF NOT EXISTS EpisodeNewestFirst ON Episode (publishedAt DESC);
CREATE INDEX IF NOT EXISTS EpisodeTranscribedNewestFirst ON Episode (publishedAt DESC)
    WHERE transcriptStateRaw = 'done';
CREATE INDEX IF NOT EXISTS EpisodeAnalyzedNewestFirst ON Episode (publishedAt DESC) WHERE analysisStateRaw = 'done';
DROP INDEX IF EXISTS EpisodeByPublication;
)sql";

}  // namespace

PodcastContainer::PodcastContainer(const std::filesystem::path& file) : database_(file) {
    std::int64_t found = 0;
    {
        SqliteStatement read(database_, "PRAGMA user_version");
        if (read.step()) found = read.int64(0);
    }
    if (found > PodcastSchema::version)
        throw PodcastStoreVersionError("This podcast's store was written by a newer version of Velmarin (" +
                                       file.string() + ").");
    if (found == PodcastSchema::version) return;
    static_assert(PodcastSchema::version == 2, "a new version needs its step below");
    // Each step brings the file one version on; together they commit whole or not at all.
    SqliteTransaction transaction(database_);
    if (found < 1) database_.execute(createTables);
    if (found < 2) database_.execute(newestFirstIndexes);
    database_.execute("PRAGMA user_version = 2");
    transaction.commit();
}

std::shared_ptr<PodcastContainer> PodcastSchema::container(const PodcastFolder& folder) {
    return std::make_shared<PodcastContainer>(folder.storePath());
}

}  // namespace velmarin
