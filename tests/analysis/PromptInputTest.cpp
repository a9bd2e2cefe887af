/*
 * Checks when an episode's stored prompt size is out of date and what measuring it again yields.
 * The tests build episode references in chosen states, place transcript, diarization and registry
 * files in a temporary folder, and set file times around one shared measuring time. needsMeasuring
 * decides from state and times, measureStale goes through a batch and returns the new
 * measurements, and transcriptText produces the plain or speaker-labelled text whose characters
 * are counted.
 */
#include "analysis/PromptInput.h"

#include "feeds/ParsedFeed.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerRegistry.h"
#include "store/Episode.h"
#include "support/Clock.h"
#include "support/TemporaryFolder.h"
#include "transcription/TranscriptFiles.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every episode built as measured carries this time, so a file is older or newer relative to it,
// whatever the real date.
const Instant measuredAt{std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + 12h};

// The file clock may count from a different epoch than the system clock, so times are converted
// before they are written to a file or compared with one.
fs::file_time_type fileTime(Instant time) { return fs::file_time_type::clock::from_sys(time); }

EpisodeRef episode(const std::string& guid, TranscriptState transcript, DiarizationState diarization,
                   bool measured = true) {
    ParsedEpisode item;
    item.guid = guid;
    item.title = "Title " + guid;
    Episode record(item, Instant{});
    record.setTranscriptState(transcript);
    record.setDiarizationState(diarization);
    // The three fields are filled in together, as one finished measurement; without them the
    // episode counts as never measured.
    if (measured) {
        record.promptChars = 10;
        record.promptMeasuredAt = measuredAt;
        record.transcriptHasWords = false;
    }
    return EpisodeRef(record);
}

class PromptInputTest : public ::testing::Test {
protected:
    // Must be declared before folder, which is built from its path; members are initialised in
    // declaration order.
    TemporaryFolder temporary{"velmarin-prompt-input-"};
    PodcastFolder folder{temporary.path()};

    // Segment i runs from second i to i + 1. These times decide which speaker turn a segment falls
    // into once a diarization is present.
    void writeTranscript(const EpisodeRef& ref, std::vector<std::string> texts, bool words = false) {
        Transcript transcript;
        transcript.episodeKey = ref.key;
        double at = 0;
        for (auto& text : texts) {
            transcript.segments.push_back({at, at + 1, std::move(text)});
            at += 1;
        }
        // One word is enough to make the measurement report that the transcript has words.
        if (words) transcript.words.push_back({"w", 0, 0.5, 0.9});
        TranscriptFiles::save(transcript, TranscriptFiles::path(ref, folder));
    }
    fs::path touch(const fs::path& file, std::optional<Instant> at) {
        fs::create_directories(file.parent_path());
        // An existing file keeps its content, so a later touch changes nothing but its time. The
        // stream closes at the end of this statement, before the time is set below; a later write
        // would overwrite that time.
        if (!fs::exists(file)) std::ofstream(file) << "{}";
        if (at) fs::last_write_time(file, fileTime(*at));
        return file;
    }
    fs::path diarization(const EpisodeRef& ref) { return DiarizationFiles::url(ref.fileStem(), folder); }
};

