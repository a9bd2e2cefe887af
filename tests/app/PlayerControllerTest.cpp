/*
 * Drives a PlayerController through a scripted FakePlayerEngine and checks what it asks of the
 * engine, what it shows and which positions it reports for saving. The controller's requests
 * gather in the engine's lists, such as loads, rates and seeks, while the tests push status,
 * ticks, seek completions and failures back up. Time moves by these pushes alone, so their order
 * is the scenario: a start later than 1 s needs play, then ready, then a completed seek before a
 * rate is set. Loops that reuse the fixture's player stop it between cases, because playing an
 * item that is still loaded only resumes it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QSignalSpy>

#include "AppTestKit.h"
#include "FakePlayerEngine.h"
#include "model/player/PlayerController.h"

namespace velmarin::app::testing {
namespace {

using Status = PlayerEngine::ItemStatus;
using Control = PlayerEngine::TimeControl;

// One call of onPosition. The defaulted comparison is exact on the double, so an expected value
// must be the very number that was ticked or sought.
struct Report {
    std::string key;
    double seconds = 0;
    bool operator==(const Report&) const = default;
};

// GoogleTest finds this through the namespace of Report and prints "a@15" in a failed comparison
// rather than raw bytes.
void PrintTo(const Report& report, std::ostream* out) { *out << report.key << "@" << report.seconds; }

class PlayerControllerTest : public ::testing::Test {
protected:
    PlayerControllerTest() {
        application();
        auto owned = std::make_unique<FakePlayerEngine>();
        // The raw pointer is taken before the engine moves into the controller, which owns it from
        // then on. It stays valid as long as player does.
        engine = owned.get();
        player = std::make_unique<PlayerController>(std::move(owned));
        // The podcast id is dropped here, so the reports tell episodes apart by key alone.
        player->onPosition = [this](const Uuid&, const std::string& key, double seconds) {
            reports.push_back({key, seconds});
        };
    }

    // Every item shares one podcast id, so two items differ by key or by address only. The tests
    // on resuming and reloading rest on that.
    static PlayerController::NowPlaying item(const std::string& key, const std::string& url = "file:///a.mp3") {
        return {podcast, key, "Title " + key, "The Show", url, std::nullopt};
    }

    // Loaded and playing from `seconds`, with the start seek done.
    void playing(double seconds, std::optional<double> duration = std::nullopt) {
        // With seconds above 1 the ready status issues the start seek and completeSeek ends it. At
        // 0 there is no seek to complete, and the result is ignored.
        player->play(item("a"), seconds);
        engine->itemDuration = duration;
        engine->status(Status::ready);
        engine->completeSeek();
        engine->timeControl(Control::playing);
        // The controller takes up the engine's duration on a tick, so without this one a known
        // duration would still read 0. Ticking at the start position leaves the position where it
        // was.
        if (duration) engine->tick(seconds);
        // Cleared last, so a test sees only what its own steps report.
        reports.clear();
    }

    static inline const Uuid podcast = Uuid::random();
    // Not owned: it points into player.
    FakePlayerEngine* engine = nullptr;
    std::unique_ptr<PlayerController> player;
    std::vector<Report> reports;
};

TEST_F(PlayerControllerTest, StartPositionsUpToOneSecondPlayAtOnceLaterOnesWaitForTheSeek) {
    struct Case {
        double start;
        bool waits;
    };
    // The limit is inclusive: 1.0 plays at once and 1.01 is the first start here that waits. Each
    // case gets a fresh engine and controller, so the recorded lists begin empty.
    for (const Case c : {Case{0.5, false}, Case{1.0, false}, Case{1.01, true}, Case{0, false}}) {
        SCOPED_TRACE(c.start);
        auto owned = std::make_unique<FakePlayerEngine>();
        auto* fake = owned.get();
        PlayerController controller(std::move(owned));
        controller.play(item("a"), c.start);

        EXPECT_EQ(fake->loads, (std::vector<std::optional<std::string>>{"file:///a.mp3"}));
        // The requested start shows at once, even while the seek to it is still to come.
        EXPECT_DOUBLE_EQ(controller.currentTime.get(), c.start);
        if (!c.waits) {
            EXPECT_EQ(fake->rates, std::vector<float>{1.0F});
            fake->status(Status::ready);
            EXPECT_TRUE(fake->seeks.empty()) << "a start of 1 s or less is not sought";
            continue;
        }
        EXPECT_TRUE(fake->rates.empty());
        // Only ready may release the start seek; an unknown status leaves it pending.
        fake->status(Status::unknown);
        EXPECT_TRUE(fake->seeks.empty());
        fake->status(Status::ready);
        // The second field is false for a start seek, while a seek asked for through seek()
        // carries true.
        ASSERT_EQ(fake->seeks, (std::vector<FakePlayerEngine::Seek>{{c.start, false}}));
        EXPECT_TRUE(fake->rates.empty()) << "the rate waits for the seek to complete";
        fake->status(Status::ready);
        EXPECT_EQ(fake->seeks.size(), 1U) << "the item is observed until the seek is issued only";
        ASSERT_TRUE(fake->completeSeek());
        EXPECT_EQ(fake->rates, std::vector<float>{1.0F});
    }
}

TEST_F(PlayerControllerTest, WhileTheStartWaitsTicksChangeNothingAndResumeGivesItUp) {
    player->play(item("a"), 42);
    engine->itemDuration = 600;
    // The engine still reports from near the beginning while 42 is pending. Taking that 0.5 would
    // show the wrong time and could save it over the real position, so the whole tick is ignored,
    // its duration included.
    engine->tick(0.5);
    EXPECT_DOUBLE_EQ(player->currentTime.get(), 42);
    EXPECT_DOUBLE_EQ(player->duration.get(), 0);
    EXPECT_TRUE(reports.empty());

    // Resuming drops the pending start: the later ready seeks nowhere, and ticks count again from
    // wherever the engine is, here 0.5 instead of 42.
    player->resume();
    EXPECT_EQ(engine->rates, std::vector<float>{1.0F});
    engine->status(Status::ready);
    EXPECT_TRUE(engine->seeks.empty());
    engine->tick(0.5);
    EXPECT_DOUBLE_EQ(player->currentTime.get(), 0.5);
    EXPECT_DOUBLE_EQ(player->duration.get(), 600);
}

TEST_F(PlayerControllerTest, AStartSeekOvertakenByAnotherSeekOrAFailureSetsNoRate) {
    player->play(item("a"), 42);
    engine->status(Status::ready);
    // The start seek to 42 is already issued but not complete. The skip to 100 replaces it, and
    // with it the step that would have set the rate.
    player->seek(100);
    ASSERT_TRUE(engine->completeSeek());
    EXPECT_TRUE(engine->rates.empty()) << "the skip leaves the episode paused";
    EXPECT_DOUBLE_EQ(player->currentTime.get(), 100);

    player->play(item("b"), 42);
    // The failure discards the pending start for good, so a ready that follows finds nothing to
    // seek. The two recorded seeks are 42 and 100, both from the first item.
    engine->status(Status::failed);
    engine->status(Status::ready);
    EXPECT_EQ(engine->seeks.size(), 2U) << "only the first item's start and the skip were sought";
    EXPECT_TRUE(player->item() != nullptr) << "a failed item stays loaded";
}

// The player's own words reach the view, for the item that failed only.
TEST_F(PlayerControllerTest, APlayerFailureIsShownUntilAnotherItemOrStop) {
    QSignalSpy changed(player.get(), &PlayerController::failureChanged);
    engine->fail("No audio output device");
    EXPECT_TRUE(player->failureText().isEmpty()) << "nothing loaded: nothing to say";

    player->play(item("a"), 42);
    // The status alone raises no text. The message follows separately, so the change signal is
    // counted once for both, and the earlier failure with nothing loaded added none.
    engine->status(Status::failed);
    // The blanks and the line break around the message are trimmed before it is put after the
    // fixed opening words.
    engine->fail("  No audio output device\n");
    EXPECT_EQ(player->failureText(), QStringLiteral("Can't play this episode: No audio output device"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(engine->pauses, 1) << "the player stops rather than run on unheard";
    engine->status(Status::ready);
    EXPECT_EQ(engine->seeks.size(), 0U) << "a failed start seeks nowhere";

    player->play(item("b"), 0);
    EXPECT_TRUE(player->failureText().isEmpty());
    // An empty message would leave the sentence hanging after its colon, so a general one is shown
    // instead.
    engine->fail("");
    EXPECT_EQ(player->failureText(), QStringLiteral("The player can't play this episode."));
    player->stop();
    EXPECT_TRUE(player->failureText().isEmpty());

    // Without a sound device the item plays on unheard: said, and its start goes on.
    player->play(item("c"), 42);
    engine->noSoundDevice();
    EXPECT_EQ(player->failureText(), QStringLiteral("No sound device was found: nothing can be heard."));
    // Counted after the notice, so what follows must add no pause: the start at 42 still goes
    // through ready, seek and rate.
    const auto pauses = engine->pauses;
    engine->status(Status::ready);
    ASSERT_TRUE(engine->completeSeek());
    EXPECT_EQ(engine->rates.back(), 1.0F) << "it still starts";
    EXPECT_EQ(engine->pauses, pauses);
}

// The media framework would open a share, a device or a stream of any scheme
// on the GUI thread: only web addresses and this computer's files reach it.
TEST_F(PlayerControllerTest, OnlyWebAddressesAndLocalFilesAreHandedToTheEngine) {
    struct Case {
        const char* url;
        bool loaded;
    };
    const Case cases[] = {
        {"https://example.com/a.mp3", true},
        {"HTTP://example.com/a.mp3", true},
        {"file:///home/me/audio/a.mp3", true},
        {"smb://nas/share/a.mp3", false},
        {"sftp://host/a.mp3", false},
        {"rtsp://host/stream", false},
        {"data:audio/mpeg;base64,SUQz", false},
        {"file://server/share/a.mp3", false},
        {"http:///a.mp3", false},
        {"/etc/passwd", false},
        {"a.mp3", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto owned = std::make_unique<FakePlayerEngine>();
        auto* fake = owned.get();
        PlayerController controller(std::move(owned));
        controller.play(item("a", c.url), 42);
        ASSERT_NE(controller.item(), nullptr);
        if (c.loaded) {
            EXPECT_EQ(fake->loads, (std::vector<std::optional<std::string>>{c.url}));
            EXPECT_TRUE(controller.failureText().isEmpty());
        } else {
            // A refused address unloads the engine with an empty load, so the previous audio
            // cannot go on under the new item. The item itself stays set, which gives the failure
            // text something to belong to.
            EXPECT_EQ(fake->loads, (std::vector<std::optional<std::string>>{std::nullopt}));
            EXPECT_TRUE(controller.failureText().contains(QStringLiteral("not a web address")));
        }
    }
}

TEST_F(PlayerControllerTest, PositionsAreSavedEveryFiveSecondsOfMovementEitherWay) {
    struct Case {
        double tick;
        std::optional<double> saved;
    };
    // Distance is measured from the start at 10, in both directions: 15 and 5 are exactly 5 s away
    // and are saved, while 14.9 and 5.1 are 4.9 s away and are not.
    for (const Case c :
         {Case{14.9, std::nullopt}, Case{15, 15.0}, Case{5, 5.0}, Case{10, std::nullopt}, Case{5.1, std::nullopt}}) {
        SCOPED_TRACE(c.tick);
        playing(10);
        engine->tick(c.tick);
        EXPECT_DOUBLE_EQ(player->currentTime.get(), c.tick);
        if (c.saved) {
            EXPECT_EQ(reports, (std::vector<Report>{Report{"a", *c.saved}}));
        } else {
            EXPECT_TRUE(reports.empty());
        }
        // Unloads "a", so that the next playing(10) starts it afresh at 10 instead of resuming at
        // the last tick.
        player->stop();
    }
}

TEST_F(PlayerControllerTest, PauseSeekStopAndAChangeOfEpisodeSaveAtOnce) {
    struct Case {
        const char* name;
        std::function<void(PlayerController&)> act;
        std::vector<Report> saved;
    };
    // The seek stores its target, 30, not the 11 it left. A change of episode stores the old
    // episode's time under the old key, so the save has to come before the item is replaced.
    const std::vector<Case> cases{
        {"pause", [](PlayerController& p) { p.pause(); }, {{"a", 11}}},
        {"seek", [](PlayerController& p) { p.seek(30); }, {{"a", 30}}},
        {"stop", [](PlayerController& p) { p.stop(); }, {{"a", 11}}},
        {"another episode", [](PlayerController& p) { p.play(item("b"), 0); }, {{"a", 11}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playing(10);
        // One second from the start is under the 5 s step, so the tick itself saves nothing and
        // the report that follows comes from the action.
        engine->tick(11);
        ASSERT_TRUE(reports.empty());
        c.act(*player);
        EXPECT_EQ(reports, c.saved);
        player->stop();
    }
}

TEST_F(PlayerControllerTest, SeeksAreBoundedByTheKnownDurationAndZero) {
    struct Case {
        double duration;
        double target;
        double landed;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With the duration unknown only the lower bound holds, so 70 stays 70; with 60 known it lands
    // on 60. A NaN target would slip through plain comparisons and lands on 0.
    for (const Case c : {Case{60, -3, 0}, Case{60, 70, 60}, Case{0, 70, 70}, Case{60, 30, 30}, Case{60, nan, 0}}) {
        SCOPED_TRACE(c.target);
        playing(0, c.duration > 0 ? std::optional<double>(c.duration) : std::nullopt);
        // The engine is shared by the cases, so the previous case's seek would otherwise still be
        // in the list.
        engine->seeks.clear();
        player->seek(c.target);
        EXPECT_DOUBLE_EQ(player->currentTime.get(), c.landed);
        EXPECT_EQ(engine->seeks, (std::vector<FakePlayerEngine::Seek>{{c.landed, true}}));
        EXPECT_EQ(reports, (std::vector<Report>{Report{"a", c.landed}}));
        player->stop();
    }
}

TEST_F(PlayerControllerTest, ResumeRestartsOnlyWithinHalfASecondOfAKnownEnd) {
    struct Case {
        std::optional<double> duration;
        double at;
        bool restarts;
    };
    // 59.6 is 0.4 s from the end and restarts at 0, while 59.4 is 0.6 s away and goes on. Without
    // a duration there is no end to be near, so 59.6 goes on too.
    for (const Case c : {Case{60, 59.6, true}, Case{60, 59.4, false}, Case{std::nullopt, 59.6, false}}) {
        SCOPED_TRACE(c.at);
        playing(0, c.duration);
        engine->tick(c.at);
        player->pause();
        // The pause has just saved the position. It is cleared so that only a restart, which saves
        // 0, leaves a report.
        reports.clear();
        engine->seeks.clear();
        player->resume();
        EXPECT_EQ(engine->seeks.empty(), !c.restarts);
        EXPECT_DOUBLE_EQ(player->currentTime.get(), c.restarts ? 0 : c.at);
        EXPECT_EQ(reports, (c.restarts ? std::vector<Report>{{"a", 0}} : std::vector<Report>{}));
        player->stop();
    }
}

TEST_F(PlayerControllerTest, TheEndStoresZeroAndALaterStopOrPauseKeepsIt) {
    playing(0, 60);
    engine->tick(58);
    reports.clear();
    engine->end();
    // What is shown and what is stored part here: the view stays at 60, while 0 is saved so that
    // the episode starts over next time.
    EXPECT_DOUBLE_EQ(player->currentTime.get(), 60);
    EXPECT_EQ(reports, (std::vector<Report>{Report{"a", 0}}));

    reports.clear();
    // A late tick at the end must not count as movement. Pause and stop then each save once, and
    // both save 0 although 60 is shown.
    engine->tick(60);
    player->pause();
    player->stop();
    EXPECT_EQ(reports, (std::vector<Report>{{"a", 0}, {"a", 0}})) << "the end's position must not be overwritten";
}

TEST_F(PlayerControllerTest, TheEndWithUnknownDurationKeepsTheTimeAndAMoveAfterItCountsAgain) {
    playing(0);
    engine->tick(12);
    engine->end();
    EXPECT_DOUBLE_EQ(player->currentTime.get(), 12);
    player->seek(3);
    player->stop();
    // The list covers the whole run: 12 from the tick, which is over 5 s from 0, then 0 from the
    // end, then 3 from the seek and 3 from the stop. The seek lifts the hold on 0 that the end had
    // set.
    EXPECT_EQ(reports, (std::vector<Report>{{"a", 12}, {"a", 0}, {"a", 3}, {"a", 3}}));
}

TEST_F(PlayerControllerTest, BoundariesAreSortedAndACallbackJustBeforeOneShowsIt) {
    playing(0, 60);
    player->setBoundaries({3, 1, 2});
    EXPECT_EQ(player->boundaries(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(engine->boundarySets.back(), (std::vector<double>{1, 2, 3}));

    struct Case {
        double reported;
        double shown;
    };
    // A callback may come slightly early, which would leave the time on the wrong side of the
    // boundary. 1.96 is 0.04 s short of 2 and shows 2, while 1.9 is 0.1 s short and stays. 3.5
    // lies past the last boundary and has none to move to.
    for (const Case c : {Case{1.96, 2}, Case{1.9, 1.9}, Case{3.5, 3.5}, Case{0.999, 1}}) {
        engine->crossBoundaryAt(c.reported);
        EXPECT_DOUBLE_EQ(player->currentTime.get(), c.shown) << c.reported;
    }

    player->setBoundaries({});
    EXPECT_TRUE(engine->boundarySets.back().empty());
    player->setBoundaries({5});
    player->play(item("b"), 0);
    EXPECT_TRUE(player->boundaries().empty()) << "another episode empties them";
}

TEST_F(PlayerControllerTest, TheRateAppliesAtOnceOnlyWhilePlayingAndOutlivesTheEpisode) {
    player->play(item("a"), 0);
    engine->rates.clear();
    // The engine has not reported that it is playing, so the rate is only remembered; handing it
    // over now could start playback. The resume then applies 1.5.
    player->setRate(1.5);
    EXPECT_TRUE(engine->rates.empty());
    player->resume();
    EXPECT_EQ(engine->rates, std::vector<float>{1.5F});

    engine->timeControl(Control::playing);
    player->setRate(2);
    EXPECT_EQ(engine->rates.back(), 2.0F);
    // Zero and infinity are both ignored, and the last usable rate, 2, stays in force.
    player->setRate(0);
    player->setRate(std::numeric_limits<double>::infinity());
    EXPECT_FLOAT_EQ(player->rate.get(), 2.0F) << "no unplayable rate is kept";

    player->stop();
    player->play(item("b"), 0);
    EXPECT_EQ(engine->rates.back(), 2.0F);
}

TEST_F(PlayerControllerTest, TheSameItemResumesAndADifferentAddressLoadsAgain) {
    player->play(item("a"), 0);
    engine->tick(20);
    // The same key and address count as the same item, so the start of 50 is ignored and playback
    // goes on from 20.
    player->play(item("a"), 50);
    EXPECT_EQ(engine->loads.size(), 1U);
    EXPECT_DOUBLE_EQ(player->currentTime.get(), 20);

    // The key is unchanged but the address is not, so the item is loaded anew and this time the
    // start of 50 counts.
    player->play(item("a", "https://example.com/a.mp3"), 50);
    EXPECT_EQ(engine->loads.size(), 2U);
    EXPECT_DOUBLE_EQ(player->currentTime.get(), 50);
    EXPECT_FALSE(player->isLocalFile());
}

TEST_F(PlayerControllerTest, StopSavesThenUnloadsAndResets) {
    playing(0, 60);
    engine->tick(20);
    reports.clear();
    player->stop();
    // The save has to come before the reset, or 0 would be stored in place of 20.
    EXPECT_EQ(reports, (std::vector<Report>{Report{"a", 20}}));
    EXPECT_EQ(engine->loads.back(), std::nullopt);
    EXPECT_EQ(player->item(), nullptr);
    EXPECT_DOUBLE_EQ(player->currentTime.get(), 0);
    EXPECT_DOUBLE_EQ(player->duration.get(), 0);
    player->resume();
    // The one rate comes from playing(); the resume after the stop adds none.
    EXPECT_EQ(engine->rates.size(), 1U) << "nothing to play";
}

TEST_F(PlayerControllerTest, TimeControlGivesPlayingAndWaitingAndEqualValuesStaySilent) {
    QSignalSpy playingChanged(player.get(), &PlayerController::isPlayingChanged);
    // Waiting counts as playing too, so going from waiting to playing leaves isPlaying true and
    // sends no second signal. The next signal comes with the pause.
    engine->timeControl(Control::waiting);
    EXPECT_TRUE(player->isPlaying.get());
    EXPECT_TRUE(player->isWaiting.get());
    engine->timeControl(Control::playing);
    EXPECT_FALSE(player->isWaiting.get());
    EXPECT_EQ(playingChanged.count(), 1);
    engine->timeControl(Control::paused);
    EXPECT_FALSE(player->isPlaying.get());
    EXPECT_EQ(playingChanged.count(), 2);
}

}  // namespace
}  // namespace velmarin::app::testing
