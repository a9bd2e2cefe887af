#pragma once

#include "feeds/ParsedFeed.h"
#include "store/EpisodeRef.h"
#include "store/Podcast.h"
#include "store/PodcastLifetime.h"
#include "store/PodcastMutationOwner.h"
#include "store/PodcastSchema.h"
#include "store/PodcastStoreError.h"
#include "store/SharedReads.h"
#include "support/Clock.h"
#include "support/Instant.h"
#include "support/Subscription.h"
#include "support/Url.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

class Episode;

// The result of applying a feed to a store.
struct FeedRefreshSummary {
    std::int64_t inserted = 0;  // new episode records
    std::int64_t updated = 0;   // items applied to an existing record that changed it
    std::int64_t total = 0;     // records in the store afterwards, unlisted ones included

    friend bool operator==(const FeedRefreshSummary&, const FeedRefreshSummary&) = default;
};

// One analysis attached from a package.
struct ImportedAnalysis {
    std::string key;
    std::string fingerprint;
    std::string model;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    Instant analyzedAt;

    friend bool operator==(const ImportedAnalysis&, const ImportedAnalysis&) = default;
};

// One episode's measured model input, as the prompt measurement hands it over.
struct PromptSizeMeasurement {
    std::string key;
    std::int64_t chars = 0;  // characters of the episode's model input
    Instant measuredAt;
    bool hasWords = false;  // the transcript carries word timings
    friend bool operator==(const PromptSizeMeasurement&, const PromptSizeMeasurement&) = default;
};

// What a committed store operation changed; handed to change observers.
struct PodcastStoreChange {
    bool podcast = false;               // the podcast record was created or changed
    std::vector<std::string> episodes;  // keys inserted, changed or deleted
};

// The one way into a podcast's "podcast.store": reads and writes of its
// podcast record and episode records. Callable from any thread; operations run
// one at a time and hand out values only. Each writing operation is one
// transaction: it commits whole or, on any failure, leaves the file exactly as
// it was. With a lifetime access every operation first takes a lease and fails
// with its error (LibraryError::unknownPodcast, CancellationError) once the
// podcast is closed, forgotten or registered anew. Database failures throw
// SqliteError.
// Threads: any thread.
class PodcastStore {
public:
    using ChangeObserver = std::function<void(const PodcastStoreChange&)>;

    // The library's way of making a store: every operation leases `access`.
    PodcastStore(std::shared_ptr<PodcastContainer> container, PodcastLifetime lifetime, PodcastLifetime::Access access,
                 std::shared_ptr<const Clock> clock = nullptr);
    // A store without lifetime: no leases; file writes go through an owner of its own.
    explicit PodcastStore(std::shared_ptr<PodcastContainer> container, std::shared_ptr<const Clock> clock = nullptr);

    PodcastStore(const PodcastStore&) = delete;
    PodcastStore& operator=(const PodcastStore&) = delete;

    const std::optional<PodcastLifetime::Access>& access() const noexcept { return access_; }
    const std::shared_ptr<PodcastContainer>& container() const noexcept { return container_; }

    // Runs a write of the podcast's files as one turn of its mutation owner
    // (under a lease when the store has an access), on the calling thread and
    // without blocking the store's other operations.
    template <class Operation>
    auto mutateFiles(std::stop_token token, Operation&& operation) -> detail::PodcastOperationResult<Operation>;

    std::int64_t episodeCount();
    // Nothing when the store has no podcast record yet.
    std::optional<PodcastSnapshot> snapshot();

    // Creating is idempotent: with a record present both return its snapshot
    // and write nothing, whatever they are given. An empty title takes the feed's.
    PodcastSnapshot createPodcast(const std::string& title, const ParsedFeed& feed, const Url& feedURL,
                                  bool isPrivateFeed, bool keepAudio);
    PodcastSnapshot createPodcast(const std::string& title, const std::optional<Url>& homepage,
                                  const std::optional<Url>& imageURL, const std::string& summary,
                                  const std::optional<std::string>& author, bool isPrivateFeed, bool keepAudio);

