#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/PipelineKind.h"
#include "store/EpisodeRef.h"
#include "store/PodcastFolder.h"

namespace velmarin::app {

// The right-click menu of the episode table for the episodes a click applies
// to: each item acts only on those of them it makes sense for and is titled
// with how many that are.
namespace EpisodeContextMenu {

enum class Action {
    separator,
    play,
    download,
    cancelDownload,
    deleteAudio,
    revealAudio,
    transcribe,
    retranscribe,
    cancelTranscription,
    deleteTranscript,
    revealTranscript,
    findSpeakers,
    rediarize,
    cancelDiarization,
    deleteDiarization,
    analyze,
    reanalyze,
    cancelAnalysis,
    deleteAnalysis,
    revealAnalysis,
    summarize,
    resummarize,
    cancelSummary,
    deleteSummary,
};

struct Item {
    Action action = Action::separator;
    std::string title;
    bool enabled = true;
    bool destructive = false;
    bool force = false;                         // only a re-run of speaker finding forces
    std::vector<std::string> keys;              // the episodes it acts on, in table order
    std::optional<std::filesystem::path> file;  // what a reveal item shows
    bool operator==(const Item&) const = default;
};

// Readiness read when the menu is built; a false one greys out its do and
// re-do items but keeps them.
struct Readiness {
    bool hasWhisperModel = false;
    bool hasSpeakerModels = false;
    bool canAnalyze = false;
    bool canSummarize = false;
};

using IsQueued = std::function<bool(PipelineKind, const std::string& key)>;

// `episodes` in the table's row order. Separators between the job kinds are
// always there, also around empty groups.
std::vector<Item> build(const std::vector<EpisodeRef>& episodes, const IsQueued& isQueued, const Readiness& ready,
                        const PodcastFolder& folder);

// The pipeline an item's cancel runs on, and which remove operation a delete
// item calls: both by the item's kind.
std::optional<PipelineKind> kindOf(Action action);

}  // namespace EpisodeContextMenu
}  // namespace velmarin::app
