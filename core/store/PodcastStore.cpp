/*
 * Keeps one podcast's record and its episodes in an SQLite store. The public methods hand a body
 * to perform, which takes the lease, locks the container, runs the body with a Session and then
 * tells observers what the body put into the session's change. Lists of episode refs pass through
 * query first, so callers wanting the same list can share one read. The mark methods load a whole
 * record, change it in memory and write it back in one transaction. Column order is the contract
 * between the SQL texts and the functions that read and bind rows.
 */
#include "store/PodcastStore.h"

#include "store/Episode.h"
#include "store/EpisodeMatcher.h"
#include "store/EpisodeQueries.h"

#include <deque>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

namespace velmarin {
namespace {

// Column lists kept in one place so reads and writes agree on the order.
#define VM_EPISODE_COLUMNS                                                                                       \
    "key, guid, title, publishedAt, summary, descriptionHTML, linkString, enclosureURLString, enclosureLength, " \
    "enclosureType, duration, episodeType, episodeNumber, seasonNumber, imageURLString, firstSeenAt, "           \
    "audioStateRaw, audioFileName, audioBytes, downloadedAt, transcriptStateRaw, analysisStateRaw, "             \
    "diarizationStateRaw, summaryStateRaw, promptFingerprint, analyzedAt, analysisModel, inputTokens, "          \
    "outputTokens, lastError, playbackPosition, promptChars, promptMeasuredAt, transcriptHasWords"
// One placeholder for each of the 34 names above, in the same order. A new column must go into
// both lists, readEpisode and bindEpisode at the same position, or later values land in the wrong
// fields.
#define VM_EPISODE_PARAMETERS                                                                               \
    "?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, " \
    "?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34"
// fetchPodcast and writePodcast address these eleven columns by literal number, zero-based when
// reading and one-based when binding: author is column 6 in the one and parameter 7 in the other.
#define VM_PODCAST_COLUMNS                                                                                  \
    "id, title, feedURLString, homepageString, imageURLString, summary, author, isPrivateFeed, keepAudio, " \
    "createdAt, lastRefreshedAt"

// Rowid order is the order in which the records were made.
constexpr const char* selectAllEpisodes = "SELECT " VM_EPISODE_COLUMNS " FROM Episode ORDER BY rowid";
constexpr const char* selectEpisodeByKey = "SELECT " VM_EPISODE_COLUMNS " FROM Episode WHERE key = ?1 LIMIT 1";
// json_each unpacks one bound JSON array into rows, so a single statement text serves key lists of
// differing length. The rows come back in no promised order.
constexpr const char* selectEpisodesByKeys = "SELECT " VM_EPISODE_COLUMNS
                                             " FROM Episode WHERE key IN (SELECT value FROM json_each(?1))";
constexpr const char* insertEpisode = "INSERT INTO Episode (" VM_EPISODE_COLUMNS ") VALUES (" VM_EPISODE_PARAMETERS ")";
// ?1 is both the key written and the key looked for, so this can't rename a record: an Episode
// whose key was changed in memory would miss its own row.
constexpr const char* updateEpisode = "UPDATE Episode SET (" VM_EPISODE_COLUMNS ") = (" VM_EPISODE_PARAMETERS
                                      ") WHERE key = ?1";
constexpr const char* selectPodcast = "SELECT " VM_PODCAST_COLUMNS " FROM Podcast ORDER BY rowid LIMIT 1";
constexpr const char* insertPodcast = "INSERT INTO Podcast (" VM_PODCAST_COLUMNS
                                      ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr const char* updatePodcast = "UPDATE Podcast SET (" VM_PODCAST_COLUMNS
                                      ") = (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) WHERE id = ?1";

// The stored number is the bare tick count, so the round trip through this pair holds only while
// Instant ticks in microseconds. One second past the epoch is stored as 1000000.
std::int64_t micros(Instant instant) { return instant.time_since_epoch().count(); }
Instant instant(std::int64_t micros) { return Instant(std::chrono::microseconds(micros)); }

// An absent date is bound as NULL, not as 0, which would read back as the start of 1970.
std::optional<std::int64_t> micros(const std::optional<Instant>& value) {
    if (!value) return std::nullopt;
    return micros(*value);
}

std::optional<Instant> optionalInstant(const SqliteStatement& row, int column) {
    const auto value = row.optionalInt64(column);
    if (!value) return std::nullopt;
    return instant(*value);
}

// Reads by position: c runs from 0 to 33 along VM_EPISODE_COLUMNS, one statement per column.
// Leaving out or swapping a line shifts what follows into the wrong fields. The empty
// ParsedEpisode and Instant are placeholders that the stored values replace.
Episode readEpisode(const SqliteStatement& row) {
    Episode episode(ParsedEpisode{}, Instant{});
    int c = 0;
    episode.key = row.text(c++);
    episode.guid = row.optionalText(c++);
    episode.title = row.text(c++);
    episode.publishedAt = optionalInstant(row, c++);
    episode.summary = row.text(c++);
    episode.descriptionHTML = row.text(c++);
    episode.linkString = row.optionalText(c++);
    episode.enclosureURLString = row.optionalText(c++);
    episode.enclosureLength = row.optionalInt64(c++);
    episode.enclosureType = row.optionalText(c++);
    episode.duration = row.optionalReal(c++);
    episode.episodeType = row.optionalText(c++);
    episode.episodeNumber = row.optionalInt64(c++);
    episode.seasonNumber = row.optionalInt64(c++);
    episode.imageURLString = row.optionalText(c++);
    episode.firstSeenAt = instant(row.int64(c++));
    episode.audioStateRaw = row.text(c++);
    episode.audioFileName = row.optionalText(c++);
    episode.audioBytes = row.optionalInt64(c++);
    episode.downloadedAt = optionalInstant(row, c++);
    episode.transcriptStateRaw = row.text(c++);
    episode.analysisStateRaw = row.text(c++);
    episode.diarizationStateRaw = row.text(c++);
    episode.summaryStateRaw = row.text(c++);
    episode.promptFingerprint = row.optionalText(c++);
    episode.analyzedAt = optionalInstant(row, c++);
    episode.analysisModel = row.optionalText(c++);
    episode.inputTokens = row.int64(c++);
    episode.outputTokens = row.int64(c++);
    episode.lastError = row.optionalText(c++);
    episode.playbackPosition = row.real(c++);
    episode.promptChars = row.optionalInt64(c++);
    episode.promptMeasuredAt = optionalInstant(row, c++);
    const auto hasWords = row.optionalInt64(c++);
    // Three states are kept apart: NULL means not known, 0 means no words, and another number
    // means words.
    episode.transcriptHasWords = hasWords ? std::optional<bool>(*hasWords != 0) : std::nullopt;
    return episode;
}

// Reads a row of EpisodeQueries' columns; the record's other fields keep their defaults.
EpisodeRef readRef(const SqliteStatement& row) {
    // EpisodeRef is built from an Episode, so a partly filled one is made just for the conversion.
    // The positions here differ from readEpisode's: column 5 is the enclosure URL here and the
    // HTML description there.
    Episode episode(ParsedEpisode{}, Instant{});
    int c = 0;
    episode.key = row.text(c++);
    episode.guid = row.optionalText(c++);
    episode.title = row.text(c++);
    episode.publishedAt = optionalInstant(row, c++);
    episode.summary = row.text(c++);
    episode.enclosureURLString = row.optionalText(c++);
    episode.enclosureLength = row.optionalInt64(c++);
    episode.enclosureType = row.optionalText(c++);
    episode.duration = row.optionalReal(c++);
    episode.episodeType = row.optionalText(c++);
    episode.audioStateRaw = row.text(c++);
    episode.audioFileName = row.optionalText(c++);
    episode.audioBytes = row.optionalInt64(c++);
    episode.transcriptStateRaw = row.text(c++);
    episode.analysisStateRaw = row.text(c++);
    episode.diarizationStateRaw = row.text(c++);
    episode.summaryStateRaw = row.text(c++);
    episode.promptFingerprint = row.optionalText(c++);
    episode.analysisModel = row.optionalText(c++);
    episode.inputTokens = row.int64(c++);
    episode.outputTokens = row.int64(c++);
    episode.lastError = row.optionalText(c++);
    episode.playbackPosition = row.real(c++);
    episode.promptChars = row.optionalInt64(c++);
    episode.promptMeasuredAt = optionalInstant(row, c++);
    const auto hasWords = row.optionalInt64(c++);
    episode.transcriptHasWords = hasWords ? std::optional<bool>(*hasWords != 0) : std::nullopt;
    return EpisodeRef(episode);
}

// Binds in the order of VM_EPISODE_COLUMNS, which serves insertEpisode and updateEpisode alike
// because both number their parameters the same way.
void bindEpisode(SqliteStatement& statement, const Episode& episode) {
    // SQLite counts parameters from 1, although it counts result columns from 0.
    int p = 1;
    statement.bind(p++, episode.key);
    statement.bind(p++, episode.guid);
    statement.bind(p++, episode.title);
    statement.bind(p++, micros(episode.publishedAt));
    statement.bind(p++, episode.summary);
    statement.bind(p++, episode.descriptionHTML);
    statement.bind(p++, episode.linkString);
    statement.bind(p++, episode.enclosureURLString);
    statement.bind(p++, episode.enclosureLength);
    statement.bind(p++, episode.enclosureType);
    statement.bind(p++, episode.duration);
    statement.bind(p++, episode.episodeType);
    statement.bind(p++, episode.episodeNumber);
    statement.bind(p++, episode.seasonNumber);
    statement.bind(p++, episode.imageURLString);
    statement.bind(p++, micros(episode.firstSeenAt));
    statement.bind(p++, episode.audioStateRaw);
    statement.bind(p++, episode.audioFileName);
    statement.bind(p++, episode.audioBytes);
    statement.bind(p++, micros(episode.downloadedAt));
    statement.bind(p++, episode.transcriptStateRaw);
    statement.bind(p++, episode.analysisStateRaw);
    statement.bind(p++, episode.diarizationStateRaw);
    statement.bind(p++, episode.summaryStateRaw);
    statement.bind(p++, episode.promptFingerprint);
    statement.bind(p++, micros(episode.analyzedAt));
    statement.bind(p++, episode.analysisModel);
    statement.bind(p++, episode.inputTokens);
    statement.bind(p++, episode.outputTokens);
    statement.bind(p++, episode.lastError);
    statement.bind(p++, episode.playbackPosition);
    statement.bind(p++, episode.promptChars);
    statement.bind(p++, micros(episode.promptMeasuredAt));
    statement.bind(p++, episode.transcriptHasWords);
}

// Runs a prepared insert or update for one episode; callers reuse the same statement across a
// loop.
void writeEpisode(SqliteStatement& statement, const Episode& episode) {
    // A statement that has run must be reset before SQLite accepts new bindings. All 34 parameters
    // are then bound again, so nothing of the previous episode carries over.
    statement.reset();
    bindEpisode(statement, episode);
    statement.run();
}

// Gives no value for an unknown key; markOne turns that into an error, while episode() passes it
// on.
std::optional<Episode> fetchEpisode(SqliteDatabase& database, std::string_view key) {
    SqliteStatement select(database, selectEpisodeByKey);
    select.bind(1, key);
    if (!select.step()) return std::nullopt;
    return readEpisode(select);
}

// Gives no value when the store has no podcast record yet, which callers use to tell a new store
// from a filled one.
std::optional<Podcast> fetchPodcast(SqliteDatabase& database) {
    SqliteStatement select(database, selectPodcast);
    if (!select.step()) return std::nullopt;
    const auto id = Uuid::parse(select.text(0));
    // The id must parse because writePodcast later finds the record by its text.
    if (!id) throw SqliteError(0, "The podcast record's id is not a UUID.");
    // The three addresses are passed as absent and then set from the stored strings below, so they
    // return as they were saved without being parsed as a Url.
    Podcast podcast(*id, select.text(1), std::nullopt, std::nullopt, std::nullopt, select.text(5),
                    select.optionalText(6), select.int64(7) != 0, select.int64(8) != 0, instant(select.int64(9)));
    podcast.feedURLString = select.text(2);
    podcast.homepageString = select.optionalText(3);
    podcast.imageURLString = select.optionalText(4);
    podcast.lastRefreshedAt = optionalInstant(select, 10);
    return podcast;
}

// Works with insertPodcast or updatePodcast: both take the same eleven parameters, and ?1 is also
// what the update searches for.
void writePodcast(SqliteDatabase& database, const Podcast& podcast, const char* sql) {
    SqliteStatement statement(database, sql);
    statement.bind(1, podcast.id.text());
    statement.bind(2, podcast.title);
    statement.bind(3, podcast.feedURLString);
    statement.bind(4, podcast.homepageString);
    statement.bind(5, podcast.imageURLString);
    statement.bind(6, podcast.summary);
    statement.bind(7, podcast.author);
    statement.bind(8, podcast.isPrivateFeed);
    statement.bind(9, podcast.keepAudio);
    statement.bind(10, micros(podcast.createdAt));
    statement.bind(11, micros(podcast.lastRefreshedAt));
    statement.run();
}

std::int64_t countEpisodes(SqliteDatabase& database) {
    SqliteStatement count(database, "SELECT count(*) FROM Episode");
    // An aggregate without GROUP BY yields exactly one row, even for an empty table, so the result
    // of step needs no check.
    count.step();
    return count.int64(0);
}

// The upsert's working record: a stored or new episode and whether it must be written.
struct Row {
    Episode episode;
    // Chooses insertEpisode over updateEpisode in upsert. It stays false in markImported, which
    // handles stored episodes alone.
    bool isNew = false;
    bool dirty = false;
};

}  // namespace

// Everything one operation does with the database, under the container's lock.
class PodcastStore::Session {
public:
    // Holds references only, so a Session must not outlive the perform call that made it: the lock
    // on the database ends there.
    Session(PodcastStore& store, SqliteDatabase& database, PodcastStoreChange& change)
        : store(store), database(database), change(change) {}

