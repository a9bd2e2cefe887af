/*
 * Plays one item at a time through QMediaPlayer and turns its signals into the PlayerEngine
 * events, each callback being checked for empty before it is called. The first load() of an
 * address creates the player and its output; until then setRate() and pause() do nothing. After a
 * new source is set, statuses left over from the old one are withheld and seeks are held back, to
 * be released once the player can seek or a time limit has passed. Changes of state, position,
 * rate and boundary list all lead to scheduleBoundary(), which keeps a single timer aimed.
 */
#include <QAudioDevice>
#include <QAudioOutput>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/PlayerEngine.h"

Q_LOGGING_CATEGORY(lcPlayer, "velmarin.player")

namespace velmarin::app {

namespace {

// QMediaPlayer in the engine's terms. The media framework is started on the
// first item, so a run that never plays never loads it.
class QtPlayerEngine final : public PlayerEngine {
public:
    QtPlayerEngine() {
        ticker_.setInterval(500);
        QObject::connect(&ticker_, &QTimer::timeout, &context_, [this] {
            if (events_.tick) events_.tick(currentTime());
        });
        boundaryTimer_.setSingleShot(true);
        boundaryTimer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&boundaryTimer_, &QTimer::timeout, &context_, [this] {
            // Marked before the timer is aimed again: it can run out while position() still reads
            // a little short of the boundary, which would then be picked a second time.
            firedBoundary_ = nextBoundary_;
            if (events_.boundary) events_.boundary();
            scheduleBoundary();
        });
    }

    // The events go first, so that stopping the player calls nobody. The player is then parted
    // from its output and destroyed by hand: output_ is declared after player_, so the members'
    // own order would destroy the output while the player still used it.
    ~QtPlayerEngine() override {
        events_ = {};
        if (player_) {
            QObject::disconnect(player_.get(), nullptr, &context_, nullptr);
            player_->stop();
            player_->setAudioOutput(nullptr);
            player_.reset();
        }
    }

    void setEvents(Events events) override { events_ = std::move(events); }

    void load(const std::optional<std::string>& url) override {
        // A seek held for the previous item must not land in this one.
        heldSeek_.reset();
        if (!url) {
            awaitingSource_ = false;
            if (!player_) return;
            player_->setSource(QUrl());
            return;
        }
        ensurePlayer();
        firedBoundary_.reset();
        const QUrl source(QString::fromStdString(*url));
        const bool again = player_->source() == source;
        // Until a new source starts loading, the player still answers for the
        // old one, which may be ready and seekable: a start position sought
        // then would go to the old one and be lost.
        awaitingSource_ = !again;
        player_->setSource(source);
        // Setting the same address again may bring no status change, so the present status is
        // reported by hand.
        if (again) reportStatus(player_->mediaStatus());
        // Without a sound device the player runs on in silence and only logs
        // that it could not connect: the listener hears of it instead.
        if (QMediaDevices::audioOutputs().isEmpty()) {
            // Put off to the event loop, so the listener is not called from inside its own call to
            // load().
            QTimer::singleShot(0, &context_, [this] {
                if (events_.noSoundDevice) events_.noSoundDevice();
            });
        }
    }

    void setRate(float rate) override {
        if (!player_) return;
        if (rate == 0) {
            player_->pause();
            return;
        }
        // The rate is set before play(), so playback does not begin at the old one.
        player_->setPlaybackRate(rate);
        player_->play();
    }

    void pause() override {
        if (player_) player_->pause();
    }

    void seek(double seconds, bool, std::function<void()> done) override {
        heldSeek_.reset();
        if (player_ && (awaitingSource_ || !player_->isSeekable())) {
            // A fresh media pipeline drops positions until it can seek, which
            // it learns only once paused: hold the seek until then.
            const auto held = ++heldSeeks_;
            heldSeek_ = HeldSeek{seconds, std::move(done)};
            if (player_->playbackState() == QMediaPlayer::StoppedState) player_->pause();
            // A source that never becomes seekable (some streams) still plays, from where it can.
            QTimer::singleShot(heldSeekLimitMs, &context_, [this, held] {
                if (held == heldSeeks_) releaseHeldSeek();
            });
            return;
        }
        moveTo(seconds, std::move(done));
    }

    std::optional<double> currentTime() const override {
        if (!player_) return std::nullopt;
        return static_cast<double>(player_->position()) / 1000.0;
    }

    std::optional<double> duration() const override {
        // QMediaPlayer gives 0 while the duration is not known.
        if (!player_ || player_->duration() <= 0) return std::nullopt;
        return static_cast<double>(player_->duration()) / 1000.0;
    }

    void setBoundaries(const std::vector<double>& seconds) override {
        boundaries_ = seconds;
        // scheduleBoundary() takes the first time ahead of the position, which is the nearest one
        // only in a sorted list.
        std::sort(boundaries_.begin(), boundaries_.end());
        firedBoundary_.reset();
        scheduleBoundary();
    }