TEST_F(PromptInputTest, Staleness) {
    const auto before = measuredAt - 1s;
    const auto after = measuredAt + 1s;
    struct Case {
        const char* name;
        EpisodeRef ref;
        std::optional<Instant> transcriptAt;   // absent: no file
        std::optional<Instant> diarizationAt;  // absent: no file
        std::optional<Instant> speakersAt;
        bool expected;
    };
    // Each row has its own guid, so no row sees another's files. A transcript that isn't done is
    // not measured, and one that is done but unmeasured needs it. After that a file counts as
    // changed when its time is at or after the measuring time, so equal times are stale. A missing
    // file does not make an episode stale, and the diarization and registry times matter just for
    // episodes whose diarization is done.
    const std::vector<Case> cases = {
        {"transcript not done, never measured", episode("a", TranscriptState::none, DiarizationState::none, false),
         after, std::nullopt, std::nullopt, false},
        {"never measured", episode("b", TranscriptState::done, DiarizationState::none, false), before, std::nullopt,
         std::nullopt, true},
        {"transcript older", episode("c", TranscriptState::done, DiarizationState::none), before, std::nullopt,
         std::nullopt, false},
        {"transcript at the very time", episode("d", TranscriptState::done, DiarizationState::none), measuredAt,
         std::nullopt, std::nullopt, true},
        {"transcript file missing", episode("e", TranscriptState::done, DiarizationState::none), std::nullopt,
         std::nullopt, std::nullopt, false},
        {"registry newer, not diarized", episode("f", TranscriptState::done, DiarizationState::none), before, after,
         after, false},
        {"registry newer, diarization failed", episode("g", TranscriptState::done, DiarizationState::failed), before,
         after, after, false},
        {"diarization newer", episode("h", TranscriptState::done, DiarizationState::done), before, after, std::nullopt,
         true},
        {"registry at the very time, diarized", episode("i", TranscriptState::done, DiarizationState::done), before,
         before, measuredAt, true},
        {"all older, diarized", episode("j", TranscriptState::done, DiarizationState::done), before, before, before,
         false},
        {"diarization file missing", episode("k", TranscriptState::done, DiarizationState::done), before, std::nullopt,
         before, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        if (row.transcriptAt) touch(TranscriptFiles::path(row.ref, folder), row.transcriptAt);
        if (row.diarizationAt) touch(diarization(row.ref), row.diarizationAt);
        // The registry's time is handed in by the caller; no registry file exists in this test.
        std::optional<fs::file_time_type> speakers;
        if (row.speakersAt) speakers = fileTime(*row.speakersAt);
        EXPECT_EQ(PromptInput::needsMeasuring(row.ref, folder, speakers), row.expected);
    }
}

TEST_F(PromptInputTest, NothingStaleMeasuresNothing) {
    const auto current = episode("a", TranscriptState::done, DiarizationState::done);
    touch(TranscriptFiles::path(current, folder), measuredAt - 1s);
    touch(diarization(current), measuredAt - 1s);
    // measureStale finds the registry's time by itself, so here the file has to be on disk.
    touch(SpeakerRegistry::url(folder), measuredAt - 1s);
    EXPECT_TRUE(PromptInput::measureStale({}, folder).empty());
    EXPECT_TRUE(
        PromptInput::measureStale({current, episode("b", TranscriptState::none, DiarizationState::none, false)}, folder)
            .empty());

    // Saving the registry makes the diarized, measured episode stale; its
    // transcript file does not decode, so it stays unmeasured.
    touch(SpeakerRegistry::url(folder), measuredAt + 1s);
    const ManualClock clock;
    EXPECT_TRUE(PromptInput::measureStale({current}, folder, clock).empty());
}

// A is matched to Ann, B is an unnamed voice.
Diarization twoVoices(const Uuid& ann, double split) {
    // A speaks up to split and B from there to second 10. With split at 10, B's turn is empty and
    // all segments before that belong to Ann.
    Diarization turns;
    turns.segments = {{"A", 0, split}, {"B", split, 10}};
    turns.clusters = {{.localSpeakerID = "A", .duration = 5, .globalSpeakerID = ann},
                      {.localSpeakerID = "B", .duration = 1}};
    return turns;
}

TEST_F(PromptInputTest, ABatchMeasuresWithOneTimeAndSpeakerNamesOnlyForDiarizedEpisodes) {
    const auto plain = episode("plain", TranscriptState::done, DiarizationState::none, false);
    const auto labelled = episode("labelled", TranscriptState::done, DiarizationState::done, false);
    // No transcript is written for this one, so it must drop out of the result without stopping
    // the batch.
    const auto missing = episode("missing", TranscriptState::done, DiarizationState::none, false);
    const auto empty = episode("empty", TranscriptState::done, DiarizationState::none, false);
    const auto noDiarizationFile = episode("nodiar", TranscriptState::done, DiarizationState::done, false);
    writeTranscript(plain, {"Cafe\xCC\x81", "ok"}, true);  // "é" as e + combining accent: one character
    writeTranscript(labelled, {"hello", "there"});
    // A transcript without segments is still a measurable one and gives 0 characters, unlike a
    // missing file.
    writeTranscript(empty, {});
    writeTranscript(noDiarizationFile, {"abc"});
    const GlobalSpeaker ann{Uuid::random(), "Ann", {}, {}};
    SpeakerRegistry{1, {ann}}.save(folder);
    DiarizationFiles::save(twoVoices(ann.id, 10), diarization(plain));  // present, but the episode isn't diarized
    DiarizationFiles::save(twoVoices(ann.id, 10), diarization(labelled));

    ManualClock clock(std::chrono::system_clock::time_point{std::chrono::sys_days{std::chrono::year{2026} / 5 / 1}} +
                      123456789ns);
    const auto measurements = PromptInput::measureStale({plain, missing, labelled, empty, noDiarizationFile}, folder,
                                                        clock);
    // The recorded time is rounded down to whole microseconds, so .123456789 seconds becomes
    // .123456, and all episodes of the batch share it.
    const Instant at = std::chrono::floor<std::chrono::microseconds>(clock.now());
    // Results keep the order of the input, minus the missing transcript. Both segments of the
    // labelled episode fall into Ann's turn, so they share one line and one label: 5 characters
    // for "Ann: " and 11 for "hello there" make 16.
    EXPECT_EQ(measurements, (std::vector<PromptInput::Measurement>{
                                {plain.key, 7, at, true},       // "Café ok"
                                {labelled.key, 16, at, false},  // "Ann: hello there"
                                {empty.key, 0, at, false},
                                {noDiarizationFile.key, 3, at, false},  // plain text without its file
                            }));
}

TEST(PromptInputText, PlainOrLabelled) {
    Transcript transcript;
    transcript.segments = {{0, 1, "one"}, {1, 2, "two"}};
    const GlobalSpeaker ann{Uuid::random(), "Ann", {}, {}};
    const SpeakerRegistry registry{1, {ann}};
    // Without a diarization the segments are joined by spaces and the registry plays no part.
    EXPECT_EQ(PromptInput::transcriptText(transcript, std::nullopt, registry),
              (PromptInput::TranscriptText{"one two", false}));
    // The split at second 1 gives each voice one segment. The unnamed voice is "Speaker 2",
    // although it is the only unnamed one, because the number follows its place among all voices.
    EXPECT_EQ(PromptInput::transcriptText(transcript, twoVoices(ann.id, 1), registry),
              (PromptInput::TranscriptText{"Ann: one\nSpeaker 2: two", true}));
    EXPECT_EQ(PromptInput::transcriptText(transcript, twoVoices(ann.id, 1), SpeakerRegistry{}),
              (PromptInput::TranscriptText{"Speaker 1: one\nSpeaker 2: two", true}))
        << "a speaker missing from the registry goes by its label";
}

}  // namespace
}  // namespace velmarin
