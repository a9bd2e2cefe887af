#pragma once

#include "speech/SpeechLog.h"

#include <chrono>
#include <string>

namespace velmarin {

// Marks stage intervals and model predictions so a trace shows where a run
// spends its time. Linux has no signpost facility: each interval becomes two
// debug lines of the diarization subsystem's points-of-interest category,
// "begin <name>" and "end <name> <milliseconds>ms".
class Signposter {
public:
    static constexpr const char* subsystem = "com.sonquill.diarization";
    static constexpr const char* category = "PointsOfInterest";

    // Ends itself when it goes out of scope unless ended before.
    class Interval {
    public:
        Interval(const Signposter* owner, std::string name);
        ~Interval() { end(); }
        Interval(Interval&& other) noexcept;
        Interval(const Interval&) = delete;
        Interval& operator=(const Interval&) = delete;
        Interval& operator=(Interval&&) = delete;
        void end() noexcept;

    private:
        const Signposter* owner_;
        std::string name_;
        std::chrono::steady_clock::time_point started_;
    };

    Signposter() = default;

    Interval beginInterval(std::string name) const { return Interval(this, std::move(name)); }

private:
    Logger logger_ = speechLogger(subsystem, category);
};

}  // namespace velmarin
