/*
 * Loads the player's QML views against a real model and checks what they show as a fake engine
 * moves playback along. A test writes any podcast files it needs first, loads the view, starts
 * playback and then ticks engine_; the views follow through bindings and are read back by object
 * name. Clicks and drags are made by invoking the QML signals and functions directly, so no
 * pointer events are involved. Each test ends by requiring that the view gave no QML warnings,
 * which catches broken bindings that no other check would notice.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "ModelTestFixture.h"
#include "feeds/ParsedFeed.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerRegistry.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app::testing {
namespace {

class PlayerViewsTest : public ModelFixture {
protected:
    PlayerController& player() { return model().playback().player(); }

    // The result owns the loaded view, so items found in it are valid only while it is kept. A
    // failed load is recorded but still returned, so a test that needs the root checks it again.
    std::unique_ptr<QmlLoad> load(const char* path) {
        auto loaded = std::make_unique<QmlLoad>(
            QString::fromLatin1(path),
            QVariantMap{{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}});
        EXPECT_NE(loaded->root(), nullptr) << loaded->warnings().toStdString();
        return loaded;
    }

    static QString text(QmlLoad& loaded, const char* name) {
        auto* item = loaded.find(QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        // A missing item fails the test and gives an empty string, so the remaining checks can
        // still run.
        return item ? item->property("text").toString() : QString();
    }

    // Podcast "Show" whose episode "a" has Ada speaking from 2 to 10 s.
    LibraryEntry adaSpeaksFromTwo(bool confirmed) {
        // Ada's name reaches the view in two steps: the segment names the local speaker "S1", and
        // the cluster ties "S1" to her id in the podcast's registry. Both files must be saved
        // before playback starts.
        const auto entry = addPodcast("Show");
        addEpisodes(entry, {{"a", 1}});
        const Uuid ada = Uuid::random();
        SpeakerRegistry registry;
        registry.speakers.push_back(GlobalSpeaker{.id = ada, .name = "Ada"});
        registry.save(entry.folder());
        Diarization diarization;
        diarization.episodeKey = "a";
        diarization.segments = {{"S1", 2, 10}};
        // The duration of 8 is the length of the single segment, from 2 to 10. The confirmed flag
        // decides between "Ada" and "Ada?" in the views.
        diarization.clusters = {
            {.localSpeakerID = "S1", .duration = 8, .globalSpeakerID = ada, .confirmed = confirmed}};
        // The file name comes from the episode key through fileStem, so it belongs to the same "a"
        // that is played later.
        DiarizationFiles::save(diarization, DiarizationFiles::url(EpisodeKey::fileStem("a"), entry.folder()));
        return entry;
    }

    // Items a repeater made hang in the item tree only.
    static QQuickItem* findItem(QQuickItem* top, const QString& name) {
        // Searches depth first and returns the first match. A null top comes back as it is, so a
        // missing root gives null instead of a crash.
        if (top == nullptr || top->objectName() == name) return top;
        for (auto* child : top->childItems()) {
            if (auto* found = findItem(child, name)) return found;
        }
        return nullptr;
    }

    PlayerController::NowPlaying item(const Uuid& podcast, const std::string& key) {
        return {podcast, key, "Episode " + key, "Show", "file:///tmp/" + key + ".mp3", std::nullopt};
    }
};

TEST_F(PlayerViewsTest, ThePlayerBarShowsTheEpisodeAndSeeksOncePerDrag) {
    auto bar = load("views/player/PlayerBar.qml");
    auto* root = qobject_cast<QQuickItem*>(bar->root());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->implicitHeight(), 0) << "no room while nothing plays";

    player().play(item(Uuid::random(), "a"), 0);
    EXPECT_GT(root->implicitHeight(), 0);
    EXPECT_EQ(text(*bar, "episodeTitle"), "Episode a");
    EXPECT_EQ(text(*bar, "audioSource"), "local file");
    EXPECT_EQ(text(*bar, "totalTime"), "—");
    auto* slider = bar->find("positionSlider");
    EXPECT_FALSE(slider->property("enabled").toBool()) << "no slider while the duration is unknown";

    // The duration is taken up by the tick that follows, which also enables the slider. 3723 s is
    // 1 h, 2 min and 3 s, hence "1:02:03".
    engine_->itemDuration = 3723;
    engine_->tick(60);
    EXPECT_EQ(text(*bar, "totalTime"), "1:02:03");
    EXPECT_TRUE(slider->property("enabled").toBool());

    // Later checks compare with this count, so only seeks made by the drag matter.
    const auto seeks = engine_->seeks.size();
    QMetaObject::invokeMethod(slider, "scrubTo", Q_ARG(QVariant, 900.0));
    QMetaObject::invokeMethod(slider, "scrubTo", Q_ARG(QVariant, 1800.0));
    // A tick in mid-drag must not pull the knob back to 61: the slider and the elapsed time keep
    // to the dragged 1800 s, which is 30:00.
    engine_->tick(61);
    EXPECT_EQ(engine_->seeks.size(), seeks) << "dragging seeks nothing";
    EXPECT_EQ(text(*bar, "elapsedTime"), "30:00");
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 1800);
    // Letting go sends one seek to the last dragged position; the 900 passed on the way is never
    // sought.
    QMetaObject::invokeMethod(slider, "endScrub");
    ASSERT_EQ(engine_->seeks.size(), seeks + 1);
    EXPECT_EQ(engine_->seeks.back(), (FakePlayerEngine::Seek{1800, true}));
    // The time must not jump back to 61 between the release and the engine's next tick.
    EXPECT_EQ(text(*bar, "elapsedTime"), "30:00");
    engine_->tick(1801);
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 1801) << "the knob follows playback again";

    EXPECT_EQ(text(*bar, "rateMenu"), "1×");
    player().setRate(1.5);
    EXPECT_EQ(text(*bar, "rateMenu"), "1.5×");

    QMetaObject::invokeMethod(bar->find("closePlayerButton"), "clicked");
    EXPECT_EQ(player().item(), nullptr);
    EXPECT_EQ(root->implicitHeight(), 0);
    EXPECT_TRUE(bar->warnings().isEmpty()) << bar->warnings().toStdString();
}

TEST_F(PlayerViewsTest, TheSidebarPlayerShowsWhoSpeaksAndTheSubtitlesSwitch) {
    const auto entry = adaSpeaksFromTwo(false);
    Transcript transcript;
    transcript.episodeKey = "a";
    // The words run from 2 to 4 s, so the tick at 3 falls inside both them and Ada's segment, and
    // the name and the subtitle area can be checked together.
    transcript.segments = {{2, 4, "hello there"}};
    TranscriptFiles::save(transcript, entry.folder().root() / "transcripts" / (EpisodeKey::fileStem("a") + ".json"));

    auto panel = load("views/player/SidebarPlayer.qml");
    EXPECT_EQ(panel->find("speakerSquare"), nullptr) << "nothing drawn while nothing plays";
    model().playback().play(entry.id, "a", std::nullopt);
    // The speaker data arrives some time after play() returns, so ticking before it is there could
    // show the podcast where Ada is expected.
    waitFor([&] { return model().playback().nowSpeaking.get().has_value(); });
    ASSERT_NE(panel->find("speakerSquare"), nullptr);

    // 1 s lies before Ada's segment, so the podcast's tile stands in for a speaker.
    engine_->tick(1);
    EXPECT_TRUE(panel->find("podcastTile")->property("visible").toBool());
    engine_->tick(3);
    EXPECT_FALSE(panel->find("podcastTile")->property("visible").toBool());
    EXPECT_EQ(text(*panel, "speakerName"), "Ada?");
    EXPECT_TRUE(panel->find("subtitleArea")->property("visible").toBool());

    EXPECT_EQ(text(*panel, "subtitlesButton"), "Hide the subtitles");
    QMetaObject::invokeMethod(panel->find("subtitlesButton"), "clicked");
    EXPECT_EQ(text(*panel, "subtitlesButton"), "Show the words over the square as they are said");
    // The fallback passed is true, so false can only come from a value that the click stored.
    EXPECT_FALSE(defaults_->boolValue("playerSubtitles", true));
    EXPECT_FALSE(panel->find("subtitleArea")->property("visible").toBool());
    EXPECT_TRUE(panel->warnings().isEmpty()) << panel->warnings().toStdString();
}

TEST_F(PlayerViewsTest, AChangeOfSpeakerFadesTheOldCardOutOverTheNew) {
    const auto entry = adaSpeaksFromTwo(true);

    auto panel = load("views/player/SidebarPlayer.qml");
    model().playback().play(entry.id, "a", std::nullopt);
    // The first card has to be in place before the speaker changes, as the fade needs an old card
    // to show.
    waitFor([&] { return model().playback().nowSpeaking.get().has_value(); });
    auto* leaving = panel->find("leavingCard");
    ASSERT_NE(leaving, nullptr);
    EXPECT_FALSE(leaving->property("visible").toBool()) << "nothing fades before the first change";

    engine_->tick(3);
    EXPECT_EQ(text(*panel, "speakerName"), "Ada");
    EXPECT_TRUE(leaving->property("visible").toBool()) << "the podcast's card fades out over Ada's";
    // The leaving card keeps what was shown before the change, here the podcast, while speakerName
    // already reads Ada.
    EXPECT_TRUE(leaving->property("shown").toMap().value(QStringLiteral("podcast")).toBool());
    // The wait ends as soon as the card is hidden. The minute is only an upper limit for a slow
    // machine, so no fade length is fixed here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !leaving->property("visible").toBool(); }, 60000))
        << "the old card never went";
    EXPECT_TRUE(panel->warnings().isEmpty()) << panel->warnings().toStdString();
}

TEST_F(PlayerViewsTest, ARowTakingANewLineFadesTheOldLineOut) {
    // Two words too wide to share a line, one row: the second line takes the
    // first one's row while the first word is still lit.
    auto& subtitles = model().playback().subtitles();
    subtitles.setWords("ep", {{"aaaaaaaaaaaaaaaa", 0}, {"bbbbbbbbbbbbbbbb", 1}});
    QmlLoad area(QStringLiteral("views/player/SubtitleArea.qml"),
                 QVariantMap{{QStringLiteral("subtitles"), QVariant::fromValue<QObject*>(&subtitles)},
                             {QStringLiteral("second"), 0}});
    auto* root = qobject_cast<QQuickItem*>(area.root());
    ASSERT_NE(root, nullptr) << area.warnings().toStdString();
    // The lines are broken to the area's width, so there is no layout to wait for until a size is
    // set. At 100 wide each word takes its own line, and 32 high leaves one row.
    root->setSize(QSizeF(100, 32));
    waitFor([&] { return subtitles.layout() != nullptr && subtitles.layout()->lines().size() == 2; });
    // Joins the words of the named line. A line that is absent gives "(no subtitleLine)" or the
    // like, so a failed comparison says what was missing.
    const auto words = [&](const char* name) {
        QStringList texts;
        auto* line = findItem(root, QString::fromLatin1(name));
        if (line == nullptr) return std::string("(no ") + name + ")";
        for (const auto& word : line->property("words").toList()) {
            texts << word.toMap().value(QStringLiteral("text")).toString();
        }
        return texts.join(QLatin1Char(' ')).toStdString();
    };
    ASSERT_EQ(subtitles.rowCount(), 1);
    EXPECT_EQ(words("subtitleLine"), "aaaaaaaaaaaaaaaa");
    auto* leaving = findItem(root, QStringLiteral("leavingLine"));
    ASSERT_NE(leaving, nullptr);
    EXPECT_FALSE(leaving->property("visible").toBool());

    // The second word starts at 1, so the row switches to its line at once, and the leaving line
    // must take over the old words before they are replaced.
    root->setProperty("second", 1);
    EXPECT_EQ(words("subtitleLine"), "bbbbbbbbbbbbbbbb");
    EXPECT_TRUE(leaving->property("visible").toBool());
    EXPECT_EQ(words("leavingLine"), "aaaaaaaaaaaaaaaa");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !leaving->property("visible").toBool(); }, 60000))
        << "the old line never went";
    EXPECT_TRUE(area.warnings().isEmpty()) << area.warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app::testing
