/*
 * Links the local voices of a diarization to registry speakers by comparing embeddings, and keeps
 * record and registry in step when a link is corrected. guesses proposes speakers for the clusters
 * not marked confirmed, and applyGuesses writes them into the record. confirm, reject and ruleOut
 * change the cluster and, where needed, the speaker's references, but leave saving the record to
 * the caller. rescore and repoint instead walk a podcast's stored records and save those affected.
 */
#include "speakers/SpeakerIdentifier.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "speakers/DiarizationFiles.h"

namespace velmarin::SpeakerIdentifier {

// 0 means the same direction, 1 unrelated and 2 opposite; (1, 0) against (1, 1) gives about 0.29.
// Empty, zero or differently sized vectors give 1, as if unrelated. The inputs need not have unit
// length.
double cosineDistance(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.empty() || a.size() != b.size()) return 1;
    double dot = 0, na = 0, nb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double x = a[i], y = b[i];
        dot += x * y;
        na += x * x;
        nb += y * y;
    }
    if (na > 0 && nb > 0) return 1 - dot / (std::sqrt(na) * std::sqrt(nb));
    return 1;
}

// The nearest reference decides, not the average: distances of 0.6 and 0.2 give 0.2. Adding a
// reference can therefore never move a speaker further away.
double distance(const std::vector<float>& embedding, const GlobalSpeaker& speaker) {
    if (speaker.references.empty()) return 1;
    double best = cosineDistance(embedding, speaker.references.front().embedding);
    for (std::size_t i = 1; i < speaker.references.size(); ++i)
        best = std::min(best, cosineDistance(embedding, speaker.references[i].embedding));
    return best;
}

namespace {

bool contains(const std::vector<Uuid>& ids, const Uuid& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void removeStem(GlobalSpeaker& speaker, std::string_view stem) {
    std::erase_if(speaker.references, [&](const GlobalSpeaker::Reference& r) { return r.stem == stem; });
}

// A possible link whose distance passed the threshold; cluster is an index into the record, and
// duration breaks ties.
struct Pair {
    std::size_t cluster;
    Uuid speaker;
    double distance;
    double duration;
};

}  // namespace

// Greedy one-to-one matching: the closest pair wins, and a later pair counts only while both its
// cluster and its speaker are free. With A-X at 0.1, B-X at 0.15 and A-Y at 0.2, A gets X and B
// gets nothing. The result has one entry per cluster, in cluster order, left empty where there is
// no guess.
std::vector<Guess> guesses(const Diarization& diarization, const SpeakerRegistry& registry, double threshold,
                           const Distances& distances) {
    std::set<Uuid> taken;
    // A speaker confirmed for one cluster can't be guessed for another in the same record.
    for (const auto& c : diarization.clusters)
        if (c.confirmed && c.globalSpeakerID) taken.insert(*c.globalSpeakerID);

    std::vector<Pair> pairs;
    for (std::size_t index = 0; index < diarization.clusters.size(); ++index) {
        const auto& c = diarization.clusters[index];
        // This also passes over rejected clusters, which are confirmed without a speaker.
        if (c.confirmed) continue;
        for (std::size_t s = 0; s < registry.speakers.size(); ++s) {
            const auto& speaker = registry.speakers[s];
            if (taken.contains(speaker.id) || speaker.references.empty() || contains(c.ruledOut, speaker.id)) continue;
            // A supplied function is called with positions, so its table must follow the order of
            // these clusters and registry speakers.
            const double d = distances ? distances(index, s) : distance(c.embedding, speaker);
            if (d < threshold) pairs.push_back({index, speaker.id, d, c.duration});
        }
    }
    // When one cluster is equally far from two speakers, all three keys tie and the stable sort
    // keeps registry order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        if (a.duration != b.duration) return a.duration > b.duration;
        return a.cluster < b.cluster;
    });

    std::vector<std::optional<std::pair<Uuid, double>>> choice(diarization.clusters.size());
    for (const auto& pair : pairs) {
        if (choice[pair.cluster] || taken.contains(pair.speaker)) continue;
        choice[pair.cluster] = std::pair{pair.speaker, pair.distance};
        taken.insert(pair.speaker);
    }

    std::vector<Guess> result(diarization.clusters.size());
    for (std::size_t index = 0; index < diarization.clusters.size(); ++index) {
        if (!choice[index]) continue;
        // Keeps the confidence within 0 to 1: a distance of 0.3 gives 0.7, and 1.4, which needs a
        // threshold above it, gives 0 instead of -0.4.
        result[index] = {choice[index]->first, std::max(std::min(1 - choice[index]->second, 1.0), 0.0)};
    }
    return result;
}

// Expects one guess per cluster, as guesses returns them; the index isn't checked. Confidence is
// compared exactly, so the same speaker with a new score counts as a difference.
bool differs(const Diarization& diarization, const std::vector<Guess>& guesses) {
    for (std::size_t index = 0; index < diarization.clusters.size(); ++index) {
        const auto& c = diarization.clusters[index];
        if (c.confirmed) continue;
        if (guesses[index].speaker != c.globalSpeakerID || guesses[index].confidence != c.identityConfidence)
            return true;
    }
    return false;
}

// An empty guess clears an earlier one, so a speaker who no longer passes the threshold is
// removed. A false result means the record is untouched, which lets rescore skip saving it.
bool applyGuesses(Diarization& diarization, const std::vector<Guess>& guesses) {
    bool changed = false;
    for (std::size_t index = 0; index < diarization.clusters.size(); ++index) {
        auto& c = diarization.clusters[index];
        if (c.confirmed) continue;
        if (guesses[index].speaker == c.globalSpeakerID && guesses[index].confidence == c.identityConfidence) continue;
        c.globalSpeakerID = guesses[index].speaker;
        c.identityConfidence = guesses[index].confidence;
        changed = true;
    }
    return changed;
}

