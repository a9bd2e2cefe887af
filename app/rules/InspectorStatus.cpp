/*
 * Builds what the episode inspector shows for audio, transcript, speakers, analysis and summary: a
 * status with tint, icon and text, and the buttons that go with it. Each tab function combines the
 * episode's stored state with the job's current place and, except for audio, with facts that may
 * be absent. Tint, icon, text and buttons are chosen by separate chains of conditions, so a new
 * state or job place has to be added to each chain it affects. In the text chains a job at work
 * comes before the stored state. Nothing is kept between calls; small helpers format numbers,
 * durations and header facts.
 */
#include "rules/InspectorStatus.h"

#include <cctype>
#include <cstdio>

#include "analysis/LLMRetry.h"
#include "support/ByteCountFormatter.h"
#include "support/MediaTime.h"
#include "transcription/WhisperModelCatalog.h"

namespace velmarin::InspectorStatus {

namespace {

// Tints are passed on as names; the strings here must match what the code that draws the status
// expects.
constexpr const char* green = "green";
constexpr const char* secondary = "secondary";

// `working` is the tab's own wording, used when the remote side gave no detail: "On " plus the
// remote name, then for example "transcribing…".
std::string awayText(const JobPlace& job, const char* working) {
    return "On " + job.remoteName + " · " + job.remoteDetail.value_or(working);
}

// Callers add this pair only for a finished result with no queued job. The reveal button has no
// title, so its help text is what explains it.
void addDeleteAndReveal(std::vector<Button>& buttons, const std::string& title, const std::string& help) {
    buttons.push_back(Button{"remove", title, true, {}, true});
    buttons.push_back(Button{"reveal", {}, true, help, false});
}

}  // namespace

// Letters after the first of a word are lowered as well: "BONUS clip" becomes "Bonus Clip". Only
// white space starts a new word, so a hyphen doesn't: "behind-the-scenes" becomes
// "Behind-the-scenes".
std::string capitalizedWords(const std::string& text) {
    std::string out = text;
    bool start = true;
    for (char& c : out) {
        // The character functions need a value in unsigned char's range; a plain char may be
        // negative for bytes beyond ASCII, which would be undefined behavior.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isspace(byte)) {
            start = true;
            continue;
        }
        c = static_cast<char>(start ? std::toupper(byte) : std::tolower(byte));
        start = false;
    }
    return out;
}

std::vector<std::string> headerFacts(const Episode& episode, const std::string& date) {
    // The dots are entries of their own in the list, so each further fact below is pushed together
    // with a dot before it.
    std::vector<std::string> facts{date.empty() ? "—" : date, "·", MediaTime::text(episode.duration)};
    // "full" is the ordinary type and is left out; only a differing type is worth a place in the
    // header.
    if (episode.episodeType && *episode.episodeType != "full") {
        facts.push_back("·");
        facts.push_back(capitalizedWords(*episode.episodeType));
    }
    // Season and episode share one entry: 2 and 5 give "S2 E5", an episode number alone gives "E5"
    // without a leading space.
    if (episode.seasonNumber || episode.episodeNumber) {
        std::string numbers;
        if (episode.seasonNumber) numbers = "S" + std::to_string(*episode.seasonNumber);
        if (episode.episodeNumber) {
            if (!numbers.empty()) numbers += " ";
            numbers += "E" + std::to_string(*episode.episodeNumber);
        }
        facts.push_back("·");
        facts.push_back(numbers);
    }
    return facts;
}

std::optional<std::string> audioFormat(const Episode& episode) {
    std::vector<std::string> parts;
    if (episode.audioFileName) {
        const auto& name = *episode.audioFileName;
        const auto dot = name.rfind('.');
        // An extension needs a dot that is neither first nor last and has no slash after it.
        // "show.mp3" gives "MP3"; ".mp3", "show." and "dir.d/show" give none.
        if (dot != std::string::npos && dot > 0 && dot + 1 < name.size() && name.find('/', dot) == std::string::npos) {
            std::string extension = name.substr(dot + 1);
            for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            parts.push_back(extension);
        }
    }
    if (episode.enclosureType && !episode.enclosureType->empty()) parts.push_back(*episode.enclosureType);
    if (parts.empty()) return std::nullopt;
    // There are at most two parts, the extension and the feed's type, as in "MP3 · audio/mpeg"; a
    // single one stands without a dot.
    return parts.size() == 1 ? parts[0] : parts[0] + " · " + parts[1];
}

