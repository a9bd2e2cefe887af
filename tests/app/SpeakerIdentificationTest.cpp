/*
 * Checks the speaker identification model, its list of turns and its QML window against small
 * episodes written to a podcast folder. A test writes transcript and diarization files, sets a
 * request on the app model and then attaches the model under test, which loads in the background.
 * That order matters, since the request and the files decide the first selection and cursor.
 * Results arrive asynchronously, so the tests wait on a condition before they look at them.
 * Decisions are checked in the session and again in the files read back from disk, because the two
 * are updated at different moments.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QQuickWindow>

#include "ModelTestFixture.h"
#include "model/speakers/IdentificationTurnsList.h"
#include "model/speakers/SpeakerIdentificationModel.h"
#include "speakers/DiarizationFiles.h"
#include "store/PodcastStore.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app {
namespace {

using testing::QmlLoad;

// Voices are unit vectors along an axis, so how alike two of them are is plain: voice(1, 0) and
// voice(0, 1) have a dot product of 0, voice(1, 0) and voice(-1, 0) one of -1, and equal arguments
// one of 1. The third component stays zero throughout.
std::vector<float> voice(float x, float y) { return {x, y, 0.0F}; }

// The 0.9 is filled in exactly when a speaker is given, so a voice without a speaker has no value
// there either. Speaker and confirmed together give the states the tests need: a speaker without
// confirmed is a guess, a speaker with it is a decision, and confirmed without a speaker is a
// guess that was turned down.
Diarization::Cluster cluster(std::string label, double seconds, std::vector<float> embedding,
                             std::optional<Uuid> speaker = std::nullopt, bool confirmed = false) {
    return {std::move(label),
            std::move(embedding),
            seconds,
            speaker,
            speaker ? std::optional(0.9) : std::nullopt,
            confirmed,
            {}};
}

// One podcast with three episodes, a, b and c, none of which has a transcript or speakers until a
// test writes them.
class SpeakerIdentificationTest : public testing::ModelFixture {
protected:
    void SetUp() override {
        entry = addPodcast("Show");
        addEpisodes(entry, {{"a", 1}, {"b", 2}, {"c", 3}});
        // Titles end in the letter given above, as in "Episode b", so the last character leads
        // from the letter to the key the store assigned.
        for (const auto& ref : store(entry)->episodeRefs()) keys[ref.title.back()] = ref.key;
    }

    // Takes the file name from the store's own entry, so the helpers write to and read from the
    // place the model looks in. The key must belong to an episode of this podcast.
    std::string stem(const std::string& key) { return store(entry)->episodeRef(key)->fileStem(); }

    // Turns A 0-10, B 10-20, A 20-30, one word each; voice C is heard but never speaks a word.
    void diarize(const std::string& key, std::vector<Diarization::Cluster> clusters) {
        Diarization diarization;
        diarization.episodeKey = key;
        diarization.model = "test";
        diarization.duration = 30;
        diarization.segments = {{"A", 0, 10}, {"B", 10, 20}, {"A", 20, 30}};
        diarization.clusters = std::move(clusters);
        DiarizationFiles::save(diarization, DiarizationFiles::url(stem(key), entry.folder()));
        // Marked only after the file is written, so the mark does not run ahead of what it
        // announces.
        store(entry)->markDiarized(key);
    }

    void transcribe(const std::string& key) {
        Transcript transcript;
        transcript.segments = {{0, 30, "one two three"}};
        // Each word lies well inside one segment of diarize: 1-2 in A's first, 11-12 in B's, 21-22
        // in A's second. Together the two files therefore give three turns, 0 for A, 1 for B and 2
        // for A, and the cursor values in the tests are these indexes.
        transcript.words = {{"one", 1, 2, 1}, {"two", 11, 12, 1}, {"three", 21, 22, 1}};
        TranscriptFiles::save(transcript, TranscriptFiles::path(stem(key), entry.folder()));
    }

    // Three voices: A the longest, then B, then C.
    void diarizeOpen(const std::string& key) {
        diarize(key, {cluster("A", 20, voice(1, 0)), cluster("B", 10, voice(0, 1)), cluster("C", 5, voice(-1, 0))});
    }

    // The run holds all three episodes whatever the start, so b is "2 of 3" with a neighbour on
    // both sides, while a has none before it. Without a speaker the model chooses the voice
    // itself.
    void request(const std::string& start, std::optional<std::string> speaker = std::nullopt) {
        model().speakers().speakerIdentification.set(SpeakerIdentificationRequest{
            entry.id, IdentificationRun({keys['a'], keys['b'], keys['c']}, start), std::move(speaker)});
    }

    // Attaching starts the load and waitFor lets it finish. Set the request first, because the
    // session is made from it.
    void open(SpeakerIdentificationModel& identify) {
        identify.setAppModel(&model());
        waitFor([&] { return identify.loaded(); });
    }

    // A decision returns to its caller before it is written, so a test that reads the files
    // without this wait may find the old state.
    void waitUntilStored(SpeakerIdentificationModel& identify) {
        waitFor([&] { return !identify.saving(); });
    }

    // Reads the file afresh on each call and returns it by value. Keep the result in a local
    // before holding a pointer from cluster(), or the pointer outlives the data.
    Diarization onDisk(const std::string& key) { return DiarizationFiles::load(stem(key), entry.folder()).value(); }

    LibraryEntry entry;
    // Filled once in SetUp. Looking up a letter that was not added there inserts an empty key
    // instead of failing.
    std::map<char, std::string> keys;
};

// The four turns stand for the four kinds of row: no speaker label at all, a confirmed name, an
// unconfirmed guess and a label that has no cluster. Only the first can't be identified, and it
// shares the last colour with the fourth.
TEST(IdentificationTurnsListTest, RowsNameAndColourEachTurnsSpeaker) {
    GlobalSpeaker ada;
    ada.id = Uuid::random();
    ada.name = "Ada";
    SpeakerRegistry registry;
    registry.speakers = {ada};
    Diarization diarization;
    // Both voices point to Ada but only A is confirmed, which is why one row reads "Ada" and the
    // other "Ada?". B's 30 seconds against A's 20 give B colour 0 although A comes first in the
    // list.
    diarization.clusters = {cluster("A", 20, voice(1, 0), ada.id, true), cluster("B", 30, voice(0, 1), ada.id)};
    const std::vector<Utterance> turns{
        {"", 0, 1, "hello"}, {"A", 1, 5, "first"}, {"B", 5, 9, "second"}, {"X", 9, 12, "stray"}};
    IdentificationTurnsList list;
    // Attached before reset so that it sees the signals reset sends; with Fatal reporting a breach
    // of the item model contract ends the run at once.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.reset(turns, &diarization, registry);
    ASSERT_EQ(list.rowCount(), 4);

    struct Expected {
        QString label;
        int color;
        bool canIdentify;
        QString time;
    };
    // B talks longest (rank 0), A second; a speaker without a cluster takes the last colour.
    const Expected rows[] = {
        {"Unknown", 7, false, "0:00"}, {"Ada", 1, true, "0:01"}, {"Ada?", 0, true, "0:05"}, {"X", 7, true, "0:09"}};
    for (int row = 0; row < 4; ++row) {
        const auto at = list.index(row);
        EXPECT_EQ(list.data(at, IdentificationTurnsList::LabelRole).toString(), rows[row].label) << row;
        EXPECT_EQ(list.data(at, IdentificationTurnsList::ColorRole).toInt(), rows[row].color) << row;
        EXPECT_EQ(list.data(at, IdentificationTurnsList::CanIdentifyRole).toBool(), rows[row].canIdentify) << row;
        EXPECT_EQ(list.data(at, IdentificationTurnsList::TimeTextRole).toString(), rows[row].time) << row;
    }
    // Without speakers there are no turns to show.
    list.reset(turns, nullptr, registry);
    EXPECT_EQ(list.rowCount(), 0);
}

// One attached model goes through all three states, which shows that it follows the request as it
// changes. Nothing is waited for: the session is there as soon as the request fits, before its
// files have been read.
TEST_F(SpeakerIdentificationTest, ShowsNothingWithoutARequestForAPodcastOfTheLibrary) {
    SpeakerIdentificationModel identify;
    identify.setAppModel(&model());
    EXPECT_FALSE(identify.hasSession());

    model().speakers().speakerIdentification.set(
        SpeakerIdentificationRequest{Uuid::random(), IdentificationRun({"x"}, "x"), std::nullopt});
    EXPECT_FALSE(identify.hasSession());

    request(keys['a']);
    EXPECT_TRUE(identify.hasSession());
}

TEST_F(SpeakerIdentificationTest, LoadsTheEpisodeAndSelectsTheVoiceItWasOpenedOn) {
    transcribe(keys['b']);
    diarizeOpen(keys['b']);
    request(keys['b'], "B");
    SpeakerIdentificationModel identify;
    open(identify);

    const auto* session = identify.session();
    EXPECT_EQ(session->utterances.size(), 3U);
    EXPECT_EQ(identify.selected(), QStringLiteral("B"));
    // A voice is called by a number and not by its label, so B becomes Speaker 2.
    EXPECT_EQ(identify.selectedTitle(), QStringLiteral("Who is Speaker 2?"));
    EXPECT_EQ(identify.position(), QStringLiteral("2 of 3"));
    EXPECT_TRUE(identify.canGoPrevious());
    EXPECT_TRUE(identify.canGoNext());
    EXPECT_EQ(identify.episodeTitle(), QStringLiteral("Episode b"));
    EXPECT_EQ(identify.episodeDate(), QStringLiteral("Jan 2, 2024")) << "as the episode table writes it";
    EXPECT_EQ(static_cast<IdentificationTurnsList*>(identify.turnsObject())->rowCount(), 3);
    // No analysis yet: the banner asks for one.
    EXPECT_TRUE(identify.showsBanner());
}

// The key is the plain "u" added here, as keys was filled before this episode existed. For the
// same reason the request is built by hand with a run of one episode.
TEST_F(SpeakerIdentificationTest, AnUntitledEpisodeGoesByItsName) {
    addEpisodes(entry, {{"u", 4, true, true}});
    transcribe("u");
    diarizeOpen("u");
    model().speakers().speakerIdentification.set(
        SpeakerIdentificationRequest{entry.id, IdentificationRun({"u"}, "u"), std::nullopt});
    SpeakerIdentificationModel identify;
    open(identify);
    EXPECT_EQ(identify.episodeTitle().toStdString(), testing::untitledName(4));
}

TEST_F(SpeakerIdentificationTest, MissingFilesLeaveTheirPartsEmpty) {
    struct Case {
        const char* name;
        bool transcript;
        bool diarization;
        // Zero in all the cases: a turn needs the words as well as the speakers, so either file
        // alone gives none.
        std::size_t turns;
        QString selected;
    };
    const Case cases[] = {
        {"transcript without speakers", true, false, 0, QString()},
        {"speakers without a transcript: opened on an unknown voice", false, true, 0, QStringLiteral("A")},
        {"neither", false, false, 0, QString()},
    };
    char episode = 'a';
    for (const auto& c : cases) {
        // Each case moves on to the next episode, a, b and then c, so files written for one case
        // can't turn up in another.
        const auto& key = keys[episode++];
        if (c.transcript) transcribe(key);
        if (c.diarization) diarizeOpen(key);
        // No episode has a voice "Z". Where there are voices the selection falls back to A, the
        // one that talks longest; where there are none it stays empty.
        request(key, "Z");
        SpeakerIdentificationModel identify;
        open(identify);
        EXPECT_EQ(identify.session()->utterances.size(), c.turns) << c.name;
        EXPECT_EQ(identify.selected(), c.selected) << c.name;
        EXPECT_EQ(identify.hasDiarization(), c.diarization) << c.name;
        EXPECT_EQ(identify.hasTranscript(), c.transcript) << c.name;
        if (!c.diarization) {
            EXPECT_TRUE(identify.currentCandidates().groups.empty()) << c.name;
            EXPECT_EQ(identify.selectedTitle(), QStringLiteral("Select a speaker")) << c.name;
        }
    }
}

TEST_F(SpeakerIdentificationTest, AReloadDropsASelectionAndACursorThatNoLongerExist) {
    transcribe(keys['b']);
    diarizeOpen(keys['b']);
    request(keys['b'], "A");
    SpeakerIdentificationModel identify;
    open(identify);
    // The two clicks put the cursor on turn 0 and then on turn 2, an index that is gone once the
    // reload leaves a single turn.
    identify.tagTapped(QStringLiteral("A"));
    identify.tagTapped(QStringLiteral("A"));
    ASSERT_EQ(identify.cursor(), 2);

    // Transcribed and found again as one voice saying one word: a single turn.
    Transcript shorter;
    shorter.segments = {{0, 30, "one"}};
    shorter.words = {{"one", 1, 2, 1}};
    TranscriptFiles::save(shorter, TranscriptFiles::path(stem(keys['b']), entry.folder()));
    // The new voice is called D, so the selected A has no counterpart and the selection has to
    // fall to another voice.
    Diarization again;
    again.episodeKey = keys['b'];
    again.model = "test";
    again.duration = 30;
    again.segments = {{"D", 0, 30}};
    again.clusters = {cluster("D", 30, voice(1, 0))};
    DiarizationFiles::save(again, DiarizationFiles::url(stem(keys['b']), entry.folder()));
    // The files were written behind the model's back, and the raised revision is what makes the
    // open session read them again. It comes after both saves, so the reload finds the new pair
    // together.
    LibraryController::raise(model().library().diarizationRevisions, entry.id, keys['b']);
    // loaded() was already true from the first load, so the wait looks for something that only the
    // new files contain.
    waitFor([&] { return identify.session()->diarization->cluster("D") != nullptr; });

    EXPECT_EQ(identify.session()->utterances.size(), 1U);
    // -1 means that no turn is current.
    EXPECT_EQ(identify.cursor(), -1);
    EXPECT_EQ(identify.selected(), QStringLiteral("D"));
}

// The search for the next turn starts after the cursor and wraps round at the end. After 0, 2 and
// 0 again the cursor is on turn 0, so B's only turn, 1, is the next one found.
TEST_F(SpeakerIdentificationTest, TagClicksStepThroughTheVoicesTurns) {
    transcribe(keys['b']);
    diarizeOpen(keys['b']);
    request(keys['b']);
    SpeakerIdentificationModel identify;
    open(identify);

    // A speaks turns 0 and 2: three clicks land on 0, 2 and 0 again.
    for (int expected : {0, 2, 0}) {
        identify.tagTapped(QStringLiteral("A"));
        EXPECT_EQ(identify.cursor(), expected);
        EXPECT_EQ(identify.scrollRow(), expected);
    }
    // Another voice: its first turn after the cursor.
    identify.tagTapped(QStringLiteral("B"));
    EXPECT_EQ(identify.cursor(), 1);
    // A voice without turns is selected; cursor and scroll stay.
    identify.tagTapped(QStringLiteral("C"));
    EXPECT_EQ(identify.selected(), QStringLiteral("C"));
    EXPECT_EQ(identify.cursor(), 1);
    EXPECT_EQ(identify.scrollRow(), 1);
    // Nothing plays: a tag click never starts playback.
    EXPECT_FALSE(model().playback().player().nowPlaying->has_value());
}

TEST_F(SpeakerIdentificationTest, ATypedNameNamesTheVoiceAndMovesOn) {
    transcribe(keys['b']);
    diarizeOpen(keys['b']);
    request(keys['b'], "A");
    SpeakerIdentificationModel identify;
    open(identify);
    // Taken before the decision, so that the check further down can show that one decision raises
    // it by exactly one.
    const auto revision = model().library().diarizationRevision(entry.id, keys['b']);

    // The surrounding spaces and the line break are there to be trimmed: the registry must hold
    // "Ada Lovelace".
    identify.setNewName(QStringLiteral("  Ada Lovelace\n"));
    EXPECT_TRUE(identify.canAdd());
    identify.addNew();
    // The field empties before the decision is stored.
    EXPECT_TRUE(identify.newName().isEmpty());
    EXPECT_TRUE(identify.saving());
    waitUntilStored(identify);

    const auto registry = SpeakerRegistry::load(entry.folder());
    ASSERT_EQ(registry.speakers.size(), 1U);
    EXPECT_EQ(registry.speakers[0].name, "Ada Lovelace");
    const auto stored = onDisk(keys['b']);
    const auto* named = stored.cluster("A");
    EXPECT_TRUE(named->confirmed);
    EXPECT_EQ(named->globalSpeakerID, registry.speakers[0].id);
    EXPECT_EQ(model().library().diarizationRevision(entry.id, keys['b']), revision + 1);
    // On to the next voice without a confirmed name.
    EXPECT_EQ(identify.selected(), QStringLiteral("B"));
    // The session learns of the stored decision through a read of its own, which may end after
    // saving() has turned false. The title is dependable only once the session's cluster is
    // confirmed too.
    waitFor([&] { return identify.session()->diarization->cluster("A")->confirmed; });
    identify.tagTapped(QStringLiteral("A"));
    EXPECT_EQ(identify.selectedTitle(), QStringLiteral("Speaker 1 is Ada Lovelace"));

    // The same name in other letters is that speaker, not a second one.
    identify.tagTapped(QStringLiteral("B"));
    identify.setNewName(QStringLiteral("ada lovelace"));
    identify.addNew();
    waitUntilStored(identify);
    const auto again = SpeakerRegistry::load(entry.folder());
    ASSERT_EQ(again.speakers.size(), 1U);
    EXPECT_EQ(onDisk(keys['b']).cluster("B")->globalSpeakerID, again.speakers[0].id);
}

// addNew is called although canAdd is false, since it has to refuse by itself and not rely on a
// disabled button. The text stays in the field because nothing was taken from it.
TEST_F(SpeakerIdentificationTest, OnlySpacesAddNothing) {
    transcribe(keys['b']);
    diarizeOpen(keys['b']);
    request(keys['b']);
    SpeakerIdentificationModel identify;
    open(identify);
    identify.setNewName(QStringLiteral("   "));
    EXPECT_FALSE(identify.canAdd());
    identify.addNew();
    EXPECT_FALSE(identify.saving());
    EXPECT_EQ(identify.newName(), QStringLiteral("   "));
}

TEST_F(SpeakerIdentificationTest, NotOneOfThemDropsTheGuessAndKeepsTheVoiceUnnamed) {
    SpeakerRegistry registry;
    auto ada = registry.speakerCreatingNamed("Ada");
    // ada is a copy, so this reference reaches the registry only through update. It equals B's
    // embedding, so a fresh match would name B Ada again unless the rejection is respected.
    ada.references.push_back({voice(0, 1), "elsewhere", 30});
    registry.update(ada);
    registry.save(entry.folder());
    transcribe(keys['b']);
    diarize(keys['b'], {cluster("A", 20, voice(1, 0)), cluster("B", 10, voice(0, 1), ada.id)});
    request(keys['b'], "B");
    SpeakerIdentificationModel identify;
    open(identify);
    // The registry is read in the background on first use.
    waitFor([&] { return model().speakers().speakerRegistries->contains(entry.id); });
    EXPECT_EQ(identify.selectedTitle(), QStringLiteral("Is Speaker 2 Ada?"));

    identify.notOneOfThem();
    waitUntilStored(identify);
    const auto stored = onDisk(keys['b']);
    const auto* rejected = stored.cluster("B");
    // Confirmed without a speaker is how a rejection is stored, which tells it apart from a voice
    // nobody has decided on.
    EXPECT_TRUE(rejected->confirmed);
    EXPECT_FALSE(rejected->globalSpeakerID.has_value());
    // The re-matching leaves it alone, and the pane asks again.
    EXPECT_EQ(identify.selected(), QStringLiteral("A"));
    waitFor([&] { return identify.session()->diarization->cluster("B")->confirmed; });
    identify.tagTapped(QStringLiteral("B"));
    EXPECT_EQ(identify.selectedTitle(), QStringLiteral("Who is Speaker 2?"));
}

TEST_F(SpeakerIdentificationTest, SteppingMakesAFreshSessionThatAnEarlierDecisionLeavesAlone) {
    for (char episode : {'a', 'b'}) {
        transcribe(keys[episode]);
        diarizeOpen(keys[episode]);
    }
    // Opened on B so that a selection carried over to the next episode would show, because a fresh
    // session there selects A.
    request(keys['a'], "B");
    SpeakerIdentificationModel identify;
    open(identify);
    EXPECT_FALSE(identify.canGoPrevious());

    // There is no wait between the decision and the step, so the decision may still be on its way
    // when the session it came from is replaced.
    identify.notOneOfThem();
    identify.next();
    EXPECT_FALSE(model().speakers().speakerIdentification->value().localSpeakerID.has_value());
    // The key is checked as well, because loaded() alone could still be speaking of the first
    // episode.
    waitFor([&] { return identify.loaded() && identify.session()->key == keys['b']; });
    EXPECT_EQ(identify.selected(), QStringLiteral("A"));
    EXPECT_FALSE(identify.saving());
    // The earlier episode's decision is still stored; the new session's selection is its own.
    waitFor([&] { return model().speakers().speakerRevisions->contains(entry.id); });
    EXPECT_TRUE(onDisk(keys['a']).cluster("B")->confirmed);
    // One more trip through the podcast's reads, so the decision's read-back has come home.
    bool back = false;
    model().library().withPodcast<int>(
        entry.id, 0, [](std::stop_token) { return 1; }, [&](int) { back = true; });
    waitFor([&] { return back; });
    EXPECT_EQ(identify.selected(), QStringLiteral("A"));
    EXPECT_FALSE(identify.saving());
}

TEST_F(SpeakerIdentificationTest, OpeningTakesOverPlaybackFromAnotherEpisodeOfThePodcast) {
    transcribe(keys['b']);
    diarizeOpen(keys['b']);
    auto& player = model().playback().player();
    model().play(entry.id, keys['a'], 3.0);
    waitFor([&] { return player.nowPlaying->has_value(); });
    // Set by hand because opening takes over only from a player that is playing; the next test
    // differs from this one in that flag.
    player.isPlaying.set(true);

    request(keys['b'], "B");
    SpeakerIdentificationModel identify;
    open(identify);
    // B's first turn starts with its first word, at 11.
    EXPECT_EQ(identify.cursor(), 1);
    EXPECT_EQ(identify.scrollRow(), 1);
    waitFor([&] { return player.nowPlaying.get()->key == keys['b']; });
    EXPECT_DOUBLE_EQ(player.currentTime.get(), 11.0);
}

TEST_F(SpeakerIdentificationTest, APausedPlayerIsLeftAlone) {
    transcribe(keys['b']);
    diarizeOpen(keys['b']);
    auto& player = model().playback().player();
    model().play(entry.id, keys['a'], 3.0);
    waitFor([&] { return player.nowPlaying->has_value(); });
    // Set outright, so that the test does not depend on what play leaves behind. With a paused
    // player neither the cursor nor the episode in the player may move.
    player.isPlaying.set(false);

    request(keys['b'], "B");
    SpeakerIdentificationModel identify;
    open(identify);
    EXPECT_EQ(identify.cursor(), -1);
    EXPECT_EQ(player.nowPlaying.get()->key, keys['a']);
}

TEST_F(SpeakerIdentificationTest, TheWindowLoadsWithoutWarnings) {
    transcribe(keys['b']);
    diarizeOpen(keys['b']);
    // Loaded before any request is set, to see the window's empty state. It stays open while the
    // second window loads against the same app model.
    QmlLoad empty(QStringLiteral("windows/SpeakerIdentificationWindow.qml"),
                  {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}});
    auto* emptyWindow = qobject_cast<QQuickWindow*>(empty.root());
    ASSERT_NE(emptyWindow, nullptr) << empty.warnings().toStdString();
    EXPECT_EQ(emptyWindow->title(), QStringLiteral("Identify Speakers"));
    auto* nothing = empty.find(QStringLiteral("nothingToIdentify"));
    ASSERT_NE(nothing, nullptr);
    EXPECT_TRUE(nothing->property("visible").toBool());

    request(keys['b'], "A");
    QmlLoad load(QStringLiteral("windows/SpeakerIdentificationWindow.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}});
    auto* window = qobject_cast<QQuickWindow*>(load.root());
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    auto* title = load.find(QStringLiteral("selectedTitle"));
    ASSERT_NE(title, nullptr);
    // The episode is read in the background, so the title arrives some time after the window does.
    // The position and the banner are looked at only after that.
    waitFor([&] { return title->property("text").toString() == QStringLiteral("Who is Speaker 1?"); });
    EXPECT_EQ(load.find(QStringLiteral("runPosition"))->property("text").toString(), QStringLiteral("2 of 3"));
    EXPECT_TRUE(load.find(QStringLiteral("analysisBanner"))->property("visible").toBool());
    // Checked last, so that warnings from bindings that ran when the data arrived are counted too.
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app
