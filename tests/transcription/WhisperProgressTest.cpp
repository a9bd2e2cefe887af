/*
 * Feeds tables of window starts and decoded timestamps to WhisperProgress and checks what each
 * call reports. A fresh object serves each case, so the events of a row build on one another and
 * their order matters. A call answers with a new fraction, or with nothing when there is no
 * advance to tell, and fraction() has to keep the last one answered.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "transcription/WhisperProgress.h"

namespace velmarin {
namespace {

// One thing the library tells, and the fraction that should be reported for it.
struct Event {
    enum class Kind { window, timestamp, token } kind;
    // window: the library's percentage; timestamp: frames into the window;
    // token: timestamp tokens past <|0.00|>
    std::int64_t value;
    // Empty means the call must report nothing, which is not the same as reporting 0.0.
    std::optional<double> expected;
};

Event window(int percent, std::optional<double> expected) { return {Event::Kind::window, percent, expected}; }
Event timestamp(std::int64_t frames, std::optional<double> expected) {
    return {Event::Kind::timestamp, frames, expected};
}
// A step is two frames, so token 50 stands for frame 100, which is 1/60 of 6000 frames.
Event token(std::int64_t step, std::optional<double> expected) { return {Event::Kind::token, step, expected}; }

struct ProgressCase {
    std::string name;
    std::int64_t frames;  // the audio's length, 10 ms each
    std::vector<Event> events;
};

TEST(WhisperProgress, FollowsWindowStartsAndTimestamps) {
    const std::optional<double> none;
    // Fractions are (window start + frames into it) / length. A window at 73 percent of 4000
    // frames starts at 2920, so 400 frames in gives 3320 / 4000 = 0.83. One at 70 percent starts
    // at 2800: 50 frames in is 2850, still behind the 2900 already told, while 200 in is 3000 and
    // gives 0.75.
    const std::vector<ProgressCase> cases = {
        {"the first window reports its start", 4000, {window(0, 0.0), window(0, none)}},
        {"timestamps move inside the first window",
         4000,
         {window(0, 0.0), timestamp(500, 0.125), timestamp(1000, 0.25)}},
        {"a later window starts at the library's percentage",
         4000,
         {window(0, 0.0), timestamp(2900, 0.725), window(73, 0.73), timestamp(400, 0.83)}},
        {"timestamps out of order never go back",
         4000,
         {window(0, 0.0), timestamp(1000, 0.25), timestamp(400, none), timestamp(1000, none), timestamp(1200, 0.3)}},
        {"a window decoded again starts its timestamps over",
         4000,
         {window(0, 0.0), timestamp(2000, 0.5), timestamp(200, none), timestamp(2000, none), timestamp(2400, 0.6)}},
        {"a window that starts before the furthest timestamp waits until it is passed",
         4000,
         {window(0, 0.0), timestamp(2900, 0.725), window(70, none), timestamp(50, none), timestamp(200, 0.75)}},
        {"timestamps past the audio's end stay below done",
         4000,
         {window(75, 0.75), timestamp(1000, WhisperProgress::ceiling), timestamp(3000, none), window(100, 1.0)}},
        {"the exact end of the audio inside a window is not done yet",
         4000,
         {window(50, 0.5), timestamp(2000, WhisperProgress::ceiling)}},
        {"the library's percentages are held to 0...100", 4000, {window(-3, 0.0), window(104, 1.0)}},
        {"a timestamp before any window counts for nothing", 4000, {timestamp(100, none), window(0, 0.0)}},
        {"the first timestamp of a window is its start", 4000, {window(10, 0.1), timestamp(0, none)}},
        {"a timestamp token is 20 ms a step: <|1.00|>, then <|30.00|> at a 30-second window's end",
         6000,
         {window(0, 0.0), token(50, 1.0 / 60), token(1500, 0.5)}},
        {"audio without length only follows the library", 0, {window(0, 0.0), timestamp(100, none), window(100, 1.0)}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        WhisperProgress progress(test.frames);
        std::optional<double> last;
        for (std::size_t i = 0; i < test.events.size(); ++i) {
            SCOPED_TRACE("event " + std::to_string(i));
            const Event& event = test.events[i];
            const auto reported = [&] {
                switch (event.kind) {
                case Event::Kind::window: return progress.windowStarted(static_cast<int>(event.value));
                case Event::Kind::timestamp: return progress.reached(event.value);
                case Event::Kind::token: return progress.reachedTimestamp(event.value);
                }
                // Returns in a lambda without a stated type must agree, so this fallback spells
                // out the optional that the calls above give.
                return std::optional<double>();
            }();
            // Ends the whole test on a mismatch, so the expected value is known to be there when
            // it is dereferenced below.
            ASSERT_EQ(reported.has_value(), event.expected.has_value());
            if (reported) {
                EXPECT_DOUBLE_EQ(*reported, *event.expected);
                last = reported;
            }
            // Checked after silent calls too: fraction() must stay at the last report, and stay
            // empty until there is one.
            EXPECT_EQ(progress.fraction(), last);
        }
    }
}

}  // namespace
}  // namespace velmarin
