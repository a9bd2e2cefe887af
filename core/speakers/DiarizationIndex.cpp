#include "speakers/DiarizationIndex.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerIdentifier.h"
#include "support/JsonFile.h"

namespace fs = std::filesystem;

namespace velmarin {

namespace {

constexpr std::size_t maxReaders = 8;

struct Wanted {
    std::string stem;
    fs::path file;
    fs::file_time_type modified;  // taken while listing
    std::optional<FileStamp> stamp;
    std::optional<std::size_t> heldHash;  // of the bytes the held record came from
};

struct Read {
    std::string stem;
    Diarization diarization;
    fs::file_time_type modified;  // copied from the Wanted
    std::optional<FileStamp> stamp;
    std::size_t hash = 0;
    bool sameAsHeld = false;  // the bytes the held record came from; not decoded again
};

// Helper threads kept for the loops below. A review decision runs five of
// them, each over a thousand records or files; starting and joining eight
// threads for each cost more than the work they did. One loop at a time
// uses them; a loop that finds them busy starts threads of its own.
class IndexWorkers {
public:
    explicit IndexWorkers(std::size_t helpers) {
        threads_.reserve(helpers);
        for (std::size_t helper = 1; helper <= helpers; ++helper)
            threads_.emplace_back([this, helper] { serve(helper); });
    }
    ~IndexWorkers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
    }
    IndexWorkers(const IndexWorkers&) = delete;
    IndexWorkers& operator=(const IndexWorkers&) = delete;

    std::size_t helpers() const { return threads_.size(); }

    // Runs body(w) for every w below count, w = 0 on the calling thread, and
    // returns once all have; false, running nothing, when another loop has the workers.
    bool tryRun(std::size_t count, const std::function<void(std::size_t)>& body) {
        std::unique_lock turn(turn_, std::try_to_lock);
        if (!turn) return false;
        {
            std::lock_guard lock(mutex_);
            body_ = &body;
            count_ = count;
            waiting_ = count - 1;
            ++round_;
        }
        wake_.notify_all();
        body(0);
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return waiting_ == 0; });
        body_ = nullptr;
        return true;
    }

private:
    void serve(std::size_t helper) {
        std::uint64_t served = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || round_ != served; });
            if (stopping_) return;
            served = round_;
            if (helper >= count_) continue;
            const auto* body = body_;
            lock.unlock();
            (*body)(helper);
            lock.lock();
            if (--waiting_ == 0) finished_.notify_all();
        }
    }

    std::mutex turn_;  // held by the loop that uses the workers
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    const std::function<void(std::size_t)>* body_ = nullptr;
    std::size_t count_ = 0;
    std::size_t waiting_ = 0;  // helpers of this round still running
    std::uint64_t round_ = 0;
    bool stopping_ = false;
    std::vector<std::jthread> threads_;  // last: joined before the state above goes
};

IndexWorkers& sharedWorkers() {
    static IndexWorkers workers(std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), maxReaders) -
                                1);
    return workers;
}

// Calls work(worker, i) for every i below count on up to 8 threads; worker w
// takes w, w + workers, w + 2 workers, ...
template <class Work>
void inParallel(std::size_t count, Work&& work) {
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    IndexWorkers& shared = sharedWorkers();
    const std::size_t workers = std::max<std::size_t>(1, std::min({count, processors, maxReaders}));
    if (workers == 1) {
        for (std::size_t i = 0; i < count; ++i) work(std::size_t{0}, i);
        return;
    }
    const std::function<void(std::size_t)> share = [&work, workers, count](std::size_t worker) {
        for (std::size_t i = worker; i < count; i += workers) work(worker, i);
    };
    if (workers <= shared.helpers() + 1 && shared.tryRun(workers, share)) return;
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t worker = 0; worker < workers; ++worker) threads.emplace_back(share, worker);
}

// Reads the wanted files on up to 8 threads; files that fail are skipped. The
// order of the result carries no meaning.
std::vector<Read> readAll(const std::vector<Wanted>& wanted, std::stop_token stop) {
    std::vector<std::vector<Read>> results(maxReaders);
    inParallel(wanted.size(), [&](std::size_t worker, std::size_t i) {
        if (stop.stop_requested()) return;
        const auto& item = wanted[i];
        // Decoding costs far more than reading; bytes already decoded are not decoded again.
        try {
            const auto text = readFile(item.file);
            const auto hash = std::hash<std::string_view>{}(text);
            if (item.heldHash == hash) {
                results[worker].push_back({item.stem, {}, item.modified, item.stamp, hash, true});
                return;
            }
            // As DiarizationFiles::load decodes and checks a file.
            auto record = Diarization::fromJson(parseJson(text));
            record.validateNumbers();
            results[worker].push_back({item.stem, std::move(record), item.modified, item.stamp, hash, false});
        } catch (const std::exception&) {}
    });
    std::vector<Read> reads;
    for (auto& list : results) std::move(list.begin(), list.end(), std::back_inserter(reads));
    return reads;
}

