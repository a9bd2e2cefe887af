/*
 * Turns one episode's diarization into inspector rows and sums up the named speakers of a whole
 * podcast. For an episode, rows() takes the voices in order of speaking time and has detail() and
 * help() word each one. For a podcast, stats() reads the saved diarizations into a map by global
 * speaker id, which ordered() sorts by and whose values statText() words. Nothing is kept between
 * calls.
 */
#include "rules/SpeakerRows.h"

#include <algorithm>
#include <cmath>

#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerIdentifier.h"
#include "support/MediaTime.h"
#include "support/Text.h"

namespace velmarin::SpeakerRows {

namespace {

// Rounds to the nearest whole number: 0.126 becomes 12.6 and then 13.
long long percent(double confidence) { return static_cast<long long>(std::round(confidence * 100.0)); }

}  // namespace

int turnColor(const Diarization& diarization, std::string_view localSpeakerID) {
    const auto rank = diarization.rank(localSpeakerID);
    // Colours repeat once the ranks pass the palette: rank 9 gives 9 % 8 = 1. Index 7 is shared by
    // rank 7 and voices without a rank.
    return rank ? static_cast<int>(*rank % paletteSize) : paletteSize - 1;
}

std::string detail(const Diarization::Cluster* cluster, std::size_t turns, bool guessed) {
    std::string text = MediaTime::text(cluster ? cluster->duration : 0.0);
    text += turns == 1 ? " · 1 turn" : " · " + std::to_string(turns) + " turns";
    // A match percentage appears only for a guess that carries a confidence; a confirmed voice
    // shows just time and turns.
    if (guessed && cluster && cluster->identityConfidence) {
        text += " · " + std::to_string(percent(*cluster->identityConfidence)) + "% match";
    }
    return text;
}

std::string help(const Diarization& diarization, std::string_view localSpeakerID, const SpeakerRegistry& registry) {
    const auto* cluster = diarization.cluster(localSpeakerID);
    const auto speaker = cluster && cluster->globalSpeakerID ? registry.speaker(*cluster->globalSpeakerID)
                                                             : std::nullopt;
    // A speaker found here implies a non-null cluster, so the lines below can dereference it
    // unchecked. An id the registry can't resolve also ends up here.
    if (!speaker) return "Not named yet. Click to say who this is.";
    if (cluster->confirmed) return speaker->name + ", confirmed by you. Click to change.";
    return "Sounds like " + speaker->name + " (" + std::to_string(percent(cluster->identityConfidence.value_or(0))) +
           "% match). Click to confirm or correct.";
}

std::vector<Row> rows(const Diarization& diarization, const SpeakerRegistry& registry) {
    std::vector<Row> rows;
    for (const auto& id : diarization.speakersByDuration()) {
        const auto* cluster = diarization.cluster(id);
        // Confirmed and guessed exclude each other, and both need a global speaker id; a voice
        // without one is neither.
        const bool confirmed = cluster && cluster->confirmed && cluster->globalSpeakerID;
        const bool guessed = !confirmed && cluster && cluster->globalSpeakerID;
        const auto turns = static_cast<std::size_t>(
            std::count_if(diarization.segments.begin(), diarization.segments.end(),
                          [&](const Diarization::Segment& segment) { return segment.localSpeakerID == id; }));
        const auto rank = diarization.rank(id);
        rows.push_back(Row{id, SpeakerIdentifier::displayName(diarization, id, registry), confirmed,
                           static_cast<int>(rank.value_or(0) % paletteSize), detail(cluster, turns, guessed),
                           help(diarization, id, registry)});
    }
    return rows;
}

Stats stats(const PodcastFolder& folder) {
    Stats stats;
    for (const auto& file : DiarizationFiles::allPaths(folder)) {
        Diarization diarization;
        try {
            diarization = DiarizationFiles::load(file);
        } catch (...) {
            // Loading comes before any counting, so a file that fails adds nothing and the rest
            // are still read.
            continue;
        }
        for (const auto& cluster : diarization.clusters) {
            if (!cluster.globalSpeakerID) continue;
            // The first sight of a speaker inserts a zeroed Stat, which the additions below build
            // on.
            auto& stat = stats[*cluster.globalSpeakerID];
            stat.episodes += 1;
            stat.seconds += cluster.duration;
            if (cluster.confirmed) stat.confirmed += 1;
        }
    }
    return stats;
}

std::vector<GlobalSpeaker> ordered(const std::vector<GlobalSpeaker>& speakers, const Stats& stats) {
    auto episodes = [&](const GlobalSpeaker& speaker) {
        const auto found = stats.find(speaker.id);
        // A speaker without an entry counts as zero episodes and sorts after those who have some.
        return found == stats.end() ? std::int64_t{0} : found->second.episodes;
    };
    std::vector<GlobalSpeaker> out = speakers;
    // Stable, so speakers equal in both episodes and name keep their order from the input.
    std::stable_sort(out.begin(), out.end(), [&](const GlobalSpeaker& a, const GlobalSpeaker& b) {
        const auto left = episodes(a);
        const auto right = episodes(b);
        if (left != right) return left > right;
        return text::localizedStandardCompare(a.name, b.name) < 0;
    });
    return out;
}

std::string statText(const std::optional<Stat>& stat) {
    // No stat reads like an all-zero one: "0 episodes", with the other parts left out.
    const Stat value = stat.value_or(Stat{});
    std::string text = value.episodes == 1 ? "1 episode" : std::to_string(value.episodes) + " episodes";
    if (value.confirmed >= 1) text += " · " + std::to_string(value.confirmed) + " confirmed";
    if (value.seconds > 0) text += " · " + MediaTime::text(value.seconds);
    return text;
}

std::string header(std::size_t count) {
    if (count == 0) return "Named speakers";
    return count == 1 ? "1 named speaker" : std::to_string(count) + " named speakers";
}

std::vector<GlobalSpeaker> mergeTargets(const std::vector<GlobalSpeaker>& ordered, const Uuid& row) {
    std::vector<GlobalSpeaker> targets;
    if (ordered.size() < 2) return targets;
    for (const auto& speaker : ordered) {
        if (speaker.id != row) targets.push_back(speaker);
    }
    return targets;
}

}  // namespace velmarin::SpeakerRows
