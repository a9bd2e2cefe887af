/*
 * Builds the menu by filtering the episodes once per action and turning each non-empty result into
 * an item with its own title and keys. Groups follow the job kinds from download to summary, with
 * cancel items drawn from queued episodes and the items that start a job from those not queued for
 * it. The filtered lists hold pointers into the caller's vector, while finished items carry copies
 * of keys and paths, so the menu can outlive the episodes it was built from. kindOf maps a chosen
 * action back to its job kind.
 */
#include "rules/EpisodeContextMenu.h"

#include "analysis/Analysis.h"
#include "support/PlainFileName.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app::EpisodeContextMenu {
namespace {

using Episodes = std::vector<const EpisodeRef*>;

// Order is kept and filters nest, so where(where(all, a), b) holds the episodes that pass both.
// The pointers stay good only while the vector behind them is neither resized nor destroyed.
template <class Keep>
Episodes where(const Episodes& from, Keep keep) {
    Episodes kept;
    for (const EpisodeRef* episode : from)
        if (keep(*episode)) kept.push_back(episode);
    return kept;
}

std::vector<std::string> keysOf(const Episodes& episodes) {
    std::vector<std::string> keys;
    keys.reserve(episodes.size());
    for (const EpisodeRef* episode : episodes) keys.push_back(episode->key);
    return keys;
}

// "%lld" stands for the count in the title for several.
std::string counted(const Episodes& list, const std::string& one, const std::string& several) {
    if (list.size() == 1) return one;
    std::string title = several;
    // A title for several must contain the placeholder, since find would otherwise give npos and
    // replace would throw. "Play" has none and gets by because its list holds exactly one episode,
    // which returns above.
    title.replace(title.find("%lld"), 4, std::to_string(list.size()));
    return title;
}

class Builder {
public:
    explicit Builder(std::vector<Item>& items) : items_(items) {}

    void add(Action action, const Episodes& list, const std::string& one, const std::string& several,
             bool enabled = true, bool destructive = false, bool force = false) {
        // Dropping empty lists here lets build offer its actions without checks of its own; an
        // action that suits no episode simply gets no item.
        if (list.empty()) return;
        items_.push_back(Item{action, counted(list, one, several), enabled, destructive, force, keysOf(list), {}});
    }
    void reveal(Action action, const EpisodeRef& episode, const std::string& title, std::filesystem::path file) {
        items_.push_back(Item{action, title, true, false, false, {episode.key}, std::move(file)});
    }
    void separator() { items_.push_back(Item{}); }

private:
    std::vector<Item>& items_;
};

std::optional<std::filesystem::path> keptAudio(const EpisodeRef& episode, const PodcastFolder& folder) {
    if (episode.audioState != AudioState::downloaded || !episode.audioFileName) return std::nullopt;
    // The name is checked before it is joined to the directory: with std::filesystem an absolute
    // right-hand side would replace the directory altogether.
    if (!isPlainFileName(*episode.audioFileName)) return std::nullopt;
    return folder.audioDirectory() / *episode.audioFileName;
}

}  // namespace

