#include "transcription/TranscriptIndex.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "support/Processors.h"
#include "support/Text.h"
#include "transcription/ByteSearch.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin {

// The folded segment texts sit back to back in one buffer, so a search is one
// byte scan per transcript; segmentEnds[i] is where segment i's text ends.
// The original texts are the folded ones with the edits in `edits` applied:
// segment i's edits end at editEnds[i]. An edit names its original text by
// its place in `originals`, which holds each distinct one once: speech says
// the same few capitalised or accented words over and over. Times are start
// and end per segment.
struct TranscriptIndex::Entry {
    std::string episodeKey;
    std::string episodeTitle;
    std::optional<std::chrono::sys_seconds> publishedAt;
    std::string folded;
    std::vector<std::uint32_t> segmentEnds;
    std::string edits;
    std::vector<std::uint32_t> editEnds;
    std::vector<std::string> originals;
    std::vector<double> times;
};

namespace {

constexpr std::size_t cancellationStride = 16;

// Edits are varint fields: folded bytes kept, folded bytes replaced, then the
// place of the original text that replaces them.
void putNumber(std::string& out, std::size_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

std::size_t takeNumber(std::string_view data, std::size_t& at) {
    std::size_t value = 0;
    for (int shift = 0; at < data.size(); shift += 7) {
        auto byte = static_cast<unsigned char>(data[at++]);
        value |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) break;
    }
    return value;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view word) const { return std::hash<std::string_view>{}(word); }
};

// A word folded. Speech repeats its words, so the folds of words outside
// ASCII are remembered per thread: one look-up instead of a pass through ICU.
std::string_view foldWord(std::string_view word, std::string& scratch) {
    if (isAscii(word)) {
        scratch.assign(word);
        for (char& c : scratch)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return scratch;
    }
    constexpr std::size_t remembered = 1 << 16;
    thread_local std::unordered_map<std::string, std::string, WordHash, std::equal_to<>> folds;
    auto found = folds.find(word);
    if (found == folds.end()) {
        if (folds.size() >= remembered) folds.clear();
        found = folds.emplace(std::string(word), text::fold(word)).first;
    }
    return found->second;
}

// True when a character at the edge of a word may belong with the space
// beside it (a combining mark after a space, a prepended sign before one):
// only then can folding word by word differ from folding the whole text.
bool mayJoinSpaces(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto breakKind = [](UChar32 c) { return u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK); };
    for (std::int32_t at = 0; at < length; ++at) {
        if (bytes[at] != ' ') continue;
        if (at + 1 < length && bytes[at + 1] >= 0x80) {
            std::int32_t next = at + 1;
            UChar32 c = 0;
            U8_NEXT(bytes, next, length, c);
            auto kind = breakKind(c);
            if (c < 0 || kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK) return true;
        }
        if (at > 0 && bytes[at - 1] >= 0x80) {
            std::int32_t previous = at;
            UChar32 c = 0;
            U8_PREV(bytes, 0, previous, c);
            if (c < 0 || breakKind(c) == U_GCB_PREPEND) return true;
        }
    }
    return false;
}

// Folds one segment into `folded` and records how to get the original back.
// Words (split at spaces) fold one by one, so an edit covers only the words
// that changed; when that disagrees with folding the whole text (a mark that
// leans on the space before it), the segment is one edit.
// The distinct original texts of one transcript's edits.
class Originals {
public:
    std::size_t place(std::string_view text) {
        auto found = places_.find(text);
        if (found != places_.end()) return found->second;
        texts_.emplace_back(text);
        places_.emplace(std::string(text), texts_.size() - 1);
        return texts_.size() - 1;
    }
    std::vector<std::string> take() { return std::move(texts_); }

private:
    std::unordered_map<std::string, std::size_t, WordHash, std::equal_to<>> places_;
    std::vector<std::string> texts_;
};

void foldSegment(std::string_view original, std::string& folded, std::string& edits, Originals& originals) {
    const std::size_t segmentStart = folded.size();
    std::string scratch;
    std::size_t kept = 0;  // folded bytes since the last edit
    std::size_t at = 0;
    while (at < original.size()) {
        std::size_t end = original.find(' ', at);
        if (end == std::string_view::npos) end = original.size();
        if (end == at) {
            folded.push_back(' ');
            ++kept;
            ++at;
            continue;
        }
        std::string_view word = original.substr(at, end - at);
        std::string_view foldedWord = foldWord(word, scratch);
        if (foldedWord == word) {
            kept += word.size();
        } else {
            putNumber(edits, kept);
            putNumber(edits, foldedWord.size());
            putNumber(edits, originals.place(word));
            kept = 0;
        }
        folded += foldedWord;
        at = end;
    }
    if (isAscii(original) || !mayJoinSpaces(original)) return;
    std::string whole = text::fold(original);
    if (std::string_view(folded).substr(segmentStart) == whole) return;
    folded.resize(segmentStart);
    folded += whole;
    // Replaces every edit of this segment made above.
    edits.clear();
    putNumber(edits, 0);
    putNumber(edits, whole.size());
    putNumber(edits, originals.place(original));
}

std::string unfold(std::string_view folded, std::string_view edits, const std::vector<std::string>& originals) {
    std::string original;
    original.reserve(folded.size() + edits.size() * 4);
    std::size_t from = 0;
    std::size_t at = 0;
    while (at < edits.size()) {
        std::size_t kept = takeNumber(edits, at);
        std::size_t replaced = takeNumber(edits, at);
        std::size_t place = takeNumber(edits, at);
        original.append(folded.substr(from, kept));
        from = std::min(folded.size(), from + kept + replaced);
        if (place < originals.size()) original.append(originals[place]);
    }
    original.append(folded.substr(from));
    return original;
}

