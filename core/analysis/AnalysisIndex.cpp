/*
 * Holds a podcast's analyses in memory, keyed by file stem, and carries out bulk edits of their
 * values on disk. Two locks divide the work: turn_ is held through whole loads, reloads and
 * rewrites, while mutex_ is held briefly around the shared fields, so readers are not kept waiting
 * by file access. Where both are needed, turn_ is taken first. Entries are shared pointers to
 * const analyses, and an edit swaps in a new object, so one already handed out does not change.
 * Each change drops the cached catalog and raises changes_.
 */
#include "analysis/AnalysisIndex.h"

#include "analysis/AliasKey.h"
#include "support/Text.h"

#include <unordered_set>

namespace fs = std::filesystem;

namespace velmarin {

namespace {

// Returns null for a file that cannot be read or decoded, so one bad file does not stop a load of
// the others.
std::shared_ptr<const Analysis> read(const fs::path& file) {
    try {
        return std::make_shared<const Analysis>(AnalysisFiles::load(file));
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::size_t valueCount(const DimensionValueMap& values) {
    std::size_t total = 0;
    for (const auto& [key, list] : values) total += list.size();
    return total;
}

// Ends a lease on every way out.
struct Finish {
    std::shared_ptr<PodcastLifetime::Lease> lease;
    ~Finish() {
        if (lease) lease->finish();
    }
};

}  // namespace

AnalysisIndex::AnalysisIndex(PodcastFolder folder) : folder_(std::move(folder)) {}

AnalysisIndex::AnalysisIndex(PodcastFolder folder, PodcastLifetime lifetime, PodcastLifetime::Access access)
    : folder_(std::move(folder)), lifetime_(std::move(lifetime)), access_(std::move(access)) {}

AnalysisIndex::~AnalysisIndex() = default;

bool AnalysisIndex::isLoaded() const {
    std::lock_guard lock(mutex_);
    return isLoaded_;
}

std::size_t AnalysisIndex::count() const {
    std::lock_guard lock(mutex_);
    return analyses_.size();
}

// Null means the index was built without an access, not that access was refused; a refusal arrives
// as an exception from acquire.
std::shared_ptr<PodcastLifetime::Lease> AnalysisIndex::lease() const { return access_ ? access_->acquire() : nullptr; }

std::size_t AnalysisIndex::load() {
    std::lock_guard turn(turn_);
    return loadInTurn(false);
}

// The caller must hold turn_. It is separate from load so that rewrite can read afresh during its
// own turn. leaseRequired chooses what a refused lease does: throw, or return 0 with the entries
// left as they were.
std::size_t AnalysisIndex::loadInTurn(bool leaseRequired) {
    Finish finish;
    try {
        finish.lease = lease();
    } catch (...) {
        if (leaseRequired) throw;
        return 0;
    }
    // The files are read into a local map without mutex_, so readers see the old entries until the
    // finished map replaces them in one step.
    Entries loaded;
    for (const auto& file : AnalysisFiles::allPaths(folder_)) {
        if (auto analysis = read(file)) loaded.emplace(file.stem().string(), std::move(analysis));
    }
    std::lock_guard lock(mutex_);
    analyses_ = std::move(loaded);
    cachedCatalog_.reset();
    ++changes_;
    isLoaded_ = true;
    return analyses_.size();
}

// A refused load leaves isLoaded_ false, so the next call tries again.
void AnalysisIndex::loadIfNeeded() {
    if (!isLoaded()) load();
}

// Brings one entry in line with its file. A file that is gone or unreadable removes the entry, but
// a refused lease changes nothing. isLoaded_ is left alone: one entry does not make the index
// loaded.
void AnalysisIndex::reload(std::string_view stem) {
    std::lock_guard turn(turn_);
    Finish finish;
    try {
        finish.lease = lease();
    } catch (...) {
        return;
    }
    auto analysis = read(AnalysisFiles::url(stem, folder_));
    std::lock_guard lock(mutex_);
    if (analysis) {
        analyses_.insert_or_assign(std::string(stem), std::move(analysis));
    } else if (const auto found = analyses_.find(stem); found != analyses_.end()) {
        analyses_.erase(found);
    }
    cachedCatalog_.reset();
    ++changes_;
}

std::shared_ptr<const Analysis> AnalysisIndex::analysis(std::string_view stem) const {
    std::lock_guard lock(mutex_);
    const auto found = analyses_.find(stem);
    return found == analyses_.end() ? nullptr : found->second;
}

AnalysisIndex::Entries AnalysisIndex::snapshot() const {
    std::lock_guard lock(mutex_);
    return analyses_;
}

// Returns the cached catalog or builds one from a copy of the entries, with the lock released
// while building. The copy also keeps alive the analyses that the raw pointers below refer to.
std::shared_ptr<const AnalysisCatalog> AnalysisIndex::catalog() const {
    Entries entries;
    std::uint64_t seen = 0;
    {
        std::lock_guard lock(mutex_);
        if (cachedCatalog_) return cachedCatalog_;
        entries = analyses_;
        seen = changes_;
    }
    // File-name order, so which of two files of one episode wins never
    // depends on how the stems happen to sort.
    std::vector<std::pair<std::string, const Analysis*>> ordered;
    ordered.reserve(entries.size());
    // The suffix matters for the order: stem "a" sorts before "a-b", but "a-b.json" sorts before
    // "a.json" because "-" precedes ".". The last one wins in the catalog's episodes, here
    // "a.json".
    for (const auto& [stem, analysis] : entries) ordered.emplace_back(stem + ".json", analysis.get());
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Analysis*> analyses;
    analyses.reserve(ordered.size());
    for (const auto& entry : ordered) analyses.push_back(entry.second);
    auto built = std::make_shared<const AnalysisCatalog>(analyses);

    std::lock_guard lock(mutex_);
    // Caches the result only if nothing changed while building. If seen was 7 and a reload made
    // changes_ 8, this caller still gets its catalog, but the next one builds anew.
    if (changes_ == seen && !cachedCatalog_) cachedCatalog_ = built;
    return built;
}

void AnalysisIndex::store(const std::string& stem, std::shared_ptr<const Analysis> analysis) {
    std::lock_guard lock(mutex_);
    analyses_.insert_or_assign(stem, std::move(analysis));
    cachedCatalog_.reset();
    ++changes_;
}

void AnalysisIndex::save(const Analysis& analysis, const fs::path& file) { AnalysisFiles::save(analysis, file); }

// Runs change over each analysis and returns how many were rewritten; an empty result from change
// means leave that file alone. A failure or cancellation part way keeps the files already written,
// and the count is lost to the exception.
template <class Change>
std::int64_t AnalysisIndex::rewrite(std::stop_token stop, Change&& change) {
    const auto work = [&](std::stop_token token) -> std::int64_t {
        std::lock_guard turn(turn_);
        // Rewriting from what memory holds could put back an analysis written
        // meanwhile, so without a fresh read nothing is written.
        loadInTurn(true);
        std::int64_t rewritten = 0;
        // snapshot returns a copy, so store can alter analyses_ during the loop.
        for (const auto& [stem, analysis] : snapshot()) {
            if (token.stop_requested()) throw CancellationError();
            auto values = change(*analysis);
            if (!values) continue;
            // Copied because readers may share the old object.
            auto updated = std::make_shared<Analysis>(*analysis);
            updated->values = std::move(*values);
            // The file comes first: if save throws, memory still holds what the file held before.
            save(*updated, AnalysisFiles::url(stem, folder_));
            store(stem, std::move(updated));
            ++rewritten;
        }
        return rewritten;
    };
    // An index without an access runs its rewrites through its own mutation queue. The constructor
    // that sets access_ sets lifetime_ with it, so the dereference below holds.
    if (!access_) return standaloneMutations_.run(std::move(stop), work);
    Finish finish{access_->acquire()};
    return lifetime_->mutate(access_->podcast(), std::move(stop), work);
}

// Replaces values in one dimension, matching by normalized key, so "jose garcia" in from also
// catches "José García". Returns the number of analyses rewritten.
std::int64_t AnalysisIndex::rename(const std::string& dimension, const std::set<std::string>& from, std::string_view to,
                                   std::stop_token stop) {
    const std::string target = text::trimmed(to);
    std::unordered_set<std::string> sources;
    for (const auto& value : from) sources.insert(AliasKey::normalize(value));
    if (target.empty() || sources.empty()) {
        // Still refused like any rewrite when the podcast is gone.
        Finish finish{lease()};
        return 0;
    }
    return rewrite(std::move(stop), [&](const Analysis& analysis) -> std::optional<DimensionValueMap> {
        const auto found = analysis.values.find(dimension);
        if (found == analysis.values.end() || found->second.empty()) return std::nullopt;
        const auto& list = found->second;
        // Requires a real source value other than the target. Without this test, a list that
        // merely holds repeats would be rewritten too, since replacing removes them.
        const bool candidate = std::any_of(list.begin(), list.end(), [&](const std::string& value) {
            return value != target && sources.contains(AliasKey::normalize(value));
        });
        if (!candidate) return std::nullopt;
        auto replaced = replacing(list, from, target);
        if (replaced == list) return std::nullopt;
        DimensionValueMap values = analysis.values;
        values[dimension] = std::move(replaced);
        return values;
    });
}

// Maps sources to the target and keeps the first of any values with the same key, in list order.
// With from {"bob"} and target "Robert", ["Bob", "Ann", "robert"] becomes ["Robert", "Ann"]: the
// last entry shares a key with the new first one.
std::vector<std::string> AnalysisIndex::replacing(const std::vector<std::string>& list,
                                                  const std::set<std::string>& from, const std::string& target) {
    std::unordered_set<std::string> sources;
    for (const auto& value : from) sources.insert(AliasKey::normalize(value));
    std::unordered_set<std::string> seen;
    std::vector<std::string> result;
    for (const auto& value : list) {
        const std::string& mapped = value == target ? value
                                                    : (sources.contains(AliasKey::normalize(value)) ? target : value);
        if (seen.insert(AliasKey::normalize(mapped)).second) result.push_back(mapped);
    }
    return result;
}

// Counts what dropParticipants would remove, without writing. It works from the entries in memory,
// whereas the real run reads the files again first, so the two can differ if files changed in
// between. Going from 5 values to 3 adds 2 names and 1 episode.
AnalysisIndex::ParticipantDrops AnalysisIndex::participantDrops(const AnalyzerConfig& config) const {
    ParticipantDrops drops;
    for (const auto& [stem, analysis] : snapshot()) {
        const auto after = config.droppingParticipants(analysis->values);
        if (after == analysis->values) continue;
        ++drops.episodes;
        drops.names += static_cast<std::int64_t>(valueCount(analysis->values) - valueCount(after));
    }
    return drops;
}

std::int64_t AnalysisIndex::dropParticipants(const AnalyzerConfig& config, std::stop_token stop) {
    return rewrite(std::move(stop), [&](const Analysis& analysis) -> std::optional<DimensionValueMap> {
        auto after = config.droppingParticipants(analysis.values);
        // An unchanged result is reported as nothing to do, which spares the file a write and
        // keeps the returned count to analyses that lost a name.
        if (after == analysis.values) return std::nullopt;
        return after;
    });
}

}  // namespace velmarin