bool assign(Diarization& diarization, const SpeakerRegistry& registry, double threshold) {
    return applyGuesses(diarization, guesses(diarization, registry, threshold));
}

// Both lookups come before the first change, so an unknown cluster or speaker leaves record and
// registry as they were.
void confirm(Diarization& diarization, std::string_view localSpeakerID, const Uuid& speakerID,
             SpeakerRegistry& registry, std::string_view stem) {
    auto* target = diarization.cluster(localSpeakerID);
    if (!target) return;
    auto speaker = registry.speaker(speakerID);
    if (!speaker) return;
    // Within the record the speaker moves to the target: other clusters holding it, guessed or
    // confirmed, lose it and are open to guesses again.
    for (auto& c : diarization.clusters) {
        if (&c == target || c.globalSpeakerID != speakerID) continue;
        c.globalSpeakerID.reset();
        c.identityConfidence.reset();
        c.confirmed = false;
    }
    target->globalSpeakerID = speakerID;
    target->identityConfidence = 1.0;
    target->confirmed = true;
    std::erase(target->ruledOut, speakerID);
    // The stem ties the reference to this episode, so that reject and ruleOut can find and remove
    // it.
    speaker->addReference({target->embedding, std::string(stem), target->duration});
    registry.update(*speaker);
}

void reject(Diarization& diarization, std::string_view localSpeakerID, SpeakerRegistry& registry,
            std::string_view stem) {
    auto* c = diarization.cluster(localSpeakerID);
    if (!c) return;
    // References are added by confirm, so for a mere guess there is none to take back.
    if (c->confirmed && c->globalSpeakerID)
        if (auto speaker = registry.speaker(*c->globalSpeakerID)) {
            removeStem(*speaker, stem);
            registry.update(*speaker);
        }
    c->globalSpeakerID.reset();
    c->identityConfidence.reset();
    // Confirmed without a speaker means settled as nobody known, which keeps later guesses away.
    c->confirmed = true;
}

void ruleOut(Diarization& diarization, std::string_view localSpeakerID, const Uuid& speakerID,
             SpeakerRegistry& registry, std::string_view stem) {
    auto* c = diarization.cluster(localSpeakerID);
    if (!c) return;
    // The exclusion is recorded even when the cluster is linked to someone else, whose link then
    // stays.
    if (!contains(c->ruledOut, speakerID)) c->ruledOut.push_back(speakerID);
    if (c->globalSpeakerID != speakerID) return;
    if (c->confirmed)
        if (auto speaker = registry.speaker(speakerID)) {
            removeStem(*speaker, stem);
            registry.update(*speaker);
        }
    c->globalSpeakerID.reset();
    c->identityConfidence.reset();
    // Unlike reject, this leaves the cluster open, so the next round may propose a different
    // speaker.
    c->confirmed = false;
}

int rescore(const PodcastFolder& folder, const SpeakerRegistry& registry, double threshold) {
    int written = 0;
    for (const auto& file : DiarizationFiles::allPaths(folder)) {
        Diarization record;
        try {
            record = DiarizationFiles::load(file);
        } catch (const std::exception&) {
            // A record that can't be loaded is skipped and not counted. Only loading is guarded:
            // an exception from saving would end the walk with earlier records already written.
            continue;
        }
        if (!assign(record, registry, threshold)) continue;
        DiarizationFiles::save(record, file);
        ++written;
    }
    return written;
}

// Moves every mention of one speaker to another, or removes it when `to` is empty. A moved link
// keeps its confidence and confirmed flag.
int repoint(const PodcastFolder& folder, const Uuid& from, const std::optional<Uuid>& to) {
    int written = 0;
    for (const auto& file : DiarizationFiles::allPaths(folder)) {
        Diarization record;
        try {
            record = DiarizationFiles::load(file);
        } catch (const std::exception&) {
            continue;
        }
        const bool mentions = std::any_of(record.clusters.begin(), record.clusters.end(), [&](const auto& c) {
            return c.globalSpeakerID == from || contains(c.ruledOut, from);
        });
        if (!mentions) continue;
        for (auto& c : record.clusters) {
            if (contains(c.ruledOut, from)) {
                std::erase(c.ruledOut, from);
                // The exclusion carries over unless it would contradict a link to the new speaker
                // or repeat an entry.
                if (to && c.globalSpeakerID != *to && !contains(c.ruledOut, *to)) c.ruledOut.push_back(*to);
            }
            if (c.globalSpeakerID == from) {
                c.globalSpeakerID = to;
                // Without a replacement the cluster goes back to unknown and can be guessed again.
                if (!to) {
                    c.identityConfidence.reset();
                    c.confirmed = false;
                }
            }
        }
        DiarizationFiles::save(record, file);
        ++written;
    }
    return written;
}

std::string displayName(const Diarization& diarization, std::string_view localSpeakerID,
                        const SpeakerRegistry& registry) {
    // A link to a speaker the registry doesn't hold falls back to the local label, as an unlinked
    // cluster does.
    if (const auto* c = diarization.cluster(localSpeakerID); c && c->globalSpeakerID)
        if (auto speaker = registry.speaker(*c->globalSpeakerID))
            return c->confirmed ? speaker->name : speaker->name + "?";
    return diarization.label(localSpeakerID);
}

}  // namespace velmarin::SpeakerIdentifier
