#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUrl>

#include "AppTestKit.h"
#include "kit/WaveFile.h"
#include "model/player/PlayerController.h"
#include "support/TemporaryFolder.h"

namespace velmarin::app::testing {
namespace {

// A 440 Hz tone of whole seconds in the folder; its file address.
std::string writeTone(const TemporaryFolder& folder, std::uint32_t seconds, const std::string& name = "tone.wav") {
    const auto file = folder.path() / name;
    testkit::writeWave(file, seconds * 16000,
                       [](std::uint32_t i) { return 0.25 * std::sin(2 * std::numbers::pi * 440 * i / 16000); });
    return QUrl::fromLocalFile(QString::fromStdString(file.string())).toString().toStdString();
}

// Runs Qt's events until `done` holds; false when the media framework never got there.
bool runUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(30000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

TEST(QtPlayerEngine, PlaysAGeneratedFileFromItsStartPositionToItsEnd) {
    application();
    TemporaryFolder folder("velmarin-player-");
    const std::string url = writeTone(folder, 3);

    PlayerController player(makeQtPlayerEngine());
    player.setMuted(true);
    std::vector<double> reports;
    player.onPosition = [&](const Uuid&, const std::string&, double seconds) { reports.push_back(seconds); };

    const Uuid podcast = Uuid::random();
    player.play({podcast, "a", "Tone", "Tests", url, std::nullopt}, 0);
    ASSERT_TRUE(runUntil([&] { return player.currentTime.get() >= 1.0; })) << "the position never advanced";
    EXPECT_TRUE(player.isPlaying.get());
    EXPECT_NEAR(player.duration.get(), 3.0, 0.1);

    // A start beyond 1 s is sought once the item is ready, then plays on from there.
    player.play({podcast, "b", "Tone", "Tests", url, std::nullopt}, 1.5);
    double lowest = 100;
    ASSERT_TRUE(runUntil([&] {
        if (player.duration.get() > 0) lowest = std::min(lowest, player.currentTime.get());
        return player.currentTime.get() >= 2.2;
    }));
    EXPECT_GE(lowest, 1.5) << "playback never runs before the start position";

    reports.clear();
    ASSERT_TRUE(runUntil([&] { return !reports.empty(); })) << "the end was never reached";
    EXPECT_EQ(reports.front(), 0.0);
    EXPECT_NEAR(player.currentTime.get(), 3.0, 0.1);
    player.stop();
    EXPECT_EQ(reports.back(), 0.0);
}

TEST(QtPlayerEngine, TheFirstItemOfAFreshPlayerStartsAtItsStartPosition) {
    application();
    TemporaryFolder folder("velmarin-player-");
    const std::string url = writeTone(folder, 6);

    PlayerController player(makeQtPlayerEngine());
    player.setMuted(true);
    player.play({Uuid::random(), "a", "Tone", "Tests", url, std::nullopt}, 4);
    double lowest = 100;
    ASSERT_TRUE(runUntil([&] {
        if (player.duration.get() > 0) lowest = std::min(lowest, player.currentTime.get());
        return player.currentTime.get() >= 4.6 || (player.duration.get() > 0 && player.currentTime.get() < 3.9);
    }));
    EXPECT_GE(lowest, 4.0) << "the start position was lost";
}

// Another file while one plays (a search hit of another episode): the
// player still reports the playing one as ready until the new one loads, and
// the start position must go to the new one.
TEST(QtPlayerEngine, AnotherFileWhileOnePlaysStartsAtItsStartPosition) {
    application();
    TemporaryFolder folder("velmarin-player-");
    const std::string first = writeTone(folder, 6, "first.wav");
    const std::string second = writeTone(folder, 6, "second.wav");

    PlayerController player(makeQtPlayerEngine());
    player.setMuted(true);
    player.play({Uuid::random(), "a", "Tone", "Tests", first, std::nullopt}, 0);
    ASSERT_TRUE(runUntil([&] { return player.isPlaying.get() && player.currentTime.get() >= 0.5; }));

    player.play({Uuid::random(), "b", "Tone", "Tests", second, std::nullopt}, 4);
    double lowest = 100;
    ASSERT_TRUE(runUntil([&] {
        if (player.duration.get() > 0) lowest = std::min(lowest, player.currentTime.get());
        return player.currentTime.get() >= 4.6 || (player.duration.get() > 0 && player.currentTime.get() < 3.9);
    }));
    EXPECT_GE(lowest, 4.0) << "the start position went to the file that played before";
}

// A skip or a drag of the scrubber as soon as another episode is chosen,
// while the player still answers for the file before: made from the first
// report the player gives while it switches (it gives them as the new file is
// set, and a listener may act on them), else right after. It goes to the new
// file, told apart by its length, which plays on from there and never from
// its beginning.
TEST(QtPlayerEngine, ASeekBeforeAnotherFileStartsLoadingGoesToThatFile) {
    application();
    TemporaryFolder folder("velmarin-player-");
    const std::string first = writeTone(folder, 10, "first.wav");
    const std::string second = writeTone(folder, 6, "second.wav");

    const auto engine = makeQtPlayerEngine();
    engine->setMuted(true);
    bool seekWhenSwitching = false;
    bool switched = false;
    bool secondReady = false;
    const auto seekOnce = [&] {
        if (!seekWhenSwitching) return;
        seekWhenSwitching = false;
        engine->seek(4, true, {});
    };
    engine->setEvents({
        .timeControl = [&](PlayerEngine::TimeControl) { seekOnce(); },
        .itemStatus =
            [&](PlayerEngine::ItemStatus status) {
                if (switched && status == PlayerEngine::ItemStatus::ready) secondReady = true;
            },
    });
    engine->load(first);
    engine->setRate(1);
    ASSERT_TRUE(runUntil([&] { return engine->currentTime().value_or(0) >= 0.5; }));

    seekWhenSwitching = switched = true;
    engine->load(second);
    seekOnce();
    // Played once it can play: a start asked for while the pause that lets a
    // fresh file learn it can seek is under way may be lost.
    ASSERT_TRUE(runUntil([&] { return secondReady; })) << "the second file never became ready";
    engine->setRate(1);
    bool fromTheStart = false;
    ASSERT_TRUE(runUntil([&] {
        if (std::abs(engine->duration().value_or(0) - 6.0) >= 0.5) return false;
        const double now = engine->currentTime().value_or(0);
        if (now >= 1.0 && now < 3.9) fromTheStart = true;
        return fromTheStart || now >= 4.6;
    }));
    EXPECT_FALSE(fromTheStart) << "the seek went to the file that played before";
}

}  // namespace
}  // namespace velmarin::app::testing
