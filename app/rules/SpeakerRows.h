#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "speakers/Diarization.h"
#include "speakers/SpeakerRegistry.h"
#include "store/PodcastFolder.h"
#include "support/Uuid.h"

namespace velmarin {

// The speakers of one episode as the inspector lists them, and the named
// speakers of a podcast as the all-speakers list orders and describes them.
// Qt-free.
namespace SpeakerRows {

inline constexpr int paletteSize = 8;

// The colour of a speaker's turns: rank mod 8, the eighth colour without a rank.
int turnColor(const Diarization& diarization, std::string_view localSpeakerID);

struct Row {
    std::string localSpeakerID;
    std::string name;  // the matched name, "?" after a guess, else "Speaker N"
    bool confirmed = false;
    int color = 0;  // index into the palette
    std::string detail;
    std::string help;

    bool operator==(const Row&) const = default;
};

// One row per voice, longest speaking time first.
std::vector<Row> rows(const Diarization& diarization, const SpeakerRegistry& registry);

// "1:02:05 · 3 turns · 13% match"
std::string detail(const Diarization::Cluster* cluster, std::size_t turns, bool guessed);
std::string help(const Diarization& diarization, std::string_view localSpeakerID, const SpeakerRegistry& registry);

// A named speaker across the podcast's diarized episodes.
struct Stat {
    std::int64_t episodes = 0;
    std::int64_t confirmed = 0;
    double seconds = 0;  // speaking time

    bool operator==(const Stat&) const = default;
};
using Stats = std::map<Uuid, Stat>;

// Every readable diarization file of the folder; unreadable ones are left out.
Stats stats(const PodcastFolder& folder);

// Most episodes first, then by name as a file manager sorts (digits as
// numbers, case ignored).
std::vector<GlobalSpeaker> ordered(const std::vector<GlobalSpeaker>& speakers, const Stats& stats);
// "12 episodes · 3 confirmed · 1:02:03"
std::string statText(const std::optional<Stat>& stat);
// "3 named speakers", or "Named speakers" for none.
std::string header(std::size_t count);
// The speakers a row can be merged into, in list order: every other one.
// Empty (no menu) with fewer than two speakers.
std::vector<GlobalSpeaker> mergeTargets(const std::vector<GlobalSpeaker>& ordered, const Uuid& row);

}  // namespace SpeakerRows

}  // namespace velmarin