// `fileKnown` affects only the reveal button. The downloaded state alone decides whether the file
// can be deleted or fetched again.
Tab audio(const Episode& episode, const JobPlace& job, bool nowPlaying, bool playing, bool fileKnown) {
    const auto state = episode.audioState();
    const bool hasEnclosure = episode.enclosureURL().has_value();
    Tab tab;
    auto& status = tab.status;
    status.tint = state == AudioState::downloaded ? green : secondary;
    status.busy = job.runningHere;
    // A queued job takes the icon whatever the stored state is, while the text below looks at a
    // running job first. Reordering either chain changes what shows when both flags are set.
    if (job.queued) {
        status.icon = "clock";
    } else if (state == AudioState::downloaded) {
        status.icon = "checkmark.circle.fill";
    } else if (state == AudioState::discarded) {
        status.icon = "circle.dotted";
    } else {
        status.icon = hasEnclosure ? "icloud" : "nosign";
    }
    if (job.runningHere) {
        status.text = job.detail.value_or("Downloading…");
    } else if (job.queued) {
        status.text = "Queued for download";
    } else if (state == AudioState::downloaded) {
        // The size is optional on the episode; a dash takes its place when it isn't known.
        status.text = "Downloaded · " + (episode.audioBytes ? formatByteCount(*episode.audioBytes) : "—");
    } else if (state == AudioState::discarded) {
        status.text = "Audio discarded after transcription · streams from the host";
    } else {
        status.text = hasEnclosure ? "Not downloaded · streams from the host" : "No audio in the feed";
    }

    // Play depends on the enclosure address, not on a download, since the audio can stream from
    // the host. It reads "Pause" only when this episode is in the player and is playing.
    if (hasEnclosure) {
        const bool pause = nowPlaying && playing;
        tab.buttons.push_back(Button{"playPause", pause ? "Pause" : "Play", true, {}, false});
    }
    // While a download waits, canceling it is the only file action offered, so the file can't be
    // deleted or requested a second time from here.
    if (job.queued) {
        tab.buttons.push_back(Button{"cancel", "Cancel Download", true, {}, false});
    } else if (state == AudioState::downloaded) {
        tab.buttons.push_back(
            Button{"redownload", "Re-download", true, "Delete the file and fetch it from the host again", false});
        tab.buttons.push_back(Button{"remove", "Delete Audio", true, {}, true});
        if (fileKnown) tab.buttons.push_back(Button{"reveal", {}, true, "Reveal the audio file in the file manager"});
    } else if (hasEnclosure) {
        tab.buttons.push_back(Button{"download", "Download", true, {}, false});
    }
    return tab;
}

// Downloaded audio is enough even without an enclosure address, and an address is enough without a
// download. The transcript and speakers tabs both take their "nothing to work on" case from this.
bool canTranscribe(const Episode& episode) {
    return episode.audioState() == AudioState::downloaded || episode.enclosureURL().has_value();
}

Tab transcript(const Episode& episode, const JobPlace& job, const std::optional<TranscriptFacts>& loaded,
               bool hasWhisperModel) {
    const auto state = episode.transcriptState();
    const bool can = canTranscribe(episode);
    Tab tab;
    auto& status = tab.status;
    status.busy = job.runningHere;
    status.away = job.away;
    if (state == TranscriptState::done) {
        // Blue marks a finished transcript known to lack word timing. Until the facts are loaded
        // it stays green, as nothing is known against it.
        status.tint = loaded && !loaded->hasWords ? "blue" : green;
    } else {
        status.tint = secondary;
    }
    if (job.queued) {
        status.icon = "clock";
    } else if (state == TranscriptState::done) {
        status.icon = "text.quote";
    } else if (state == TranscriptState::failed) {
        status.icon = "exclamationmark.circle";
    } else {
        status.icon = can ? "waveform" : "nosign";
    }
    // The order matters: work here, then work on another machine, then the queue, and only then
    // the stored state, which may still describe an earlier run.
    if (job.runningHere) {
        status.text = job.detail.value_or("Transcribing…");
    } else if (job.away) {
        status.text = awayText(job, "transcribing…");
    } else if (job.queued) {
        status.text = "Queued for transcription";
    } else if (state == TranscriptState::none) {
        status.text = can ? "Not transcribed" : "Nothing to transcribe";
    } else if (state == TranscriptState::failed) {
        status.text = "Transcription failed";
    } else if (!loaded) {
        // The state can be done before the transcript's facts are there; the short text covers
        // that time and keeps the branch below from dereferencing an empty optional.
        status.text = "Transcribed";
    } else {
        status.text = "Transcribed · " + std::to_string(loaded->segments) + " segments · " +
                      WhisperModelCatalog::displayName(loaded->model);
        if (!loaded->hasWords) status.text += " · before word timing";
    }

    if (job.queued) {
        tab.buttons.push_back(Button{"cancel", "Cancel Transcription", true, {}, false});
    } else if (can) {
        // Without a whisper model the button is still listed, but the same flag turns it off and
        // switches its help to where a model can be had.
        tab.buttons.push_back(Button{
            "start", state == TranscriptState::done ? "Re-transcribe" : "Transcribe", hasWhisperModel,
            hasWhisperModel ? "Transcribe with whisper" : "Download a whisper model in Settings › Transcription first",
            false});
    }
    // Checked apart from `can`: a finished transcript can still be deleted or revealed when its
    // audio is gone and the feed has no address.
    if (state == TranscriptState::done && !job.queued) {
        addDeleteAndReveal(tab.buttons, "Delete Transcript", "Reveal the transcript file in the file manager");
    }
    return tab;
}

