#include "transcription/TranscriptIndex.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/Text.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin {

// The folded segment texts sit back to back in one buffer, so a search is one
// byte scan per transcript; segmentEnds[i] is where segment i's text ends.
struct TranscriptIndex::Entry {
    Transcript transcript;
    std::string folded;
    std::vector<std::size_t> segmentEnds;
};

namespace {

constexpr std::size_t cancellationStride = 16;

// Where a non-empty needle first occurs in text at or after from, or npos.
// Compares the needle's first and last bytes sixteen positions at a time and
// checks only the candidates: no set-up per call, so the many short searches
// of a common word cost little, and long misses run at memory speed.
std::size_t findBytes(std::string_view text, std::size_t from, std::string_view needle) {
    const std::size_t length = needle.size();
    if (from > text.size() || text.size() - from < length) {
        return std::string_view::npos;
    }
    const char* data = text.data();
    const std::size_t lastStart = text.size() - length;
    std::size_t at = from;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    for (; at + 15 <= lastStart; at += 16) {
        __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + length - 1));
        auto candidates = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(tails, last))));
        while (candidates != 0) {
            auto offset = static_cast<std::size_t>(__builtin_ctz(candidates));
            if (std::memcmp(data + at + offset, needle.data(), length) == 0) {
                return at + offset;
            }
            candidates &= candidates - 1;
        }
    }
#endif
    for (; at <= lastStart; ++at) {
        if (data[at] == needle.front() && std::memcmp(data + at, needle.data(), length) == 0) {
            return at;
        }
    }
    return std::string_view::npos;
}

// Visits each segment of an entry that contains the needle, once, in order.
template <typename Visit>
void forEachMatchingSegment(const std::string& haystack, const std::vector<std::size_t>& segmentEnds,
                            std::string_view needle, Visit&& visit) {
    if (needle.empty()) {
        for (std::size_t index = 0; index < segmentEnds.size(); ++index) {
            visit(index);
        }
        return;
    }
    std::size_t from = 0;
    std::size_t segment = 0;
    while (true) {
        std::size_t offset = findBytes(haystack, from, needle);
        if (offset == std::string_view::npos) {
            return;
        }
        while (segmentEnds[segment] <= offset) {
            ++segment;
        }
        // A match running into the next segment is no match; any later one
        // in this segment would run over too.
        if (offset + needle.size() <= segmentEnds[segment]) {
            visit(segment);
        }
        from = segmentEnds[segment];
        ++segment;
    }
}

}  // namespace

TranscriptIndex::TranscriptIndex(PodcastFolder folder, std::optional<PodcastLifetime::Access> access)
    : folder_(std::move(folder)), access_(std::move(access)) {}

TranscriptIndex::~TranscriptIndex() = default;

bool TranscriptIndex::isLoaded() const {
    std::lock_guard lock(mutex_);
    return isLoaded_;
}

std::size_t TranscriptIndex::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::shared_ptr<const TranscriptIndex::Entry> TranscriptIndex::makeEntry(Transcript transcript) {
    auto entry = std::make_shared<Entry>();
    entry->segmentEnds.reserve(transcript.segments.size());
    for (const auto& segment : transcript.segments) {
        entry->folded += text::fold(segment.text);
        entry->segmentEnds.push_back(entry->folded.size());
    }
    entry->folded.shrink_to_fit();
    entry->transcript = std::move(transcript);
    return entry;
}

std::size_t TranscriptIndex::load() {
    std::lock_guard turn(turn_);
    return loadInTurn();
}

std::size_t TranscriptIndex::loadInTurn() {
    std::shared_ptr<PodcastLifetime::Lease> lease;
    if (access_) {
        try {
            lease = access_->acquire();
        } catch (...) {
            return 0;
        }
    }
    EntryMap fresh;
    for (const auto& file : TranscriptFiles::allPaths(folder_)) {
        try {
            fresh.insert_or_assign(file.stem().string(), makeEntry(TranscriptFiles::load(file)));
        } catch (...) {
            // An unreadable file is left out; the others still load.
        }
    }
    std::size_t count = fresh.size();
    {
        std::lock_guard lock(mutex_);
        entries_.swap(fresh);
        isLoaded_ = true;
    }
    return count;  // the old map and the lease are released outside the lock
}