    void setMuted(bool muted) override {
        muted_ = muted;
        if (output_) output_->setMuted(muted);
    }

private:
    void ensurePlayer() {
        if (player_) return;
        player_ = std::make_unique<QMediaPlayer>();
        output_ = std::make_unique<QAudioOutput>();
        // setMuted() may have been called before there was an output to mute.
        output_->setMuted(muted_);
        player_->setAudioOutput(output_.get());
        QObject::connect(player_.get(), &QMediaPlayer::playbackStateChanged, &context_,
                         [this] { reportTimeControl(); });
        QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, &context_,
                         [this](QMediaPlayer::MediaStatus status) {
                             reportTimeControl();
                             reportStatus(status);
                             // Comes last, when the listener has already been told the time
                             // control and item status that go with the end.
                             if (status == QMediaPlayer::EndOfMedia && events_.ended) events_.ended();
                         });
        QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, &context_,
                         [this](QMediaPlayer::Error, const QString& message) {
                             qCWarning(lcPlayer) << "can't play:" << message;
                             // InvalidMedia reports a failed item as well, so a listener may hear
                             // of the same failure twice.
                             if (events_.itemStatus) events_.itemStatus(ItemStatus::failed);
                             if (events_.failure) events_.failure(message.toStdString());
                         });
        QObject::connect(player_.get(), &QMediaPlayer::positionChanged, &context_, [this] { scheduleBoundary(); });
        QObject::connect(player_.get(), &QMediaPlayer::seekableChanged, &context_, [this](bool seekable) {
            if (seekable) releaseHeldSeek();
        });
        QObject::connect(player_.get(), &QMediaPlayer::playbackRateChanged, &context_, [this] { scheduleBoundary(); });
    }

    void releaseHeldSeek() {
        if (!heldSeek_) return;
        // Taken out and cleared before the move, so a seekable signal or time limit that comes
        // later finds nothing to release.
        auto held = std::move(*heldSeek_);
        heldSeek_.reset();
        moveTo(held.seconds, std::move(held.done));
    }

    void moveTo(double seconds, std::function<void()> done) {
        if (player_) {
            // Seconds become whole milliseconds, rounded to the nearest: 12.3456 gives 12346.
            player_->setPosition(static_cast<qint64>(std::llround(seconds * 1000)));
            // After a seek back, the boundary that fired last may lie ahead again and has to fire
            // again.
            firedBoundary_.reset();
            scheduleBoundary();
        }
        // QMediaPlayer does not tell when a seek has landed; it has been
        // handed over, which is all the start position needs.
        if (done) QTimer::singleShot(0, &context_, std::move(done));
    }

    void reportStatus(QMediaPlayer::MediaStatus status) {
        // Any other status here, such as LoadedMedia or BufferedMedia, still belongs to the old
        // source and would announce the new item as ready too early. The first of these three ends
        // the wait and is itself reported.
        if (awaitingSource_) {
            if (status != QMediaPlayer::NoMedia && status != QMediaPlayer::LoadingMedia &&
                status != QMediaPlayer::InvalidMedia)
                return;
            awaitingSource_ = false;
        }
        if (!events_.itemStatus) return;
        switch (status) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferedMedia:
        case QMediaPlayer::BufferingMedia: events_.itemStatus(ItemStatus::ready); break;
        case QMediaPlayer::InvalidMedia: events_.itemStatus(ItemStatus::failed); break;
        default: events_.itemStatus(ItemStatus::unknown); break;
        }
    }

    void reportTimeControl() {
        TimeControl status = TimeControl::paused;
        if (player_->playbackState() == QMediaPlayer::PlayingState) {
            const auto media = player_->mediaStatus();
            const bool waiting = media == QMediaPlayer::LoadingMedia || media == QMediaPlayer::BufferingMedia ||
                                 media == QMediaPlayer::StalledMedia;
            status = waiting ? TimeControl::waiting : TimeControl::playing;
        }
        if (status == TimeControl::playing) {
            // start() on a running timer begins its interval anew, so repeated status changes
            // would keep pushing the next tick back.
            if (!ticker_.isActive()) ticker_.start();
        } else {
            ticker_.stop();
        }
        scheduleBoundary();
        if (events_.timeControl) events_.timeControl(status);
    }

    // One precise timer aimed at the next boundary ahead, re-aimed whenever
    // the position, the rate or the playing state moves.
    void scheduleBoundary() {
        boundaryTimer_.stop();
        if (!player_ || boundaries_.empty() || player_->playbackState() != QMediaPlayer::PlayingState) return;
        const double now = static_cast<double>(player_->position()) / 1000.0;
        // A boundary exactly at the position is not ahead and is passed over. The one that just
        // fired is compared by value, so a time listed twice fires once.
        const auto next = std::find_if(boundaries_.begin(), boundaries_.end(),
                                       [&](double b) { return b > now && !(firedBoundary_ && b == *firedBoundary_); });
        if (next == boundaries_.end()) return;
        nextBoundary_ = *next;
        const double rate = player_->playbackRate() > 0 ? player_->playbackRate() : 1.0;
        // The distance is in media time and the timer in real time, hence the division. At 9.2 s,
        // with a boundary at 10 s and rate 1.5, that is 800 / 1.5 = 533.3, rounded up to 534 ms so
        // as not to fire early.
        boundaryTimer_.start(static_cast<int>(std::ceil((*next - now) * 1000.0 / rate)));
    }

    struct HeldSeek {
        double seconds;
        std::function<void()> done;
    };

    // Stands as the receiver of the connections and one-shot timers, since the engine is no
    // QObject itself; Qt drops those still pending when it is destroyed. Being declared first, it
    // outlives the other members.
    QObject context_;
    static constexpr int heldSeekLimitMs = 3000;
    std::optional<HeldSeek> heldSeek_;
    bool awaitingSource_ = false;  // a new source is set and has not started loading
    std::uint64_t heldSeeks_ = 0;
    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QAudioOutput> output_;
    QTimer ticker_;
    QTimer boundaryTimer_;
    Events events_;
    std::vector<double> boundaries_;
    std::optional<double> nextBoundary_;
    std::optional<double> firedBoundary_;
    bool muted_ = false;
};

}  // namespace

std::unique_ptr<PlayerEngine> makeQtPlayerEngine() { return std::make_unique<QtPlayerEngine>(); }

}  // namespace velmarin::app
