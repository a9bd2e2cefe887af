#pragma once

#include <cstdint>
#include <optional>

namespace velmarin {

// How far one whisper run has come. The library only says where each
// 30-second window starts (a whole percentage of the audio); inside a window
// the timestamp tokens decoded so far tell how far the decoder has got. The
// fraction only rises: a window decoded again at a higher temperature starts
// its timestamps over. Positions inside a window stay below `ceiling`, so only
// the library's own end of the audio reads as done.
//
// Not thread-safe: the library calls both of its callbacks from the thread
// that runs the recognition.
class WhisperProgress {
public:
    // Held below what a rounded percentage would show as 100.
    static constexpr double ceiling = 0.99;

    // `frames`: the audio's length in the library's 10 ms frames; 0 or less
    // when there is none, and then only the library's percentages count.
    explicit WhisperProgress(std::int64_t frames);

    // The library starts a window at `percent` of the audio (held to 0...100).
    // Returns the fraction to report when it rose, or when nothing was
    // reported yet; none otherwise.
    std::optional<double> windowStarted(int percent);

    // A decoder has reached `offset` frames past the start of the current
    // window. Returns the fraction to report when it rose; none otherwise,
    // and none before the first window started.
    std::optional<double> reached(std::int64_t offset);
    // The same for a timestamp token `step` tokens past the first one
    // (<|0.00|>): each step is 20 ms, two frames.
    std::optional<double> reachedTimestamp(std::int64_t step) { return reached(2 * step); }

    // The last fraction reported; none before the first.
    std::optional<double> fraction() const { return reported_; }

private:
    std::optional<double> raisedTo(double fraction);

    std::int64_t frames_;
    std::optional<double> windowStart_;  // fraction of the audio
    std::optional<double> reported_;
};

}  // namespace velmarin