    // Inserts or refreshes a record for every item; returns (inserted, updated).
    std::pair<std::int64_t, std::int64_t> upsert(const std::vector<ParsedEpisode>& items) {
        // A deque, because byKey and matched hold pointers to its elements and push_back on a
        // deque leaves those valid. A vector could move its rows while new episodes are added.
        std::deque<Row> rows;
        std::unordered_map<std::string, Row*> byKey;
        {
            SqliteStatement select(database, selectAllEpisodes);
            while (select.step()) {
                rows.push_back(Row{readEpisode(select)});
                byKey.try_emplace(rows.back().episode.key, &rows.back());
            }
        }
        // Runs parallel to items: keys[i] belongs to items[i], so the main loop needn't work the
        // key out again.
        std::vector<std::string> keys;
        keys.reserve(items.size());
        std::vector<ParsedEpisode> unknown;
        for (const auto& item : items) {
            keys.push_back(item.key());
            if (!byKey.contains(keys.back())) unknown.push_back(item);
        }

        // Maps the file stem of an unknown item's key to the stored record the matcher paired it
        // with.
        std::unordered_map<std::string, Row*> matched;
        if (!unknown.empty()) {
            // A stored episode whose key still occurs in the feed is no candidate, so two items
            // don't compete for its record. With A and B stored and A and C in the feed, C is
            // unknown and B the sole candidate; if they match, C refreshes B's record and nothing
            // is inserted.
            const std::unordered_set<std::string> feedKeys(keys.begin(), keys.end());
            std::vector<EpisodeRef> candidates;
            for (const auto& row : rows)
                if (!feedKeys.contains(row.episode.key)) candidates.emplace_back(row.episode);
            for (const auto& [stem, storedKey] : EpisodeMatcher::match(unknown, candidates)) {
                const auto found = byKey.find(storedKey);
                if (found != byKey.end()) matched.emplace(stem, found->second);
            }
        }

        std::int64_t inserted = 0;
        std::int64_t updated = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& item = items[i];
            const auto& key = keys[i];
            Row* row = nullptr;
            // The exact key is tried first; the matcher's pairing is asked only when that fails.
            if (const auto found = byKey.find(key); found != byKey.end()) {
                row = found->second;
            } else if (!matched.empty()) {
                if (const auto match = matched.find(EpisodeKey::fileStem(key)); match != matched.end())
                    row = match->second;
            }
            if (row) {
                // An item that changes nothing leaves the row clean, so it is neither written nor
                // counted nor reported to observers.
                if (row->episode.apply(item)) {
                    row->dirty = true;
                    ++updated;
                }
                continue;
            }
            // Both flags are set: the record has to be written, and by an insert. The write waits
            // until the loop is over, so changes by later items are still included.
            rows.push_back(Row{Episode(item, store.now()), true, true});
            // Makes a repeated key in the same feed find this record. A feed listing K twice gives
            // one insert, and the second K goes through apply; without this entry a second insert
            // would break the table's unique key.
            byKey.emplace(key, &rows.back());
            ++inserted;
        }