Tab speakers(const Episode& episode, const JobPlace& job, const std::optional<DiarizationFacts>& loaded,
             bool hasSpeakerModels) {
    const auto state = episode.diarizationState();
    const bool can = canTranscribe(episode);
    Tab tab;
    auto& status = tab.status;
    status.busy = job.runningHere;
    status.away = job.away;
    status.tint = state == DiarizationState::done ? green : secondary;
    if (job.queued) {
        status.icon = "clock";
    } else if (state == DiarizationState::failed) {
        // The barred icon needs both no result and no audio. A finished diarization keeps the
        // people icon even when the audio can no longer be had.
        status.icon = "exclamationmark.circle";
    } else if (state == DiarizationState::none && !can) {
        status.icon = "nosign";
    } else {
        status.icon = "person.2.wave.2";
    }
    if (job.runningHere) {
        status.text = job.detail.value_or("Finding speakers…");
    } else if (job.away) {
        status.text = awayText(job, "finding speakers…");
    } else if (job.queued) {
        status.text = "Queued for diarization";
    } else if (state == DiarizationState::none) {
        status.text = can ? "Speakers not found yet" : "No audio to diarize";
    } else if (state == DiarizationState::failed) {
        status.text = "Diarization failed";
    } else if (!loaded) {
        status.text = "Speakers found";
    } else {
        // Both numbers come from the loaded facts, so 2 speakers and 140 turns read "2 speakers ·
        // 140 turns".
        status.text = std::to_string(loaded->speakers) + " speakers · " + std::to_string(loaded->turns) + " turns";
    }

    if (job.queued) {
        tab.buttons.push_back(Button{"cancel", "Cancel", true, {}, false});
    } else if (can) {
        tab.buttons.push_back(Button{
            "start", state == DiarizationState::done ? "Re-diarize" : "Find Speakers", hasSpeakerModels,
            hasSpeakerModels ? "Find who speaks when" : "Download the speaker models in Settings › Transcription first",
            false});
        // Setup appears beside the start button only while the models are missing, as the way on
        // from a button that is turned off.
        if (!hasSpeakerModels) tab.buttons.push_back(Button{"setup", "Setup…", true, "What Find Speakers needs"});
    }
    if (state == DiarizationState::done && !job.queued) {
        addDeleteAndReveal(tab.buttons, "Delete Diarization", "Reveal the diarization file in the file manager");
    }
    return tab;
}

