/*
 * Passes windows through a queue guarded by one mutex, with a condition variable that wakes the
 * reader on new data, on finish or on a stop request.
 */
#include "speech/engine/SegmentationChunkStream.h"

#include "support/CancellationError.h"

namespace velmarin {

SegmentationChunkStream::YieldResult SegmentationChunkStream::yield(SegmentationChunk chunk) {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return YieldResult::terminated;
        queue_.push_back(std::move(chunk));
    }
    ready_.notify_all();
    return YieldResult::enqueued;
}

void SegmentationChunkStream::finish(std::exception_ptr error) {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        finished_ = true;
        error_ = std::move(error);
    }
    ready_.notify_all();
}

std::optional<SegmentationChunk> SegmentationChunkStream::next(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, stop, [&] { return !queue_.empty() || finished_; });
    // A stop request wins even over windows still queued.
    if (stop.stop_requested()) throw CancellationError();
    if (!queue_.empty()) {
        SegmentationChunk chunk = std::move(queue_.front());
        queue_.pop_front();
        return chunk;
    }
    // The error is kept, so each later call on the drained stream throws it again.
    if (error_) std::rethrow_exception(error_);
    return std::nullopt;
}

}  // namespace velmarin
