/*
 * Runs whisper jobs one at a time behind a gate and keeps the model between them. A job checks its
 * audio, takes the gate, reuses or loads the context, then runs it as blocking work. The mutex
 * guards only the context pointer, so loading and recognition go on without it, and the closing
 * flag lets shutDown reach running and waiting jobs.
 */
#include "transcription/WhisperTranscriber.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "support/BlockingWork.h"
#include "support/CancellationError.h"

namespace velmarin {

namespace {

// A clock that keeps counting while the computer sleeps.
double continuousSeconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

TranscriptionResult WhisperTranscriber::transcribe(const DecodedAudio& audio, const std::filesystem::path& modelPath,
                                                   const TranscriptionOptions& options,
                                                   const TranscriptionProgress& progress, std::stop_token stop) {
    AudioDecoder::validate(audio);
    SerialGateHolder holder(gate_, stop);
    // Checked after the wait, because shutDown may have set the flag while this job was queued.
    if (stop.stop_requested() || closing_.load()) throw CancellationError();

    std::shared_ptr<WhisperContext> context;
    {
        std::unique_lock lock(mutex_);
        if (context_ && context_->modelPath() == modelPath) {
            context = context_;
        } else {
            // Free the old model before the new one loads, so two never sit in memory.
            auto old = std::move(context_);
            lock.unlock();
            old.reset();
        }
    }
    if (!context) {
        // Loading doesn't look at cancellation: once started it runs to its end.
        context = BlockingWork::run(stop, [&](const auto&) { return std::make_shared<WhisperContext>(modelPath); });
        // Reached only after a successful load; if loading throws, context_ stays empty and the
        // next job loads again.
        std::lock_guard lock(mutex_);
        context_ = context;
    }

    const double started = continuousSeconds();
    TranscriptionResult result = BlockingWork::run(stop, [&](const auto& stopped) {
        const std::function<bool()> isCancelled = [&] { return stopped() || closing_.load(); };
        return context->run(audio.samples, options, progress, isCancelled);
    });
    result.elapsed = continuousSeconds() - started;
    return result;
}

void WhisperTranscriber::unloadModel() {
    // Declared outside the locked block, so this reference is dropped after the mutex is released.
    std::shared_ptr<WhisperContext> old;
    {
        std::lock_guard lock(mutex_);
        if (gate_.isBusy()) return;
        old = std::move(context_);
    }
}

void WhisperTranscriber::shutDown(std::stop_token stop) {
    // Set before queueing, so the running job sees it at its next poll and queued jobs throw once
    // they get the gate.
    closing_.store(true);
    std::optional<SerialGateHolder> holder;
    try {
        holder.emplace(gate_, stop);
    } catch (const CancellationError&) {
        return;
    }
    // Locals die in reverse order: the mutex is released, then the model is freed, and the gate is
    // given up last.
    std::shared_ptr<WhisperContext> old;
    std::lock_guard lock(mutex_);
    old = std::move(context_);
}

std::optional<std::filesystem::path> WhisperTranscriber::loadedModelPath() const {
    std::lock_guard lock(mutex_);
    if (!context_) return std::nullopt;
    return context_->modelPath();
}

int WhisperTranscriber::defaultThreads() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // A failed sysconf gives -1, which becomes 1; 16 processors give 8.
    return static_cast<int>(std::clamp<long>(count, 1, 8));
}

}  // namespace velmarin