    // Record the feed address and apply the feed in one transaction. Throw
    // PodcastStoreError::noPodcast without a record. Stored episodes are never
    // re-created for a changed key and never deleted by a refresh.
    FeedRefreshSummary setFeed(const Url& feedURL, const ParsedFeed& feed);
    FeedRefreshSummary applyFeed(const ParsedFeed& feed);
    // Inserts the items whose keys are not stored; never changes stored ones.
    std::int64_t insertMissingEpisodes(const std::vector<ParsedEpisode>& items);
    // Deletes records only; returns how many. Unknown keys are ignored.
    std::int64_t deleteEpisodes(const std::vector<std::string>& keys);
    // A non-empty title replaces the stored one; absent values keep theirs.
    void updateSettings(const std::optional<std::string>& title, std::optional<bool> isPrivateFeed,
                        std::optional<bool> keepAudio);

    std::optional<EpisodeRef> episodeRef(std::string_view key);
    // The whole record, feed fields included; none for an unknown key.
    std::optional<Episode> episode(std::string_view key);
    // Newest publication first; undated episodes last. Callers asking for
    // the same list while one is being read share that read.
    std::vector<EpisodeRef> episodeRefs();
    // Whether a caller of episodeRefs() now would share a read under way (for
    // watching the sharing).
    bool isReadingEpisodeRefs() const;

    // Work queries, each newest publication first (undated last), by the raw
    // state strings as stored; shared as episodeRefs() is.
    std::vector<EpisodeRef> episodesNeedingDownload();
    std::vector<EpisodeRef> episodesNeedingTranscription();
    std::vector<EpisodeRef> episodesNeedingDiarization();
    std::vector<EpisodeRef> transcribedEpisodes();
    std::vector<EpisodeRef> episodesNeedingAnalysis();
    std::vector<EpisodeRef> episodesWithStaleAnalysis(std::string_view currentFingerprint);
    std::vector<EpisodeRef> episodesNeedingSummary();

    // Marks of one episode throw PodcastStoreError::noEpisode for an unknown key.
    void markTranscribed(std::string_view key);
    void markTranscriptFailed(std::string_view key, const std::string& message);
    void clearTranscript(std::string_view key);
    void markDiarized(std::string_view key);
    void markDiarizationFailed(std::string_view key, const std::string& message);
    void clearDiarization(std::string_view key);
    void setPromptSizes(const std::vector<PromptSizeMeasurement>& measurements);
    void markAnalyzed(std::string_view key, const std::string& fingerprint, const std::string& model,
                      std::int64_t inputTokens, std::int64_t outputTokens);
    void markAnalysisFailed(std::string_view key, const std::string& message);
    void clearAnalysis(std::string_view key);
    void markSummarized(std::string_view key);
    void markSummaryFailed(std::string_view key, const std::string& message);
    void clearSummary(std::string_view key);
    // Unknown keys are skipped.
    void markImported(const std::vector<std::string>& transcribed, const std::vector<ImportedAnalysis>& analyses,
                      const std::vector<std::string>& diarized);
    void markDownloaded(std::string_view key, const std::string& fileName, std::int64_t bytes);
    void markAudioRemoved(std::string_view key);
    void recordError(std::string_view key, const std::string& message);
    void setPlaybackPosition(std::string_view key, double seconds);

    // Observers are called after each commit that changed something, on the
    // committing thread, with no store lock held.
    Subscription subscribe(ChangeObserver observer);

private:
    class Session;
    template <class Body>
    auto perform(Body&& body);
    void markOne(std::string_view key, const std::function<void(Episode&)>& change);
    std::vector<EpisodeRef> query(const char* sql, std::optional<std::string_view> parameter = std::nullopt);
    Instant now() const;
    void notify(const PodcastStoreChange& change);

    std::shared_ptr<PodcastContainer> container_;
    std::optional<PodcastLifetime> lifetime_;
    std::optional<PodcastLifetime::Access> access_;
    PodcastMutationOwner standaloneMutations_;
    std::shared_ptr<const Clock> clock_;

    Subscribers<const PodcastStoreChange&> observers_;
    // Lists asked for together (every view of a podcast opening at once) are read once.
    SharedReads<std::string, std::vector<EpisodeRef>> lists_;
};

template <class Operation>
auto PodcastStore::mutateFiles(std::stop_token token, Operation&& operation)
    -> detail::PodcastOperationResult<Operation> {
    if (!access_) return standaloneMutations_.run(std::move(token), std::forward<Operation>(operation));
    const auto lease = access_->acquire();
    struct Finish {
        PodcastLifetime::Lease& lease;
        ~Finish() { lease.finish(); }
    } finish{*lease};
    return lifetime_->mutate(access_->podcast(), std::move(token), std::forward<Operation>(operation));
}

}  // namespace velmarin
