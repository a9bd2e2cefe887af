/*
 * Builds the grouped list of names offered for a voice: the speakers of this episode, then
 * participants named by the analysis, then everyone else in the registry. One collector runs
 * through all the groups and remembers the speakers already offered, so a speaker appears in the
 * first group that reaches them and not again. The order in which the groups are built therefore
 * decides where a name shows up, and a group left with nothing is not added.
 */
#include "analysis/SpeakerCandidates.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "speakers/NameCandidates.h"
#include "speakers/SpeakerIdentifier.h"
#include "support/Text.h"

namespace velmarin {

namespace {

// Collects the groups, remembering who and which names are already offered.
class Collector {
public:
    // The pointer is kept, not the cluster, so the diarization must outlive the collector. Null
    // means no voice is selected, and candidates then carry no match or current mark.
    explicit Collector(const Diarization::Cluster* selected) : selected_(selected) {}

    bool seen(const Uuid& id) const { return ids_.contains(id); }

    // Does not check for repeats itself; callers ask seen first. The name is remembered too, so
    // that takeName later refuses the same name as plain text.
    void take(const GlobalSpeaker& speaker, std::vector<SpeakerCandidates::Candidate>& list) {
        ids_.insert(speaker.id);
        names_.insert(SpeakerRegistry::normalizedName(speaker.name));
        list.push_back(candidate(speaker));
    }

    // False when a name of that comparison form is already offered.
    bool takeName(const std::string& normalized) { return names_.insert(normalized).second; }

private:
    SpeakerCandidates::Candidate candidate(const GlobalSpeaker& speaker) const {
        SpeakerCandidates::Candidate c{speaker.name, speaker.id, std::nullopt, false, false};
        if (selected_) {
            // Distance is turned into likeness, so 0.2 becomes a match of 0.8. A speaker without
            // references has nothing to compare and gets no match.
            if (!speaker.references.empty()) c.match = 1 - SpeakerIdentifier::distance(selected_->embedding, speaker);
            c.isCurrent = selected_->globalSpeakerID == speaker.id;
            c.isConfirmed = c.isCurrent && selected_->confirmed;
        }
        return c;
    }

    const Diarization::Cluster* selected_;
    std::set<Uuid> ids_;
    std::set<std::string> names_;
};

}  // namespace

std::string SpeakerCandidates::Candidate::id() const { return NameCandidates::id(speakerID, name); }

std::optional<std::string> SpeakerCandidates::Candidate::matchText() const {
    if (!match) return std::nullopt;
    long percent = 100;
    // Clamps to 0 and 100 and rounds between them: 0.874 gives "87%", -0.1 gives "0%". The negated
    // test matters, since a NaN must enter this branch instead of keeping the 100.
    if (!(*match >= 1)) percent = *match > 0 ? std::lround(*match * 100) : 0;  // NaN reads 0
    return std::to_string(percent) + "%";
}

SpeakerCandidates SpeakerCandidates::build(const Diarization& diarization, std::string_view selected,
                                           const SpeakerRegistry& registry, const Analysis* analysis,
                                           const std::vector<AnalyzerDimension>& dimensions) {
    Collector collector(diarization.cluster(selected));
    SpeakerCandidates result;
    const auto addGroup = [&](std::string title, std::vector<Candidate> candidates) {
        if (!candidates.empty()) result.groups.push_back({std::move(title), std::move(candidates)});
    };

    // The speakers of this episode's voices: the selected voice's, then the
    // confirmed ones, then the guesses; longer voices first within each.
    std::vector<const Diarization::Cluster*> byDuration;
    for (const auto& cluster : diarization.clusters) byDuration.push_back(&cluster);
    // The sort is stable, so voices of equal length keep their order in the diarization.
    std::stable_sort(byDuration.begin(), byDuration.end(),
                     [](const auto* a, const auto* b) { return a->duration > b->duration; });
    const auto pass = [&](const Diarization::Cluster& c) {
        if (c.localSpeakerID == selected) return 0;
        return c.confirmed ? 1 : 2;
    };
    std::vector<Candidate> episode;
    // Three walks over the same sorted list. With a selected voice of 40 s, a confirmed one of 300
    // s and a guess of 900 s, the speakers come out in just that order despite their lengths.
    for (int wanted = 0; wanted < 3; ++wanted) {
        for (const auto* cluster : byDuration) {
            // Voices not linked to a speaker are skipped, as are links the registry cannot resolve
            // below.
            if (pass(*cluster) != wanted || !cluster->globalSpeakerID) continue;
            const auto speaker = registry.speaker(*cluster->globalSpeakerID);
            if (speaker && !collector.seen(speaker->id)) collector.take(*speaker, episode);
        }
    }
    addGroup(std::string(inThisEpisode), std::move(episode));

    if (analysis) {
        for (const auto& dimension : dimensions) {
            if (!dimension.listsParticipants()) continue;
            std::vector<Candidate> named;
            for (const auto& value : analysis->valuesFor(dimension.key())) {
                std::string name = text::trimmed(value);
                std::string normalized = SpeakerRegistry::normalizedName(name);
                // A value of nothing but marks folds to nothing: no name to offer.
                if (normalized.empty()) continue;
                // A name the registry knows is offered as that speaker, with ID and match. Other
                // names are offered as plain text, once across all dimensions.
                if (const auto speaker = registry.speakerNamed(name)) {
                    if (!collector.seen(speaker->id)) collector.take(*speaker, named);
                } else if (collector.takeName(normalized)) {
                    named.push_back({std::move(name), std::nullopt, std::nullopt, false, false});
                }
            }
            // Falls back to the key as title when the dimension has no label.
            addGroup(dimension.label.empty() ? dimension.key() : dimension.label, std::move(named));
        }
    }

    std::vector<Candidate> everyone;
    for (const auto& speaker : registry.speakers)
        if (!collector.seen(speaker.id)) collector.take(speaker, everyone);
    // Only this group is sorted by match; the earlier ones keep the order in which they were
    // collected.
    std::stable_sort(everyone.begin(), everyone.end(), [](const Candidate& a, const Candidate& b) {
        return NameCandidates::bestMatchFirst(a.match, a.name, b.match, b.name);
    });
    addGroup(std::string(allSpeakers), std::move(everyone));
    return result;
}

}  // namespace velmarin
