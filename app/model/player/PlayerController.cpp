/*
 * Turns interface commands into calls on a PlayerEngine, and the engine's events back into tracked
 * values that QML can watch. A start beyond 1 s takes several steps: play() loads the item and
 * keeps the target in pendingSeek_, itemStatusChanged() seeks there once the item is ready, and
 * the seek's completion sets the rate. While pendingSeek_ holds a value, tick() is ignored.
 * Positions leave through report(), at once for commands such as pause and seek, otherwise after 5
 * s of movement.
 */
#include "model/player/PlayerController.h"

#include <algorithm>
#include <cmath>

#include "platform/QtText.h"
#include "rules/PlayerRules.h"
#include "support/MediaTime.h"
#include "support/Text.h"

namespace velmarin::app {

PlayerController::PlayerController(std::unique_ptr<PlayerEngine> engine, QObject* parent)
    : QObject(parent), engine_(std::move(engine)) {
    // Events come from the engine this controller owns, so they never outlive it.
    engine_->setEvents(PlayerEngine::Events{
        .tick = [this](std::optional<double> seconds) { tick(seconds); },
        .boundary = [this] { crossedBoundary(); },
        .timeControl = [this](PlayerEngine::TimeControl status) { timeControlChanged(status); },
        .itemStatus = [this](PlayerEngine::ItemStatus status) { itemStatusChanged(status); },
        .ended = [this] { didPlayToEnd(); },
        .failure = [this](const std::string& message) { failed(message); },
        .noSoundDevice =
            [this] {
                // It plays on in silence, so the start and the times go on as usual.
                if (nowPlaying->has_value()) failure.set("No sound device was found: nothing can be heard.");
            },
    });
}

// A seek completion may still be held when the controller goes. It tests this flag besides locking
// the pointer, because alive_ itself is released only after this body has run.
PlayerController::~PlayerController() {
    *alive_ = false;
    // The engine is a member and outlives this body, so its callbacks are taken away before the
    // members they use are destroyed.
    engine_->setEvents({});
}

void PlayerController::play(const NowPlaying& item, double seconds) {
    if (nowPlaying.get() == item) {
        // A second request for an item still opening must not lose where it starts.
        if (!observingItem_) resume();
        return;
    }
    // Comes before nowPlaying changes: report() files the position under the item held at that
    // moment, so a later save would store the old time for the new episode.
    savePosition(true);
    setBoundaries({});
    // Cleared only after the save above, which needs it to report 0 for an episode that had
    // finished.
    atEnd_ = false;
    failure.set(std::nullopt);
    nowPlaying.set(item);
    currentTime.set(seconds);
    duration.set(0);
    // Counts the start as stored already: from 120 s, the first unforced report comes at 125 s.
    lastSavedAt_ = seconds;
    observingItem_ = false;
    // The media framework opens whatever it is given, shares and devices
    // included, on the GUI thread: it gets web addresses and our own files only.
    if (!PlayerRules::isPlayableAddress(item.url)) {
        pendingSeek_.reset();
        engine_->load(std::nullopt);
        failure.set(PlayerRules::notAWebAddress);
        return;
    }
    if (seconds > 1) {
        // The rate is set only once the seek to the start has completed.
        pendingSeek_ = seconds;
        // Set before load(), because itemStatusChanged() drops a status that arrives while this is
        // false; a ready raised during the load would be lost and playback would never start.
        observingItem_ = true;
        engine_->load(item.url);
    } else {
        pendingSeek_.reset();
        engine_->load(item.url);
        engine_->setRate(rate.get());
    }
}

// The start is given up first, so a late ready status or seek completion can't begin playback
// after the failure. The engine is paused directly, not through pause(), so no position is
// reported.
void PlayerController::failed(const std::string& message) {
    if (!nowPlaying->has_value()) return;
    giveUpStart();
    engine_->pause();
    const std::string text = text::trimmed(message);
    failure.set(text.empty() ? "The player can't play this episode." : "Can't play this episode: " + text);
}

QString PlayerController::failureText() const { return qs(failure->value_or(std::string())); }

// Ends a start in either phase: a later ready status is ignored, and a seek completion on its way
// finds pendingSeek_ empty and returns without setting the rate. It also lets ticks through again.
void PlayerController::giveUpStart() {
    observingItem_ = false;
    pendingSeek_.reset();
}

void PlayerController::resume() {
    if (!nowPlaying->has_value()) return;
    giveUpStart();
    // With a duration of 1800 s, 1799.6 restarts at 0 and 1799.4 plays on. An unknown duration is
    // 0 and skips the test.
    if (duration.get() > 0 && currentTime.get() >= duration.get() - 0.5) seek(0);
    atEnd_ = false;
    engine_->setRate(rate.get());
}

void PlayerController::playFrom(double seconds) {
    if (!nowPlaying->has_value()) return;
    if (observingItem_) {
        // Only the target changes here; itemStatusChanged() reads it when the item is ready. With
        // 0.0 as the first argument, std::max also turns NaN into 0.
        pendingSeek_ = std::max(0.0, seconds);
        currentTime.set(*pendingSeek_);
        lastSavedAt_ = *pendingSeek_;
        return;
    }
    seek(seconds);
    resume();
}

void PlayerController::pause() {
    engine_->pause();
    savePosition(true);
}

void PlayerController::seek(double seconds) {
    giveUpStart();
    double target = seconds;
    if (duration.get() > 0 && target > duration.get()) target = duration.get();
    // Written as a negation to catch NaN too, which fails every comparison. For a duration of
    // 1800, 2000 becomes 1800 and -5 becomes 0.
    if (!(target >= 0)) target = 0;
    // Must precede savePosition(), which would otherwise report 0 instead of the target.
    atEnd_ = false;
    currentTime.set(target);
    engine_->seek(target, true, {});
    savePosition(true);
}

void PlayerController::stop() {
    // Has to run while the item is still held, as savePosition() does nothing without one.
    savePosition(true);
    setBoundaries({});
    giveUpStart();
    engine_->pause();
    engine_->load(std::nullopt);
    atEnd_ = false;
    failure.set(std::nullopt);
    nowPlaying.set(std::nullopt);
    currentTime.set(0);
    duration.set(0);
}

void PlayerController::setBoundaries(std::vector<double> times) {
    // crossedBoundary() searches this list with upper_bound, which needs ascending order.
    std::sort(times.begin(), times.end());
    boundaries_ = std::move(times);
    engine_->setBoundaries(boundaries_);
}

void PlayerController::setRate(double value) {
    // Only playable rates; the menu offers 0.75 to 2.
    if (!std::isfinite(value) || value <= 0) return;
    rate.set(static_cast<float>(value));
    // resume() starts playback through this same call, so a paused player only remembers the rate
    // until it next starts.
    if (isPlaying.get()) engine_->setRate(rate.get());
}

void PlayerController::crossedBoundary() {
    const auto now = engine_->currentTime();
    if (!now) return;
    double t = *now;
    // Playback reports a moment just before the edge: show the edge itself.
    const auto next = std::upper_bound(boundaries_.begin(), boundaries_.end(), t);
    // With boundaries at 12 and 30, a time of 11.97 is shown as 12. At exactly 12, upper_bound
    // already gives 30, and the time stays as it is.
    if (next != boundaries_.end() && *next - t < 0.05) t = *next;
    tick(t);
}

void PlayerController::tick(std::optional<double> seconds) {
    // During a pending start the engine's own time would overwrite the start position shown.
    if (!nowPlaying->has_value() || pendingSeek_) return;
    if (seconds) currentTime.set(*seconds);
    if (const auto known = engine_->duration(); known && std::isfinite(*known) && *known > 0) duration.set(*known);
    savePosition(false);
}

// Relies on its callers to have checked that an item is held, since item() is dereferenced here.
void PlayerController::report(double seconds) {
    lastSavedAt_ = seconds;
    if (onPosition) onPosition(item()->podcastID, item()->key, seconds);
}

void PlayerController::savePosition(bool force) {
    if (!nowPlaying->has_value()) return;
    // After the end the stored position stays 0 until the time moves again.
    const double position = atEnd_ ? 0 : currentTime.get();
    // The distance counts in both directions, so a jump back of 5 s is reported as well.
    const double moved = std::abs(position - lastSavedAt_);
    if (force || moved >= 5) report(position);
}

void PlayerController::didPlayToEnd() {
    if (!nowPlaying->has_value()) return;
    // The shown time rests at the end while 0 is stored, so the episode's next start is from the
    // beginning.
    if (duration.get() > 0) currentTime.set(duration.get());
    atEnd_ = true;
    report(0);
}

void PlayerController::itemStatusChanged(PlayerEngine::ItemStatus status) {
    if (!observingItem_) return;
    if (status == PlayerEngine::ItemStatus::failed) {
        giveUpStart();
        return;
    }
    if (status != PlayerEngine::ItemStatus::ready || !pendingSeek_) return;
    observingItem_ = false;
    const double target = *pendingSeek_;
    // pendingSeek_ stays set until the seek completes, which keeps ticks out. If the user seeks to
    // 300 during a start at 120, giveUpStart() empties it, and this completion no longer matches
    // 120 and returns.
    engine_->seek(target, false, [this, alive = std::weak_ptr<bool>(alive_), target] {
        const auto living = alive.lock();
        if (!living || !*living) return;
        if (pendingSeek_ != target) return;
        pendingSeek_.reset();
        engine_->setRate(rate.get());
    });
}

void PlayerController::timeControlChanged(PlayerEngine::TimeControl status) {
    // Waiting counts as playing, so both values can be true together.
    isPlaying.set(status != PlayerEngine::TimeControl::paused);
    isWaiting.set(status == PlayerEngine::TimeControl::waiting);
}

QVariantList PlayerController::rates() const {
    QVariantList list;
    for (const double value : PlayerRules::rates) list.append(value);
    return list;
}

QString PlayerController::rateLabel(double rate) { return qs(PlayerRules::rateLabel(rate)); }

QString PlayerController::timeText(double seconds, bool known) {
    return qs(MediaTime::text(known ? std::optional<double>(seconds) : std::nullopt));
}

QString PlayerController::podcastId() const { return item() ? qs(item()->podcastID.text()) : QString(); }
QString PlayerController::episodeKey() const { return item() ? qs(item()->key) : QString(); }
QString PlayerController::title() const { return item() ? qs(item()->title) : QString(); }
QString PlayerController::podcastTitle() const { return item() ? qs(item()->podcastTitle) : QString(); }
QString PlayerController::artworkUrl() const { return item() ? qs(item()->artworkURL.value_or("")) : QString(); }

bool PlayerController::isLocalFile() const {
    if (!item()) return false;
    return QString::fromStdString(item()->url).startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

}  // namespace velmarin::app