        // Each statement is prepared once and reused for the rows that need it.
        SqliteStatement insert(database, insertEpisode);
        SqliteStatement update(database, updateEpisode);
        // The deque holds stored rows first and new ones after them in feed order, so the inserts
        // run in feed order too.
        for (const auto& row : rows) {
            if (!row.dirty) continue;
            writeEpisode(row.isNew ? insert : update, row.episode);
            // Noted before the caller commits. That does no harm if the commit fails, because
            // perform drops the change when the body throws.
            change.episodes.push_back(row.episode.key);
        }
        return {inserted, updated};
    }

    // Expects the caller to hold an open transaction, so the episodes and the podcast record are
    // committed together or not at all. The podcast's title is left alone.
    FeedRefreshSummary applyFeed(Podcast& podcast, const ParsedFeed& feed) {
        const auto [inserted, updated] = upsert(feed.episodes);
        // Values the feed doesn't give keep what is stored, so a feed that drops its image doesn't
        // erase the known one.
        if (feed.imageURL) podcast.imageURLString = feed.imageURL->text();
        if (feed.homepage) podcast.homepageString = feed.homepage->text();
        // The summary isn't optional, so an empty text stands for "not given".
        if (!feed.summary.empty()) podcast.summary = feed.summary;
        if (feed.author) podcast.author = feed.author;
        // The refresh time moves even when no episode changed, which is why the podcast record is
        // written and reported on each call.
        podcast.lastRefreshedAt = store.now();
        writePodcast(database, podcast, updatePodcast);
        change.podcast = true;
        // Counted inside the transaction, so the total includes the episodes just inserted.
        return {inserted, updated, countEpisodes(database)};
    }

