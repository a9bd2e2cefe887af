// The embedding stage proper: windows in, one embedding per local speaker out.
#include "audio/ArrayAudioSampleSource.h"
#include "speech/engine/DecimalText.h"
#include "speech/engine/OfflineDiarizationError.h"
#include "speech/engine/OfflineEmbeddingExtractor.h"
#include "speech/engine/ProfilingLog.h"
#include "speech/engine/WeightInterpolation.h"
#include "speech/runtime/RuntimeThreads.h"
#include "support/CancellationError.h"
#include "support/PointDecimal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>

namespace velmarin {
namespace {

using Steady = std::chrono::steady_clock;

// Used with the steady clock only, so a change of the system time can't distort the timings.
double secondsBetween(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// A weight must be above this to count as active, both when overlap is detected and when a
// record's first and last frames are found.
constexpr float activeValue = 0.001f;

// What remains of a segmentation window once its audio has become model input: enough to build
// masks and to turn frame numbers back into seconds.
struct ChunkBatchInfo {
    int chunkIndex = 0;
    double chunkOffsetSeconds = 0.0;
    double frameDuration = 0.0;
    // Indexed by frame first, then by local speaker.
    std::vector<std::vector<float>> speakerWeights;
};

// The mask an embedding was computed from is kept beside it, so a later mask is compared with the
// real origin of the embedding and not with a mask that merely reused it.
struct CachedSpeakerEmbedding {
    std::vector<float> mask;
    std::vector<float> embedding;
};

// Times in seconds and counts of one extraction call, for the summary lines.
struct ExtractionTally {
    double fbank = 0, maskPreparation = 0, resampling = 0, embedding = 0, plda = 0;
    std::int64_t windowsPrepared = 0, windowBatches = 0, pldaBatches = 0, masksExamined = 0, validMasks = 0,
                 fallbackMasks = 0, emptyMasks = 0, reused = 0, rowsProjected = 0;
    double summedActiveWeight = 0;
};

// A window's tally into the call's.
void addTo(ExtractionTally& sum, const ExtractionTally& part) {
    // Only the fields a worker fills are added. The PLDA figures, the window counts and validMasks
    // are counted on the calling thread directly in the call's tally.
    sum.fbank += part.fbank;
    sum.maskPreparation += part.maskPreparation;
    sum.resampling += part.resampling;
    sum.embedding += part.embedding;
    sum.masksExamined += part.masksExamined;
    sum.fallbackMasks += part.fallbackMasks;
    sum.emptyMasks += part.emptyMasks;
}

// Threads that run the tasks given them, oldest first, until destroyed;
// tasks not started by then are dropped, the running ones finish first.
class TaskWorkers {
public:
    explicit TaskWorkers(int count) {
        for (int t = 0; t < count; ++t) threads_.emplace_back([this] { run(); });
    }
    ~TaskWorkers() {
        {
            // The flag is set under the mutex so that a worker between testing its condition and
            // going to sleep can't miss the wakeup, which would leave the join below waiting
            // forever.
            std::lock_guard lock(mutex_);
            closing_ = true;
            tasks_.clear();
        }
        ready_.notify_all();
        threads_.clear();  // joins
    }
    TaskWorkers(const TaskWorkers&) = delete;
    TaskWorkers& operator=(const TaskWorkers&) = delete;

    // The task must not throw.
    void submit(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        // Notified after the lock is released, so the woken worker doesn't at once block on the
        // mutex.
        ready_.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return closing_ || !tasks_.empty(); });
                // Closing is tested before a task is taken, so a worker that wakes during shutdown
                // leaves without starting anything new.
                if (closing_) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Beside segmentation's threads, within the one budget of threads.
            const RuntimeThreads::Slot slot;
            // Runs outside the lock, so workers don't hold each other up. The slot is taken only
            // once there is a task and is given back at the end of each turn, so an idle worker
            // holds none.
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool closing_ = false;
    // Declared last so that the mutex, the condition and the queue exist before the first thread
    // starts using them.
    std::vector<std::jthread> threads_;
};

std::string milliseconds(double seconds) { return fixedDecimal(seconds * 1000, 2); }
std::string perItem(double seconds, std::int64_t count) {
    // A count of zero gives 0.000 instead of a division by zero, which happens when windows were
    // prepared but no mask was accepted.
    return fixedDecimal(count > 0 ? seconds * 1000 / static_cast<double>(count) : 0.0, 3);
}

}  // namespace

// Compares the shape of two masks regardless of their scale: {1,1,0} against {1,0,0} gives 1 /
// (1.414 * 1), about 0.71. Empty masks, masks of different lengths and all-zero masks give 0.
float OfflineEmbeddingExtractor::maskCosineSimilarity(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.empty() || a.size() != b.size()) return 0.0f;
    const float dot = std::inner_product(a.begin(), a.end(), b.begin(), 0.0f);
    const float norms = std::sqrt(std::inner_product(a.begin(), a.end(), a.begin(), 0.0f)) *
                        std::sqrt(std::inner_product(b.begin(), b.end(), b.begin(), 0.0f));
    return norms > 0.0f ? dot / norms : 0.0f;
}