// `standing` and `speakerLabelled` may be empty while the answer isn't known. Both then count as
// nothing to report: the tint is green and no remark is added.
Tab analysis(const Episode& episode, const JobPlace& job, std::optional<AnalysisStanding> standing,
             std::optional<bool> speakerLabelled, bool canAnalyze) {
    const auto state = episode.analysisState();
    const bool transcribed = episode.transcriptState() == TranscriptState::done;
    Tab tab;
    auto& status = tab.status;
    status.busy = job.runningHere;
    status.away = job.away;
    if (state != AnalysisState::done) {
        // Comparing an empty optional with a value is simply false, so an unknown standing passes
        // both tests and ends in the last branch.
        status.tint = secondary;
    } else if (standing == AnalysisStanding::oldPrompt) {
        status.tint = "orange";
    } else if (standing == AnalysisStanding::otherModel) {
        status.tint = "blue";
    } else {
        status.tint = green;
    }
    if (job.queued) {
        status.icon = "clock";
    } else if (state == AnalysisState::none) {
        // An analysis works from the transcript, so without a finished one the icon is barred, the
        // text says "Transcribe first" and no start button is added.
        status.icon = transcribed ? "sparkles" : "nosign";
    } else if (state == AnalysisState::failed) {
        status.icon = "exclamationmark.circle";
    } else {
        status.icon = standing == AnalysisStanding::oldPrompt ? "clock.arrow.circlepath" : "sparkles";
    }
    if (job.runningHere) {
        status.text = job.detail.value_or("Analyzing…");
    } else if (job.away) {
        status.text = awayText(job, "analyzing…");
    } else if (job.queued) {
        status.text = "Queued for analysis";
    } else if (state == AnalysisState::none) {
        status.text = transcribed ? "Not analyzed" : "Transcribe first";
    } else if (state == AnalysisState::failed) {
        status.text = "Analysis failed";
    } else {
        // The line grows from left to right: the model if known, the token counts, then the
        // remarks. A standing has one value, so "stale" and the other-model remark can't both
        // appear.
        std::string line = "Analyzed";
        if (episode.analysisModel) line += " · " + *episode.analysisModel;
        line += " · " + LLMRetry::tokens(episode.inputTokens) + " in / " + LLMRetry::tokens(episode.outputTokens) +
                " out";
        if (speakerLabelled.value_or(false)) line += " · with speakers";
        if (standing == AnalysisStanding::oldPrompt) line += " · stale";
        if (standing == AnalysisStanding::otherModel) line += " · another model than the one chosen now";
        status.text = line;
    }

    // A queued job hides start, delete and reveal, leaving only the cancel button.
    if (job.queued) {
        tab.buttons.push_back(Button{"cancel", "Cancel Analysis", true, {}, false});
    } else if (transcribed) {
        tab.buttons.push_back(Button{"start", state == AnalysisState::done ? "Re-analyze" : "Analyze", canAnalyze,
                                     canAnalyze ? "Send the show notes and transcript to the model"
                                                : "Add an API key in Settings › AI Solutions first",
                                     false});
    }
    // Does not ask for a transcript, so an analysis can be deleted after its transcript is gone.
    if (state == AnalysisState::done && !job.queued) {
        addDeleteAndReveal(tab.buttons, "Delete Analysis", "Reveal the analysis JSON in the file manager");
    }
    return tab;
}

// Seconds up to 59 read "45 s"; from 60 on it is minutes and two-digit seconds, so 125 gives
// "2:05". Hours aren't split off: 3725 gives "62:05".
std::string spoken(std::int64_t seconds) {
    if (seconds > 59) {
        // Room enough for any 64-bit count: at most 18 digits of minutes, a colon, two digits and
        // the closing zero.
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
        return buffer;
    }
    return std::to_string(seconds) + " s";
}

// Unlike transcript, speakers and analysis, this one doesn't look at `job.away`. Whether a summary
// is possible is decided by the caller through `canSummarize`, with `blocker` as the reason to
// show.
Tab summary(const Episode& episode, const JobPlace& job, const std::optional<SummaryFacts>& loaded, bool canSummarize,
            const std::optional<std::string>& blocker) {
    const auto state = episode.summaryState();
    Tab tab;
    auto& status = tab.status;
    status.busy = job.runningHere;
    status.tint = state == SummaryState::done ? green : secondary;
    if (job.queued) {
        status.icon = "clock";
    } else if (state == SummaryState::failed) {
        status.icon = "exclamationmark.circle";
    } else {
        status.icon = "doc.text";
    }
    if (job.runningHere) {
        status.text = job.detail.value_or("Summarizing…");
    } else if (job.queued) {
        status.text = "Queued for a summary";
    } else if (state == SummaryState::none) {
        status.text = "No summary";
    } else if (state == SummaryState::failed) {
        status.text = "Summary failed";
    } else if (!loaded) {
        status.text = "Summarized";
    } else {
        status.text = "Summarized · " + std::to_string(loaded->words) + " words, about " +
                      spoken(loaded->spokenSeconds) + " aloud · " + loaded->model;
    }

    if (job.queued) {
        tab.buttons.push_back(Button{"cancel", "Cancel Summary", true, {}, false});
    } else {
        // `blocker` only replaces the help text; it doesn't turn the button off by itself, so the
        // caller must pass `canSummarize` to match.
        tab.buttons.push_back(Button{
            "start", state == SummaryState::done ? "Re-summarize" : "Summarize", canSummarize,
            blocker.value_or("Condense the episode into about a minute read aloud, with the analyzer's model"), false});
    }
    // Tied to the loaded facts rather than to the done state, so copy and delete appear only once
    // there is a summary at hand.
    if (loaded && !job.queued) {
        tab.buttons.push_back(Button{"copy", "Copy", true, "Copy the summary", false});
        tab.buttons.push_back(Button{"remove", "Delete Summary", true, {}, true});
    }
    return tab;
}

// Digits are grouped without the sign, which is put back at the end; -1234 therefore gives
// "-1,234".
std::string groupedNumber(std::int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: for 1234567 that
        // is before the 2 and the 5, giving "1,234,567". The test on `i` prevents a leading comma
        // for lengths such as 6.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

std::string truncationNote(std::int64_t characters) {
    return "The transcript was cut at " + groupedNumber(characters) + " characters.";
}

}  // namespace velmarin::InspectorStatus