    PodcastStore& store;
    SqliteDatabase& database;
    PodcastStoreChange& change;
};

// A null clock is replaced by the system clock, so now() has one to ask.
PodcastStore::PodcastStore(std::shared_ptr<PodcastContainer> container, PodcastLifetime lifetime,
                           PodcastLifetime::Access access, std::shared_ptr<const Clock> clock)
    : container_(std::move(container)), lifetime_(std::move(lifetime)), access_(std::move(access)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

// Sets no access. perform and query take a lease only where access_ is set.
PodcastStore::PodcastStore(std::shared_ptr<PodcastContainer> container, std::shared_ptr<const Clock> clock)
    : container_(std::move(container)), clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

// Cuts the time to the stored resolution, so a value handed out now equals the one read back
// later: 1.2345678 seconds becomes 1234567 microseconds.
Instant PodcastStore::now() const { return std::chrono::time_point_cast<std::chrono::microseconds>(clock_->now()); }

// Lease, then the body under the container's lock, then observers outside it.
template <class Body>
auto PodcastStore::perform(Body&& body) {
    // The return type is deduced from this definition, so perform has to stay above the methods
    // that call it.
    std::shared_ptr<PodcastLifetime::Lease> lease;
    // The lease comes before the lock, so a caller that has to wait for it, or is refused, doesn't
    // hold up others at the database.
    if (access_) lease = access_->acquire();
    // Ends the lease on each way out, errors included. It runs when perform returns, after notify,
    // so observers are called while the lease is still held.
    struct Finish {
        std::shared_ptr<PodcastLifetime::Lease>& lease;
        ~Finish() {
            if (lease) lease->finish();
        }
    } finish{lease};

    // Lives outside the lambda because it is read after the lock has been given up.
    PodcastStoreChange change;
    // The lock ends when this lambda returns. Observers can therefore call back into the store;
    // under the lock that would block, as std::mutex can't be taken twice by one thread.
    auto run = [&] {
        std::lock_guard lock(container_->mutex_);
        Session session(*this, container_->database_, change);
        return body(session);
    };
    using Result = decltype(run());
    // A void result can't be kept in a variable, so bodies without a value need their own branch.
    if constexpr (std::is_void_v<Result>) {
        run();
        // Reached only if the body didn't throw. Reads leave the change empty and so tell
        // observers nothing.
        if (change.podcast || !change.episodes.empty()) notify(change);
    } else {
        Result result = run();
        if (change.podcast || !change.episodes.empty()) notify(change);
        return result;
    }
}

std::int64_t PodcastStore::episodeCount() {
    return perform([](Session& s) { return countEpisodes(s.database); });
}

std::optional<PodcastSnapshot> PodcastStore::snapshot() {
    return perform([](Session& s) -> std::optional<PodcastSnapshot> {
        // Record and count are read under one hold of the lock, so no write through this container
        // falls between them.
        const auto podcast = fetchPodcast(s.database);
        if (!podcast) return std::nullopt;
        return PodcastSnapshot(*podcast, countEpisodes(s.database));
    });
}

PodcastSnapshot PodcastStore::createPodcast(const std::string& title, const ParsedFeed& feed, const Url& feedURL,
                                            bool isPrivateFeed, bool keepAudio) {
    return perform([&](Session& s) {
        // An existing podcast is returned as it is: the arguments are ignored, nothing is written
        // and observers hear nothing. Calling this twice therefore doesn't make a second record.
        if (auto existing = fetchPodcast(s.database)) return PodcastSnapshot(*existing, countEpisodes(s.database));
        SqliteTransaction transaction(s.database);
        // An empty title means "take the feed's".
        Podcast podcast(Uuid::random(), title.empty() ? feed.title : title, feedURL, feed.homepage, feed.imageURL,
                        feed.summary, feed.author, isPrivateFeed, keepAudio, now());
        // Episodes and podcast share the transaction, so a failure in either leaves neither
        // behind.
        s.upsert(feed.episodes);
        podcast.lastRefreshedAt = now();
        writePodcast(s.database, podcast, insertPodcast);
        // Taken before the commit but on the same connection, so it already sees the new episodes.
        const auto count = countEpisodes(s.database);
        transaction.commit();
        s.change.podcast = true;
        return PodcastSnapshot(podcast, count);
    });
}

// Makes a podcast without a feed address; setFeed can give it one later. Like the other overload,
// it returns an existing podcast untouched.
PodcastSnapshot PodcastStore::createPodcast(const std::string& title, const std::optional<Url>& homepage,
                                            const std::optional<Url>& imageURL, const std::string& summary,
                                            const std::optional<std::string>& author, bool isPrivateFeed,
                                            bool keepAudio) {
    return perform([&](Session& s) {
        if (auto existing = fetchPodcast(s.database)) return PodcastSnapshot(*existing, countEpisodes(s.database));
        SqliteTransaction transaction(s.database);
        const Podcast podcast(Uuid::random(), title, std::nullopt, homepage, imageURL, summary, author, isPrivateFeed,
                              keepAudio, now());
        writePodcast(s.database, podcast, insertPodcast);
        transaction.commit();
        s.change.podcast = true;
        return PodcastSnapshot(podcast, 0);
    });
}

// The new address and the feed's content are committed together. If applying the feed fails, the
// old address stays in the store.
FeedRefreshSummary PodcastStore::setFeed(const Url& feedURL, const ParsedFeed& feed) {
    return perform([&](Session& s) {
        SqliteTransaction transaction(s.database);
        auto podcast = fetchPodcast(s.database);
        if (!podcast) throw PodcastStoreError::noPodcast();
        // Must come before applyFeed, which writes the podcast record.
        podcast->feedURLString = feedURL.text();
        const auto summary = s.applyFeed(*podcast, feed);
        transaction.commit();
        return summary;
    });
}

// Refreshes from the address already stored. Without a podcast record it throws before an episode
// is touched.
FeedRefreshSummary PodcastStore::applyFeed(const ParsedFeed& feed) {
    return perform([&](Session& s) {
        SqliteTransaction transaction(s.database);
        auto podcast = fetchPodcast(s.database);
        if (!podcast) throw PodcastStoreError::noPodcast();
        const auto summary = s.applyFeed(*podcast, feed);
        transaction.commit();
        return summary;
    });
}

// Adds what is missing and leaves stored episodes as they are, unlike upsert, which refreshes
// them. It compares keys alone, without the matcher, and asks for no podcast record.
std::int64_t PodcastStore::insertMissingEpisodes(const std::vector<ParsedEpisode>& items) {
    return perform([&](Session& s) {
        SqliteTransaction transaction(s.database);
        std::unordered_set<std::string> keys;
        {
            // Just the keys are read, which spares loading the long texts of the whole table.
            SqliteStatement select(s.database, "SELECT key FROM Episode");
            while (select.step()) keys.insert(select.text(0));
        }
        SqliteStatement insert(s.database, insertEpisode);
        std::int64_t inserted = 0;
        for (const auto& item : items) {
            auto key = item.key();
            if (keys.contains(key)) continue;
            // One statement serves the whole loop, since writeEpisode resets it before binding.
            writeEpisode(insert, Episode(item, now()));
            s.change.episodes.push_back(key);
            // Lets a repeated key in items be skipped the second time. The key is moved here, so
            // it has to be copied into the change first.
            keys.insert(std::move(key));
            ++inserted;
        }
        // With nothing inserted there is nothing to commit, and the change is empty as well.
        if (inserted > 0) transaction.commit();
        return inserted;
    });
}

std::int64_t PodcastStore::deleteEpisodes(const std::vector<std::string>& keys) {
    return perform([&](Session& s) {
        SqliteTransaction transaction(s.database);
        SqliteStatement remove(s.database, "DELETE FROM Episode WHERE key = ?1");
        std::int64_t deleted = 0;
        // The set removes repeats, so the order of the deletions, and of the keys reported, isn't
        // that of the argument.
        for (const auto& key : std::unordered_set<std::string>(keys.begin(), keys.end())) {
            remove.reset();
            remove.bind(1, key);
            remove.run();
            // changes() speaks of the latest statement, so it is asked right after the run. For
            // the keys A, A and X with only A stored, deleted ends at 1 and A alone is reported.
            if (s.database.changes() > 0) {
                ++deleted;
                s.change.episodes.push_back(key);
            }
        }
        if (deleted > 0) transaction.commit();
        return deleted;
    });
}

// Arguments without a value keep the stored setting. The record is written and reported even if
// none is given.
void PodcastStore::updateSettings(const std::optional<std::string>& title, std::optional<bool> isPrivateFeed,
                                  std::optional<bool> keepAudio) {
    perform([&](Session& s) {
        SqliteTransaction transaction(s.database);
        auto podcast = fetchPodcast(s.database);
        if (!podcast) throw PodcastStoreError::noPodcast();
        // An empty title is ignored, so a podcast can't lose its title this way.
        if (title && !title->empty()) podcast->title = *title;
        if (isPrivateFeed) podcast->isPrivateFeed = *isPrivateFeed;
        if (keepAudio) podcast->keepAudio = *keepAudio;
        writePodcast(s.database, *podcast, updatePodcast);
        transaction.commit();
        s.change.podcast = true;
    });
}

// Reads the shorter column list of EpisodeQueries; episode() below loads the full record, with the
// HTML description.
std::optional<EpisodeRef> PodcastStore::episodeRef(std::string_view key) {
    return perform([&](Session& s) -> std::optional<EpisodeRef> {
        SqliteStatement select(s.database, EpisodeQueries::byKey);
        select.bind(1, key);
        if (!select.step()) return std::nullopt;
        return readRef(select);
    });
}

std::optional<Episode> PodcastStore::episode(std::string_view key) {
    return perform([&](Session& s) { return fetchEpisode(s.database, key); });
}

std::vector<EpisodeRef> PodcastStore::query(const char* sql, std::optional<std::string_view> parameter) {
    // Whoever shares another caller's read still holds a lease of its own while it waits.
    std::shared_ptr<PodcastLifetime::Lease> lease;
    // The caller that does the reading gets a second lease inside perform, and both end on their
    // own.
    if (access_) lease = access_->acquire();
    struct Finish {
        std::shared_ptr<PodcastLifetime::Lease>& lease;
        ~Finish() {
            if (lease) lease->finish();
        }
    } finish{lease};
    // The SQL text names the shared read. A zero byte sets the parameter apart, so text and
    // parameter can't run together, and an empty parameter still differs from none.
    std::string key = sql;
    if (parameter) key.append(1, '\0').append(*parameter);
    return lists_.get(key, [&](const auto& seal) {
        return perform([&](Session& s) {
            // One read transaction: until it ends no commit lands, since this connection's
            // writes wait for the container's lock and other connections' for its shared
            // lock (the file keeps a rollback journal), so what it read is still the store's
            // content when the read is sealed.
            s.database.execute("BEGIN");
            // Ends the read transaction on each way out, so an error while reading doesn't leave
            // it open for the next user of this connection. The body only reads, so committing
            // after an error keeps no half-done work.
            struct End {
                SqliteDatabase& database;
                ~End() {
                    try {
                        // An error escaping from a destructor would end the program, so it is
                        // swallowed here.
                        database.execute("COMMIT");
                    } catch (...) {}
                }
            } end{s.database};
            // Declared after End and so destroyed before it: the statement is gone by the time
            // COMMIT runs.
            SqliteStatement select(s.database, sql);
            if (parameter) select.bind(1, *parameter);
            std::vector<EpisodeRef> refs;
            while (select.step()) refs.push_back(readRef(select));
            // Has to happen before End commits and the lock is released. If it came later, a write
            // could land first and a caller joining this read would get a list older than that
            // write.
            seal();
            return refs;
        });
    });
}

std::vector<EpisodeRef> PodcastStore::episodeRefs() { return query(EpisodeQueries::all.sql); }

// Asks with the bare SQL text, which is the key query builds for a call without a parameter. A
// change to that key format has to be made here too.
bool PodcastStore::isReadingEpisodeRefs() const { return lists_.isOpen(EpisodeQueries::all.sql); }

std::vector<EpisodeRef> PodcastStore::episodesNeedingDownload() { return query(EpisodeQueries::needingDownload.sql); }

std::vector<EpisodeRef> PodcastStore::episodesNeedingTranscription() {
    return query(EpisodeQueries::needingTranscription.sql);
}

std::vector<EpisodeRef> PodcastStore::episodesNeedingDiarization() {
    return query(EpisodeQueries::needingDiarization.sql);
}

std::vector<EpisodeRef> PodcastStore::transcribedEpisodes() { return query(EpisodeQueries::transcribed.sql); }

std::vector<EpisodeRef> PodcastStore::episodesNeedingAnalysis() { return query(EpisodeQueries::needingAnalysis.sql); }

// The fingerprint is part of the shared read's key, so calls with different fingerprints don't get
// each other's list.
std::vector<EpisodeRef> PodcastStore::episodesWithStaleAnalysis(std::string_view currentFingerprint) {
    return query(EpisodeQueries::staleAnalysis.sql, currentFingerprint);
}

std::vector<EpisodeRef> PodcastStore::episodesNeedingSummary() { return query(EpisodeQueries::needingSummary.sql); }

// The callback runs under the container's lock, so it must not call a store method that goes
// through perform, or the thread would block on itself. now() is fine, since it only asks the
// clock.
void PodcastStore::markOne(std::string_view key, const std::function<void(Episode&)>& change) {
    perform([&](Session& s) {
        SqliteTransaction transaction(s.database);
        auto episode = fetchEpisode(s.database, key);
        // Thrown before anything is written, so an unknown key leaves the store unchanged and
        // observers uncalled.
        if (!episode) throw PodcastStoreError::noEpisode();
        change(*episode);
        SqliteStatement update(s.database, updateEpisode);
        // Writes the full record back, found by its key, so the callback must leave the key alone.
        // The episode is reported even if the callback changed nothing.
        writeEpisode(update, *episode);
        transaction.commit();
        s.change.episodes.push_back(episode->key);
    });
}

void PodcastStore::markTranscribed(std::string_view key) {
    markOne(key, [](Episode& e) {
        e.setTranscriptState(TranscriptState::done);
        // The old answer belonged to the earlier transcript. It stays unknown until setPromptSizes
        // measures the new one.
        e.transcriptHasWords.reset();
        e.lastError.reset();
    });
}

void PodcastStore::markTranscriptFailed(std::string_view key, const std::string& message) {
    markOne(key, [&](Episode& e) {
        e.setTranscriptState(TranscriptState::failed);
        e.lastError = message;
    });
}

void PodcastStore::clearTranscript(std::string_view key) {
    markOne(key, [](Episode& e) {
        e.setTranscriptState(TranscriptState::none);
        e.transcriptHasWords.reset();
        // Audio "discarded after transcription" without a transcript is simply
        // absent: a download candidate again, counted and shown as such.
        if (e.audioState() == AudioState::discarded) e.setAudioState(AudioState::none);
    });
}

void PodcastStore::markDiarized(std::string_view key) {
    // Success clears lastError, whichever job had set it, because the episode has a single error
    // field for its jobs.
    markOne(key, [](Episode& e) {
        e.setDiarizationState(DiarizationState::done);
        e.lastError.reset();
    });
}

void PodcastStore::markDiarizationFailed(std::string_view key, const std::string& message) {
    markOne(key, [&](Episode& e) {
        e.setDiarizationState(DiarizationState::failed);
        e.lastError = message;
    });
}

void PodcastStore::clearDiarization(std::string_view key) {
    markOne(key, [](Episode& e) { e.setDiarizationState(DiarizationState::none); });
}

// Stores measured sizes for many episodes in one transaction. Keys not in the store are skipped
// without an error, unlike in markOne.
void PodcastStore::setPromptSizes(const std::vector<PromptSizeMeasurement>& measurements) {
    if (measurements.empty()) {
        // Even an empty call goes through perform, so the lease is asked for just as when there is
        // something to write.
        perform([](Session&) {});
        return;
    }
    perform([&](Session& s) {
        // The keys travel as one JSON array, the form selectEpisodesByKeys unpacks.
        nlohmann::json keys = nlohmann::json::array();
        for (const auto& measurement : measurements) keys.push_back(measurement.key);
        SqliteTransaction transaction(s.database);
        std::unordered_map<std::string, Episode> byKey;
        {
            SqliteStatement select(s.database, selectEpisodesByKeys);
            select.bind(1, keys.dump());
            while (select.step()) {
                auto episode = readEpisode(select);
                auto key = episode.key;
                byKey.emplace(std::move(key), std::move(episode));
            }
        }
        // If a key is measured twice, the later entry wins, and the record is still written once
        // because byKey holds it once.
        for (const auto& measurement : measurements) {
            const auto found = byKey.find(measurement.key);
            if (found == byKey.end()) continue;
            found->second.promptChars = measurement.chars;
            found->second.promptMeasuredAt = measurement.measuredAt;
            found->second.transcriptHasWords = measurement.hasWords;
        }
        SqliteStatement update(s.database, updateEpisode);
        // byKey holds just the stored episodes that were asked for, so each one here has a
        // measurement to save.
        for (const auto& [key, episode] : byKey) {
            writeEpisode(update, episode);
            s.change.episodes.push_back(key);
        }
        transaction.commit();
    });
}

void PodcastStore::markAnalyzed(std::string_view key, const std::string& fingerprint, const std::string& model,
                                std::int64_t inputTokens, std::int64_t outputTokens) {
    markOne(key, [&](Episode& e) {
        e.setAnalysisState(AnalysisState::done);
        // Fingerprint and model are what PodcastProgress hands to the analyzer later to judge
        // whether this analysis is current, from another model or from an older prompt.
        e.promptFingerprint = fingerprint;
        e.analysisModel = model;
        e.inputTokens = inputTokens;
        e.outputTokens = outputTokens;
        e.analyzedAt = now();
        e.lastError.reset();
    });
}

// Fingerprint and model of an earlier analysis stay in the record, but PodcastProgress looks at
// them only while the state is done.
void PodcastStore::markAnalysisFailed(std::string_view key, const std::string& message) {
    markOne(key, [&](Episode& e) {
        e.setAnalysisState(AnalysisState::failed);
        e.lastError = message;
    });
}

// Removes what identifies the analysis along with its state; the token counts stay in the record.
void PodcastStore::clearAnalysis(std::string_view key) {
    markOne(key, [](Episode& e) {
        e.setAnalysisState(AnalysisState::none);
        e.promptFingerprint.reset();
        e.analysisModel.reset();
        e.analyzedAt.reset();
    });
}

void PodcastStore::markSummarized(std::string_view key) {
    markOne(key, [](Episode& e) {
        e.setSummaryState(SummaryState::done);
        e.lastError.reset();
    });
}

// Only the summary state and the error change, so a failed summary doesn't touch the transcript or
// the analysis it follows.
void PodcastStore::markSummaryFailed(std::string_view key, const std::string& message) {
    markOne(key, [&](Episode& e) {
        e.setSummaryState(SummaryState::failed);
        e.lastError = message;
    });
}

void PodcastStore::clearSummary(std::string_view key) {
    markOne(key, [](Episode& e) { e.setSummaryState(SummaryState::none); });
}

// Marks the results of an import in one transaction, so a failure midway leaves no part of it
// behind. Keys without a stored episode are passed over.
void PodcastStore::markImported(const std::vector<std::string>& transcribed,
                                const std::vector<ImportedAnalysis>& analyses,
                                const std::vector<std::string>& diarized) {
    if (transcribed.empty() && analyses.empty() && diarized.empty()) {
        perform([](Session&) {});
        return;
    }
    perform([&](Session& s) {
        SqliteTransaction transaction(s.database);
        // Each episode is held once, so one named in two or three of the lists gathers its changes
        // in the same record and is written once.
        std::unordered_map<std::string, Row> byKey;
        {
            SqliteStatement select(s.database, selectAllEpisodes);
            while (select.step()) {
                auto episode = readEpisode(select);
                // Copied out first, since building the Row moves from the episode.
                auto key = episode.key;
                byKey.try_emplace(std::move(key), Row{std::move(episode)});
            }
        }
        // Looking a record up also marks it for writing, so it is meant for callers about to
        // change it. Null means no such episode is stored.
        auto find = [&](const std::string& key) -> Episode* {
            const auto found = byKey.find(key);
            if (found == byKey.end()) return nullptr;
            found->second.dirty = true;
            return &found->second.episode;
        };
        for (const auto& key : transcribed) {
            if (auto* e = find(key)) {
                e->setTranscriptState(TranscriptState::done);
                e->transcriptHasWords.reset();
                e->lastError.reset();
            }
        }
        for (const auto& key : diarized)
            if (auto* e = find(key)) e->setDiarizationState(DiarizationState::done);
        for (const auto& analysis : analyses) {
            if (auto* e = find(analysis.key)) {
                e->setAnalysisState(AnalysisState::done);
                e->promptFingerprint = analysis.fingerprint;
                e->analysisModel = analysis.model;
                e->inputTokens = analysis.inputTokens;
                e->outputTokens = analysis.outputTokens;
                // Takes the time the imported analysis carries, where markAnalyzed takes the
                // current one.
                e->analyzedAt = analysis.analyzedAt;
                e->lastError.reset();
            }
        }
        SqliteStatement update(s.database, updateEpisode);
        for (const auto& [key, row] : byKey) {
            // The whole table was loaded, but only the records that find handed out are written
            // and reported.
            if (!row.dirty) continue;
            writeEpisode(update, row.episode);
            s.change.episodes.push_back(key);
        }
        transaction.commit();
    });
}

void PodcastStore::markDownloaded(std::string_view key, const std::string& fileName, std::int64_t bytes) {
    markOne(key, [&](Episode& e) {
        e.setAudioState(AudioState::downloaded);
        e.audioFileName = fileName;
        e.audioBytes = bytes;
        // Taken when the download is recorded here, and cut to microseconds by now().
        e.downloadedAt = now();
        e.lastError.reset();
    });
}

void PodcastStore::markAudioRemoved(std::string_view key) {
    markOne(key, [](Episode& e) {
        // The transcript decides: with one, the audio counts as discarded after use; without one,
        // it is simply absent. clearTranscript makes the matching step when the transcript goes
        // later.
        e.setAudioState(e.transcriptState() == TranscriptState::done ? AudioState::discarded : AudioState::none);
        e.audioFileName.reset();
        e.audioBytes.reset();
    });
}

// Leaves the job states as they are. A later success, such as markDownloaded, clears the message
// again.
void PodcastStore::recordError(std::string_view key, const std::string& message) {
    markOne(key, [&](Episode& e) { e.lastError = message; });
}

// Goes through markOne like the other changes, so each new position rewrites the full record and
// is reported to observers.
void PodcastStore::setPlaybackPosition(std::string_view key, double seconds) {
    markOne(key, [&](Episode& e) { e.playbackPosition = seconds; });
}

// Observers get the collected keys and the podcast flag after a write that changed something;
// perform makes that call once the lock is released.
Subscription PodcastStore::subscribe(ChangeObserver observer) { return observers_.add(std::move(observer)); }

void PodcastStore::notify(const PodcastStoreChange& change) { observers_.notify(change); }

}  // namespace velmarin