// Sends one dummy window through the filter bank and the embedding model, by the same helpers real
// windows use, and discards the result. A standard exception is only logged, so a failed warmup
// doesn't end the extraction.
void OfflineEmbeddingExtractor::performEmbeddingWarmup() const {
    try {
        const Tensor audio = ANEMemoryUtils::createAlignedArray(fbankInputShape_, ElementType::float32);
        const Tensor features = runFbankModel(audio);
        const Tensor weights = prepareWeightsInput(
            std::vector<float>(static_cast<std::size_t>(weightFrameCount_), 0.0f));
        (void)runEmbeddingModel(features, weights);
    } catch (const std::exception& error) {
        logger_.debug(std::string("Embedding warmup skipped due to error: ") + error.what());
    }
}

// Adapts a finished segmentation to the streaming overload by handing out its windows one at a
// time. The sequence refers to locals of this call, which is sound because the overload returns
// its results before they go.
std::vector<TimedEmbedding> OfflineEmbeddingExtractor::extractEmbeddings(const std::vector<float>& audio,
                                                                         const SegmentationOutput& segmentation,
                                                                         std::stop_token stop) const {
    const ArrayAudioSampleSource source(audio);
    int next = 0;
    const SegmentationChunkSequence sequence = [&]() -> std::optional<SegmentationChunk> {
        for (; next < segmentation.numChunks; ++next) {
            const auto i = static_cast<std::size_t>(next);
            // Windows without weights are skipped but keep their number, so chunkIndex still
            // points at the place in the segmentation.
            if (i >= segmentation.speakerWeights.size() || segmentation.speakerWeights[i].empty()) continue;
            SegmentationChunk chunk;
            chunk.chunkIndex = next;
            // Without a stored offset the windows are taken to lie end to end: with 10 s windows,
            // window 3 starts at 30 s.
            chunk.chunkOffsetSeconds = i < segmentation.chunkOffsets.size()
                                           ? segmentation.chunkOffsets[i]
                                           : next * config_.segmentation.windowDurationSeconds;
            chunk.frameDuration = segmentation.frameDuration;
            if (i < segmentation.logProbs.size()) chunk.logProbs = segmentation.logProbs[i];
            chunk.speakerWeights = segmentation.speakerWeights[i];
            // Must advance before returning, since the return bypasses the loop's own increment
            // and the same window would be handed out again.
            ++next;
            return chunk;
        }
        return std::nullopt;
    };
    return extractEmbeddings(source, sequence, std::move(stop));
}

