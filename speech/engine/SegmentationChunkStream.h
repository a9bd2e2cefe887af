#pragma once

#include "speech/engine/EngineRecords.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>

namespace velmarin {

// Windows from the segmentation worker to the embedding worker. Unbounded,
// so the producer never waits; one producer, one consumer, any threads.
class SegmentationChunkStream {
public:
    enum class YieldResult { enqueued, terminated };

    // `terminated` once the stream is finished: the window is dropped.
    YieldResult yield(SegmentationChunk chunk);
    // Ends the stream; with an error, the consumer gets it after the windows
    // already queued. Later calls change nothing.
    void finish(std::exception_ptr error = nullptr);

    // Blocks for the next window; none once finished normally and drained.
    // Rethrows the finishing error; throws CancellationError once `stop` is
    // requested.
    std::optional<SegmentationChunk> next(std::stop_token stop = {});

private:
    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<SegmentationChunk> queue_;
    bool finished_ = false;
    std::exception_ptr error_;
};

}  // namespace velmarin
