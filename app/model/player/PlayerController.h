#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariantList>

#include "model/Tracked.h"
#include "platform/PlayerEngine.h"
#include "support/Uuid.h"

namespace velmarin::app {

// The one audio player of the run: the episode it holds, whether it plays,
// the time shown, the duration and the chosen rate. It starts an episode at a
// position (seeking once the item can play), reports positions to store
// through onPosition, and moves the shown time exactly at speaker changes.
// Knows nothing of the library. Main thread only.
class PlayerController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasItem READ hasItem NOTIFY nowPlayingChanged)
    Q_PROPERTY(QString podcastId READ podcastId NOTIFY nowPlayingChanged)
    Q_PROPERTY(QString episodeKey READ episodeKey NOTIFY nowPlayingChanged)
    Q_PROPERTY(QString title READ title NOTIFY nowPlayingChanged)
    Q_PROPERTY(QString podcastTitle READ podcastTitle NOTIFY nowPlayingChanged)
    Q_PROPERTY(bool isLocalFile READ isLocalFile NOTIFY nowPlayingChanged)
    Q_PROPERTY(QString artworkUrl READ artworkUrl NOTIFY nowPlayingChanged)
    Q_PROPERTY(bool isPlaying READ isPlayingValue NOTIFY isPlayingChanged)
    Q_PROPERTY(bool isWaiting READ isWaitingValue NOTIFY isWaitingChanged)
    Q_PROPERTY(double currentTime READ currentTimeValue NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ durationValue NOTIFY durationChanged)
    Q_PROPERTY(double rate READ rateValue WRITE setRate NOTIFY rateChanged)
    Q_PROPERTY(QString rateText READ rateText NOTIFY rateChanged)
    // The rates of the speed menu, in order.
    Q_PROPERTY(QVariantList rates READ rates CONSTANT)
    // Why the player can't play the item it holds; empty while nothing failed.
    Q_PROPERTY(QString failureText READ failureText NOTIFY failureChanged)

public:
    // The episode the player holds; equal only when all six fields are.
    struct NowPlaying {
        Uuid podcastID;
        std::string key;
        std::string title;
        std::string podcastTitle;
        std::string url;  // a "file:" URL of the downloaded audio, or the enclosure address
        std::optional<std::string> artworkURL;

        bool operator==(const NowPlaying&) const = default;
    };
    using PositionReport = std::function<void(const Uuid& podcast, const std::string& key, double seconds)>;

    explicit PlayerController(std::unique_ptr<PlayerEngine> engine, QObject* parent = nullptr);
    ~PlayerController() override;

    Tracked<std::optional<NowPlaying>> nowPlaying{[this] { emit nowPlayingChanged(); }};
    Tracked<bool> isPlaying{[this] { emit isPlayingChanged(); }};
    Tracked<bool> isWaiting{[this] { emit isWaitingChanged(); }};
    Tracked<double> currentTime{[this] { emit currentTimeChanged(); }};  // seconds
    Tracked<double> duration{[this] { emit durationChanged(); }};        // seconds; 0 while unknown
    Tracked<float> rate{[this] { emit rateChanged(); }, 1.0F};
    // Why the item it holds can't be heard: the player's failure, or no sound
    // device at all; cleared with the next item.
    Tracked<std::optional<std::string>> failure{[this] { emit failureChanged(); }};
    // Receives each position to store; set once by the application model.
    PositionReport onPosition;

    // Loads the item and plays it from `seconds`; resumes instead when the
    // very same item is loaded, and leaves a start of it still under way
    // alone. Positions of 1 s or less play from the start.
    // An address other than http, https or a local "file:" URL is never
    // loaded: the item is held with its failure.
    void play(const NowPlaying& item, double seconds);
    // Plays the loaded item from `seconds`; a start still waiting for the
    // item to be ready goes there instead.
    void playFrom(double seconds);
    // From the beginning when within 0.5 s of a known end.
    Q_INVOKABLE void resume();
    Q_INVOKABLE void pause();
    // Bounded to the known duration and to 0; reports the position at once.
    Q_INVOKABLE void seek(double seconds);
    // Reports the position and unloads the item.
    Q_INVOKABLE void stop();
    // The speaker-turn boundaries of the playing episode, in seconds.
    void setBoundaries(std::vector<double> times);
    const std::vector<double>& boundaries() const { return boundaries_; }
    void setRate(double value);
    void setMuted(bool muted) { engine_->setMuted(muted); }
    // The loaded episode; null while idle.
    const NowPlaying* item() const { return nowPlaying->has_value() ? &*nowPlaying.get() : nullptr; }

    bool hasItem() const { return nowPlaying->has_value(); }
    QString podcastId() const;
    QString episodeKey() const;
    QString title() const;
    QString podcastTitle() const;
    bool isLocalFile() const;
    QString artworkUrl() const;
    bool isPlayingValue() const { return isPlaying.get(); }
    bool isWaitingValue() const { return isWaiting.get(); }
    double currentTimeValue() const { return currentTime.get(); }
    double durationValue() const { return duration.get(); }
    double rateValue() const { return rate.get(); }
    QString rateText() const { return rateLabel(rate.get()); }
    QString failureText() const;
    QVariantList rates() const;
    // "1.5×"; the current locale's decimal sign.
    Q_INVOKABLE static QString rateLabel(double rate);
    // "12:05", "1:02:03"; "—" when `known` is false or the time is no media time.
    Q_INVOKABLE static QString timeText(double seconds, bool known = true);

signals:
    void nowPlayingChanged();
    void isPlayingChanged();
    void isWaitingChanged();
    void currentTimeChanged();
    void durationChanged();
    void rateChanged();
    void failureChanged();

private:
    void tick(std::optional<double> seconds);
    void savePosition(bool force);
    void didPlayToEnd();
    void itemStatusChanged(PlayerEngine::ItemStatus status);
    void crossedBoundary();
    void timeControlChanged(PlayerEngine::TimeControl status);
    void giveUpStart();
    void failed(const std::string& message);
    void report(double seconds);

    std::unique_ptr<PlayerEngine> engine_;
    std::vector<double> boundaries_;
    bool observingItem_ = false;
    double lastSavedAt_ = -100;
    std::optional<double> pendingSeek_;
    // Played to the end and not moved since: the stored position stays 0.
    bool atEnd_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmarin::app