// The stamps of the files, by position; a podcast's thousand files are looked at on several threads.
std::vector<std::optional<FileStamp>> stampsOf(const std::vector<fs::path>& files) {
    std::vector<std::optional<FileStamp>> stamps(files.size());
    constexpr std::size_t batch = 128;
    inParallel((files.size() + batch - 1) / batch, [&](std::size_t, std::size_t first) {
        for (std::size_t i = first * batch; i < std::min(files.size(), (first + 1) * batch); ++i)
            stamps[i] = FileStamp::of(files[i]);
    });
    return stamps;
}

// Sets the entry of one file read; false when it was not applied. A template
// so it can reach the index's private entries.
template <class Entries>
bool applyRead(Entries& entries, Read&& read) {
    using Entry = typename Entries::mapped_type;
    if (read.sameAsHeld) {
        const auto entry = entries.find(read.stem);
        if (entry == entries.end() || entry->second.contentHash != read.hash) return false;
        entry->second.modified = read.modified;
        entry->second.stamp = read.stamp;
        return true;
    }
    entries.insert_or_assign(read.stem, Entry{std::move(read.diarization), read.modified, read.stamp, read.hash, {}});
    return true;
}

// NaN sorts first, so a sighting without a usable match never beats a real one.
double orderOf(double match) { return std::isnan(match) ? -std::numeric_limits<double>::infinity() : match; }

bool sameState(const std::optional<FileStamp>& a, const std::optional<FileStamp>& b) {
    return a.has_value() == b.has_value() && (!a || a->sameState(*b));
}

// Decisions change who a voice is, never the voices; a record whose voices
// differ from the held one can't use the held one's distances.
bool sameVoices(const Diarization& a, const Diarization& b) {
    if (a.clusters.size() != b.clusters.size()) return false;
    for (std::size_t i = 0; i < a.clusters.size(); ++i)
        if (a.clusters[i].embedding != b.clusters[i].embedding) return false;
    return true;
}

constexpr std::size_t noSlot = std::numeric_limits<std::size_t>::max();

}  // namespace

DiarizationIndex::DiarizationIndex(PodcastFolder folder, std::optional<PodcastLifetime::Access> access)
    : folder_(std::move(folder)), access_(std::move(access)) {}

DiarizationIndex::~DiarizationIndex() = default;

fs::file_time_type DiarizationIndex::modified(const fs::path& file) {
    std::error_code error;
    const auto time = fs::last_write_time(file, error);
    return error ? unreadableDate : time;
}

std::optional<Uuid> DiarizationIndex::currentRevision() const { return access_ ? access_->revision() : std::nullopt; }

void DiarizationIndex::setAfterRead(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    afterRead_ = std::move(hook);
}

std::size_t DiarizationIndex::refresh(std::stop_token stop) {
    // The lease ends when the last reference to it goes, on every way out.
    std::shared_ptr<PodcastLifetime::Lease> lease;
    if (access_) {
        try {
            lease = access_->acquire();
        } catch (...) {
            return 0;
        }
    }
    const auto revision = currentRevision();
    const auto token = Uuid::random();
    {
        std::lock_guard lock(mutex_);
        generation_ = token;
    }

    std::vector<Wanted> listed;
    auto files = DiarizationFiles::allPaths(folder_);
    auto stamps = stampsOf(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto date = stamps[i] ? stamps[i]->modified() : unreadableDate;
        listed.push_back({files[i].stem().string(), std::move(files[i]), date, stamps[i]});
    }

    std::vector<Wanted> wanted;
    {
        std::lock_guard lock(mutex_);
        // A newer refresh or a resolve() started while we listed; theirs stands.
        if (generation_ != token) return 0;
        std::set<std::string, std::less<>> seen;
        for (auto& item : listed) {
            seen.insert(item.stem);
            const auto entry = entries_.find(item.stem);
            // After a write of the podcast, only a stamp that settled vouches
            // for what was read under it: the write may have landed in its tick.
            if (entry == entries_.end() || entry->second.modified != item.modified ||
                !sameState(entry->second.stamp, item.stamp) ||
                (revision != loadedRevision_ && !FileStamp::unchanged(entry->second.stamp, item.stamp))) {
                if (entry != entries_.end()) item.heldHash = entry->second.contentHash;
                wanted.push_back(std::move(item));
            }
        }
        std::erase_if(entries_, [&](const auto& entry) { return !seen.contains(entry.first); });
        if (wanted.empty()) {
            loadedRevision_ = revision;
            return 0;
        }
    }

    auto reads = readAll(wanted, stop);

    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        hook = afterRead_;
    }
    if (hook) hook();

    if (stop.stop_requested() || (lease && !lease->isCurrent())) return 0;
    const auto revisionNow = currentRevision();
    std::unique_lock lock(mutex_);
    if (generation_ != token) return 0;
    if (revisionNow != revision) {
        // The podcast was written while we read: start over, still holding our lease.
        lock.unlock();
        return refresh(stop);
    }
    std::size_t applied = 0;
    for (auto& read : reads) applied += applyRead(entries_, std::move(read));
    loadedRevision_ = revision;
    return applied;
}