std::vector<TimedEmbedding> OfflineEmbeddingExtractor::extractEmbeddings(
    const AudioSampleSource& audioSource, const SegmentationChunkSequence& segmentationStream,
    std::stop_token stop) const {
    // Bounds how many windows are gathered before a filter bank batch runs. It matters only with
    // reuse on; the other path sends each window off alone.
    const int windowBatchLimit = std::min(modelBatchLimit_, 32);
    const int pldaBatchLimit = std::max(1, std::min(modelBatchLimit_, config_.embedding.batchSize));
    // Window length in samples, fraction dropped: 10 s at 16000 Hz is 160000.
    const auto W = static_cast<std::int64_t>(config_.segmentation.windowDurationSeconds *
                                             static_cast<double>(config_.segmentation.sampleRate));
    std::vector<float> windowBuffer(static_cast<std::size_t>(std::max<std::int64_t>(W, 1)), 0.0f);
    const std::int64_t sampleCount = audioSource.sampleCount();
    // Chooses between two paths. With mask similarity, windows are batched and embedded in order
    // on this thread, because each mask may depend on an earlier one; otherwise whole windows go
    // to workers.
    const bool useCache = config_.embedding.skipStrategy.kind ==
                          OfflineDiarizerConfig::EmbeddingSkipStrategy::Kind::maskSimilarity;
    const float cacheThreshold = config_.embedding.skipStrategy.threshold;

    std::vector<Tensor> pendingInputs;
    std::vector<ChunkBatchInfo> pendingInfos;
    // Row i here belongs to record i in pendingRecords. The two grow and are cleared together, and
    // flushPlda relies on that pairing.
    std::vector<std::vector<float>> pendingRows;
    std::vector<TimedEmbedding> pendingRecords;
    std::map<int, CachedSpeakerEmbedding> cache;
    std::vector<TimedEmbedding> results;
    ExtractionTally tally;

    performEmbeddingWarmup();

    // Projects the waiting embeddings in one batch, completes their records with the outcome and
    // moves them to the results. Runs on the calling thread only, so the pending lists need no
    // lock.
    auto flushPlda = [&] {
        const auto started = Steady::now();
        const auto rho = pldaTransform_.transform(pendingRows, stop);
        tally.plda += secondsBetween(started, Steady::now());
        ++tally.pldaBatches;
        tally.rowsProjected += static_cast<std::int64_t>(rho.size());
        // Checked before anything is written: with fewer rows than records the loop below would
        // read past the end of `rho`.
        if (rho.size() != pendingRecords.size())
            throw OfflineDiarizationError::processingFailed("PldaRho batch size mismatch (expected " +
                                                            std::to_string(pendingRecords.size()) + ", got " +
                                                            std::to_string(rho.size()) + ")");
        for (std::size_t i = 0; i < pendingRecords.size(); ++i) {
            pendingRecords[i].rho128 = rho[i];
            results.push_back(std::move(pendingRecords[i]));
        }
        pendingRows.clear();
        pendingRecords.clear();
    };

    // An accepted mask of one window of the batch, waiting for its embedding.
    struct MaskJob {
        // Index into the list of windows given to emitRecords: the place in the batch with reuse,
        // and 0 on the worker path, where each list holds one window.
        std::size_t window = 0;
        int speaker = 0;
        // The mask at segmentation's frame rate, kept for the similarity test and the record's
        // times; `weights` is the same mask brought to the model's frame count.
        std::vector<float> used;
        float usedSum = 0;
        std::vector<float> weights;
        std::vector<float> embedding;
    };
    std::vector<MaskJob> jobs;

    // Decides which local speakers of one window get an embedding: adds their
    // jobs to `out`. Any thread, each with its own `out` and `tally`.
    auto processChunk = [&](const ChunkBatchInfo& info, std::size_t windowIndex, std::vector<MaskJob>& out,
                            ExtractionTally& tally) {
        std::vector<float> transposed;
        const std::size_t frames = info.speakerWeights.size();
        // The first frame sets the number of speakers. A shorter later row leaves zeros for the
        // speakers it lacks, and extra entries in a longer one are ignored.
        const std::size_t speakers = frames ? info.speakerWeights.front().size() : 0;
        if (frames == 0 || speakers == 0) return;
        // The minimum duration expressed in frames, rounded up and at least 1: 1.0 s at 0.017 s
        // per frame is 58.8, so 59. An unknown frame duration gives 1.
        const float minActiveFrames = info.frameDuration > 0
                                          ? static_cast<float>(
                                                std::max(1.0, std::ceil(config_.embedding.minSegmentDurationSeconds /
                                                                        info.frameDuration)))
                                          : 1.0f;
        std::vector<bool> overlapped(frames, false);
        if (config_.embedding.excludeOverlap)
            for (std::size_t f = 0; f < frames; ++f) {
                int active = 0;
                for (float v : info.speakerWeights[f])
                    if (v > activeValue) ++active;
                // Two or more active speakers make an overlapped frame. With excludeOverlap off
                // the flags all stay false, and the clean mask below equals the full one.
                overlapped[f] = active >= 2;
            }
        // Speaker s's mask over the window's frames is row s.
        transposed.assign(speakers * frames, 0.0f);
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t s = 0; s < speakers && s < info.speakerWeights[f].size(); ++s)
                transposed[s * frames + f] = info.speakerWeights[f][s];

        for (std::size_t s = 0; s < speakers; ++s) {
            const auto t0 = Steady::now();
            std::vector<float> mask(transposed.begin() + static_cast<std::ptrdiff_t>(s * frames),
                                    transposed.begin() + static_cast<std::ptrdiff_t>((s + 1) * frames));
            const float maskSum = std::accumulate(mask.begin(), mask.end(), 0.0f);
            // A speaker silent in the whole window is the common case, so it is dropped before any
            // further copy is made.
            if (maskSum <= 0) {
                tally.maskPreparation += secondsBetween(t0, Steady::now());
                ++tally.emptyMasks;
                continue;
            }
            std::vector<float> clean = mask;
            for (std::size_t f = 0; f < frames; ++f)
                if (overlapped[f]) clean[f] = 0.0f;
            const float cleanSum = std::accumulate(clean.begin(), clean.end(), 0.0f);
            // Active outside overlap in at least a fifth of the window, or no embedding here.
            if (cleanSum < 0.2f * static_cast<float>(frames)) {
                tally.maskPreparation += secondsBetween(t0, Steady::now());
                ++tally.emptyMasks;
                continue;
            }
            std::vector<float> used = std::move(clean);
            float usedSum = cleanSum;
            // Too little clean speech for the minimum duration, so the full mask with its overlap
            // is used. This needs a minimum above a fifth of the window: with 500 frames and a
            // minimum of 150, a clean sum of 120 falls back, 90 was already dropped above, and 200
            // stays clean.
            if (cleanSum < minActiveFrames) {
                used = mask;
                usedSum = maskSum;
                ++tally.fallbackMasks;
            }
            const auto t1 = Steady::now();
            tally.maskPreparation += secondsBetween(t0, t1);
            if (usedSum <= 0) {
                ++tally.emptyMasks;
                continue;
            }
            std::vector<float> weights = used;
            // Only a mask whose length differs from the model's frame count is resampled;
            // otherwise the weights are a plain copy.
            if (static_cast<std::int64_t>(used.size()) != weightFrameCount_)
                weights = WeightInterpolation::InterpolationCoefficients(static_cast<std::int64_t>(frames),
                                                                         weightFrameCount_)
                              .interpolate(used);
            const float weightSum = std::accumulate(weights.begin(), weights.end(), 0.0f);
            tally.resampling += secondsBetween(t1, Steady::now());
            // Tested again after resampling, because the sum of the new weights is not the one
            // checked before and the model must not get a mask with no weight.
            if (weights.empty() || weightSum <= 0) {
                ++tally.emptyMasks;
                continue;
            }
            // Jobs are added in speaker order, and emitRecords keeps that order. The embedding
            // starts empty and is filled in later by one of the two embedding steps.
            out.push_back({windowIndex, static_cast<int>(s), std::move(used), usedSum, std::move(weights), {}});
        }
        tally.masksExamined += static_cast<std::int64_t>(speakers);
    };

    // Embeddings of the batch's accepted masks in order, each may take an
    // earlier one's.
    auto computeCachedEmbeddings = [&](const std::vector<Tensor>& features) {
        const auto started = Steady::now();
        for (auto& job : jobs) {
            // The cache is keyed by local speaker index and holds the latest computed embedding
            // for it, so a mask is compared only with that one entry.
            auto cached = cache.find(job.speaker);
            if (cached != cache.end() && maskCosineSimilarity(job.used, cached->second.mask) >= cacheThreshold) {
                job.embedding = cached->second.embedding;
                ++tally.reused;
                continue;
            }
            job.embedding = runEmbeddingModel(features[job.window], prepareWeightsInput(job.weights));
            // Replaced only when the model has run. A reused embedding leaves the entry alone, so
            // a chain of small mask changes can't drift far from the mask that was really
            // embedded.
            cache[job.speaker] = CachedSpeakerEmbedding{job.used, job.embedding};
        }
        tally.embedding += secondsBetween(started, Steady::now());
    };

    // Embeddings of one window's accepted masks, on the calling thread: one
    // prediction with all the masks as rows of the weights when the model
    // takes [speakers, frames], so the features are computed once per window
    // instead of once per mask.
    auto embedWindow = [&](const Tensor& features, std::vector<MaskJob>& windowJobs, ExtractionTally& windowTally) {
        // A window without accepted masks costs no prediction, and the grouping below may then
        // count on at least one job.
        if (windowJobs.empty()) return;
        const auto started = Steady::now();
        // A two-dimensional weight input takes a row per mask; any other shape takes one mask per
        // prediction.
        const bool rowsPerWindow = weightInputShape_.size() == 2;
        std::vector<std::vector<std::size_t>> groups;
        for (std::size_t i = 0; i < windowJobs.size(); ++i) {
            // Three jobs become one group {0,1,2} when the model takes rows, or {0}, {1}, {2} when
            // it doesn't. No group is ever empty, so the division by its size below is sound.
            if (!rowsPerWindow || groups.empty()) groups.emplace_back();
            groups.back().push_back(i);
        }
        const auto missing = [&] {
            return OfflineDiarizationError::processingFailed("Embedding model missing " + embeddingOutputName +
                                                             " output");
        };
        for (const auto& group : groups) {
            Tensor weights;
            if (rowsPerWindow) {
                const auto rows = static_cast<std::int64_t>(group.size());
                weights = ANEMemoryUtils::createAlignedArray({rows, weightFrameCount_}, ElementType::float32);
                std::vector<float> values;
                values.reserve(static_cast<std::size_t>(rows * weightFrameCount_));
                for (auto i : group) {
                    auto row = windowJobs[i].weights;
                    // Makes each row exactly weightFrameCount_ long, so the joined values fill the
                    // [rows, frames] tensor and row r starts at r * weightFrameCount_.
                    row.resize(static_cast<std::size_t>(weightFrameCount_), 0.0f);
                    values.insert(values.end(), row.begin(), row.end());
                }
                weights.assignFloats(values);
            } else {
                weights = prepareWeightsInput(windowJobs[group.front()].weights);
            }
            const auto output = embeddingModel_->predict(ZeroCopyDiarizerFeatureProvider(
                std::map<std::string, Tensor>{{fbankFeatureName, features}, {weightInputName, weights}}));
            auto found = output.find(embeddingOutputName);
            if (found == output.end() || found->second.empty()) throw missing();
            const auto values = found->second.toFloats();
            // The output is read as equal rows, one per mask, in the order the weights went in:
            // 768 values for 3 masks are 256 each, and mask 1 owns values 256 to 511.
            const std::size_t width = values.size() / group.size();
            if (width == 0) throw missing();
            for (std::size_t r = 0; r < group.size(); ++r)
                windowJobs[group[r]].embedding.assign(values.begin() + static_cast<std::ptrdiff_t>(r * width),
                                                      values.begin() + static_cast<std::ptrdiff_t>((r + 1) * width));
        }
        windowTally.embedding += secondsBetween(started, Steady::now());
    };

    // The records of finished jobs, in order, into the PLDA batches.
    auto emitRecords = [&](const std::vector<ChunkBatchInfo>& infos, std::vector<MaskJob>& finished) {
        // Jobs are used up here: their masks and embeddings are moved out. Counting validMasks at
        // this point covers both paths, reused embeddings included.
        for (auto& job : finished) {
            const ChunkBatchInfo& info = infos[job.window];
            int startFrame = 0, endFrame = 0;
            bool found = false;
            for (std::size_t f = 0; f < job.used.size(); ++f)
                if (job.used[f] > activeValue) {
                    if (!found) startFrame = static_cast<int>(f);
                    // Ends up as the last active frame, inclusive. Gaps between the first and last
                    // active frame don't split the record.
                    endFrame = static_cast<int>(f);
                    found = true;
                }
            ++tally.validMasks;
            tally.summedActiveWeight += job.usedSum;
            TimedEmbedding record;
            record.chunkIndex = info.chunkIndex;
            record.speakerIndex = job.speaker;
            record.startFrame = startFrame;
            record.endFrame = endFrame;
            // The mask is moved only now, after the scan above has read it.
            record.frameWeights = std::move(job.used);
            record.startTime = info.chunkOffsetSeconds + info.frameDuration * startFrame;
            // One frame is added because endFrame is inclusive: with offset 20 s and 0.02 s
            // frames, active frames 10 to 49 give 20.2 s to 21.0 s.
            record.endTime = info.chunkOffsetSeconds + info.frameDuration * (endFrame + 1);
            // Copied here and moved on the next line; the other way round the record would get an
            // empty vector.
            record.embedding256 = job.embedding;
            pendingRows.push_back(std::move(job.embedding));
            pendingRecords.push_back(std::move(record));
            // A flush may fall in the middle of a window.
            if (static_cast<int>(pendingRows.size()) >= pldaBatchLimit) flushPlda();
        }
    };

    // With reuse: batches of windows, the filter banks side by side, then the
    // embeddings in order.
    auto runWindowBatch = [&] {
        const auto started = Steady::now();
        // The filter banks run before the masks are examined, so every window of the batch is
        // computed even if none of its speakers is accepted.
        const auto features = runFbankBatch(pendingInputs);
        tally.fbank += secondsBetween(started, Steady::now());
        ++tally.windowBatches;
        // Each job finds its features by window index, so a missing output would give a mask
        // another window's features or read past the end.
        if (features.size() != pendingInputs.size())
            throw OfflineDiarizationError::processingFailed("FBANK batch produced mismatched output count (" +
                                                            std::to_string(features.size()) + " vs " +
                                                            std::to_string(pendingInputs.size()) + ")");
        jobs.clear();
        for (std::size_t i = 0; i < pendingInfos.size(); ++i) processChunk(pendingInfos[i], i, jobs, tally);
        computeCachedEmbeddings(features);
        // Must come before pendingInfos is cleared, because the jobs refer to their windows by
        // index into it.
        emitRecords(pendingInfos, jobs);
        // Embeddings are reused only between windows of one batch.
        cache.clear();
        pendingInputs.clear();
        pendingInfos.clear();
    };

    // Without reuse every window is independent: each goes whole (filter
    // bank, masks, embeddings) to the next free worker as it arrives, with no
    // barrier between windows, and its records are taken in window order, so
    // the PLDA batches and the results are as one thread would make them.
    struct WindowWork {
        // A vector of one, so emitRecords can serve both paths; every job of this window therefore
        // carries window index 0.
        std::vector<ChunkBatchInfo> info;  // the one window
        Tensor input;
        std::vector<MaskJob> jobs;
        // Each window counts for itself, so workers share no counters; the calling thread adds the
        // figures up in takeOldest.
        ExtractionTally tally;
        // An exception must not leave a worker thread. It is kept here and thrown again on the
        // calling thread when this window's turn comes.
        std::exception_ptr error;
        bool done = false;
    };
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    // Touched by the calling thread alone. Workers reach their window through the task's own
    // shared pointer, so removing an entry here can't pull it from under them.
    std::deque<std::shared_ptr<WindowWork>> inFlight;  // in window order
    const int workerCount = std::max(1, RuntimeThreads::count());
    // Enough windows ahead that a slow one does not leave the others idle.
    const std::size_t inFlightLimit = static_cast<std::size_t>(4 * workerCount);
    std::optional<TaskWorkers> workers;  // last, so it stops before what its tasks use goes
    if (!useCache) workers.emplace(workerCount);

    // Does everything for one window that doesn't depend on other windows. Whatever happens
    // inside, `done` is set at the end, or takeOldest would wait forever.
    auto runWindow = [&](WindowWork& work) {
        try {
            // Tasks already queued when a stop is requested end here without running a model.
            if (stop.stop_requested()) throw CancellationError();
            const auto started = Steady::now();
            const Tensor features = runFbankModel(work.input);
            work.tally.fbank += secondsBetween(started, Steady::now());
            processChunk(work.info.front(), 0, work.jobs, work.tally);
            embedWindow(features, work.jobs, work.tally);
        } catch (...) {
            work.error = std::current_exception();
        }
        // Lets go of the input at once, since a finished window may still wait in line behind a
        // slower one.
        work.input = {};
        {
            // Setting the flag under the mutex also publishes the jobs, tally and error written
            // before it, so the calling thread can read them without a lock once it has seen
            // `done`.
            std::lock_guard lock(doneMutex);
            work.done = true;
        }
        doneChanged.notify_all();
    };
    auto oldestDone = [&] {
        std::lock_guard lock(doneMutex);
        return !inFlight.empty() && inFlight.front()->done;
    };
    auto takeOldest = [&] {
        std::shared_ptr<WindowWork> work = inFlight.front();
        {
            std::unique_lock lock(doneMutex);
            // Waits for the oldest window in particular, even if later ones are ready; this is
            // what keeps the records in window order.
            doneChanged.wait(lock, [&] { return work->done; });
        }
        inFlight.pop_front();
        // Of several failed windows, the earliest in window order is the one whose error is
        // thrown.
        if (work->error) std::rethrow_exception(work->error);
        addTo(tally, work->tally);
        emitRecords(work->info, work->jobs);
    };
    auto submitWindow = [&](Tensor input, ChunkBatchInfo info) {
        auto work = std::make_shared<WindowWork>();
        work->info.push_back(std::move(info));
        work->input = std::move(input);
        inFlight.push_back(work);
        // The function is copied into the task because it is declared after the workers and so is
        // destroyed before they are joined. What it refers to was declared before them and is
        // still there.
        workers->submit([runWindow, work] { runWindow(*work); });
        ++tally.windowBatches;
        // Takes finished windows while the oldest is ready, and blocks on it only when the limit
        // is reached. With a limit of 16, the 16th window makes this thread wait until the oldest
        // is done.
        while (inFlight.size() >= inFlightLimit || oldestDone()) {
            if (stop.stop_requested()) throw CancellationError();
            takeOldest();
        }
    };

    // Pulls windows until the stream ends. Each is placed in the audio, copied, turned into model
    // input and passed to one of the two paths.
    while (true) {
        if (stop.stop_requested()) throw CancellationError();
        auto chunk = segmentationStream();
        if (!chunk) break;
        // Tested again because getting the next window may have taken a while, and a stop
        // requested meanwhile should not start more work.
        if (stop.stop_requested()) throw CancellationError();
        if (chunk->speakerWeights.empty()) continue;
        const auto frameCount = static_cast<double>(chunk->speakerWeights.size());
        // Without a usable frame duration the window is divided evenly: 10 s over 500 frames is
        // 0.02 s each.
        const double frameDuration = chunk->frameDuration > 0 ? chunk->frameDuration
                                                              : config_.segmentation.windowDurationSeconds / frameCount;
        const double offset = std::isfinite(chunk->chunkOffsetSeconds)
                                  ? chunk->chunkOffsetSeconds
                                  : config_.segmentation.windowDurationSeconds * chunk->chunkIndex;
        const double rounded = std::round(offset * static_cast<double>(config_.segmentation.sampleRate));
        // Clamped while still a double, since converting a value outside the integer's range is
        // undefined. A negative offset becomes sample 0.
        const auto first = static_cast<std::int64_t>(std::clamp(rounded, 0.0, static_cast<double>(sampleCount)));
        const std::int64_t last = std::min(sampleCount, first + W);
        // A window that starts at or after the end of the audio has no samples and is dropped
        // without a record.
        if (last <= first) continue;
        // One buffer serves all windows, so it is cleared first; a short last window must not
        // carry samples of the one before.
        std::fill(windowBuffer.begin(), windowBuffer.end(), 0.0f);
        audioSource.copySamples(windowBuffer.data(), first, W);
        ++tally.windowsPrepared;
        ChunkBatchInfo info{chunk->chunkIndex, offset, frameDuration, std::move(chunk->speakerWeights)};
        if (!useCache) {
            // Passes the number of real samples, which is below the buffer's size for a window cut
            // off by the end of the audio.
            submitWindow(prepareFbankInput(windowBuffer.data(), last - first), std::move(info));
            continue;
        }
        pendingInputs.push_back(prepareFbankInput(windowBuffer.data(), last - first));
        pendingInfos.push_back(std::move(info));
        if (static_cast<int>(pendingInputs.size()) >= windowBatchLimit) runWindowBatch();
    }
    // The last batch is usually not full and would otherwise be lost. On the worker path nothing
    // is pending here.
    if (!pendingInputs.empty()) runWindowBatch();
    // Collects the windows still being worked on, in order, and may start PLDA batches as it goes.
    while (!inFlight.empty()) {
        if (stop.stop_requested()) throw CancellationError();
        takeOldest();
    }
    workers.reset();
    // Has to follow both steps above, as either can still add rows. Without it the embeddings of
    // the last, partly filled batch would be missing from the results.
    if (!pendingRows.empty()) flushPlda();

    if (tally.validMasks == 0) {
        logger_.debug("Embedding extractor produced no valid speaker masks");
    } else {
        logger_.debug("Embedding masks generated: " + std::to_string(results.size()) + " (meanActiveFrames=" +
                      fixedDecimal(tally.summedActiveWeight / static_cast<double>(tally.validMasks), 2) +
                      ", fallbackMasks=" + std::to_string(tally.fallbackMasks) +
                      ", emptyMasks=" + std::to_string(tally.emptyMasks) + ")");
    }
    if (tally.windowsPrepared > 0) {
        std::string line = "Embedding timings: fbankTotal=" + milliseconds(tally.fbank) +
                           "ms (perWindow=" + perItem(tally.fbank, tally.windowsPrepared) +
                           "ms), maskPrepTotal=" + milliseconds(tally.maskPreparation) +
                           "ms (perEval=" + perItem(tally.maskPreparation, tally.masksExamined) +
                           "ms), resampleTotal=" + milliseconds(tally.resampling) +
                           "ms (perValid=" + perItem(tally.resampling, tally.validMasks) +
                           "ms), embeddingTotal=" + milliseconds(tally.embedding) +
                           "ms (perValid=" + perItem(tally.embedding, tally.validMasks) +
                           "ms), pldaTotal=" + milliseconds(tally.plda) +
                           "ms (perValid=" + perItem(tally.plda, tally.validMasks) +
                           "ms), batches(fbank=" + std::to_string(tally.windowBatches) +
                           ", plda=" + std::to_string(tally.pldaBatches) + ")";
        if (tally.reused > 0)
            line += ", skipped=" + std::to_string(tally.reused) + "/" + std::to_string(tally.validMasks);
        logger_.debug(line);
        emitProfileLog(line, logger_);
    }
    return results;
}