// Visits each segment of an entry that contains the needle, once, in order.
template <typename Visit>
void forEachMatchingSegment(const std::string& haystack, const std::vector<std::uint32_t>& segmentEnds,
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
        std::size_t offset = ByteSearch::find(haystack, from, needle);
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

Transcript TranscriptIndex::read(const std::filesystem::path& file, TranscriptTextReader::FileReader& reader) const {
    return reader.load(file);
}

TranscriptIndexProgress TranscriptIndex::progress() const {
    std::lock_guard lock(mutex_);
    return {entries_.size(), std::max(expected_, entries_.size()), isLoaded_};
}

std::shared_ptr<const TranscriptIndex::Entry> TranscriptIndex::makeEntry(const Transcript& transcript) {
    auto entry = std::make_shared<Entry>();
    entry->episodeKey = transcript.episodeKey;
    entry->episodeTitle = transcript.episodeTitle;
    entry->publishedAt = transcript.publishedAt;
    entry->segmentEnds.reserve(transcript.segments.size());
    entry->editEnds.reserve(transcript.segments.size());
    entry->times.reserve(transcript.segments.size() * 2);
    std::size_t textSize = 0;
    for (const auto& segment : transcript.segments) textSize += segment.text.size();
    // Folding seldom lengthens a text, so this is nearly always the one allocation.
    entry->folded.reserve(textSize);
    Originals originals;
    std::string edits;
    std::string segmentEdits;
    for (const auto& segment : transcript.segments) {
        segmentEdits.clear();
        foldSegment(segment.text, entry->folded, segmentEdits, originals);
        edits += segmentEdits;
        entry->segmentEnds.push_back(static_cast<std::uint32_t>(entry->folded.size()));
        entry->editEnds.push_back(static_cast<std::uint32_t>(edits.size()));
        entry->times.push_back(segment.start);
        entry->times.push_back(segment.end);
    }
    entry->folded.shrink_to_fit();
    entry->edits.assign(edits);  // exactly as long as needed
    entry->originals = originals.take();
    entry->originals.shrink_to_fit();
    return entry;
}

TranscriptSegment TranscriptIndex::segmentOf(const Entry& entry, std::size_t index) {
    const std::size_t textStart = index == 0 ? 0 : entry.segmentEnds[index - 1];
    const std::size_t editStart = index == 0 ? 0 : entry.editEnds[index - 1];
    std::string_view folded = std::string_view(entry.folded).substr(textStart, entry.segmentEnds[index] - textStart);
    std::string_view edits = std::string_view(entry.edits).substr(editStart, entry.editEnds[index] - editStart);
    return TranscriptSegment{entry.times[index * 2], entry.times[index * 2 + 1],
                             unfold(folded, edits, entry.originals)};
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
    const auto files = TranscriptFiles::allPaths(folder_);
    // The first load shows each transcript as soon as it is read; a later one
    // builds aside and swaps, so searches keep the whole old set meanwhile.
    bool progressive = false;
    {
        std::lock_guard lock(mutex_);
        progressive = !isLoaded_;
        expected_ = files.size();
        if (progressive) entries_.clear();
    }

    std::mutex freshMutex;
    EntryMap fresh;
    std::atomic<std::size_t> next = 0;
    auto work = [&] {
        TranscriptTextReader::FileReader reader;
        for (std::size_t at = next++; at < files.size(); at = next++) {
            std::shared_ptr<const Entry> entry;
            try {
                entry = makeEntry(read(files[at], reader));
            } catch (...) {
                continue;  // an unreadable file is left out; the others still load
            }
            std::string stem = files[at].stem().string();
            if (progressive) {
                std::lock_guard lock(mutex_);
                entries_.insert_or_assign(std::move(stem), std::move(entry));
            } else {
                std::lock_guard lock(freshMutex);
                fresh.insert_or_assign(std::move(stem), std::move(entry));
            }
        }
    };
    {
        const auto cores = static_cast<std::size_t>(Processors::usable());
        const std::size_t helpers = std::min(cores, files.size()) > 0 ? std::min(cores, files.size()) - 1 : 0;
        std::vector<std::jthread> threads;
        threads.reserve(helpers);
        for (std::size_t n = 0; n < helpers; ++n) threads.emplace_back(work);
        work();
    }  // every reader has ended here

    std::lock_guard lock(mutex_);
    if (!progressive) entries_.swap(fresh);
    isLoaded_ = true;
    return entries_.size();  // the old map and the lease are released after the lock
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
        TranscriptTextReader::FileReader reader;
        entry = makeEntry(read(TranscriptFiles::path(stem, folder_), reader));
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
    Transcript transcript;
    transcript.episodeKey = entry->episodeKey;
    transcript.episodeTitle = entry->episodeTitle;
    transcript.publishedAt = entry->publishedAt;
    transcript.segments.reserve(entry->segmentEnds.size());
    for (std::size_t index = 0; index < entry->segmentEnds.size(); ++index) {
        transcript.segments.push_back(segmentOf(*entry, index));
    }
    return transcript;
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
                episode.hits.push_back(TranscriptHit{entry.episodeKey, segment, segmentOf(entry, segment)});
            } else {
                ++episode.truncated;
            }
        });
        if (!episode.hits.empty()) {
            episode.episodeKey = entry.episodeKey;
            episode.episodeTitle = entry.episodeTitle;
            episode.publishedAt = entry.publishedAt;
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
