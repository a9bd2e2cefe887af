#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "store/PodcastFolder.h"
#include "store/PodcastLifetime.h"
#include "transcription/Transcript.h"
#include "transcription/TranscriptTextReader.h"

namespace velmarin {

// One matching segment.
struct TranscriptHit {
    std::string episodeKey;  // the key itself, not its file stem
    std::size_t segmentIndex = 0;
    TranscriptSegment segment;

    std::string id() const { return episodeKey + "#" + std::to_string(segmentIndex); }
    bool operator==(const TranscriptHit&) const = default;
};

// The listed hits of one episode.
struct EpisodeHits {
    std::string episodeKey;
    std::string episodeTitle;
    std::optional<std::chrono::sys_seconds> publishedAt;
    std::vector<TranscriptHit> hits;  // segment order, at most the limit asked for
    std::size_t truncated = 0;        // matching segments not listed

    const std::string& id() const { return episodeKey; }
    bool operator==(const EpisodeHits&) const = default;
};

struct TranscriptSearchResult {
    std::string query;                  // trimmed, not folded
    std::vector<EpisodeHits> episodes;  // newest first
    std::size_t totalHits = 0;          // every matching segment, listed or not
    std::size_t episodesSearched = 0;   // transcripts held by the index

    static TranscriptSearchResult empty() { return {}; }
    bool operator==(const TranscriptSearchResult&) const = default;
};

// How far a load has come: transcripts held and files found.
struct TranscriptIndexProgress {
    std::size_t loaded = 0;
    std::size_t total = 0;
    bool complete = false;  // the first full load has ended
    bool operator==(const TranscriptIndexProgress&) const = default;
};

// The transcripts of one podcast folder held in memory as a case- and
// accent-folded copy of their text, searched by a plain scan. The original
// text is kept only as the few edits that turn the folded text back into it,
// and words are not kept at all: search and reveal need neither.
//
// Thread-safe. Loads and reloads run one at a time and read files without
// holding the state lock, so a search never waits for the disk. The first
// load reads files on every core and makes each transcript searchable as soon
// as it is read, so searches answer over what is there while the rest loads.
// Threads: any thread.
class TranscriptIndex {
public:
    // Reads nothing. With an access, every load and reload runs inside a lease
    // of the podcast's session as it was when the access was made; without
    // one, loads run unguarded.
    explicit TranscriptIndex(PodcastFolder folder, std::optional<PodcastLifetime::Access> access = std::nullopt);
    virtual ~TranscriptIndex();
    TranscriptIndex(const TranscriptIndex&) = delete;
    TranscriptIndex& operator=(const TranscriptIndex&) = delete;

    const PodcastFolder& folder() const { return folder_; }
    virtual bool isLoaded() const;
    virtual std::size_t count() const;
    TranscriptIndexProgress progress() const;

    // Reads every transcript file again, leaving out those that cannot be read
    // or decoded. Returns the number held afterwards; 0 when the lease is
    // refused, and then nothing changes.
    virtual std::size_t load();
    virtual void loadIfNeeded();

    // Re-reads one episode's file; a missing or unreadable file drops it.
    virtual void reload(std::string_view stem);

    // What the index holds of one transcript: key, title, date and segments,
    // no words. Never reads the disk.
    virtual std::optional<Transcript> transcript(std::string_view stem) const;

    // Segments containing the trimmed query, case and accents ignored, grouped
    // by episode, newest first. At most maxHitsPerEpisode hits are listed per
    // episode and maxEpisodes episodes; everything found counts in totalHits.
    // The token is checked before every 16th transcript; a stopped search
    // returns the query with no episodes and no hits, never a partial list.
    virtual TranscriptSearchResult search(std::string_view query, int maxHitsPerEpisode, int maxEpisodes,
                                          std::stop_token stop = {}) const;

protected:
    // Reads one transcript file with the reading thread's reader; called on
    // the loading threads, several at once.
    virtual Transcript read(const std::filesystem::path& file, TranscriptTextReader::FileReader& reader) const;

private:
    struct Entry;
    using EntryMap = std::map<std::string, std::shared_ptr<const Entry>, std::less<>>;

    static std::shared_ptr<const Entry> makeEntry(const Transcript& transcript);
    static TranscriptSegment segmentOf(const Entry& entry, std::size_t index);
    std::size_t loadInTurn();

    const PodcastFolder folder_;
    const std::optional<PodcastLifetime::Access> access_;

    // Loads and reloads take turns, so an older full read never overwrites a
    // newer reload. Never taken by searches.
    std::mutex turn_;

    mutable std::mutex mutex_;  // guards the members below; never held across file reads or call-outs
    EntryMap entries_;
    bool isLoaded_ = false;
    std::size_t expected_ = 0;  // files found by the running or last load
};

}  // namespace velmarin
