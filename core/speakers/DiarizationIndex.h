#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "speakers/Diarization.h"
#include "speakers/FileStamp.h"
#include "speakers/ReviewCandidates.h"
#include "speakers/ReviewVoice.h"
#include "speakers/SpeakerDecisions.h"
#include "speakers/SpeakerRegistry.h"
#include "speakers/SpeakerReview.h"
#include "speakers/SpeakerSample.h"
#include "store/PodcastFolder.h"
#include "store/PodcastLifetime.h"
#include "store/SpeakerTally.h"
#include "support/Uuid.h"

namespace velmarin {

// Every readable diarization record of one podcast in memory, keyed by the
// episode's file stem, with the questions asked across episodes and the
// operations that apply review decisions and re-match every episode.
//
// Thread-safe. The queries answer from memory. refresh() reads files without
// holding the state lock; resolve() and rescore() hold it for their whole run,
// so no query or refresh sees them half done. With an access, refresh(),
// resolve() and rescore() each run inside a lease of the podcast's session.
//
// resolve() and rescore() start from the held records: a file is read again
// only when its stamp (dates, size, identity) moved or was taken too close to
// its last change to be trusted, so they need no refresh() before them. The
// voice distances to each named speaker are kept per record and computed
// again only for speakers whose reference voices changed (for a speaker who
// only gained some, against the new ones alone); a record whose distances did
// not move, matched against the same speakers and threshold, keeps its guesses.
// Threads: any thread.
class DiarizationIndex {
public:
    struct Resolution {
        SpeakerRegistry registry;       // the given registry with the decisions' references
        std::set<std::string> changed;  // episode keys (not stems) of the rewritten records
    };

    // Stands for a modification date that cannot be read: earlier than any real one.
    static constexpr std::filesystem::file_time_type unreadableDate = std::filesystem::file_time_type::min();

    explicit DiarizationIndex(PodcastFolder folder, std::optional<PodcastLifetime::Access> access = std::nullopt);
    virtual ~DiarizationIndex();
    DiarizationIndex(const DiarizationIndex&) = delete;
    DiarizationIndex& operator=(const DiarizationIndex&) = delete;

    const PodcastFolder& folder() const noexcept { return folder_; }

    // Re-reads the files that are new or whose date changed (when the podcast
    // was written since the last completed refresh, also every file whose
    // stamp had not settled when it was read), up to 8 at a time, and forgets
    // the stems whose files have gone. Returns the number of files read and
    // applied: 0 when nothing needed reading, when no lease
    // could be had, when the token was stopped, the podcast began closing or a
    // newer refresh or resolve() ran meanwhile (the reads are then dropped).
    // A write to the podcast during the reads makes it start over. Never throws.
    std::size_t refresh(std::stop_token stop = {});

    // Runs after refresh()'s reads, before it checks and applies them; on the
    // refreshing thread, without the state lock. For tests.
    void setAfterRead(std::function<void()> hook);

    std::size_t count() const;
    std::optional<Diarization> diarization(std::string_view stem) const;
    std::map<std::string, Diarization> diarizations() const;
    // Every voice of every record: confirmed (also settled as nobody), probable or unknown.
    SpeakerTally tally() const;
    // The same over the records whose file stems are in `stems`.
    SpeakerTally tally(const std::set<std::string, std::less<>>& stems) const;
    SpeakerReview review(const SpeakerRegistry& registry, double groupingThreshold) const;
    // The records of the voice's episodes that the index holds; others are left out.
    ReviewCandidates candidates(const ReviewVoice& voice,
                                const std::map<std::string, std::vector<std::string>>& participants,
                                const SpeakerRegistry& registry) const;
    // Listening samples with the review's selection; none for an unknown stem.
    std::vector<SpeakerSample> samples(std::string_view stem, std::string_view localSpeakerID) const;

    // Brings every record up to date with its file, applies the decisions for `speaker` (rule out, then
    // confirm in ascending match, then dismiss; without a speaker only dismiss)
    // to the records and to a copy of the registry, re-matches every record
    // against that copy and writes the records that changed. Does not save the
    // registry. Callers run it as a write of the podcast.
    //
    // Throws the lease's error (CancellationError while the podcast closes)
    // before anything changes, or the first write error: records written
    // before it stay written and held, and the caller keeps its old registry.
    Resolution resolve(const SpeakerDecisions& decisions, const std::optional<Uuid>& speaker,
                       const SpeakerRegistry& registry, double threshold);
    // resolve() without decisions; returns the episode keys of the rewritten records.
    std::set<std::string> rescore(const SpeakerRegistry& registry, double threshold);

    // The file's modification time, or unreadableDate.
    static std::filesystem::file_time_type modified(const std::filesystem::path& file);

protected:
    // Replaces one record's file with its bytes (DiarizationFiles::text) for
    // resolve(), which makes the renames durable after the last; tests put
    // failures here.
    virtual void write(const std::filesystem::path& file, std::string_view bytes);

private:
    // Distances of one record's voices to the named speakers, by speaker slot.
    struct Distances {
        std::vector<std::uint64_t> versions;  // per slot: the references they were computed with; 0 none
        std::vector<double> values;           // slot-major, one per cluster
    };
    struct Entry {
        Diarization diarization;
        std::filesystem::file_time_type modified;  // as listed, or just after resolve() read or wrote it
        std::optional<FileStamp> stamp;            // taken before the content was read
        std::optional<std::size_t> contentHash;    // of the bytes it was decoded from or written as
        Distances distances;
        // The layout whose guesses the record holds, with its distances as kept; 0 none.
        std::uint64_t matchedLayout = 0;
    };
    using Entries = std::map<std::string, Entry, std::less<>>;
    // The reference voices of one named speaker as the kept distances know them.
    struct SpeakerSlot {
        std::size_t slot = 0;
        std::vector<GlobalSpeaker::Reference> references;
        std::uint64_t version = 1;
        // When this version only appended references to the last one: how many
        // that one had. Distances kept at the last version then need only the
        // new references. 0 otherwise.
        std::size_t appendedAfter = 0;
    };
    struct SlotUse {
        std::size_t slot = 0;
        std::uint64_t version = 0;
        std::size_t appendedAfter = 0;
    };

    std::optional<Uuid> currentRevision() const;
    // resolve()'s re-read: the files whose stamp can't vouch for the held record.
    void bringUpToDate();
    // Per registry position: its slot in the kept distances and the version of its references.
    std::vector<SlotUse> slotsFor(const SpeakerRegistry& registry);

    const PodcastFolder folder_;
    const std::optional<PodcastLifetime::Access> access_;

    mutable std::mutex mutex_;  // guards the members below; never held across refresh()'s reads or the hook
    Entries entries_;
    // Renewed by every refresh() and resolve(); a refresh applies its reads
    // only while it is still the one it set.
    Uuid generation_ = Uuid::random();
    std::optional<Uuid> loadedRevision_;  // seen by the last refresh that completed
    std::function<void()> afterRead_;
    std::map<Uuid, SpeakerSlot> slots_;
    // What the guesses depend on besides the distances and the record: per
    // registry position its slot and whether it has references; the threshold.
    std::vector<std::pair<std::size_t, bool>> layout_;
    double layoutThreshold_ = 0;
    std::uint64_t layoutID_ = 0;
};

}  // namespace velmarin