std::size_t DiarizationIndex::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::optional<Diarization> DiarizationIndex::diarization(std::string_view stem) const {
    std::lock_guard lock(mutex_);
    const auto entry = entries_.find(stem);
    if (entry == entries_.end()) return std::nullopt;
    return entry->second.diarization;
}

std::map<std::string, Diarization> DiarizationIndex::diarizations() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, Diarization> records;
    for (const auto& [stem, entry] : entries_) records.emplace(stem, entry.diarization);
    return records;
}

SpeakerTally DiarizationIndex::tally() const {
    std::lock_guard lock(mutex_);
    SpeakerTally tally;
    for (const auto& [stem, entry] : entries_)
        for (const auto& cluster : entry.diarization.clusters) tally.count(cluster);
    return tally;
}

SpeakerTally DiarizationIndex::tally(const std::set<std::string, std::less<>>& stems) const {
    std::lock_guard lock(mutex_);
    SpeakerTally tally;
    for (const auto& [stem, entry] : entries_) {
        if (!stems.contains(stem)) continue;
        for (const auto& cluster : entry.diarization.clusters) tally.count(cluster);
    }
    return tally;
}

SpeakerReview DiarizationIndex::review(const SpeakerRegistry& registry, double groupingThreshold) const {
    return SpeakerReview::build(diarizations(), registry, groupingThreshold);
}

ReviewCandidates DiarizationIndex::candidates(const ReviewVoice& voice,
                                              const std::map<std::string, std::vector<std::string>>& participants,
                                              const SpeakerRegistry& registry) const {
    std::map<std::string, Diarization> records;
    {
        std::lock_guard lock(mutex_);
        for (const auto& sighting : voice.sightings) {
            const auto entry = entries_.find(sighting.stem);
            if (entry != entries_.end()) records.emplace(sighting.stem, entry->second.diarization);
        }
    }
    return ReviewCandidates::build(voice, participants, records, registry);
}

std::vector<SpeakerSample> DiarizationIndex::samples(std::string_view stem, std::string_view localSpeakerID) const {
    std::lock_guard lock(mutex_);
    const auto entry = entries_.find(stem);
    if (entry == entries_.end()) return {};
    return SpeakerSample::samples(entry->second.diarization, localSpeakerID);
}

void DiarizationIndex::bringUpToDate() {
    std::vector<Wanted> wanted;
    std::set<std::string, std::less<>> seen;
    auto files = DiarizationFiles::allPaths(folder_);
    const auto stamps = stampsOf(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto& file = files[i];
        auto stem = file.stem().string();
        const auto& stamp = stamps[i];
        const auto date = stamp ? stamp->modified() : unreadableDate;
        seen.insert(stem);
        const auto entry = entries_.find(stem);
        if (entry != entries_.end() && entry->second.modified == date &&
            FileStamp::unchanged(entry->second.stamp, stamp))
            continue;
        std::optional<std::size_t> held;
        if (entry != entries_.end()) held = entry->second.contentHash;
        wanted.push_back({std::move(stem), std::move(file), date, stamp, held});
    }
    std::erase_if(entries_, [&](const auto& entry) { return !seen.contains(entry.first); });
    std::set<std::string, std::less<>> read;
    for (auto& item : readAll(wanted, {})) {
        auto stem = item.stem;
        if (applyRead(entries_, std::move(item))) read.insert(std::move(stem));
    }
    // As a full re-read would: a file that no longer reads leaves no record behind.
    for (const auto& item : wanted)
        if (!read.contains(item.stem)) entries_.erase(item.stem);
}

