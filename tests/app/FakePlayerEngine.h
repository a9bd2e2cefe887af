#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/PlayerEngine.h"

namespace velmarin::app::testing {

// Records what the controller asks of the player and plays back the events a
// test gives it. Seek completions wait until the test finishes them.
class FakePlayerEngine final : public PlayerEngine {
public:
    struct Seek {
        double seconds = 0;
        bool exact = true;
        bool operator==(const Seek&) const = default;
    };

    void setEvents(Events events) override { events_ = std::move(events); }
    void load(const std::optional<std::string>& url) override { loads.push_back(url); }
    void setRate(float rate) override { rates.push_back(rate); }
    void pause() override { ++pauses; }
    void seek(double seconds, bool exact, std::function<void()> done) override {
        seeks.push_back({seconds, exact});
        if (done) pendingCompletions.push_back(std::move(done));
    }
    std::optional<double> currentTime() const override { return time; }
    std::optional<double> duration() const override { return itemDuration; }
    void setBoundaries(const std::vector<double>& seconds) override { boundarySets.push_back(seconds); }
    void setMuted(bool value) override { muted = value; }

    // Events as the real player would deliver them.
    void tick(std::optional<double> seconds) {
        time = seconds;
        events_.tick(seconds);
    }
    void crossBoundaryAt(double seconds) {
        time = seconds;
        events_.boundary();
    }
    void status(ItemStatus value) { events_.itemStatus(value); }
    void timeControl(TimeControl value) { events_.timeControl(value); }
    void end() { events_.ended(); }
    void fail(const std::string& message) { events_.failure(message); }
    void noSoundDevice() { events_.noSoundDevice(); }
    // Runs the oldest seek completion still waiting; false when none waits.
    bool completeSeek() {
        if (pendingCompletions.empty()) return false;
        auto done = std::move(pendingCompletions.front());
        pendingCompletions.erase(pendingCompletions.begin());
        done();
        return true;
    }

    std::vector<std::optional<std::string>> loads;
    std::vector<float> rates;
    int pauses = 0;
    std::vector<Seek> seeks;
    std::vector<std::function<void()>> pendingCompletions;
    std::vector<std::vector<double>> boundarySets;
    std::optional<double> time;
    std::optional<double> itemDuration;
    bool muted = false;

private:
    Events events_;
};

}  // namespace velmarin::app::testing
