/*
 * Checks the rules behind naming the voices of an episode: which voice is selected, how titles and
 * candidates read, which turn is marked, and what the play button and analysis banner offer. Small
 * builders create speakers, clusters and turns, which the tests pass to the rules together with
 * the selection or playback state. The rules answer with plain values, such as a mark, a text or a
 * step with an optional start time. Voices are known by cluster label, and their speaking time
 * drives both default selection and numbering.
 */
#include "rules/IdentificationRules.h"

#include <gtest/gtest.h>

namespace velmarin::app {
namespace {

using Speaker = std::optional<std::string>;
// Names the empty selection, so that a table row tells "no voice" apart from an empty label.
const Speaker none = std::nullopt;

// Gives a new random identifier on each call, so two speakers of the same name are still
// different. A test that needs the same speaker twice must keep the returned value.
GlobalSpeaker named(const std::string& name) {
    GlobalSpeaker speaker;
    speaker.id = Uuid::random();
    speaker.name = name;
    return speaker;
}

// By default the voice is unmatched and unconfirmed. The two are independent: a speaker without
// confirmation is a guess, and a cluster can also be confirmed without any speaker.
Diarization::Cluster cluster(const std::string& id, double duration, std::optional<Uuid> speaker = std::nullopt,
                             bool confirmed = false) {
    Diarization::Cluster cluster;
    cluster.localSpeakerID = id;
    cluster.duration = duration;
    cluster.globalSpeakerID = speaker;
    cluster.confirmed = confirmed;
    return cluster;
}

Diarization voices(std::vector<Diarization::Cluster> clusters) {
    Diarization diarization;
    diarization.clusters = std::move(clusters);
    return diarization;
}

// The words are the same for each turn, since the tests here depend on the speaker and the times.
Utterance turn(const std::string& speaker, double start, double end) { return {speaker, start, end, "words"}; }

TEST(IdentificationRulesTest, SelectionAfterALoad) {
    const auto ada = named("Ada");
    // B talks longest, then A, then C.
    const auto open = voices({cluster("A", 20), cluster("B", 30), cluster("C", 10)});
    const auto bConfirmed = voices({cluster("A", 20), cluster("B", 30, ada.id, true), cluster("C", 10)});
    // A is confirmed without a speaker and still counts as confirmed, so no open voice is left and
    // the longest one is taken.
    const auto allConfirmed = voices({cluster("A", 20, std::nullopt, true), cluster("B", 30, ada.id, true)});
    struct Case {
        const char* name;
        Diarization diarization;
        Speaker selected;
        Speaker initial;
        Speaker expected;
    };
    // The order is: a current selection that still exists, then the voice the view was opened on,
    // then the longest unconfirmed voice, then the longest of all. With B confirmed, B's 30
    // seconds are passed over and A's 20 win against C's 10. Without voices even a matching label
    // gives no selection.
    const Case cases[] = {
        {"a selection that still exists stays", open, "C", "A", "C"},
        {"a vanished selection gives way to the opened voice", open, "Z", "A", "A"},
        {"no selection: the opened voice", open, none, "C", "C"},
        {"opened on an unknown voice: first unconfirmed by speaking time", open, none, "Z", "B"},
        {"confirmed voices are passed over", bConfirmed, none, none, "A"},
        {"every voice confirmed: the longest", allConfirmed, none, "Z", "B"},
        {"no voices at all", voices({}), "A", "A", none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IdentificationRules::settleSelection(c.diarization, c.selected, c.initial), c.expected) << c.name;
    }
}

TEST(IdentificationRulesTest, PaneTitle) {
    const auto ada = named("Ada");
    SpeakerRegistry registry;
    registry.speakers = {ada};
    // A is Speaker 1 by speaking time, B Speaker 2.
    const auto diarization = voices(
        {cluster("A", 30, ada.id, true), cluster("B", 20, ada.id, false), cluster("C", 10, Uuid::random())});
    struct Case {
        const char* name;
        // A pointer, so that a case can pass null for an episode without diarization.
        const Diarization* diarization;
        Speaker selected;
        std::string expected;
    };
    // The number comes from the rank by speaking time, so C with 10 seconds is Speaker 3. C is
    // matched to an identifier that the registry does not hold, and its title falls back to the
    // open question. A label without a cluster has no rank and is shown as it is.
    const Case cases[] = {
        {"nothing selected", &diarization, none, "Select a speaker"},
        {"no diarization", nullptr, "A", "Select a speaker"},
        {"confirmed", &diarization, "A", "Speaker 1 is Ada"},
        {"guessed", &diarization, "B", "Is Speaker 2 Ada?"},
        {"matched to a speaker the registry lost", &diarization, "C", "Who is Speaker 3?"},
        {"a voice without a cluster", &diarization, "Z", "Who is Z?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IdentificationRules::selectedTitle(c.diarization, c.selected, registry), c.expected) << c.name;
    }
}

TEST(IdentificationRulesTest, CandidateRows) {
    using Mark = IdentificationRules::CandidateRow::Mark;
    const Uuid id = Uuid::random();
    // The number is the match score. The two flags after it say whether the name is the current
    // guess and whether it is confirmed; the case with both set shows that confirmed wins.
    const SpeakerCandidates::Candidate known{"Ada", id, 0.7, false, false};
    struct Case {
        const char* name;
        SpeakerCandidates::Candidate candidate;
        double threshold;
        Mark mark;
        std::string trailing;
        bool strong;
        std::string help;
    };
    // A match is strong from 1 minus the threshold upwards: 0.3 asks for 0.7, and 0.25 asks for
    // 0.75, which a score of 0.7 misses. The test uses the exact score while the text is rounded,
    // so 0.696 reads "70% match" without being strong. Thresholds of 0 and below count as 0.3;
    // taken literally, -1 would ask for a score of 2, which no match could reach.
    const Case cases[] = {
        {"0.7 is strong at the default threshold", known, 0.3, Mark::none, "70% match", true, "Name the tag Ada"},
        {"just below 0.7 reads 70% but is not strong",
         {"Ada", id, 0.696, false, false},
         0.3,
         Mark::none,
         "70% match",
         false,
         "Name the tag Ada"},
        {"threshold 0 counts as 0.3", known, 0, Mark::none, "70% match", true, "Name the tag Ada"},
        {"a negative threshold counts as 0.3", known, -1, Mark::none, "70% match", true, "Name the tag Ada"},
        {"a stored 0.25 asks for 0.75", known, 0.25, Mark::none, "70% match", false, "Name the tag Ada"},
        {"a guess", {"Ada", id, 0.9, true, false}, 0.3, Mark::guessed, "90% match", true, "Confirm the guess"},
        {"a confirmed name", {"Ada", id, 0.9, true, true}, 0.3, Mark::confirmed, "90% match", true, "Name the tag Ada"},
        {"no reference voice",
         {"Ada", id, std::nullopt, false, false},
         0.3,
         Mark::none,
         "no voice on file",
         false,
         "Name the tag Ada"},
        {"a new name shows no match",
         {"Grace", std::nullopt, std::nullopt, false, false},
         0.3,
         Mark::none,
         "new",
         false,
         "Create this speaker and name the tag"},
    };
    for (const auto& c : cases) {
        const auto row = IdentificationRules::candidateRow(c.candidate, c.threshold);
        EXPECT_EQ(row.mark, c.mark) << c.name;
        EXPECT_EQ(row.trailing, c.trailing) << c.name;
        EXPECT_EQ(row.strong, c.strong) << c.name;
        EXPECT_EQ(row.help, c.help) << c.name;
    }
}

TEST(IdentificationRulesTest, TurnRowsMarkTheCursorAndThePlayingTurn) {
    using Mark = IdentificationRules::RowMark;
    // Lasts 0.2 seconds, below the half second for which a turn is marked at the least. The mark
    // therefore holds from 10 up to 10.5 instead of 10.2, and the end itself is excluded.
    const auto shortTurn = turn("A", 10, 10.2);
    const auto longTurn = turn("A", 10, 14);
    struct Case {
        const char* name;
        Utterance turn;
        std::optional<std::size_t> cursor;
        bool nowPlaying;
        double time;
        Mark expected;
    };
    const Case cases[] = {
        {"a short turn plays for half a second", shortTurn, std::nullopt, true, 10.4, Mark::playing},
        {"and no longer", shortTurn, std::nullopt, true, 10.5, Mark::none},
        {"a long turn up to its end", longTurn, std::nullopt, true, 13.9, Mark::playing},
        {"its end belongs to the next turn", longTurn, std::nullopt, true, 14, Mark::none},
        {"before its start", longTurn, std::nullopt, true, 9.9, Mark::none},
        {"another episode plays", longTurn, std::nullopt, false, 12, Mark::none},
        {"the cursor wins over playback", longTurn, 3, true, 12, Mark::cursor},
        {"a cursor on another row", longTurn, 4, true, 12, Mark::playing},
    };
    for (const auto& c : cases) {
        // The row under test is always index 3, so a cursor of 3 is on it and a cursor of 4 is
        // elsewhere.
        EXPECT_EQ(IdentificationRules::rowMark(3, c.turn, c.cursor, c.nowPlaying, c.time), c.expected) << c.name;
    }
}

TEST(IdentificationRulesTest, PlayButton) {
    using Action = IdentificationRules::PlayStep::Action;
    const std::vector<Utterance> turns{turn("A", 0, 4), turn("B", 5, 9)};
    struct Case {
        const char* name;
        bool nowPlaying;
        bool playing;
        std::optional<std::size_t> cursor;
        Action action;
        // Start time in seconds. Empty means that the step names no position: playback resumes
        // where it was or starts from the saved position.
        std::optional<double> at;
    };
    const Case cases[] = {
        {"this episode plays: pause", true, true, 1, Action::pause, std::nullopt},
        {"this episode paused: resume where it was, not at the cursor", true, false, 1, Action::resume, std::nullopt},
        {"another episode: from the cursor's turn", false, true, 1, Action::play, 5.0},
        {"no cursor: from the saved position", false, false, std::nullopt, Action::play, std::nullopt},
        {"a cursor past the turns: from the saved position", false, false, 2, Action::play, std::nullopt},
    };
    for (const auto& c : cases) {
        // For another episode the cursor picks the start: index 1 gives 5.0, the start of B's
        // turn. Index 2 is past the two turns and must not be read, so the time stays empty.
        const auto step = IdentificationRules::togglePlay(c.nowPlaying, c.playing, c.cursor, turns);
        EXPECT_EQ(step.action, c.action) << c.name;
        EXPECT_EQ(step.at, c.at) << c.name;
    }
}

TEST(IdentificationRulesTest, PlaybackMovesOverOnlyFromAnotherPlayingEpisodeOfThePodcast) {
    const Uuid podcast = Uuid::random();
    // B has two turns, so the expected cursor 1 and time 5.0 prove that the first one is chosen
    // and not the one at 10.
    const std::vector<Utterance> turns{turn("A", 0, 4), turn("B", 5, 9), turn("B", 10, 12)};
    using Player = IdentificationRules::PlayerState;
    struct Case {
        const char* name;
        Player player;
        Speaker selected;
        bool takesOver;
        std::optional<std::size_t> cursor;
        std::optional<double> at;
    };
    // The player state holds the podcast, the episode and whether it is playing. A hand-over needs
    // the same podcast, a different episode and running playback; the first four cases each break
    // one of these. A selected voice without turns does not prevent it, but leaves both cursor and
    // time empty.
    const Case cases[] = {
        {"nothing loaded", {std::nullopt, "", false}, "B", false, std::nullopt, std::nullopt},
        {"another podcast plays", {Uuid::random(), "a", true}, "B", false, std::nullopt, std::nullopt},
        {"this episode plays already", {podcast, "b", true}, "B", false, std::nullopt, std::nullopt},
        {"another episode is paused", {podcast, "a", false}, "B", false, std::nullopt, std::nullopt},
        {"another episode plays: the selected voice's first turn", {podcast, "a", true}, "B", true, 1, 5.0},
        {"a voice without turns: the saved position", {podcast, "a", true}, "C", true, std::nullopt, std::nullopt},
        {"nothing selected: the saved position", {podcast, "a", true}, none, true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto step = IdentificationRules::handOver(c.player, podcast, "b", c.selected, turns);
        // Asserted because the step is dereferenced below. A mismatch ends the whole test, so
        // later cases are not run.
        ASSERT_EQ(step.has_value(), c.takesOver) << c.name;
        // Reached without a step just when none was expected, so there is nothing more to compare.
        if (!step) continue;
        EXPECT_EQ(step->cursor, c.cursor) << c.name;
        EXPECT_EQ(step->at, c.at) << c.name;
    }
}

TEST(IdentificationRulesTest, AnalysisBanner) {
    using Kind = IdentificationRules::BannerStatus::Kind;
    struct Case {
        const char* name;
        bool running;
        std::optional<std::string> detail;
        bool queued;
        bool transcript;
        bool canAnalyze;
        Kind kind;
        std::string text;
        std::string help;
        bool enabled;
    };
    // Without a transcript the banner asks for one first, even though a provider is available. A
    // missing provider keeps the Analyze label but disables it, and the help text then names the
    // setting to fill in. Running and queued are not set together in any case, so their precedence
    // is not pinned here.
    const Case cases[] = {
        {"running with a detail", true, "Chunk 2 of 3", false, true, true, Kind::running, "Chunk 2 of 3", "", false},
        {"running without one", true, std::nullopt, false, true, true, Kind::running, "Analyzing…", "", false},
        {"waiting", false, std::nullopt, true, true, true, Kind::queued, "Queued for analysis", "", false},
        {"no transcript", false, std::nullopt, false, false, true, Kind::transcribeFirst, "Transcribe first", "",
         false},
        {"ready", false, std::nullopt, false, true, true, Kind::analyze, "Analyze", "Analyze this episode now", true},
        {"no provider", false, std::nullopt, false, true, false, Kind::analyze, "Analyze",
         "Add an API key in Settings › AI Solutions first", false},
    };
    for (const auto& c : cases) {
        const auto status = IdentificationRules::bannerStatus(c.running, c.detail, c.queued, c.transcript,
                                                              c.canAnalyze);
        EXPECT_EQ(status.kind, c.kind) << c.name;
        EXPECT_EQ(status.text, c.text) << c.name;
        EXPECT_EQ(status.help, c.help) << c.name;
        EXPECT_EQ(status.enabled, c.enabled) << c.name;
    }
}

// Text, a true second argument and a false third one are needed together; the three refusals each
// change one of them. Blanks around the name do no harm, but blanks alone do not count as text.
TEST(IdentificationRulesTest, AddIsOfferedForANameWithTextWhileNothingIsStored) {
    EXPECT_TRUE(IdentificationRules::canAdd(" Ada ", true, false));
    EXPECT_FALSE(IdentificationRules::canAdd(" \t ", true, false));
    EXPECT_FALSE(IdentificationRules::canAdd("Ada", false, false));
    EXPECT_FALSE(IdentificationRules::canAdd("Ada", true, true));
}

}  // namespace
}  // namespace velmarin::app