std::vector<DiarizationIndex::SlotUse> DiarizationIndex::slotsFor(const SpeakerRegistry& registry) {
    std::vector<SlotUse> result;
    std::set<Uuid> seen;
    for (const auto& speaker : registry.speakers) {
        // A second speaker of the same id would share and spoil the first one's distances.
        if (!seen.insert(speaker.id).second) {
            result.push_back({noSlot, 0, 0});
            continue;
        }
        const auto [slot, added] = slots_.try_emplace(speaker.id, SpeakerSlot{slots_.size(), speaker.references, 1, 0});
        auto& held = slot->second;
        if (!added && held.references != speaker.references) {
            // A confirmation appends one reference; the rest are as they were.
            const auto& before = held.references;
            const bool appended = !before.empty() && before.size() < speaker.references.size() &&
                                  std::equal(before.begin(), before.end(), speaker.references.begin());
            held.appendedAfter = appended ? before.size() : 0;
            held.references = speaker.references;
            ++held.version;
        }
        result.push_back({held.slot, held.version, held.appendedAfter});
    }
    return result;
}

void DiarizationIndex::write(const fs::path& file, std::string_view bytes) { replaceFileBeforeFolderSync(file, bytes); }

DiarizationIndex::Resolution DiarizationIndex::resolve(const SpeakerDecisions& decisions,
                                                       const std::optional<Uuid>& speaker,
                                                       const SpeakerRegistry& registry, double threshold) {
    // Throws before anything changes; ends on every way out.
    const auto lease = access_ ? access_->acquire() : nullptr;
    const auto token = Uuid::random();

    // Held throughout, file work included: the decisions must apply to the
    // records as just read, with no refresh or query in between.
    std::lock_guard lock(mutex_);
    generation_ = token;
    bringUpToDate();

    Resolution result{registry, {}};
    std::map<std::string, Diarization, std::less<>> working;
    const auto decide = [&](const SpeakerSighting& sighting, auto&& change) {
        const auto entry = entries_.find(sighting.stem);
        if (entry == entries_.end()) return;
        auto& record = working.try_emplace(sighting.stem, entry->second.diarization).first->second;
        change(record, sighting);
    };

    if (speaker) {
        for (const auto& sighting : decisions.ruleOut)
            decide(sighting, [&](Diarization& record, const SpeakerSighting& s) {
                SpeakerIdentifier::ruleOut(record, s.localSpeakerID, *speaker, result.registry, s.stem);
            });
        // The best match goes last, so it keeps the speaker within its episode.
        auto confirmations = decisions.confirm;
        std::stable_sort(
            confirmations.begin(), confirmations.end(),
            [](const SpeakerSighting& a, const SpeakerSighting& b) { return orderOf(a.match) < orderOf(b.match); });
        for (const auto& sighting : confirmations)
            decide(sighting, [&](Diarization& record, const SpeakerSighting& s) {
                SpeakerIdentifier::confirm(record, s.localSpeakerID, *speaker, result.registry, s.stem);
            });
    }
    for (const auto& sighting : decisions.dismiss)
        decide(sighting, [&](Diarization& record, const SpeakerSighting& s) {
            SpeakerIdentifier::reject(record, s.localSpeakerID, result.registry, s.stem);
        });

    // Re-match every record on several threads; only the changed ones are copied.
    const auto& matched = result.registry;
    const auto slots = slotsFor(matched);
    // A record that holds the guesses of the same layout and whose distances
    // did not move would get the same guesses again: it is not matched again.
    std::vector<std::pair<std::size_t, bool>> layout;
    bool skippable = true;
    for (std::size_t s = 0; s < slots.size(); ++s) {
        layout.emplace_back(slots[s].slot, !matched.speakers[s].references.empty());
        skippable = skippable && slots[s].slot != noSlot;
    }
    if (layout != layout_ || !(threshold == layoutThreshold_)) {
        layout_ = std::move(layout);
        layoutThreshold_ = threshold;
        ++layoutID_;
    }
    const auto layoutID = layoutID_;

    std::vector<std::pair<const std::string*, Entry*>> list;
    list.reserve(entries_.size());
    for (auto& [stem, entry] : entries_) list.emplace_back(&stem, &entry);
    std::vector<std::optional<Diarization>> updated(list.size());
    // The bytes of each changed record, made on the matching threads; or what making them threw.
    std::vector<std::string> texts(list.size());
    std::vector<std::exception_ptr> failures(list.size());
    std::vector<char> keptDistances(list.size(), 0);
    inParallel(list.size(), [&](std::size_t, std::size_t i) {
        auto& entry = *list[i].second;
        const auto copy = working.find(*list[i].first);
        const Diarization& base = copy != working.end() ? copy->second : entry.diarization;
        const bool keep = &base == &entry.diarization || sameVoices(base, entry.diarization);
        const auto& record = entry.diarization;
        const std::size_t n = record.clusters.size();
        auto& kept = entry.distances;
        bool moved = false;
        if (keep) {
            // Every slot's distances brought to its references now; the smallest
            // taken on from where the last version's left off when it only gained some.
            for (std::size_t s = 0; s < slots.size(); ++s) {
                const auto [slot, version, appendedAfter] = slots[s];
                if (slot == noSlot) continue;
                if (kept.versions.size() <= slot) {
                    kept.versions.resize(slot + 1, 0);
                    kept.values.resize((slot + 1) * n);
                }
                if (kept.versions[slot] == version) continue;
                const auto& named = matched.speakers[s];
                const bool known = kept.versions[slot] != 0;
                const bool onlyNew = appendedAfter > 0 && kept.versions[slot] + 1 == version;
                for (std::size_t c = 0; c < n; ++c) {
                    auto& value = kept.values[slot * n + c];
                    const double before = value;
                    if (onlyNew) {
                        for (std::size_t r = appendedAfter; r < named.references.size(); ++r)
                            value = std::min(value, SpeakerIdentifier::cosineDistance(record.clusters[c].embedding,
                                                                                      named.references[r].embedding));
                    } else {
                        value = SpeakerIdentifier::distance(record.clusters[c].embedding, named);
                    }
                    moved = moved || !known || !(value == before);
                }
                kept.versions[slot] = version;
            }
            keptDistances[i] = 1;
            if (copy == working.end() && skippable && !moved && entry.matchedLayout == layoutID) return;
        }
        SpeakerIdentifier::Distances distances;
        if (keep)
            distances = [&](std::size_t cluster, std::size_t speaker) {
                const auto slot = slots[speaker].slot;
                if (slot == noSlot)
                    return SpeakerIdentifier::distance(record.clusters[cluster].embedding, matched.speakers[speaker]);
                return kept.values[slot * n + cluster];
            };
        const auto guesses = SpeakerIdentifier::guesses(base, matched, threshold, distances);
        if (copy != working.end()) {
            Diarization changed = std::move(copy->second);
            SpeakerIdentifier::applyGuesses(changed, guesses);
            if (changed != entry.diarization) updated[i] = std::move(changed);
        } else if (SpeakerIdentifier::differs(entry.diarization, guesses)) {
            Diarization changed = entry.diarization;
            SpeakerIdentifier::applyGuesses(changed, guesses);
            updated[i] = std::move(changed);
        }
        // Written, the record will hold these guesses; until then it holds none it can vouch for.
        entry.matchedLayout = keep && !updated[i] ? layoutID : 0;
        if (!updated[i]) return;
        try {
            texts[i] = DiarizationFiles::text(*updated[i]);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    });

    // In order, so a failure leaves the records before it written and held;
    // their renames are made durable together, also when one fails.
    struct SyncFolder {
        fs::path folder;
        bool needed = false;
        ~SyncFolder() {
            if (needed) syncFolder(folder);
        }
    } sync{folder_.diarizationDirectory()};
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!updated[i]) continue;
        if (failures[i]) std::rethrow_exception(failures[i]);
        auto& entry = *list[i].second;
        const auto file = DiarizationFiles::url(*list[i].first, folder_);
        if (!sync.needed) fs::create_directories(sync.folder);
        sync.needed = true;
        write(file, texts[i]);
        auto stamp = FileStamp::of(file);
        const auto date = stamp ? stamp->modified() : unreadableDate;
        // The voices are unchanged, so the distances still hold. Read back
        // while its stamp is too fresh to trust, the file is known by its bytes.
        entry = Entry{std::move(*updated[i]),     date,
                      std::move(stamp),           std::hash<std::string_view>{}(texts[i]),
                      std::move(entry.distances), keptDistances[i] ? layoutID : 0};
        result.changed.insert(entry.diarization.episodeKey);
    }
    return result;
}

std::set<std::string> DiarizationIndex::rescore(const SpeakerRegistry& registry, double threshold) {
    const auto lease = access_ ? access_->acquire() : nullptr;
    return resolve(SpeakerDecisions{}, std::nullopt, registry, threshold).changed;
}

}  // namespace velmarin
