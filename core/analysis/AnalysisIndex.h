#pragma once

#include "analysis/Analysis.h"
#include "analysis/AnalysisCatalog.h"
#include "analysis/AnalyzerConfig.h"
#include "store/PodcastFolder.h"
#include "store/PodcastLifetime.h"
#include "store/PodcastMutationOwner.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// Every stored analysis of one podcast in memory, keyed by the file stem of its
// analysis file, with the catalogue built from them and the two bulk rewrites
// of analysis files (renaming values, dropping participants).
//
// Thread-safe. Loads, reloads and rewrites run one at a time and read files
// without holding the state lock, so readers of the catalogue never wait for
// the disk. With a lifetime, every operation that touches files runs inside a
// lease of the session the access was made for, and the rewrites take the
// podcast's write turn themselves: never call them inside a mutation of the
// same podcast (the turn is not re-entrant).
// Threads: any thread.
class AnalysisIndex {
public:
    struct ParticipantDrops {
        std::int64_t episodes = 0;  // analyses that would be rewritten
        std::int64_t names = 0;     // values that would be removed from them
        bool operator==(const ParticipantDrops&) const = default;
    };

    // No leases; rewrites take turns at an owner of the index's own.
    explicit AnalysisIndex(PodcastFolder folder);
    AnalysisIndex(PodcastFolder folder, PodcastLifetime lifetime, PodcastLifetime::Access access);
    virtual ~AnalysisIndex();
    AnalysisIndex(const AnalysisIndex&) = delete;
    AnalysisIndex& operator=(const AnalysisIndex&) = delete;

    const PodcastFolder& folder() const noexcept { return folder_; }
    bool isLoaded() const;
    std::size_t count() const;

    // Reads every analysis file again, leaving out those that cannot be read
    // or decoded. Returns the number held afterwards; 0 when the lease is
    // refused, and then nothing changes.
    std::size_t load();
    void loadIfNeeded();
    // Re-reads one file; a missing or unreadable file drops its entry. Does
    // nothing when the lease is refused.
    void reload(std::string_view stem);
    // The analysis held under a stem; never reads the disk.
    std::shared_ptr<const Analysis> analysis(std::string_view stem) const;

    // Built from the analyses in file-name order (a later file of the same
    // episode wins) and kept until they change. Never reads the disk.
    std::shared_ptr<const AnalysisCatalog> catalog() const;

    // Replaces, in the dimension's lists, every value whose alias key is among
    // those of `from` by the trimmed `to`, and drops later repeats. Reloads
    // first; returns the number of files rewritten. Throws the lease's error
    // (then nothing is written), CancellationError, or the first write error
    // (files rewritten before it stay rewritten, on disk and in memory).
    std::int64_t rename(const std::string& dimension, const std::set<std::string>& from, std::string_view to,
                        std::stop_token stop = {});

    // What dropParticipants would do now; reads memory only.
    ParticipantDrops participantDrops(const AnalyzerConfig& config) const;
    // Rewrites every analysis that config.droppingParticipants changes. Throws
    // like rename.
    std::int64_t dropParticipants(const AnalyzerConfig& config, std::stop_token stop = {});

    // The list with values whose alias key is among `from` replaced by `target`,
    // and every value whose alias key repeats an earlier one dropped.
    static std::vector<std::string> replacing(const std::vector<std::string>& list, const std::set<std::string>& from,
                                              const std::string& target);

protected:
    // Writes one rewritten analysis; tests put failures here.
    virtual void save(const Analysis& analysis, const std::filesystem::path& file);

private:
    using Entries = std::map<std::string, std::shared_ptr<const Analysis>, std::less<>>;

    std::shared_ptr<PodcastLifetime::Lease> lease() const;
    std::size_t loadInTurn(bool leaseRequired);
    template <class Change>
    std::int64_t rewrite(std::stop_token stop, Change&& change);
    void store(const std::string& stem, std::shared_ptr<const Analysis> analysis);
    Entries snapshot() const;

    const PodcastFolder folder_;
    std::optional<PodcastLifetime> lifetime_;
    const std::optional<PodcastLifetime::Access> access_;
    PodcastMutationOwner standaloneMutations_;

    // Loads, reloads and rewrites take turns, so an older full read never
    // overwrites a newer reload. Never taken by readers.
    std::mutex turn_;

    mutable std::mutex mutex_;  // guards the members below; never held across file access
    Entries analyses_;
    mutable std::shared_ptr<const AnalysisCatalog> cachedCatalog_;
    std::uint64_t changes_ = 0;  // bumped at every change of analyses_
    bool isLoaded_ = false;
};

}  // namespace velmarin