// Embeds one stretch of audio as a single speaker, without segmentation, cache or PLDA. The span
// is cut to the audio and to one window length, so anything beyond the first window is ignored.
std::vector<float> OfflineEmbeddingExtractor::embedSpan(const AudioSampleSource& audioSource, double startSeconds,
                                                        double endSeconds) const {
    const auto rate = static_cast<double>(config_.segmentation.sampleRate);
    const auto W = static_cast<std::int64_t>(config_.segmentation.windowDurationSeconds * rate);
    const auto first = std::max<std::int64_t>(0, std::llround(startSeconds * rate));
    const auto end = std::min<std::int64_t>(audioSource.sampleCount(), std::llround(endSeconds * rate));
    const std::int64_t length = std::min(end - first, W);
    // Reached for a reversed span, one that rounds to no samples, and one that lies wholly outside
    // the audio.
    if (length < 1)
        throw OfflineDiarizationError::processingFailed("embedSpan: empty span [" + decimalText(startSeconds) + "s, " +
                                                        decimalText(endSeconds) + "s)");
    std::vector<float> buffer(static_cast<std::size_t>(W), 0.0f);
    audioSource.copySamples(buffer.data(), first, length);
    const Tensor features = runFbankModel(prepareFbankInput(buffer.data(), length));
    const auto frames = static_cast<double>(weightFrameCount_);
    // Scales the span to weight frames and keeps it between 1 and the full count: 3 s of a 10 s
    // window with 500 frames gives 150. The lower bound keeps a very short span from having no
    // active frame.
    const auto active = std::max<std::int64_t>(
        1, std::min<std::int64_t>(weightFrameCount_,
                                  std::llround(static_cast<double>(length) / static_cast<double>(W) * frames)));
    std::vector<float> weights(static_cast<std::size_t>(weightFrameCount_), 0.0f);
    // The audio sits at the start of the buffer, so the leading frames get weight 1 and those over
    // the silent remainder keep 0.
    std::fill(weights.begin(), weights.begin() + active, 1.0f);
    return runEmbeddingModel(features, prepareWeightsInput(weights));
}

}  // namespace velmarin