std::vector<Item> build(const std::vector<EpisodeRef>& episodes, const IsQueued& isQueued, const Readiness& ready,
                        const PodcastFolder& folder) {
    Episodes all;
    for (const auto& episode : episodes) all.push_back(&episode);
    auto queuedOn = [&](PipelineKind kind) {
        // kind is captured by copy because the returned predicate outlives this call's parameter;
        // isQueued belongs to build's caller and lasts through build.
        return [&isQueued, kind](const EpisodeRef& e) { return isQueued(kind, e.key); };
    };
    auto notQueuedOn = [&](PipelineKind kind) {
        return [&isQueued, kind](const EpisodeRef& e) { return !isQueued(kind, e.key); };
    };
    auto hasAudioSource = [](const EpisodeRef& e) {
        return e.audioState == AudioState::downloaded || e.enclosureURL.has_value();
    };

    std::vector<Item> items;
    Builder menu(items);

    // Play needs a single episode with an enclosure address; a downloaded file alone does not
    // bring it up.
    if (all.size() == 1 && all.front()->enclosureURL) {
        menu.add(Action::play, all, "Play", "Play");
        menu.separator();
    }

    // Not downloaded, with an address, and not queued already: of 5 episodes with 2 downloaded and
    // 1 queued, the remaining 2 give "Download 2 Episodes" if both have an address.
    const auto downloadable = where(all, [&](const EpisodeRef& e) {
        return e.audioState != AudioState::downloaded && e.enclosureURL && !isQueued(PipelineKind::download, e.key);
    });
    const auto withAudio = where(all, [](const EpisodeRef& e) { return e.audioState == AudioState::downloaded; });
    menu.add(Action::download, downloadable, "Download", "Download %lld Episodes");
    menu.add(Action::cancelDownload, where(all, queuedOn(PipelineKind::download)), "Cancel Download",
             "Cancel %lld Downloads");
    menu.add(Action::deleteAudio, withAudio, "Delete Audio File", "Delete %lld Audio Files", true, true);
    // What counts is how many episodes have audio, not how many were clicked: 4 episodes with 1
    // downloaded can still get the reveal item, for that one.
    if (withAudio.size() == 1) {
        if (auto file = keptAudio(*withAudio.front(), folder)) {
            menu.reveal(Action::revealAudio, *withAudio.front(), "Show Audio File in File Manager", *file);
        }
    }
    menu.separator();

    // Each state type brings its own `done`; taking the state by value makes decltype name the
    // plain type, so one lambda serves them all.
    auto done = [](auto state) { return state == decltype(state)::done; };
    // Queued episodes drop out here, before the split by state, so an episode in the queue is
    // offered its cancel item and neither Transcribe nor Re-transcribe.
    const auto transcribable = where(where(all, hasAudioSource), notQueuedOn(PipelineKind::transcribe));
    const auto transcribed = where(all, [&](const EpisodeRef& e) { return done(e.transcriptState); });
    menu.add(Action::transcribe, where(transcribable, [&](const EpisodeRef& e) { return !done(e.transcriptState); }),
             "Transcribe", "Transcribe %lld Episodes", ready.hasWhisperModel);
    menu.add(Action::retranscribe, where(transcribable, [&](const EpisodeRef& e) { return done(e.transcriptState); }),
             "Re-transcribe", "Re-transcribe %lld Episodes", ready.hasWhisperModel);
    menu.add(Action::cancelTranscription, where(all, queuedOn(PipelineKind::transcribe)), "Cancel Transcription",
             "Cancel %lld Transcriptions");
    menu.add(Action::deleteTranscript, transcribed, "Delete Transcript", "Delete %lld Transcripts", true, true);
    if (transcribed.size() == 1) {
        const EpisodeRef& episode = *transcribed.front();
        menu.reveal(Action::revealTranscript, episode, "Show Transcript in File Manager",
                    TranscriptFiles::path(episode.fileStem(), folder));
    }
    menu.separator();

    // Only an audio source is asked for, not a transcript, so speakers can be found before
    // transcription.
    const auto diarizable = where(where(all, hasAudioSource), notQueuedOn(PipelineKind::diarize));
    menu.add(Action::findSpeakers, where(diarizable, [&](const EpisodeRef& e) { return !done(e.diarizationState); }),
             "Find Speakers", "Find Speakers in %lld Episodes", ready.hasSpeakerModels);
    menu.add(Action::rediarize, where(diarizable, [&](const EpisodeRef& e) { return done(e.diarizationState); }),
             "Re-diarize", "Re-diarize %lld Episodes", ready.hasSpeakerModels, false, true);
    menu.add(Action::cancelDiarization, where(all, queuedOn(PipelineKind::diarize)), "Cancel Diarization",
             "Cancel %lld Diarizations");
    menu.add(Action::deleteDiarization, where(all, [&](const EpisodeRef& e) { return done(e.diarizationState); }),
             "Delete Diarization", "Delete %lld Diarizations", true, true);
    menu.separator();

    // Starts from the transcribed episodes, so neither Analyze nor Re-analyze covers an episode
    // without a finished transcript, even if its analysis is done.
    const auto analyzable = where(transcribed, notQueuedOn(PipelineKind::analyze));
    const auto analyzed = where(all, [&](const EpisodeRef& e) { return done(e.analysisState); });
    menu.add(Action::analyze, where(analyzable, [&](const EpisodeRef& e) { return !done(e.analysisState); }), "Analyze",
             "Analyze %lld Episodes", ready.canAnalyze);
    menu.add(Action::reanalyze, where(analyzable, [&](const EpisodeRef& e) { return done(e.analysisState); }),
             "Re-analyze", "Re-analyze %lld Episodes", ready.canAnalyze);
    menu.add(Action::cancelAnalysis, where(all, queuedOn(PipelineKind::analyze)), "Cancel Analysis",
             "Cancel %lld Analyses");
    menu.add(Action::deleteAnalysis, analyzed, "Delete Analysis", "Delete %lld Analyses", true, true);
    if (analyzed.size() == 1) {
        const EpisodeRef& episode = *analyzed.front();
        menu.reveal(Action::revealAnalysis, episode, "Show Analysis JSON in File Manager",
                    AnalysisFiles::url(episode.fileStem(), folder));
    }
    menu.separator();

    // Summaries only for episodes whose analysis is done.
    const auto summarizable = where(analyzed, notQueuedOn(PipelineKind::summarize));
    menu.add(Action::summarize, where(summarizable, [&](const EpisodeRef& e) { return !done(e.summaryState); }),
             "Summarize", "Summarize %lld Episodes", ready.canSummarize);
    menu.add(Action::resummarize, where(summarizable, [&](const EpisodeRef& e) { return done(e.summaryState); }),
             "Re-summarize", "Re-summarize %lld Episodes", ready.canSummarize);
    menu.add(Action::cancelSummary, where(all, queuedOn(PipelineKind::summarize)), "Cancel Summary",
             "Cancel %lld Summaries");
    // Taken from all episodes rather than the analyzed ones, so a summary can be deleted even when
    // its episode's analysis is not done.
    menu.add(Action::deleteSummary, where(all, [&](const EpisodeRef& e) { return done(e.summaryState); }),
             "Delete Summary", "Delete %lld Summaries", true, true);
    return items;
}

std::optional<PipelineKind> kindOf(Action action) {
    // Without a default label, compilers that check enum switches can point out an action added to
    // the enum but not here.
    switch (action) {
    case Action::download:
    case Action::cancelDownload:
    case Action::deleteAudio:
    case Action::revealAudio: return PipelineKind::download;
    case Action::transcribe:
    case Action::retranscribe:
    case Action::cancelTranscription:
    case Action::deleteTranscript:
    case Action::revealTranscript: return PipelineKind::transcribe;
    case Action::findSpeakers:
    case Action::rediarize:
    case Action::cancelDiarization:
    case Action::deleteDiarization: return PipelineKind::diarize;
    case Action::analyze:
    case Action::reanalyze:
    case Action::cancelAnalysis:
    case Action::deleteAnalysis:
    case Action::revealAnalysis: return PipelineKind::analyze;
    case Action::summarize:
    case Action::resummarize:
    case Action::cancelSummary:
    case Action::deleteSummary: return PipelineKind::summarize;
    case Action::separator:
    case Action::play: break;
    }
    return std::nullopt;
}

}  // namespace velmarin::app::EpisodeContextMenu
