#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmarin::app {

// The audio player the player controller drives: one current item at a time,
// played at a rate. Qt-free, so the controller's rules run against a fake.
// Main thread only; every event is delivered on the main thread.
class PlayerEngine {
public:
    enum class TimeControl { paused, waiting, playing };
    enum class ItemStatus { unknown, ready, failed };

    struct Events {
        // About every 0.5 s of play: the playback time, none when not numeric.
        std::function<void(std::optional<double> seconds)> tick;
        // Playback reached one of the times given to setBoundaries().
        std::function<void()> boundary;
        std::function<void(TimeControl)> timeControl;
        // Every status of the current item, its initial one included.
        std::function<void(ItemStatus)> itemStatus;
        // The current item played to its end; the engine pauses and keeps it.
        std::function<void()> ended;
        // The player can't play the current item (a file or stream it can't
        // read, a device it can't open); the media framework's own words.
        std::function<void(const std::string& message)> failure;
        // The item plays, but there is no sound device to hear it on.
        std::function<void()> noSoundDevice;
    };

    virtual ~PlayerEngine() = default;

    virtual void setEvents(Events events) = 0;
    // Makes the address (a "file:" URL or a web address) the current item;
    // none empties the player. Does not start or stop playback by itself.
    virtual void load(const std::optional<std::string>& url) = 0;
    // A rate other than 0 plays at that rate.
    virtual void setRate(float rate) = 0;
    virtual void pause() = 0;
    // Exact when `exact`, else the player may land at or after the target,
    // never before. `done` runs on the main thread once the seek has ended,
    // whatever its outcome; it may be empty.
    virtual void seek(double seconds, bool exact, std::function<void()> done) = 0;
    // The playback time of the current item; none when not numeric.
    virtual std::optional<double> currentTime() const = 0;
    // The current item's duration; none while unknown or without an item.
    virtual std::optional<double> duration() const = 0;
    // Replaces the boundary times (seconds); empty removes them.
    virtual void setBoundaries(const std::vector<double>& seconds) = 0;
    virtual void setMuted(bool muted) = 0;
};

// The QtMultimedia player; the media framework starts on first use.
std::unique_ptr<PlayerEngine> makeQtPlayerEngine();

}  // namespace velmarin::app
