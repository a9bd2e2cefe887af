/*
 * Checks what the inspector says about an episode: the facts in the header and, for audio,
 * transcript, speakers, analysis and summary, a status line with the buttons that go with it. Each
 * of those functions gets the episode, a JobPlace saying whether a job waits, runs here or runs on
 * another machine, and whatever was loaded or set up for that step. The table tests put the wanted
 * state on a fresh record, then compare the status line as a whole and the buttons by title. In
 * the rows, a job on its way decides the text and the buttons ahead of the stored state. Checks
 * after the tables cover help texts, disabled buttons and number formats.
 */
#include "rules/InspectorStatus.h"

#include <gtest/gtest.h>

#include "feeds/ParsedFeed.h"
#include "rules/SymbolIcons.h"

namespace velmarin {
namespace {

using InspectorStatus::Button;
using InspectorStatus::JobPlace;
using InspectorStatus::StatusLine;

// Without an enclosure the record has no audio address, which is how the rows for an episode with
// nothing to download, transcribe or diarize are made.
Episode record(bool enclosure = true) {
    Episode episode(ParsedEpisode{}, Instant{});
    episode.key = "k";
    if (enclosure) episode.enclosureURLString = "https://example.com/e.mp3";
    return episode;
}

// Only the first flag is set: there is a job, but it runs nowhere yet, which gives the "Queued for
// …" lines. runningHere sets the second flag as well, and its detail, when given, replaces the
// general "Downloading…" kind of text.
JobPlace waiting() { return JobPlace{true, false, std::nullopt, false, {}, std::nullopt}; }
JobPlace runningHere(std::optional<std::string> detail = std::nullopt) {
    return JobPlace{true, true, std::move(detail), false, {}, std::nullopt};
}
// The flag for running here stays false, since the job runs on another machine. That machine's
// name and its own detail fill the last two places and come out as "On Studio · 40%"; without a
// detail a general text follows the name.
JobPlace awayJobPlace(std::optional<std::string> detail = std::nullopt) {
    return JobPlace{true, false, std::nullopt, true, "Studio", std::move(detail)};
}

// Lists a button without a title by its action in brackets, so the one that shows only an icon
// appears in the tables as "[reveal]" instead of as an empty string. Only titles and their order
// are compared this way; the enabled flag and the help text need checks of their own.
std::vector<std::string> titles(const std::vector<Button>& buttons) {
    std::vector<std::string> out;
    for (const auto& button : buttons) out.push_back(button.title.empty() ? "[" + button.action + "]" : button.title);
    return out;
}

// A status names its icon as plain text, so a misspelt name would otherwise go unnoticed. This
// fails when symbolIcon has no entry for it, and prints the name.
void expectKnownIcon(const StatusLine& status) { EXPECT_NE(symbolIcon(status.icon), nullptr) << status.icon; }

TEST(InspectorStatus, HeaderFacts) {
    struct Case {
        const char* name;
        std::optional<std::string> type;
        std::optional<std::int64_t> season, number;
        std::optional<double> duration;
        std::vector<std::string> facts;
    };
    // Date and duration keep their places and show a dash when unknown, and each "·" is an entry
    // of its own. A duration of 3725 s is 1 h, 2 min and 5 s, so "1:02:05"; 59.5 s rounds up to 60
    // and gives "1:00". The type is written with one capital whatever its case in the feed, so
    // "BONUS" becomes "Bonus", and "full" is dropped.
    const Case cases[] = {
        {"nothing known", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {"—", "·", "—"}},
        {"full type is left out", "full", std::nullopt, std::nullopt, 3725, {"—", "·", "1:02:05"}},
        {"trailer", "trailer", std::nullopt, std::nullopt, 59.5, {"—", "·", "1:00", "·", "Trailer"}},
        {"episode alone", std::nullopt, std::nullopt, 14, std::nullopt, {"—", "·", "—", "·", "E14"}},
        {"season and episode", "BONUS", 2, 14, std::nullopt, {"—", "·", "—", "·", "Bonus", "·", "S2 E14"}},
        {"season alone", std::nullopt, 2, std::nullopt, std::nullopt, {"—", "·", "—", "·", "S2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto episode = record();
        episode.episodeType = c.type;
        episode.seasonNumber = c.season;
        episode.episodeNumber = c.number;
        episode.duration = c.duration;
        EXPECT_EQ(InspectorStatus::headerFacts(episode, ""), c.facts);
    }
    // The date arrives as finished text and is put first unchanged; the empty one used in the rows
    // above gives the dash.
    EXPECT_EQ(InspectorStatus::headerFacts(record(), "3 Mar 2026").front(), "3 Mar 2026");
}

TEST(InspectorStatus, AudioTab) {
    struct Case {
        const char* name;
        AudioState state;
        bool enclosure;
        JobPlace job;
        std::optional<std::int64_t> bytes;
        StatusLine status;
        std::vector<std::string> buttons;
    };
    // A default JobPlace means there is no job, so the stored state decides the line.
    const JobPlace idle;
    // A status is icon, colour and text, then a flag set in the rows for a job running here and,
    // in other tabs, one for a job running elsewhere. Play stays available while a download waits
    // or runs, since the episode can stream from its host. Sizes use decimal units: 12300000 bytes
    // read "12.3 MB", and an unknown size gives a dash. Discarded audio offers the same buttons as
    // audio never downloaded.
    const Case cases[] = {
        {"no audio in the feed",
         AudioState::none,
         false,
         idle,
         std::nullopt,
         {"nosign", "secondary", "No audio in the feed"},
         {}},
        {"not downloaded",
         AudioState::none,
         true,
         idle,
         std::nullopt,
         {"icloud", "secondary", "Not downloaded · streams from the host"},
         {"Play", "Download"}},
        {"queued",
         AudioState::none,
         true,
         waiting(),
         std::nullopt,
         {"clock", "secondary", "Queued for download"},
         {"Play", "Cancel Download"}},
        {"running without detail",
         AudioState::none,
         true,
         runningHere(),
         std::nullopt,
         {"clock", "secondary", "Downloading…", true},
         {"Play", "Cancel Download"}},
        {"running with detail",
         AudioState::none,
         true,
         runningHere("12 MB of 40 MB"),
         std::nullopt,
         {"clock", "secondary", "12 MB of 40 MB", true},
         {"Play", "Cancel Download"}},
        {"downloaded without a size",
         AudioState::downloaded,
         true,
         idle,
         std::nullopt,
         {"checkmark.circle.fill", "green", "Downloaded · —"},
         {"Play", "Re-download", "Delete Audio", "[reveal]"}},
        {"downloaded with a size",
         AudioState::downloaded,
         true,
         idle,
         12300000,
         {"checkmark.circle.fill", "green", "Downloaded · 12.3 MB"},
         {"Play", "Re-download", "Delete Audio", "[reveal]"}},
        {"discarded",
         AudioState::discarded,
         true,
         idle,
         std::nullopt,
         {"circle.dotted", "secondary", "Audio discarded after transcription · streams from the host"},
         {"Play", "Download"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto episode = record(c.enclosure);
        episode.setAudioState(c.state);
        episode.audioBytes = c.bytes;
        // The last argument says that the audio file is known. It is true for every row, yet the
        // reveal button comes only with the downloaded ones.
        const auto tab = InspectorStatus::audio(episode, c.job, false, false, true);
        EXPECT_EQ(tab.status, c.status);
        EXPECT_EQ(titles(tab.buttons), c.buttons);
        expectKnownIcon(tab.status);
    }
    auto episode = record();
    // The button reads Pause only when both playback flags are true. With either one alone it
    // still offers Play, so a different episode that is playing does not turn this one's button
    // into Pause.
    EXPECT_EQ(InspectorStatus::audio(episode, {}, true, true, false).buttons.front().title, "Pause");
    EXPECT_EQ(InspectorStatus::audio(episode, {}, true, false, false).buttons.front().title, "Play");
    EXPECT_EQ(InspectorStatus::audio(episode, {}, false, true, false).buttons.front().title, "Play");
    // Downloaded without a known file: no reveal button.
    episode.setAudioState(AudioState::downloaded);
    EXPECT_EQ(titles(InspectorStatus::audio(episode, {}, false, false, false).buttons),
              (std::vector<std::string>{"Play", "Re-download", "Delete Audio"}));
}

TEST(InspectorStatus, AudioFormat) {
    struct Case {
        std::optional<std::string> file, type, format;
    };
    // The format joins two optional parts: the file name's extension in capitals and the feed's
    // media type. "e.mp3" with "audio/mpeg" gives both, and one alone stands without a separator.
    // A name without an extension and an empty type each count as missing, and when neither part
    // is left there is no format at all rather than an empty text.
    const Case cases[] = {
        {"e.mp3", "audio/mpeg", "MP3 · audio/mpeg"},
        {"e.m4a", std::nullopt, "M4A"},
        {"episode", std::nullopt, std::nullopt},
        {std::nullopt, "audio/mpeg", "audio/mpeg"},
        {"e.mp3", "", "MP3"},
    };
    for (const auto& c : cases) {
        auto episode = record();
        episode.audioFileName = c.file;
        episode.enclosureType = c.type;
        EXPECT_EQ(InspectorStatus::audioFormat(episode), c.format) << c.file.value_or("(none)");
    }
}

TEST(InspectorStatus, TranscriptTab) {
    using Facts = InspectorStatus::TranscriptFacts;
    struct Case {
        const char* name;
        TranscriptState state;
        bool enclosure;
        JobPlace job;
        std::optional<Facts> loaded;
        bool whisper;
        StatusLine status;
        std::vector<std::string> buttons;
    };
    const JobPlace idle;
    // A job replaces the text and the buttons but not the colour: the finished transcript being
    // made again elsewhere shows the clock in green, where a first run is "secondary". The model's
    // file name loses "ggml-" and ".bin", so "ggml-base.en.bin" reads "base.en". A transcript
    // without word timing turns blue and says so. The last row also has no enclosure: what exists
    // can still be deleted and revealed, but Re-transcribe is gone because there is no audio to
    // work from.
    const Case cases[] = {
        {"nothing to transcribe",
         TranscriptState::none,
         false,
         idle,
         std::nullopt,
         true,
         {"nosign", "secondary", "Nothing to transcribe"},
         {}},
        {"not transcribed",
         TranscriptState::none,
         true,
         idle,
         std::nullopt,
         true,
         {"waveform", "secondary", "Not transcribed"},
         {"Transcribe"}},
        {"queued",
         TranscriptState::none,
         true,
         waiting(),
         std::nullopt,
         true,
         {"clock", "secondary", "Queued for transcription"},
         {"Cancel Transcription"}},
        {"running here",
         TranscriptState::none,
         true,
         runningHere(),
         std::nullopt,
         true,
         {"clock", "secondary", "Transcribing…", true},
         {"Cancel Transcription"}},
        {"away without detail",
         TranscriptState::none,
         true,
         awayJobPlace(),
         std::nullopt,
         true,
         {"clock", "secondary", "On Studio · transcribing…", false, true},
         {"Cancel Transcription"}},
        {"away with detail",
         TranscriptState::done,
         true,
         awayJobPlace("40%"),
         std::nullopt,
         true,
         {"clock", "green", "On Studio · 40%", false, true},
         {"Cancel Transcription"}},
        {"failed",
         TranscriptState::failed,
         true,
         idle,
         std::nullopt,
         true,
         {"exclamationmark.circle", "secondary", "Transcription failed"},
         {"Transcribe"}},
        {"done, file unreadable",
         TranscriptState::done,
         true,
         idle,
         std::nullopt,
         true,
         {"text.quote", "green", "Transcribed"},
         {"Re-transcribe", "Delete Transcript", "[reveal]"}},
        {"done with words",
         TranscriptState::done,
         true,
         idle,
         Facts{12, true, "ggml-base.en.bin"},
         true,
         {"text.quote", "green", "Transcribed · 12 segments · base.en"},
         {"Re-transcribe", "Delete Transcript", "[reveal]"}},
        {"done before word timing",
         TranscriptState::done,
         false,
         idle,
         Facts{1, false, "ggml-tiny.bin"},
         true,
         {"text.quote", "blue", "Transcribed · 1 segments · tiny · before word timing"},
         {"Delete Transcript", "[reveal]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto episode = record(c.enclosure);
        episode.setTranscriptState(c.state);
        const auto tab = InspectorStatus::transcript(episode, c.job, c.loaded, c.whisper);
        EXPECT_EQ(tab.status, c.status);
        EXPECT_EQ(titles(tab.buttons), c.buttons);
        expectKnownIcon(tab.status);
    }
    auto episode = record();
    // Taking front() needs a record with an enclosure and no job, as here; without audio the list
    // of buttons would be empty. A missing whisper model does not hide Transcribe but disables it,
    // and the help says what to do first.
    const auto start = InspectorStatus::transcript(episode, {}, std::nullopt, false).buttons.front();
    EXPECT_FALSE(start.enabled);
    EXPECT_EQ(start.help, "Download a whisper model in Settings › Transcription first");
    EXPECT_EQ(InspectorStatus::transcript(episode, {}, std::nullopt, true).buttons.front().help,
              "Transcribe with whisper");
}

TEST(InspectorStatus, SpeakersTab) {
    using Facts = InspectorStatus::DiarizationFacts;
    struct Case {
        const char* name;
        DiarizationState state;
        bool enclosure;
        JobPlace job;
        std::optional<Facts> loaded;
        bool models;
        StatusLine status;
        std::vector<std::string> buttons;
    };
    const JobPlace idle;
    // The same order as for transcripts, with the job first and then the stored state. The loaded
    // Facts{2, 9} leave no trace while a new run is queued; only the green colour still tells of
    // the earlier result. A done state whose file could not be read falls back to "Speakers found"
    // without numbers and keeps its buttons. Missing models add "Setup…" beside Find Speakers.
    const Case cases[] = {
        {"no audio",
         DiarizationState::none,
         false,
         idle,
         std::nullopt,
         true,
         {"nosign", "secondary", "No audio to diarize"},
         {}},
        {"not found yet",
         DiarizationState::none,
         true,
         idle,
         std::nullopt,
         true,
         {"person.2.wave.2", "secondary", "Speakers not found yet"},
         {"Find Speakers"}},
        {"no models",
         DiarizationState::none,
         true,
         idle,
         std::nullopt,
         false,
         {"person.2.wave.2", "secondary", "Speakers not found yet"},
         {"Find Speakers", "Setup…"}},
        {"re-diarizing",
         DiarizationState::done,
         true,
         waiting(),
         Facts{2, 9},
         true,
         {"clock", "green", "Queued for diarization"},
         {"Cancel"}},
        {"running with detail",
         DiarizationState::none,
         true,
         runningHere("Embedding"),
         std::nullopt,
         true,
         {"clock", "secondary", "Embedding", true},
         {"Cancel"}},
        {"away",
         DiarizationState::none,
         true,
         awayJobPlace(),
         std::nullopt,
         true,
         {"clock", "secondary", "On Studio · finding speakers…", false, true},
         {"Cancel"}},
        {"failed",
         DiarizationState::failed,
         true,
         idle,
         std::nullopt,
         true,
         {"exclamationmark.circle", "secondary", "Diarization failed"},
         {"Find Speakers"}},
        {"found, file unreadable",
         DiarizationState::done,
         true,
         idle,
         std::nullopt,
         true,
         {"person.2.wave.2", "green", "Speakers found"},
         {"Re-diarize", "Delete Diarization", "[reveal]"}},
        {"one speaker, one turn keeps the plural",
         DiarizationState::done,
         true,
         idle,
         Facts{1, 1},
         true,
         {"person.2.wave.2", "green", "1 speakers · 1 turns"},
         {"Re-diarize", "Delete Diarization", "[reveal]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto episode = record(c.enclosure);
        episode.setDiarizationState(c.state);
        const auto tab = InspectorStatus::speakers(episode, c.job, c.loaded, c.models);
        EXPECT_EQ(tab.status, c.status);
        EXPECT_EQ(titles(tab.buttons), c.buttons);
        expectKnownIcon(tab.status);
    }
    // Index 0 is Find Speakers and index 1 is Setup…, the order fixed by the "no models" row. The
    // second exists only because the models flag is false here. The first stays visible but
    // disabled, and its help names the missing step.
    const auto noModels = InspectorStatus::speakers(record(), {}, std::nullopt, false).buttons;
    EXPECT_FALSE(noModels[0].enabled);
    EXPECT_EQ(noModels[0].help, "Download the speaker models in Settings › Transcription first");
    EXPECT_EQ(noModels[1].help, "What Find Speakers needs");
}

TEST(InspectorStatus, AnalysisTab) {
    struct Case {
        const char* name;
        AnalysisState state;
        bool transcribed;
        JobPlace job;
        std::optional<AnalysisStanding> standing;
        std::optional<bool> speakers;
        std::int64_t in, out;
        StatusLine status;
        std::vector<std::string> buttons;
    };
    const JobPlace idle;
    // Short names for the three standings used in the rows. Each stands for one colour of a
    // finished analysis: orange for an old prompt, blue for another model, green for a current
    // one.
    const auto old = AnalysisStanding::oldPrompt;
    const auto other = AnalysisStanding::otherModel;
    const auto current = AnalysisStanding::current;
    // Token counts are shortened from 1,000 on: 999 stays as it is, 1000 becomes "1.0k" and 12345
    // becomes "12k", without a decimal. Only true adds "with speakers"; false and unknown both add
    // nothing. An old prompt also changes the icon and appends "stale", and its orange colour
    // survives while a new analysis is queued, though the text and icon are then the job's.
    const Case cases[] = {
        {"transcribe first",
         AnalysisState::none,
         false,
         idle,
         std::nullopt,
         std::nullopt,
         0,
         0,
         {"nosign", "secondary", "Transcribe first"},
         {}},
        {"not analyzed",
         AnalysisState::none,
         true,
         idle,
         std::nullopt,
         std::nullopt,
         0,
         0,
         {"sparkles", "secondary", "Not analyzed"},
         {"Analyze"}},
        {"999 and 1,000 tokens",
         AnalysisState::done,
         true,
         idle,
         current,
         std::nullopt,
         999,
         1000,
         {"sparkles", "green", "Analyzed · m · 999 in / 1.0k out"},
         {"Re-analyze", "Delete Analysis", "[reveal]"}},
        {"12,345 tokens, with speakers",
         AnalysisState::done,
         true,
         idle,
         current,
         true,
         12345,
         0,
         {"sparkles", "green", "Analyzed · m · 12k in / 0 out · with speakers"},
         {"Re-analyze", "Delete Analysis", "[reveal]"}},
        {"old prompt",
         AnalysisState::done,
         true,
         idle,
         old,
         false,
         0,
         0,
         {"clock.arrow.circlepath", "orange", "Analyzed · m · 0 in / 0 out · stale"},
         {"Re-analyze", "Delete Analysis", "[reveal]"}},
        {"other model",
         AnalysisState::done,
         true,
         idle,
         other,
         std::nullopt,
         0,
         0,
         {"sparkles", "blue", "Analyzed · m · 0 in / 0 out · another model than the one chosen now"},
         {"Re-analyze", "Delete Analysis", "[reveal]"}},
        {"re-analysis queued",
         AnalysisState::done,
         true,
         waiting(),
         old,
         std::nullopt,
         0,
         0,
         {"clock", "orange", "Queued for analysis"},
         {"Cancel Analysis"}},
        {"away",
         AnalysisState::none,
         true,
         awayJobPlace("Asking m"),
         std::nullopt,
         std::nullopt,
         0,
         0,
         {"clock", "secondary", "On Studio · Asking m", false, true},
         {"Cancel Analysis"}},
        {"running",
         AnalysisState::none,
         true,
         runningHere(),
         std::nullopt,
         std::nullopt,
         0,
         0,
         {"clock", "secondary", "Analyzing…", true},
         {"Cancel Analysis"}},
        {"failed",
         AnalysisState::failed,
         true,
         idle,
         std::nullopt,
         std::nullopt,
         0,
         0,
         {"exclamationmark.circle", "secondary", "Analysis failed"},
         {"Analyze"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto episode = record();
        episode.setAnalysisState(c.state);
        // An analysis depends on the transcript and not on the audio. Every record here has an
        // enclosure, so this state alone separates "Transcribe first", which offers no buttons,
        // from "Not analyzed", which offers Analyze.
        if (c.transcribed) episode.setTranscriptState(TranscriptState::done);
        // Model and token counts are set for every row, but only the lines of a finished analysis
        // without a job show them. The waiting, running and failed rows would fail if the numbers
        // leaked into their text.
        episode.analysisModel = "m";
        episode.inputTokens = c.in;
        episode.outputTokens = c.out;
        const auto tab = InspectorStatus::analysis(episode, c.job, c.standing, c.speakers, true);
        EXPECT_EQ(tab.status, c.status);
        EXPECT_EQ(titles(tab.buttons), c.buttons);
        expectKnownIcon(tab.status);
    }
    auto episode = record();
    // Needed before front() is called below: without a transcript the analysis tab has no buttons,
    // and taking the first of an empty list is undefined.
    episode.setTranscriptState(TranscriptState::done);
    // The last argument is false where the rows pass true, standing for a provider that still
    // lacks its key. Analyze stays in place, disabled, with help that points to the settings.
    const auto start = InspectorStatus::analysis(episode, {}, std::nullopt, std::nullopt, false).buttons.front();
    EXPECT_FALSE(start.enabled);
    EXPECT_EQ(start.help, "Add an API key in Settings › AI Solutions first");
    EXPECT_EQ(InspectorStatus::truncationNote(300000), "The transcript was cut at 300,000 characters.");
    // Commas are set in groups of three from the right, so 999 gets none and 1234567 gets two. The
    // truncation note above uses the same form for its 300,000.
    EXPECT_EQ(InspectorStatus::groupedNumber(999), "999");
    EXPECT_EQ(InspectorStatus::groupedNumber(1234567), "1,234,567");
}

TEST(InspectorStatus, SummarySection) {
    using Facts = InspectorStatus::SummaryFacts;
    struct Case {
        const char* name;
        SummaryState state;
        JobPlace job;
        std::optional<Facts> loaded;
        StatusLine status;
        std::vector<std::string> buttons;
    };
    const JobPlace idle;
    // Facts hold the word count, the seconds it takes to read aloud and the model. 60 seconds read
    // "1:00" and 50 read "50 s", while the word count keeps its plural even at 1. Copy and Delete
    // Summary appear only with a loaded summary; when the file cannot be read, Re-summarize alone
    // is left, unlike the transcript and speakers tabs, which keep their delete button. No row
    // offers reveal.
    const Case cases[] = {
        {"none", SummaryState::none, idle, std::nullopt, {"doc.text", "secondary", "No summary"}, {"Summarize"}},
        {"150 words",
         SummaryState::done,
         idle,
         Facts{150, 60, "m"},
         {"doc.text", "green", "Summarized · 150 words, about 1:00 aloud · m"},
         {"Re-summarize", "Copy", "Delete Summary"}},
        {"130 words",
         SummaryState::done,
         idle,
         Facts{130, 50, "m"},
         {"doc.text", "green", "Summarized · 130 words, about 50 s aloud · m"},
         {"Re-summarize", "Copy", "Delete Summary"}},
        {"one word keeps the plural",
         SummaryState::done,
         idle,
         Facts{1, 0, "m"},
         {"doc.text", "green", "Summarized · 1 words, about 0 s aloud · m"},
         {"Re-summarize", "Copy", "Delete Summary"}},
        {"file unreadable",
         SummaryState::done,
         idle,
         std::nullopt,
         {"doc.text", "green", "Summarized"},
         {"Re-summarize"}},
        {"queued again",
         SummaryState::done,
         waiting(),
         Facts{1, 0, "m"},
         {"clock", "green", "Queued for a summary"},
         {"Cancel Summary"}},
        {"running",
         SummaryState::none,
         runningHere(),
         std::nullopt,
         {"clock", "secondary", "Summarizing…", true},
         {"Cancel Summary"}},
        {"failed",
         SummaryState::failed,
         idle,
         std::nullopt,
         {"exclamationmark.circle", "secondary", "Summary failed"},
         {"Summarize"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto episode = record();
        episode.setSummaryState(c.state);
        // The rows run with summaries possible and no blocker, so a difference in the buttons
        // comes from the state, the job or the loaded facts alone.
        const auto tab = InspectorStatus::summary(episode, c.job, c.loaded, true, std::nullopt);
        EXPECT_EQ(tab.status, c.status);
        EXPECT_EQ(titles(tab.buttons), c.buttons);
        expectKnownIcon(tab.status);
    }
    const std::string blocker =
        "Summaries use the analyzer's model, and Copy & Paste has none: choose a provider in the Analyzer tab";
    // The reason why no summary can be made is worked out by the caller. The tab passes it on word
    // for word as the help of the disabled Summarize button.
    const auto start = InspectorStatus::summary(record(), {}, std::nullopt, false, blocker).buttons.front();
    EXPECT_FALSE(start.enabled);
    EXPECT_EQ(start.help, blocker);
    // The form changes at one minute: 59 is the last value given in seconds and 60 the first
    // written as minutes and seconds. 70 is one minute and ten seconds, hence "1:10".
    EXPECT_EQ(InspectorStatus::spoken(70), "1:10");
    EXPECT_EQ(InspectorStatus::spoken(59), "59 s");
    EXPECT_EQ(InspectorStatus::spoken(60), "1:00");
}

}  // namespace
}  // namespace velmarin