void TranscriptIndex::loadIfNeeded() {
    std::lock_guard turn(turn_);
    if (!isLoaded()) {
        loadInTurn();
    }
}

void TranscriptIndex::reload(std::string_view stem) {
    std::lock_guard turn(turn_);
    std::shared_ptr<PodcastLifetime::Lease> lease;
    if (access_) {
        try {
            lease = access_->acquire();
        } catch (...) {
            return;
        }
    }
    std::shared_ptr<const Entry> entry;
    try {
        entry = makeEntry(TranscriptFiles::load(TranscriptFiles::path(stem, folder_)));
    } catch (...) {
        // Missing or unreadable now: the episode leaves the index.
    }
    std::shared_ptr<const Entry> replaced;
    std::lock_guard lock(mutex_);
    auto found = entries_.find(stem);
    if (entry) {
        if (found != entries_.end()) {
            replaced = std::exchange(found->second, std::move(entry));
        } else {
            entries_.emplace(std::string(stem), std::move(entry));
        }
    } else if (found != entries_.end()) {
        replaced = std::move(found->second);
        entries_.erase(found);
    }
}

std::optional<Transcript> TranscriptIndex::transcript(std::string_view stem) const {
    std::shared_ptr<const Entry> entry;
    {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(stem);
        if (found == entries_.end()) {
            return std::nullopt;
        }
        entry = found->second;
    }
    return entry->transcript;
}

TranscriptSearchResult TranscriptIndex::search(std::string_view query, int maxHitsPerEpisode, int maxEpisodes,
                                               std::stop_token stop) const {
    std::vector<std::shared_ptr<const Entry>> snapshot;
    {
        std::lock_guard lock(mutex_);
        snapshot.reserve(entries_.size());
        for (const auto& [stem, entry] : entries_) {
            snapshot.push_back(entry);
        }
    }

    TranscriptSearchResult result;
    result.query = text::trimmed(query);
    result.episodesSearched = snapshot.size();
    if (result.query.empty()) {
        return result;
    }
    const std::string needle = text::fold(result.query);
    const auto listLimit = static_cast<std::size_t>(std::max(maxHitsPerEpisode, 0));

    for (std::size_t position = 0; position < snapshot.size(); ++position) {
        if ((position + 1) % cancellationStride == 0 && stop.stop_requested()) {
            result.episodes.clear();
            result.totalHits = 0;
            return result;
        }
        const Entry& entry = *snapshot[position];
        EpisodeHits episode;
        forEachMatchingSegment(entry.folded, entry.segmentEnds, needle, [&](std::size_t segment) {
            ++result.totalHits;
            if (episode.hits.size() < listLimit) {
                episode.hits.push_back(
                    TranscriptHit{entry.transcript.episodeKey, segment, entry.transcript.segments[segment]});
            } else {
                ++episode.truncated;
            }
        });
        if (!episode.hits.empty()) {
            episode.episodeKey = entry.transcript.episodeKey;
            episode.episodeTitle = entry.transcript.episodeTitle;
            episode.publishedAt = entry.transcript.publishedAt;
            result.episodes.push_back(std::move(episode));
        }
    }

    // Newest first; an unknown date is the most distant past.
    std::stable_sort(
        result.episodes.begin(), result.episodes.end(),
        [](const EpisodeHits& left, const EpisodeHits& right) { return left.publishedAt > right.publishedAt; });
    auto keep = static_cast<std::size_t>(std::max(maxEpisodes, 0));
    if (result.episodes.size() > keep) {
        result.episodes.resize(keep);
    }
    return result;
}

}  // namespace velmarin
