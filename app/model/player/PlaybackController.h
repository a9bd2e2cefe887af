#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QUrl>

#include "model/Tracked.h"
#include "model/player/PlayerController.h"
#include "model/player/SubtitleAreaModel.h"
#include "speakers/SpeakerCard.h"
#include "speakers/SpeakerTimeline.h"
#include "support/UserDefaults.h"
#include "support/Uuid.h"
#include "transcription/SubtitleLayout.h"

namespace velmarin::app {

class ImageStore;

class LibraryController;
class SpeakersController;
class BackgroundWork;

// Playback as the model offers it: the one player, playing an episode from
// the library, storing its positions, and who speaks now with the words
// said, for the sidebar player. Main thread only.
class PlaybackController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* player READ playerObject CONSTANT)
    Q_PROPERTY(QObject* subtitles READ subtitlesObject CONSTANT)
    // The square's card: the podcast's art, or a named speaker.
    Q_PROPERTY(bool cardIsPodcast READ cardIsPodcast NOTIFY speakerCardChanged)
    Q_PROPERTY(QString cardName READ cardName NOTIFY speakerCardChanged)
    Q_PROPERTY(int cardColour READ cardColour NOTIFY speakerCardChanged)
    Q_PROPERTY(QUrl cardPicture READ cardPicture NOTIFY speakerCardChanged)
    Q_PROPERTY(bool hasSubtitleWords READ hasSubtitleWords NOTIFY subtitleWordsChanged)
    // The sidebar player's subtitles switch, kept in the settings.
    Q_PROPERTY(bool subtitlesOn READ subtitlesOn WRITE setSubtitlesOn NOTIFY subtitlesOnChanged)
    Q_PROPERTY(QString subtitlesSymbol READ subtitlesSymbol NOTIFY subtitlesOnChanged)
    Q_PROPERTY(QString subtitlesHelp READ subtitlesHelp NOTIFY subtitlesOnChanged)

public:
    // The timeline and caption words of the episode that was loaded when it was set.
    struct NowSpeaking {
        Uuid podcastID;
        std::string key;
        std::optional<SpeakerTimeline> timeline;  // none without a readable diarization
        std::vector<SubtitleWord> words;          // empty without a readable transcript

        bool operator==(const NowSpeaking&) const = default;
    };

    struct Dependencies {
        LibraryController& library;
        SpeakersController& speakers;
        BackgroundWork& work;
        std::shared_ptr<UserDefaults> defaults;
        std::unique_ptr<PlayerEngine> engine;
        // "--trace-player": each change of the square's card; empty: no tracing.
        std::function<void(const std::string&)> traceSquare;
        // Measures caption words; empty: the caption font.
        SubtitleAreaModel::MeasureMaker measureCaption = {};
    };

    explicit PlaybackController(Dependencies dependencies, QObject* parent = nullptr);

    PlayerController& player() { return *player_; }
    QObject* playerObject() const { return player_; }
    SubtitleAreaModel& subtitles() { return *subtitles_; }
    QObject* subtitlesObject() const { return subtitles_; }

    Tracked<std::optional<NowSpeaking>> nowSpeaking{[this] { emit nowSpeakingChanged(); }};

    // Plays the episode from `at`, or from its stored position. A time for the
    // episode already loaded only seeks there and plays on. A later request
    // overrides one whose episode is still being looked up.
    void play(const Uuid& podcast, const std::string& key, std::optional<double> at);
    // For views: from the stored position, or from `seconds` when not negative.
    Q_INVOKABLE void play(const QString& podcast, const QString& key, double seconds = -1);

    // The audio file of an episode is about to be deleted: when it is the
    // file that plays, the player stops first. A stream of it plays on.
    void stopIfPlayingFile(const Uuid& podcast, const std::string& key);

    // Reads the loaded episode's speakers and words off the GUI thread; a
    // result for an episode no longer loaded is dropped. `done` runs on the
    // main thread when the load has ended, applied or not.
    void loadNowSpeaking(std::function<void()> done = {});

    // Who speaks at the player's time; the podcast's card when unknown.
    SpeakerCard speakerCard() const;
    // The loaded episode's caption words; empty while they belong to another.
    const std::vector<SubtitleWord>& subtitleWords() const;
    // A named speaker's picture, or none.
    std::optional<std::filesystem::path> speakerImage(const Uuid& podcast, const Uuid& speaker) const;

    bool cardIsPodcast() const { return card_.isPodcast(); }
    QString cardName() const;
    int cardColour() const;
    QUrl cardPicture() const;
    bool hasSubtitleWords() const { return !subtitleWords().empty(); }
    static constexpr const char* subtitlesKey = "playerSubtitles";
    bool subtitlesOn() const;
    void setSubtitlesOn(bool on);
    QString subtitlesSymbol() const;
    QString subtitlesHelp() const;
    // The whole second the captions show at a playback time.
    Q_INVOKABLE static int subtitleSecond(double seconds);

    // Where pictures are read ahead to; the process's shared cache unless set.
    void setImageStore(ImageStore& store) { images_ = &store; }
    static constexpr int squarePixelSize = 1024;

signals:
    void nowSpeakingChanged();
    void speakerCardChanged();
    void subtitleWordsChanged();
    void subtitlesOnChanged();

private:
    struct LoadKey {
        Uuid podcastID;
        std::string key;
        std::int64_t transcript = 0;
        std::int64_t diarization = 0;
        std::int64_t speakers = 0;
        std::int64_t imported = 0;
        bool operator==(const LoadKey&) const = default;
    };
    std::optional<LoadKey> loadKey() const;
    bool isLoaded(const Uuid& podcast, const std::string& key) const;
    void reloadWhenKeyChanged();
    void refreshCard();
    void readImagesAhead(const PlayerController::NowPlaying& playing);

    LibraryController& library_;
    SpeakersController& speakers_;
    BackgroundWork& work_;
    std::shared_ptr<UserDefaults> defaults_;
    PlayerController* player_ = nullptr;
    SubtitleAreaModel* subtitles_ = nullptr;
    std::function<void(const std::string&)> traceSquare_;
    std::optional<LoadKey> loadedKey_;
    std::uint64_t playRequests_ = 0;
    SpeakerCard card_;
    bool cardTraced_ = false;
    ImageStore* images_;
    // Raised by every read-ahead; an older chain stops at its next picture.
    std::shared_ptr<std::atomic<std::uint64_t>> readAheadGeneration_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace velmarin::app
