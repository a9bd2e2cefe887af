/*
 * Builds the two name lists offered for a voice: a tally of participant names over its sightings
 * feeds the first list, and the registry speakers left over feed the second. Names are matched by
 * their normalized form, while listed speakers are tracked by id so that a speaker gets one row.
 * The steps depend on their order, current guess, ranked participants, then the rest, because each
 * marks its speakers as used for the next.
 */
#include "speakers/ReviewCandidates.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "speakers/NameCandidates.h"
#include "speakers/SpeakerIdentifier.h"
#include "speakers/SpeakerSighting.h"
#include "support/Text.h"

namespace velmarin {

namespace {

// How many sightings name one person, under the name first met.
struct Count {
    std::string name;
    std::int64_t episodes = 0;
};

// A distance of 0.71 to the nearest reference gives a match of 0.29. With nothing to compare the
// match stays empty, so it can't be mistaken for a measured 0.
std::optional<double> matchOf(const ReviewVoice& voice, const GlobalSpeaker& speaker) {
    if (voice.centroid.empty() || speaker.references.empty()) return std::nullopt;
    return 1 - SpeakerIdentifier::distance(voice.centroid, speaker);
}

}  // namespace

std::string ReviewCandidates::Candidate::id() const { return NameCandidates::id(speakerID, name); }

std::optional<std::string> ReviewCandidates::Candidate::matchText() const {
    if (!match) return std::nullopt;
    return SpeakerSighting::percentText(*match);
}

ReviewCandidates ReviewCandidates::build(const ReviewVoice& voice,
                                         const std::map<std::string, std::vector<std::string>>& participants,
                                         const std::map<std::string, Diarization>& diarizations,
                                         const SpeakerRegistry& registry) {
    // Tally the participants of the voice's episodes, one count per sighting
    // and person, leaving out the people heard as other voices of that episode.
    std::map<std::string, Count> counts;
    for (const auto& sighting : voice.sightings) {
        std::unordered_set<std::string> taken;
        if (const auto record = diarizations.find(sighting.stem); record != diarizations.end()) {
            for (const auto& cluster : record->second.clusters) {
                // The sighting's own cluster must not exclude its own name. Guessed speakers of
                // the other clusters exclude theirs just as confirmed ones do.
                if (cluster.localSpeakerID == sighting.localSpeakerID || !cluster.globalSpeakerID) continue;
                if (const auto other = registry.speaker(*cluster.globalSpeakerID))
                    taken.insert(SpeakerRegistry::normalizedName(other->name));
            }
        }
        const auto names = participants.find(sighting.episodeKey);
        if (names == participants.end()) continue;
        std::unordered_set<std::string> counted;
        for (const auto& given : names->second) {
            const std::string name = text::trimmed(given);
            std::string key = SpeakerRegistry::normalizedName(name);
            // Two spellings in one list that normalize alike count once, so a count can't exceed
            // the number of sightings.
            if (key.empty() || taken.contains(key) || !counted.insert(key).second) continue;
            auto [entry, added] = counts.try_emplace(std::move(key));
            if (added) {
                const auto known = registry.speakerNamed(name);
                // The registry's spelling wins over the participant's; later spellings of the same
                // key only raise the count.
                entry->second.name = known ? known->name : name;
            }
            ++entry->second.episodes;
        }
    }
    const auto episodesNaming = [&](const std::string& name) -> std::int64_t {
        const auto found = counts.find(SpeakerRegistry::normalizedName(name));
        return found == counts.end() ? 0 : found->second.episodes;
    };

    ReviewCandidates result;
    std::set<Uuid> used;
    if (const auto& current = voice.speakerID()) {
        // A guessed speaker that the registry doesn't hold gets no row.
        if (const auto speaker = registry.speaker(*current)) {
            used.insert(speaker->id);
            result.named.push_back(
                {speaker->name, speaker->id, episodesNaming(speaker->name), matchOf(voice, *speaker), true});
        }
    }

    std::vector<Count> ranked;
    ranked.reserve(counts.size());
    // Moving empties the names left in counts; from here on only ranked is read.
    for (auto& [key, count] : counts) ranked.push_back(std::move(count));
    std::stable_sort(ranked.begin(), ranked.end(), [](const Count& a, const Count& b) {
        if (a.episodes != b.episodes) return a.episodes > b.episodes;
        return text::localizedStandardCompare(a.name, b.name) < 0;
    });
    for (const auto& count : ranked) {
        if (const auto speaker = registry.speakerNamed(count.name)) {
            // This skips the current guess when it is also a participant; its row above already
            // carries the episode count.
            if (!used.insert(speaker->id).second) continue;
            result.named.push_back({speaker->name, speaker->id, count.episodes, matchOf(voice, *speaker), false});
        } else {
            result.named.push_back({count.name, std::nullopt, count.episodes, std::nullopt, false});
        }
    }

    // People left out of the tally as other voices of an episode land here, with a count of 0,
    // unless another sighting named them or they are the current guess.
    for (const auto& speaker : registry.speakers) {
        if (!used.insert(speaker.id).second) continue;
        result.others.push_back({speaker.name, speaker.id, 0, matchOf(voice, speaker), false});
    }
    std::stable_sort(result.others.begin(), result.others.end(), [](const Candidate& a, const Candidate& b) {
        return NameCandidates::bestMatchFirst(a.match, a.name, b.match, b.name);
    });
    return result;
}

}  // namespace velmarin
