#include "speakers/DiarizationIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerIdentifier.h"

namespace fs = std::filesystem;

namespace velmarin {

namespace {

constexpr std::size_t maxReaders = 8;

struct Wanted {
    std::string stem;
    fs::path file;
    fs::file_time_type modified;  // taken while listing
};

struct Read {
    std::string stem;
    Diarization diarization;
    fs::file_time_type modified;  // copied from the Wanted
};

std::optional<Diarization> tryLoad(const fs::path& file) {
    try {
        return DiarizationFiles::load(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Reads the wanted files on up to 8 threads; files that fail are skipped. The
// order of the result carries no meaning.
std::vector<Read> readAll(const std::vector<Wanted>& wanted, std::stop_token stop) {
    const std::size_t processors = std::thread::hardware_concurrency();
    const std::size_t workers = std::max<std::size_t>(1, std::min({wanted.size(), processors, maxReaders}));
    std::vector<std::vector<Read>> results(workers);
    {
        std::vector<std::jthread> threads;
        threads.reserve(workers);
        for (std::size_t worker = 0; worker < workers; ++worker) {
            threads.emplace_back([&wanted, &results, stop, worker, workers] {
                for (std::size_t i = worker; i < wanted.size() && !stop.stop_requested(); i += workers) {
                    if (auto record = tryLoad(wanted[i].file))
                        results[worker].push_back({wanted[i].stem, std::move(*record), wanted[i].modified});
                }
            });
        }
    }
    std::vector<Read> reads;
    for (auto& list : results) std::move(list.begin(), list.end(), std::back_inserter(reads));
    return reads;
}

// NaN sorts first, so a sighting without a usable match never beats a real one.
double orderOf(double match) { return std::isnan(match) ? -std::numeric_limits<double>::infinity() : match; }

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

    struct Listed {
        std::string stem;
        fs::path file;
        fs::file_time_type modified;
    };
    std::vector<Listed> listed;
    for (auto& file : DiarizationFiles::allURLs(folder_)) {
        auto date = modified(file);
        listed.push_back({file.stem().string(), std::move(file), date});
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
            if (entry == entries_.end() || entry->second.modified != item.modified || revision != loadedRevision_)
                wanted.push_back({std::move(item.stem), std::move(item.file), item.modified});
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
    for (auto& read : reads) entries_.insert_or_assign(read.stem, Entry{std::move(read.diarization), read.modified});
    loadedRevision_ = revision;
    return reads.size();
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

DiarizationIndex::Entries DiarizationIndex::readEveryFile() const {
    Entries entries;
    for (const auto& file : DiarizationFiles::allURLs(folder_)) {
        auto record = tryLoad(file);
        if (!record) continue;
        const auto date = modified(file);
        entries.insert_or_assign(file.stem().string(), Entry{std::move(*record), date});
    }
    return entries;
}

void DiarizationIndex::save(const Diarization& diarization, const fs::path& file) {
    DiarizationFiles::save(diarization, file);
}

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
    entries_ = readEveryFile();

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

    for (auto& [stem, entry] : entries_) {
        const auto copy = working.find(stem);
        Diarization record = copy != working.end() ? std::move(copy->second) : entry.diarization;
        SpeakerIdentifier::assign(record, result.registry, threshold);
        if (record == entry.diarization) continue;
        const auto file = DiarizationFiles::url(stem, folder_);
        save(record, file);
        entry = Entry{std::move(record), modified(file)};
        result.changed.insert(entry.diarization.episodeKey);
    }
    return result;
}

std::set<std::string> DiarizationIndex::rescore(const SpeakerRegistry& registry, double threshold) {
    const auto lease = access_ ? access_->acquire() : nullptr;
    return resolve(SpeakerDecisions{}, std::nullopt, registry, threshold).changed;
}

}  // namespace velmarin
