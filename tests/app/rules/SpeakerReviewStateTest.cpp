/*
 * Checks the state behind a window where the user says who a voice is, along with its texts and
 * the rule that pauses a sample. A review is stored, a voice gets selected, and its rows are
 * checked or crossed. Without a target these marks wait in the state; with one, the calls return
 * decisions to carry out. A caller passes decisions to beginCommit, which hides their rows, and
 * later to endCommit, which reports the speaker. The next storeReview starts over with fresh rows.
 */
#include "rules/SpeakerReviewState.h"

#include <gtest/gtest.h>

#include "analysis/PromptAssembler.h"

namespace velmarin::app {
namespace {

// The key is derived from the stem, which is why the sample test can expect "key-a" for row a.
SpeakerSighting sighting(const std::string& stem, double duration, double match = 0.8) {
    return {stem, "key-" + stem, "s0", duration, match};
}

// The anchor identifies an unnamed voice, as the speaker's id does for a guess; selections are
// compared by it.
ReviewVoice unnamed(const std::string& anchor, std::vector<SpeakerSighting> sightings) {
    return {ReviewVoice::Kind::unnamed(anchor), std::move(sightings), {}};
}

ReviewVoice guess(const Uuid& speaker, std::vector<SpeakerSighting> sightings) {
    return {ReviewVoice::Kind::guessed(speaker), std::move(sightings), {}};
}

// Returns the stems in list order, not the id() values that key the marks and samples.
std::vector<std::string> ids(const std::vector<SpeakerSighting>& sightings) {
    std::vector<std::string> out;
    for (const auto& s : sightings) out.push_back(s.stem);
    return out;
}

// One unnamed voice of four episodes, selected, and a guess of Ada.
class ReviewStateTest : public ::testing::Test {
protected:
    // Ada must be in the registry before the review is built, because the guess refers to her by
    // id. Storing the review selects the unnamed voice, so the tests start without a target.
    void SetUp() override {
        ada = registry.speakerCreatingNamed("Ada");
        SpeakerReview review;
        review.unnamed = {unnamed("a#s0", {a, b, c, d})};
        review.guessed = {guess(ada.id, {sighting("g", 40)})};
        state.storeReview(review);
    }
    SpeakerSighting a = sighting("a", 10), b = sighting("b", 20), c = sighting("c", 30), d = sighting("d", 40);
    SpeakerRegistry registry;
    GlobalSpeaker ada;
    SpeakerReviewState state;
};

TEST_F(ReviewStateTest, WithoutANameMarksArePendingAndNothingIsWritten) {
    // Everything below depends on this: with a target, decide() would return decisions instead of
    // keeping marks.
    ASSERT_FALSE(state.target);
    EXPECT_TRUE(state.decide(a, true).isEmpty());
    EXPECT_EQ(state.marks, (std::map<std::string, bool>{{a.id(), true}}));
    // A second check takes the mark away; a cross on a checked row crosses it.
    EXPECT_TRUE(state.decide(a, true).isEmpty());
    EXPECT_TRUE(state.marks.empty());
    state.decide(b, true);
    EXPECT_TRUE(state.decide(b, false).isEmpty());
    EXPECT_EQ(state.marks, (std::map<std::string, bool>{{b.id(), false}}));

    // Check All checks the open rows and leaves the cross alone.
    state.decide(c, true);
    // A checked row still counts as open until it is committed; a crossed one does not. So c is
    // listed despite its check, and b is missing.
    EXPECT_EQ(ids(state.open()), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_TRUE(state.confirmAll().isEmpty());
    EXPECT_EQ(state.marks,
              (std::map<std::string, bool>{{a.id(), true}, {b.id(), false}, {c.id(), true}, {d.id(), true}}));
    // Marks alone hide nothing: a, c and d are checked now and remain open.
    EXPECT_EQ(state.open().size(), 3u);
    EXPECT_EQ(SpeakerReviewTexts::hint(state), "3 checked, 1 crossed. Choose a name and they are carried out.");
}

TEST_F(ReviewStateTest, ChoosingANameCarriesOutTheMarksAndLaterOnesAreWrittenAtOnce) {
    // No marks: only the name is chosen.
    EXPECT_TRUE(state.choose(SpeakerTarget::named("Bo")).isEmpty());
    // Takes the name away again, so that the next three calls leave marks instead of returning
    // decisions.
    state.target.reset();
    state.decide(a, true);
    state.decide(b, true);
    state.decide(c, false);
    // The waiting marks become one set of decisions: checks a and b are confirmed, cross c is
    // ruled out, and the unmarked d appears in neither list.
    const auto decisions = state.choose(SpeakerTarget::speaker(ada.id));
    EXPECT_EQ(decisions.confirm, (std::vector<SpeakerSighting>{a, b}));
    EXPECT_EQ(decisions.ruleOut, (std::vector<SpeakerSighting>{c}));
    EXPECT_TRUE(decisions.dismiss.empty());
    state.beginCommit(decisions);
    EXPECT_EQ(ids(state.sightings()), (std::vector<std::string>{"d"}));
    EXPECT_TRUE(state.marks.empty());
    // With a name a check is a decision of its own.
    EXPECT_EQ(state.decide(d, true).confirm, (std::vector<SpeakerSighting>{d}));
    // The decision on d was returned but not passed to beginCommit, so the row is still there and
    // can be decided the other way.
    EXPECT_EQ(state.decide(d, false).ruleOut, (std::vector<SpeakerSighting>{d}));
}

TEST_F(ReviewStateTest, ConfirmAllAndNobodyToNameLeaveTheCrossedRows) {
    state.decide(b, false);
    // Dismisses the open rows, marked or not. The crossed b is left out, so it stays in the list
    // after the commit and keeps its mark.
    const auto nobody = state.nobodyToName();
    EXPECT_EQ(nobody.dismiss, (std::vector<SpeakerSighting>{a, c, d}));
    EXPECT_TRUE(nobody.confirm.empty() && nobody.ruleOut.empty());
    state.beginCommit(nobody);
    EXPECT_EQ(ids(state.sightings()), (std::vector<std::string>{"b"}));
    EXPECT_EQ(state.marks.at(b.id()), false);

    // Selecting a guess presets the guessed speaker as target. That is why confirmAll() now
    // returns a confirmation, where it would set marks without a target.
    state.select(ReviewVoice::Kind::guessed(ada.id));
    ASSERT_EQ(state.target, SpeakerTarget::speaker(ada.id));
    const auto all = state.confirmAll();
    EXPECT_EQ(ids(all.confirm), (std::vector<std::string>{"g"}));
    state.beginCommit(all);
    EXPECT_TRUE(state.open().empty());
}

TEST_F(ReviewStateTest, ACommitHidesItsRowsStopsTheirSampleAndFollowsTheSpeaker) {
    // Empty decisions start no work, so the count of running commits stays at 0 and no endCommit
    // is due.
    EXPECT_FALSE(state.beginCommit({}));
    EXPECT_EQ(state.working, 0);

    // Samples are stored under the row's id as pairs of start and end; nextSample needs them to
    // have something to play.
    state.samples[b.id()] = {{5, 9}};
    state.nextSample(b);
    ASSERT_TRUE(state.playing);
    // Deciding another row leaves the sample playing.
    EXPECT_FALSE(state.beginCommit({{a}, {}, {}}));
    EXPECT_TRUE(state.playing);
    // The three lists are confirm, ruleOut and dismiss, in this order. The return value tells
    // whether the commit stopped the playing sample: true here because b is the row being played.
    EXPECT_TRUE(state.beginCommit({{}, {b}, {}}));
    EXPECT_FALSE(state.playing);
    // Commits may overlap: two have begun and neither has ended.
    EXPECT_EQ(state.working, 2);

    state.target = SpeakerTarget::named("Cy");
    const auto cy = Uuid::random();
    // A ruling out alone does not move the selection to the speaker.
    state.endCommit({{}, {b}, {}}, cy);
    EXPECT_FALSE(state.follow);
    EXPECT_EQ(state.target, SpeakerTarget::speaker(cy));
    // A confirmation does set follow, the speaker whose voice the selection should move to. This
    // second end also brings the count back to 0, as each begin needs its own end.
    state.endCommit({{a}, {}, {}}, cy);
    EXPECT_EQ(state.follow, cy);
    EXPECT_EQ(state.working, 0);

    // A dismissal comes back without a speaker: target and follow stay.
    state.beginCommit({{}, {}, {c}});
    state.endCommit({{}, {}, {c}}, std::nullopt);
    EXPECT_EQ(state.follow, cy);
    EXPECT_EQ(state.target, SpeakerTarget::speaker(cy));
}

TEST_F(ReviewStateTest, TypedNamesAreTrimmedAndFoundInTheRegistry) {
    struct Case {
        const char* typed;
        std::optional<SpeakerTarget> expected;
    };
    // The registry lookup ignores letter case, so "ada" finds Ada. A name not found there becomes
    // a new name in its typed spelling, and blank input gives no target.
    const Case cases[] = {
        {"  ada \n", SpeakerTarget::speaker(ada.id)},
        {"\tBo  ", SpeakerTarget::named("Bo")},
        {"  \n ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        state.newName = c.typed;
        EXPECT_EQ(state.typedTarget(registry), c.expected);
    }
    state.newName = "Bo";
    state.select(std::nullopt);
    // Typed again after select(), so that the missing selection is what gives no target here, not
    // an empty name.
    state.newName = "Bo";
    EXPECT_FALSE(state.typedTarget(registry));
}

TEST_F(ReviewStateTest, SamplesGoRoundAndAnotherRowStartsAtItsFirst) {
    state.samples[a.id()] = {{0, 5}, {10, 14}, {20, 24}};
    state.samples[b.id()] = {{3, 8}};
    state.samples[c.id()] = {};
    // Three samples, four calls: the index goes 0, 1, 2 and then back to 0.
    for (std::int64_t expected : {0, 1, 2, 0}) {
        const auto playing = state.nextSample(a);
        ASSERT_TRUE(playing);
        EXPECT_EQ(playing->index, expected);
        EXPECT_EQ(playing->count, 3);
        EXPECT_EQ(playing->key, "key-a");
    }
    // With a single sample the round is one long, so the second call plays index 0 again.
    EXPECT_EQ(state.nextSample(b)->index, 0);
    EXPECT_EQ(state.nextSample(b)->index, 0);
    // Without samples nothing plays and the playing sample stays.
    EXPECT_FALSE(state.nextSample(c));
    EXPECT_EQ(state.playing->sighting, b.id());
    state.playing.reset();
    // With nothing playing there is no position to go on from, so row a starts at its first
    // sample.
    EXPECT_EQ(state.nextSample(a)->index, 0);
}

TEST(SpeakerReviewState, SelectionPresetsTheTargetAndFollowsTheList) {
    SpeakerRegistry registry;
    const auto ada = registry.speakerCreatingNamed("Ada");
    SpeakerReview review;
    review.guessed = {guess(ada.id, {sighting("g", 40)})};
    SpeakerReviewState state;
    // No review is stored yet, which gives a different title from a review with nothing selected
    // ("Select a voice" below).
    EXPECT_EQ(SpeakerReviewTexts::title(state, std::nullopt), "…");
    // Guesses alone: the window opens on the first guess, on the guesses list.
    state.storeReview(review);
    ASSERT_EQ(state.selection, ReviewVoice::Kind::guessed(ada.id));
    EXPECT_TRUE(state.showingGuesses);
    EXPECT_EQ(SpeakerReviewTexts::title(state, state.targetName(registry)), "Is this Ada?");
    // Choosing another name turns the question into a statement, though the guess of Ada is still
    // the selected voice.
    state.choose(SpeakerTarget::named("Bo"));
    EXPECT_EQ(SpeakerReviewTexts::title(state, state.targetName(registry)), "This is Bo");

    // Switching to the empty unnamed list selects nothing; back on the guesses, the first guess.
    state.setShowingGuesses(false);
    EXPECT_FALSE(state.selection);
    EXPECT_FALSE(state.target);
    EXPECT_EQ(SpeakerReviewTexts::title(state, std::nullopt), "Select a voice");
    state.setShowingGuesses(true);
    EXPECT_EQ(state.selection, ReviewVoice::Kind::guessed(ada.id));

    // A guess of a speaker no longer in the registry.
    EXPECT_EQ(SpeakerReviewTexts::voiceTitle(review.guessed[0], 1, SpeakerRegistry{}), "Someone?");
}

TEST(SpeakerReviewState, SelectingAnUnnamedVoiceClearsMarksNameAndTarget) {
    const auto ada = Uuid::random();
    SpeakerReview review;
    review.unnamed = {unnamed("x#s0", {sighting("x", 5)}), unnamed("y#s0", {sighting("y", 50)})};
    review.guessed = {guess(ada, {sighting("g", 40)})};
    SpeakerReviewState state;
    state.storeReview(review);
    // Most talk first: the second voice of the review leads.
    EXPECT_EQ(state.selection, ReviewVoice::Kind::unnamed("y#s0"));
    // Gives the state a target and a typed name first, so the checks below show that the next
    // selection removes them.
    state.select(ReviewVoice::Kind::guessed(ada));
    state.decide(review.guessed[0].sightings[0], true);
    state.newName = "Someone";
    state.select(ReviewVoice::Kind::unnamed("x#s0"));
    EXPECT_FALSE(state.showingGuesses);
    EXPECT_FALSE(state.target);
    EXPECT_TRUE(state.marks.empty());
    EXPECT_EQ(state.newName, "");
    EXPECT_EQ(SpeakerReviewTexts::title(state, std::nullopt), "Who is this person?");
    EXPECT_EQ(SpeakerReviewTexts::hint(state),
              "Listen on the right, then choose a name. The people named on these episodes come first.");
}

TEST(SpeakerReviewState, AReloadForgetsDecisionsAndPicksTheNextVoice) {
    SpeakerReview before;
    before.unnamed = {unnamed("x#s0", {sighting("x", 50)}), unnamed("y#s0", {sighting("y", 5)})};
    SpeakerReviewState state;
    state.storeReview(before);
    ASSERT_EQ(state.selection, ReviewVoice::Kind::unnamed("x#s0"));
    // The voice has one row, so committing it leaves the list empty although the voice is still
    // selected.
    state.beginCommit({{}, {}, {sighting("x", 50)}});
    EXPECT_TRUE(state.sightings().empty());
    // The selected voice is gone and the review names no successor: the first shown.
    SpeakerReview after;
    after.unnamed = {unnamed("y#s0", {sighting("y", 5)})};
    // Stands for a speaker to follow who has no voice in the new review. storeReview uses up the
    // value either way, so a later reload does not jump there.
    state.follow = Uuid::random();
    state.storeReview(after);
    EXPECT_TRUE(state.decided.empty());
    EXPECT_FALSE(state.follow);
    EXPECT_EQ(state.selection, ReviewVoice::Kind::unnamed("y#s0"));
}

TEST(SpeakerReviewState, VoicesOrder) {
    // Equal talk: more episodes first; equal in both: the review's order.
    const std::vector<ReviewVoice> voices = {
        unnamed("one", {sighting("a", 30)}),
        unnamed("two", {sighting("b", 10), sighting("c", 20)}),
        unnamed("three", {sighting("d", 60)}),
        unnamed("four", {sighting("e", 30)}),
    };
    // By talk, "three" leads with 60. The others have 30 each, "two" as 10 + 20: its two episodes
    // put it ahead of "one" and "four", which keep their order, so the sort must be stable.
    SpeakerReviewState state;
    std::vector<std::string> order;
    for (const auto& voice : state.sorted(voices)) order.push_back(voice.kind.anchor());
    EXPECT_EQ(order, (std::vector<std::string>{"three", "two", "one", "four"}));
    // Without sorting by talk, the voices come in the review's own order.
    state.byTalk = false;
    order.clear();
    for (const auto& voice : state.sorted(voices)) order.push_back(voice.kind.anchor());
    EXPECT_EQ(order, (std::vector<std::string>{"one", "two", "three", "four"}));
}

TEST(SpeakerReviewTexts, CountsAndCandidateLines) {
    EXPECT_EQ(SpeakerReviewTexts::episodeCount(1), "1 episode");
    EXPECT_EQ(SpeakerReviewTexts::episodeCount(0), "0 episodes");
    // Grouped as the user's locale groups digits.
    EXPECT_EQ(SpeakerReviewTexts::episodeCount(1234), PromptAssembler::groupedInteger(1234) + " episodes");

    SpeakerReviewState state;
    EXPECT_EQ(SpeakerReviewTexts::tally(state), "Reading the episodes' speakers…");
    // An empty review is not the same as none: the tally changes from the reading text to zeros.
    state.storeReview(SpeakerReview::empty());
    EXPECT_EQ(SpeakerReviewTexts::tally(state), "0 confirmed · 0 probable · 0 unknown");
    EXPECT_EQ(SpeakerReviewTexts::summary(state), "");

    // Two episodes, which is the 2 in "on 2 of 2" below.
    const ReviewVoice voice = unnamed("v", {sighting("a", 60), sighting("b", 30)});
    using Candidate = ReviewCandidates::Candidate;
    struct Case {
        Candidate candidate;
        const ReviewVoice* voice;
        std::vector<std::string> lines;
    };
    // The episode line needs a voice and a count above 0. The second line is the match in percent,
    // "no voice on file" for a known speaker without one, or "new" when the candidate has no
    // speaker id.
    const Case cases[] = {
        {{"Ada", Uuid::random(), 2, 0.81, false}, &voice, {"on 2 of 2", "81% voice"}},
        {{"Ada", Uuid::random(), 0, 0.81, false}, &voice, {"81% voice"}},
        {{"Ada", Uuid::random(), 1, std::nullopt, false}, nullptr, {"no voice on file"}},
        {{"Bo", std::nullopt, 1, std::nullopt, false}, &voice, {"on 1 of 2", "new"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.candidate.name);
        EXPECT_EQ(SpeakerReviewTexts::candidateLines(c.candidate, c.voice), c.lines);
    }
    // This candidate has no speaker id, so the help says that choosing creates the speaker.
    EXPECT_EQ(SpeakerReviewTexts::candidateHelp(cases[3].candidate),
              "The analyses name Bo on these episodes; choosing creates the speaker");
    EXPECT_EQ(SpeakerReviewTexts::candidateHelp(cases[0].candidate), "Say this voice is Ada");
}

TEST(SpeakerReviewTexts, WhichCandidateIsTheTarget) {
    using Candidate = ReviewCandidates::Candidate;
    const auto ada = Uuid::random();
    // Names are compared without regard to letter case, accents and extra spaces, so this one
    // equals "elise dupont". The whole name must match; "elise" is not enough.
    const Candidate fresh{"  ÉLISE   Dupont", std::nullopt, 1, std::nullopt, false};
    const Candidate known{"Élise Dupont", ada, 1, 0.5, false};
    EXPECT_TRUE(SpeakerReviewTexts::isTarget(SpeakerTarget::named("elise dupont"), fresh));
    // A candidate with a speaker id is matched by that id alone: the same name as a typed target
    // does not select it.
    EXPECT_FALSE(SpeakerReviewTexts::isTarget(SpeakerTarget::named("elise dupont"), known));
    EXPECT_FALSE(SpeakerReviewTexts::isTarget(SpeakerTarget::named("elise"), fresh));
    EXPECT_TRUE(SpeakerReviewTexts::isTarget(SpeakerTarget::speaker(ada), known));
    EXPECT_FALSE(SpeakerReviewTexts::isTarget(SpeakerTarget::speaker(ada), fresh));
    EXPECT_FALSE(SpeakerReviewTexts::isTarget(std::nullopt, known));
}

TEST(SpeakerReviewTexts, CloseMatches) {
    struct Case {
        double match, setting;
        bool close;
    };
    // A match exactly at the bar is close. The bar is 0.70 for the settings 0 and -1, and 0.75 for
    // the setting 0.25.
    const Case cases[] = {{0.69, 0, false},   {0.70, 0, true},  {0.74, 0.25, false},
                          {0.75, 0.25, true}, {0.70, -1, true}, {0.69, -1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.match << " with " << c.setting);
        EXPECT_EQ(SpeakerReviewTexts::isClose(c.match, c.setting), c.close);
    }
}

TEST(SampleWatcher, PausesOnlyJustAfterTheSampleOfThatEpisode) {
    const auto podcast = Uuid::random();
    // The sample runs from 10 to 20 seconds, so the player is paused from 20 up to but not
    // including 23. A later time counts as a jump by the user, which must not be interrupted.
    const ReviewPlaying playing{"a#s0", "key-a", 0, 2, {10, 20}};
    const PlayerNow here{podcast, "key-a"};
    struct Case {
        const char* name;
        std::optional<ReviewPlaying> playing;
        double time;
        bool isPlaying;
        std::optional<PlayerNow> now;
        bool pauses;
    };
    // Both podcast and key must agree with what the player has loaded, because two podcasts can
    // use the same key.
    const Case cases[] = {
        {"at the end", playing, 20, true, here, true},
        {"just before three seconds past", playing, 22.9, true, here, true},
        {"three seconds past: a seek", playing, 23, true, here, false},
        {"before the end", playing, 19.9, true, here, false},
        {"player paused", playing, 20.5, false, here, false},
        {"nothing loaded", playing, 20.5, true, std::nullopt, false},
        {"another episode", playing, 20.5, true, PlayerNow{podcast, "key-b"}, false},
        {"the same key of another podcast", playing, 20.5, true, PlayerNow{Uuid::random(), "key-a"}, false},
        {"no sample", std::nullopt, 20.5, true, here, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(samplePauses(c.playing, c.time, c.isPlaying, c.now, podcast), c.pauses);
    }
}

TEST(SampleWatcher, TraceLines) {
    // The player's time has one decimal, and 12.25 becomes 12.2. The end of the sample keeps its
    // digits, 16.25, and whole numbers get ".0". The index counts from 0 but is printed from 1, so
    // index 1 reads "sample 2 of 3".
    EXPECT_EQ(SpeakerReviewTexts::traceLine(12.25, false, std::nullopt), "player: at 12.2, playing false, sample none");
    EXPECT_EQ(SpeakerReviewTexts::traceLine(3, true, ReviewPlaying{"a", "k", 1, 3, {12, 16.25}}),
              "player: at 3.0, playing true, sample 2 of 3, 12.0\u201316.25");
    EXPECT_EQ(SpeakerReviewTexts::seconds(0.1), "0.1");
    EXPECT_EQ(SpeakerReviewTexts::seconds(604800), "604800.0");
}

}  // namespace
}  // namespace velmarin::app
