/*
 * Follows a request to play from the store's look-up, through the choice of kept file or web
 * address, to the player and its engine, then back to the stored position and the speaker on show.
 * A fake engine records loads, seeks and rates, and the tests drive it by hand. Look-ups and file
 * reads end later, so a test runs the main queue until the state it needs has landed. The speaker
 * tests write their registry, diarization and transcript before playing, because loading an
 * episode is what reads them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <QImage>
#include <QSignalSpy>

#include "ModelTestFixture.h"
#include "feeds/ParsedFeed.h"
#include "platform/ImageStore.h"
#include "rules/PlayerRules.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerImages.h"
#include "speakers/SpeakerRegistry.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app::testing {
namespace {

namespace fs = std::filesystem;

class PlaybackTest : public ModelFixture {
protected:
    PlaybackController& playback() { return model().playback(); }
    PlayerController& player() { return playback().player(); }

    // Plays and runs the main queue until the player holds the episode.
    void playAndWait(const LibraryEntry& entry, const std::string& key, std::optional<double> at = std::nullopt) {
        playback().play(entry.id, key, at);
        // The key alone is compared, not the podcast, and an episode that is already loaded ends
        // the wait at once.
        waitFor([&] { return player().item() && player().item()->key == key; });
    }

    // Makes disk and store agree that the episode is kept: a file of three bytes, then the mark
    // with the same size. The fake engine decodes nothing, so the content doesn't matter. The
    // stream is a temporary, closed before the store is told.
    fs::path keepAudio(const LibraryEntry& entry, const std::string& key) {
        const auto file = entry.folder().root() / "audio" / (key + ".mp3");
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "ID3";
        store(entry)->markDownloaded(key, key + ".mp3", 3);
        return file;
    }

    // Reads the position from the store each time, so it shows what was written there and not what
    // the player holds.
    double storedPosition(const LibraryEntry& entry, const std::string& key) {
        return store(entry)->episodeRef(key)->playbackPosition;
    }
};

TEST_F(PlaybackTest, PlaysTheKeptFileOrElseTheEnclosureFromTheStoredPosition) {
    const auto entry = addPodcast("Show");
    addEpisodes(entry, {{"kept", 1}, {"gone", 2}, {"streamed", 3}});
    const auto kept = keepAudio(entry, "kept");
    keepAudio(entry, "gone");
    // The store still calls this episode downloaded while its file is gone, so the choice has to
    // rest on the disk.
    fs::remove(entry.folder().root() / "audio" / "gone.mp3");
    store(entry)->setPlaybackPosition("streamed", 42);

    playAndWait(entry, "kept");
    EXPECT_EQ(engine_->loads.back(), "file://" + kept.string());
    EXPECT_TRUE(player().isLocalFile());
    EXPECT_EQ(player().item()->title, "Episode kept");
    EXPECT_EQ(player().item()->podcastTitle, "Show");
    // A start at a time holds its rate back until the seek completes; a start at 0 needs no seek,
    // so the rate is there already.
    EXPECT_EQ(engine_->rates.size(), 1U) << "stored position 0 starts at once";

    playAndWait(entry, "gone");
    EXPECT_EQ(engine_->loads.back(), "https://example.com/gone.mp3") << "a missing file plays the enclosure";

    playAndWait(entry, "streamed");
    // The time shows the stored position before the engine has carried out a seek.
    EXPECT_DOUBLE_EQ(player().currentTime.get(), 42);
    EXPECT_FALSE(player().isLocalFile());
    EXPECT_FALSE(model().library().presentedError.get());
}

// The player and its alert name an untitled episode as the table does.
TEST_F(PlaybackTest, AnUntitledEpisodeGoesByItsAudioFile) {
    const auto entry = addPodcast("Show");
    ParsedEpisode untitled, silent;
    untitled.guid = "untitled";
    // With no title, the last part of the address serves as the name: /audio/u7.mp3 gives
    // "u7.mp3". The other episode has no address either and falls back to "Untitled Episode".
    untitled.enclosureURL = Url::parse("https://example.com/audio/u7.mp3");
    silent.guid = "silent";
    store(entry)->insertMissingEpisodes({untitled, silent});
    playAndWait(entry, "untitled");
    EXPECT_EQ(player().item()->title, "u7.mp3");

    playback().play(entry.id, "silent", std::nullopt);
    // Nothing gets loaded for this episode, so the alert is the only thing to wait for.
    waitFor([&] { return model().library().presentedError.get().has_value(); });
    EXPECT_EQ(model().library().presentedError.get()->context, "Can't play Untitled Episode");
}

TEST_F(PlaybackTest, ATimeForTheLoadedEpisodeSeeksWithoutLookingItUp) {
    const auto entry = addPodcast("Show");
    addEpisodes(entry, {{"a", 1}});
    playAndWait(entry, "a");
    const auto loads = engine_->loads.size();

    // Answered at once: no store read, which would wait for the main queue.
    playback().play(entry.id, "a", 30);
    EXPECT_EQ(engine_->seeks.back(), (FakePlayerEngine::Seek{30, true}));
    EXPECT_DOUBLE_EQ(player().currentTime.get(), 30);
    EXPECT_EQ(engine_->loads.size(), loads);
    // One rate from opening the episode and one from this request.
    EXPECT_EQ(engine_->rates.size(), 2U);
}

// A hit's click while another episode plays: a second request for the same
// episode, made while the first is looked up or while the episode opens,
// still starts it at a time (the later one), and loads it once.
TEST_F(PlaybackTest, RepeatedRequestsForAnEpisodeStillOpeningKeepItsStart) {
    // While the gate is closed, look-ups are held back, so the second request can be made at a
    // chosen moment of the first.
    gatedWork_ = std::make_unique<GatedWork>();
    const auto entry = addPodcast("Show");
    addEpisodes(entry, {{"a", 1}, {"b", 2}});
    // The flag places the second request: false leaves both behind the gate together, true lets
    // the first load the episode before the second is made. The second request's time is the one
    // that must win.
    struct Case {
        const char* name;
        bool firstLoadsBeforeTheSecond;
        double second;
    } const cases[] = {
        {"both looked up at once, the same time", false, 40},
        {"both looked up at once, a later time", false, 75},
        {"the second while it opens, the same time", true, 40},
        {"the second while it opens, a later time", true, 75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from episode a, so b has to be opened afresh. The load count is taken
        // after that, and the seeks and rates are cleared, so what remains belongs to b.
        playAndWait(entry, "a");
        const auto loads = engine_->loads.size();
        engine_->seeks.clear();
        engine_->rates.clear();
        gatedWork_->close();
        playback().play(entry.id, "b", 40);
        if (c.firstLoadsBeforeTheSecond) {
            gatedWork_->runAll();
            waitFor([&] { return player().item() && player().item()->key == "b"; });
            // Closed again, so a look-up by the second request would be held as the first one was.
            gatedWork_->close();
        }
        playback().play(entry.id, "b", c.second);
        gatedWork_->runAll();
        waitFor([&] { return player().item() && player().item()->key == "b"; });
        // Runs what is still queued, so that a second load would show in the count below.
        queue_->runAll();
        EXPECT_EQ(engine_->loads.size(), loads + 1) << "loaded once";
        EXPECT_TRUE(engine_->rates.empty()) << "nothing plays before the start";
        EXPECT_DOUBLE_EQ(player().currentTime.get(), c.second);

        // Ready lets the engine seek, and the rate follows only when that seek completes. In the
        // 40 then 75 case this gives one load, a seek to 75 and one rate.
        engine_->status(PlayerEngine::ItemStatus::ready);
        ASSERT_FALSE(engine_->seeks.empty());
        EXPECT_DOUBLE_EQ(engine_->seeks.back().seconds, c.second);
        ASSERT_TRUE(engine_->completeSeek());
        EXPECT_EQ(engine_->rates.size(), 1U);
    }

    // A time for the playing episode, given while another is looked up, wins.
    playAndWait(entry, "a");
    gatedWork_->close();
    playback().play(entry.id, "b", 40);
    // Episode a is loaded, so this request is answered at once while b's look-up still waits. When
    // the gate opens, the result for b is out of date and must not replace a at 75.
    playback().play(entry.id, "a", 75);
    gatedWork_->runAll();
    queue_->runAll();
    EXPECT_EQ(player().item()->key, "a");
    EXPECT_DOUBLE_EQ(player().currentTime.get(), 75);
}

TEST_F(PlaybackTest, AnEpisodeWithoutAudioShowsTheAlertAndTheLoadedOneStays) {
    const auto entry = addPodcast("Show");
    addEpisodes(entry, {{"a", 1}, {"silent", 2, false}});
    playAndWait(entry, "a");

    playback().play(entry.id, "silent", std::nullopt);
    waitFor([&] { return model().library().presentedError.get().has_value(); });
    EXPECT_EQ(model().library().presentedError.get()->context, "Can't play Episode silent");
    EXPECT_EQ(model().library().presentedError.get()->message, "The feed has no audio file for this episode.");
    // The refused request leaves the loaded episode as it was.
    EXPECT_EQ(player().item()->key, "a");
}

// A store filled from a feed before such links were dropped may hold a local
// file, a share or a stream as an episode's audio: it is never handed to the
// player, while the app's own download of the same episode still plays.
TEST_F(PlaybackTest, AStoredAudioLinkFromOutsideThatIsNoWebAddressIsRefused) {
    const auto entry = addPodcast("Show");
    addEpisodes(entry, {{"a", 1}});
    // The list mixes upper and lower case, local files with and without a host, shares, a stream,
    // inline data and a bare name with no scheme.
    const std::vector<std::string> links{
        "file:///etc/passwd", "FILE:/dev/zero",     "file://localhost/home/me/mine.mp3", "smb://nas/share/a.mp3",
        "sftp://host/a.mp3",  "rtsp://host/stream", "data:audio/mpeg;base64,SUQz",       "a.mp3"};
    std::vector<ParsedEpisode> items;
    for (std::size_t i = 0; i < links.size(); ++i) {
        ParsedEpisode item;
        item.guid = "old" + std::to_string(i);
        // The link doubles as the title, so each alert can be matched to the link it is about.
        item.title = links[i];
        item.enclosureURL = Url::parse(links[i]);
        // Each link parses, so the refusal below comes from the playing and not from the parser.
        ASSERT_TRUE(item.enclosureURL) << links[i];
        items.push_back(item);
    }
    store(entry)->insertMissingEpisodes(items);
    playAndWait(entry, "a");
    // A copy of the whole list, not its length, so that a replaced entry would be noticed too.
    const auto loads = engine_->loads;

    for (std::size_t i = 0; i < links.size(); ++i) {
        SCOPED_TRACE(links[i]);
        // Cleared for each link, or the alert of the round before would end the wait at once.
        model().library().presentedError.set(std::nullopt);
        playback().play(entry.id, "old" + std::to_string(i), std::nullopt);
        waitFor([&] { return model().library().presentedError.get().has_value(); });
        EXPECT_EQ(model().library().presentedError.get()->context, "Can't play " + links[i]);
        EXPECT_EQ(model().library().presentedError.get()->message, PlayerRules::notAWebAddress);
        EXPECT_EQ(engine_->loads, loads);
        EXPECT_EQ(player().item()->key, "a");
    }

    // The stored link of this episode is still the refused one. A kept file is chosen before the
    // link is looked at, so a file address from the app's own folder plays.
    const auto kept = keepAudio(entry, "old0");
    playAndWait(entry, "old0");
    EXPECT_EQ(engine_->loads.back(), "file://" + kept.string()) << "the downloaded file plays";
}

TEST_F(PlaybackTest, AClosedPodcastOrAnUnknownEpisodePlaysNothingAndSaysNothing) {
    const auto entry = addPodcast("Show");
    addEpisodes(entry, {{"a", 1}});

    playback().play(entry.id, "nowhere", std::nullopt);
    library_->lifetime().close(entry.id);
    playback().play(entry.id, "a", std::nullopt);
    queue_->runAll();
    // Let the look-ups end: each hands back through the queue.
    for (int i = 0; i < 50 && engine_->loads.empty(); ++i) queue_->runAll();
    EXPECT_TRUE(engine_->loads.empty());
    EXPECT_EQ(player().item(), nullptr);
    EXPECT_FALSE(model().library().presentedError.get());
}

TEST_F(PlaybackTest, ReportedPositionsReachTheStore) {
    const auto entry = addPodcast("Show");
    addEpisodes(entry, {{"a", 1}});
    playAndWait(entry, "a");
    player().seek(95);
    // The seek reaches the store through the queue, so the stored 95 is waited for.
    waitFor([&] { return storedPosition(entry, "a") == 95; });

    engine_->end();
    waitFor([&] { return storedPosition(entry, "a") == 0; });
    // Unloads the episode, so that playing it again opens it from the stored position, now 0,
    // instead of finding it loaded.
    player().stop();
    playAndWait(entry, "a");
    // Two starts, two rates: the second comes without a completed seek, so it didn't wait to go
    // back to 95.
    EXPECT_EQ(engine_->rates.size(), 2U) << "an episode heard to its end plays from the start";
}

TEST_F(PlaybackTest, RemovingThePodcastThatPlaysStopsIt) {
    const auto entry = addPodcast("Show");
    const auto other = addPodcast("Other");
    addEpisodes(entry, {{"a", 1}});
    playAndWait(entry, "a");
    // The state must be there first, or its absence at the end would prove nothing.
    waitFor([&] { return playback().nowSpeaking.get().has_value(); });

    // Removing some other podcast must leave the player alone, so this is checked before the real
    // case.
    model().library().removing.change([&](auto& set) { set.insert(other.id); });
    EXPECT_NE(player().item(), nullptr);
    model().library().removing.change([&](auto& set) { set.insert(entry.id); });
    // Checked with no queue run: the player stops while the set is being changed.
    EXPECT_EQ(player().item(), nullptr);
    // Unloading reaches the engine as a load of nothing.
    EXPECT_EQ(engine_->loads.back(), std::nullopt);
    EXPECT_FALSE(playback().nowSpeaking.get()) << "who spoke in it is gone with it";
}

TEST_F(PlaybackTest, DeletingTheFileThatPlaysStopsItFirstAndAnythingElsePlaysOn) {
    const auto entry = addPodcast("Show");
    addEpisodes(entry, {{"a", 1}, {"b", 2}});
    using Remove = void (ResultsController::*)(const Uuid&, const std::string&, ResultsController::Done);
    struct Case {
        const char* name;
        bool streamed;     // episode a plays from its enclosure instead of its file
        const char* gone;  // the episode whose file is deleted
        // A pointer to the method, so that audio and transcript removals go through the same
        // steps.
        Remove remove;
        bool stops;
    };
    const Case cases[] = {
        {"its audio file", false, "a", &ResultsController::removeAudio, true},
        {"another episode's audio", false, "b", &ResultsController::removeAudio, false},
        {"the audio of the episode that streams", true, "a", &ResultsController::removeAudio, false},
        {"its transcript", false, "a", &ResultsController::removeTranscript, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        player().stop();
        const auto file = keepAudio(entry, "a");
        keepAudio(entry, "b");
        Transcript transcript;
        transcript.episodeKey = "a";
        TranscriptFiles::save(transcript,
                              entry.folder().root() / "transcripts" / (EpisodeKey::fileStem("a") + ".json"));
        if (c.streamed) {
            // Goes to the player directly: asked for through playback(), the kept file would be
            // chosen over the enclosure.
            player().play({entry.id, "a", "Episode a", "Show", "https://example.com/a.mp3", std::nullopt}, 0);
        } else {
            playAndWait(entry, "a");
        }
        ASSERT_EQ(player().isLocalFile(), !c.streamed);
        // Stays empty if the player never stops. Otherwise it tells whether the file was still
        // there at that moment, which is how the order of stopping and deleting is seen.
        std::optional<bool> fileAtStop;
        // Connected after the episode is loaded, so that stopping and loading at the start of the
        // round don't count.
        const auto watch = QObject::connect(&player(), &PlayerController::nowPlayingChanged, [&] {
            if (!player().item()) fileAtStop = fs::exists(file);
        });

        bool done = false;
        (model().results().*c.remove)(entry.id, c.gone, [&] { done = true; });
        waitFor([&] { return done; });
        // The lambda refers to this round's file and fileAtStop, and the next round's stop() would
        // call it after they are gone.
        QObject::disconnect(watch);
        EXPECT_EQ(player().item() == nullptr, c.stops);
        EXPECT_EQ(fileAtStop, c.stops ? std::optional<bool>(true) : std::nullopt) << "stopped before the file went";
        EXPECT_FALSE(model().library().presentedError.get());
        if (c.remove == &ResultsController::removeAudio) {
            EXPECT_FALSE(fs::exists(entry.folder().root() / "audio" / (std::string(c.gone) + ".mp3")));
        }
    }
}

// Ada speaks 0-10 and, after a 6-second pause, 26-30; Bob, only guessed, 14-20.
class NowSpeakingTest : public PlaybackTest {
protected:
    // Only episode a gets a diarization and a transcript; b has none, which other tests rely on.
    // The segments name local speakers, and the clusters tie those to the registry's ids.
    void SetUp() override {
        entry = addPodcast("Show");
        addEpisodes(entry, {{"a", 1}, {"b", 2}});
        SpeakerRegistry registry;
        registry.speakers.push_back(GlobalSpeaker{.id = ada, .name = "Ada"});
        registry.speakers.push_back(GlobalSpeaker{.id = bob, .name = "Bob"});
        registry.save(entry.folder());

        Diarization diarization;
        diarization.episodeKey = "a";
        diarization.segments = {{"S1", 0, 10}, {"S2", 14, 20}, {"S1", 26, 30}};
        // Ada's duration is the sum of her segments, 10 + 4 = 14. Bob's cluster is not marked
        // confirmed, which is what makes him a guess.
        diarization.clusters = {{.localSpeakerID = "S1", .duration = 14, .globalSpeakerID = ada, .confirmed = true},
                                {.localSpeakerID = "S2", .duration = 6, .globalSpeakerID = bob}};
        DiarizationFiles::save(diarization, DiarizationFiles::url(EpisodeKey::fileStem("a"), entry.folder()));

        Transcript transcript;
        transcript.episodeKey = "a";
        transcript.segments = {{0, 2, "hello there"}};
        TranscriptFiles::save(transcript,
                              entry.folder().root() / "transcripts" / (EpisodeKey::fileStem("a") + ".json"));
    }

    void playLoaded(const std::string& key) {
        playAndWait(entry, key);
        // The episode is loaded before its speaker files are read, so this is a second wait, for
        // the state of the same episode.
        waitFor([&] { return playback().nowSpeaking.get() && playback().nowSpeaking.get()->key == key; });
    }

    LibraryEntry entry;
    Uuid ada = Uuid::random();
    Uuid bob = Uuid::random();
};

TEST_F(NowSpeakingTest, TheSquareHoldsThroughShortPausesAndMarksAGuess) {
    playLoaded("a");
    struct Case {
        double at;
        const char* shown;
        bool podcast;
    };
    // At 12 the pause from 10 to 14 lasts 4 seconds and Ada stays. At 23 the pause from 20 to 26
    // lasts 6 and the podcast takes over, as it does at 40, after the last segment.
    for (const Case c : {Case{5, "Ada", false}, Case{12, "Ada", false}, Case{15, "Bob?", false}, Case{23, "Show", true},
                         Case{27, "Ada", false}, Case{40, "Show", true}}) {
        engine_->tick(c.at);
        EXPECT_EQ(playback().cardName().toStdString(), c.shown) << c.at;
        EXPECT_EQ(playback().cardIsPodcast(), c.podcast) << c.at;
    }
    // 10 is no boundary, because Ada holds until Bob starts at 14. 20 is one, because the square
    // changes to the podcast there.
    EXPECT_EQ(player().boundaries(), (std::vector<double>{0, 14, 20, 26, 30}));
    for (const auto& line : traced()) EXPECT_NE(line.rfind("square: ", 0), 0U) << "traced without being asked";
    // The last tick was at 40, long past the segment's end at 2: the words don't depend on the
    // current time.
    EXPECT_EQ(playback().subtitleWords(), (std::vector<SubtitleWord>{{"hello", 0}, {"there", 1}}));
}

// The square's pictures are decoded before the square asks: the artwork, then
// each named speaker's picture; a speaker without one is passed over.
TEST_F(NowSpeakingTest, TheArtworkAndTheSpeakersPicturesAreReadAhead) {
    // The artwork lies beside the podcast's folder here, in a folder the store may read.
    ImageStore store({.ownFolders = [&] { return std::vector<fs::path>{temp_.path()}; }});
    // Set before the episode plays, since playing it is what starts the reads.
    playback().setImageStore(store);
    const auto writePicture = [&](const std::string& name) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const auto path = temp_.path() / name;
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
        return path;
    };
    // Returns where the picture is kept for Ada, and that path, not the one just written, is what
    // the store is asked for.
    const auto stored = SpeakerImages::set(writePicture("ada.png"), ada, entry.folder());
    const auto artwork = QUrl::fromLocalFile(QString::fromStdString(writePicture("artwork.png").string()));
    const auto adaPicture = QUrl::fromLocalFile(QString::fromStdString(stored.string()));

    player().play({entry.id, "a", "Episode a", "Show", "https://example.com/a.mp3", artwork.toString().toStdString()},
                  0);
    waitFor([&] { return playback().nowSpeaking.get() && playback().nowSpeaking.get()->key == "a"; });
    // The reads end on the store's threads, which post nothing to the main queue.
    const auto bothRead = [&] {
        return store.cached(artwork, PlaybackController::squarePixelSize) &&
               store.cached(adaPicture, PlaybackController::squarePixelSize);
    };
    // Bounded as every other wait of these tests is, not at a tenth of it: a
    // loaded machine may take that long.
    const auto giveUp = std::chrono::steady_clock::now() + queue_->waitLimit();
    while (!bothRead() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(bothRead());
    // The artwork and Ada's picture make two.
    EXPECT_EQ(store.count(), 2) << "Bob has no picture to read";
    // The store keeps pictures by size as well as by address, so another size of the same picture
    // is not found.
    EXPECT_FALSE(store.cached(adaPicture, 100)) << "read at the square's size only";
}

// Launched with "--trace-player".
class TracedSquareTest : public NowSpeakingTest {
protected:
    // The argument must be present when the model is built, so a new model replaces the fixture's.
    // The base SetUp comes last, because the podcast and its files have to be added to the new
    // model.
    void SetUp() override {
        auto traced = services();
        traced.arguments.push_back("--trace-player");
        model_ = std::make_unique<AppModel>(std::move(traced));
        NowSpeakingTest::SetUp();
    }
    std::vector<std::string> squareLines() const {
        std::vector<std::string> lines;
        for (const auto& line : traced()) {
            // rfind from position 0 can match only at the start of the line.
            if (line.rfind("square: ", 0) == 0) lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(TracedSquareTest, TracesTheFirstCardAndEveryChange) {
    playLoaded("a");
    engine_->tick(5);
    engine_->tick(15);
    // The podcast's art comes first because the speakers are not read yet, then Ada at the same
    // time 0. The tick at 5 leaves Ada in place and adds no line; the one at 15 brings Bob.
    EXPECT_EQ(squareLines(), (std::vector<std::string>{"square: the podcast's art at 0.00", "square: Ada at 0.00",
                                                       "square: Bob? at 15.00"}));
}

TEST_F(NowSpeakingTest, AnEpisodeWithoutSpeakersShowsThePodcastAndTheOldStateIsIgnored) {
    playLoaded("a");
    engine_->tick(5);
    ASSERT_FALSE(playback().cardIsPodcast());

    playAndWait(entry, "b");
    // Episode b is loaded, but its own state may still be on its way. Taken from a's state, the
    // square could still name Ada.
    EXPECT_TRUE(playback().cardIsPodcast()) << "the state of episode a does not answer for b";
    EXPECT_TRUE(playback().subtitleWords().empty());
    waitFor([&] { return playback().nowSpeaking.get()->key == "b"; });
    // A state does land for an episode without a diarization, but it holds no timeline, and so
    // there are no boundaries.
    EXPECT_FALSE(playback().nowSpeaking.get()->timeline);
    EXPECT_TRUE(player().boundaries().empty());
}

TEST_F(NowSpeakingTest, AResultForAnEpisodeNoLongerLoadedIsDropped) {
    QSignalSpy changes(&playback(), &PlaybackController::nowSpeakingChanged);
    // Records the key of each state as it lands, so that a brief appearance of episode a would be
    // caught too.
    std::vector<std::string> keys;
    QObject::connect(&playback(), &PlaybackController::nowSpeakingChanged, [&] {
        if (playback().nowSpeaking.get()) keys.push_back(playback().nowSpeaking.get()->key);
    });
    playAndWait(entry, "a");
    // Episode a's files are being read; b takes its place before they land.
    player().play(PlayerController::NowPlaying{entry.id, "b", "Episode b", "Show", "https://example.com/b.mp3", {}}, 0);
    waitFor([&] { return !keys.empty(); });
    // Gives a late result for a the chance to land before the list is compared.
    queue_->runAll();
    EXPECT_EQ(keys, (std::vector<std::string>{"b"}));
}

TEST_F(NowSpeakingTest, ARenamedSpeakerShowsOnceTheSpeakersCounterMoves) {
    playLoaded("a");
    engine_->tick(5);
    SpeakerRegistry renamed;
    // The new registry holds Ada alone, so Bob's cluster now points to an id that is no longer
    // found.
    renamed.speakers.push_back(GlobalSpeaker{.id = ada, .name = "Ada L."});
    renamed.save(entry.folder());
    // Moving the counter is what makes the playback read the registry again while the same episode
    // stays loaded.
    model().speakers().speakerRevisions.change([&](auto& table) { ++table[entry.id]; });
    waitFor([&] { return playback().cardName() == "Ada L."; });
    // 15 lies in Bob's segment, which showed "Bob?" before the registry changed.
    engine_->tick(15);
    EXPECT_TRUE(playback().cardIsPodcast()) << "a speaker gone from the registry shows the podcast";
}

}  // namespace
}  // namespace velmarin::app::testing
