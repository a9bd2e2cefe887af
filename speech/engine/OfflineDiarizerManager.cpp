/*
 * Turns audio into speaker-labelled segments in two phases. prepare() runs segmentation and
 * embedding extraction at the same time on separate threads, joined by a stream of windows, and
 * cluster() then groups the embeddings into speakers and rebuilds the timeline from them. The
 * process() overloads chain the two for samples, an audio source or a file. Both phases read
 * config_ and need models_, which initialize() sets and prepareModels() loads; prepare() loads the
 * default models itself if none are set, whereas cluster() throws.
 */
#include "speech/engine/OfflineDiarizerManager.h"

#include "audio/ArrayAudioSampleSource.h"
#include "audio/AudioSourceFactory.h"
#include "speech/engine/AHCClustering.h"
#include "speech/engine/DecimalText.h"
#include "speech/engine/DiarizationCentroids.h"
#include "speech/engine/OfflineDiarizationError.h"
#include "speech/engine/OfflineEmbeddingExtractor.h"
#include "speech/engine/OfflineReconstruction.h"
#include "speech/engine/OfflineSegmentationProcessor.h"
#include "speech/engine/PLDATransform.h"
#include "speech/engine/ProfilingLog.h"
#include "speech/engine/SegmentationChunkStream.h"
#include "speech/engine/SpeakerCountConstraints.h"
#include "speech/engine/VBxClustering.h"
#include "speech/models/ModelCache.h"
#include "speech/models/ModelInstaller.h"
#include "speech/models/ModelNames.h"
#include "speech/models/Repo.h"
#include "speech/runtime/Finite.h"
#include "speech/runtime/RuntimeThreads.h"
#include "speech/runtime/SpeakerModelConverter.h"
#include "support/BlockingWork.h"
#include "support/CancellationError.h"
#include "support/ErrorText.h"
#include "support/PointDecimal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

// A steady clock keeps the timings free of jumps when the system time is changed.
double secondsSince(Steady::time_point start) { return std::chrono::duration<double>(Steady::now() - start).count(); }

std::string describe(const std::exception_ptr& error) { return errorText(error, "unknown error"); }

// Sizes the silent audio used for prewarming: 10 s at 16000 Hz gives 160000 samples. The product
// is cut toward zero, so a tiny window can give 0, which the caller raises to 1.
std::int64_t windowSamples(const OfflineDiarizerConfig& config) {
    return static_cast<std::int64_t>(config.segmentation.windowDurationSeconds *
                                     static_cast<double>(config.segmentation.sampleRate));
}

// Shared by prewarming, preparation and span re-embedding, so all three run with the same models
// and settings.
OfflineEmbeddingExtractor makeExtractor(const OfflineDiarizerModels& models, const PLDATransform& plda,
                                        const OfflineDiarizerConfig& config) {
    return OfflineEmbeddingExtractor(models.fbankModel(), models.embeddingModel(), plda, config);
}

// A failure the model store met after installing afresh, or in doing so.
bool installedAfresh(const std::exception_ptr& error) {
    // Rethrowing is the way to get at the type behind an exception_ptr. The pointer must not be
    // null, which holds for callers that pass the exception they are handling.
    try {
        std::rethrow_exception(error);
    } catch (const ModelFileError& failure) {
        // Other kinds of file error leave a second load worth trying.
        return failure.kind() == ModelFileError::Kind::damagedInstall;
    } catch (const ModelConversionError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The last window is padded with silence past the audio's end, which a
// network may still hear as speech: no turn outlasts the audio.
std::vector<TimedSpeakerSegment> clippedToAudio(std::vector<TimedSpeakerSegment> segments, double seconds) {
    // Segment times are floats, so the end is narrowed once and both comparisons use the same
    // precision.
    const auto end = static_cast<float>(seconds);
    std::vector<TimedSpeakerSegment> kept;
    for (auto& segment : segments) {
        // For audio of 12.5 s, a turn from 11 to 13 s is cut to end at 12.5, and one starting at
        // 12.5 is dropped because nothing of it would be left. The negated test also drops a NaN
        // start.
        if (!(segment.startTimeSeconds < end)) continue;
        if (segment.endTimeSeconds > end)
            kept.emplace_back(segment.speakerId, segment.embedding, segment.startTimeSeconds, end,
                              segment.qualityScore);
        else
            kept.push_back(std::move(segment));
    }
    return kept;
}

}  // namespace

OfflineDiarizerManager::OfflineDiarizerManager(OfflineDiarizerConfig config) : config_(std::move(config)) {}

// Replaces models set earlier. modelsFolder_ is not touched here; prepareModels() sets it before
// it calls this.
void OfflineDiarizerManager::initialize(OfflineDiarizerModels models) {
    models_.emplace(std::move(models));
    logger_.info("Offline diarizer models initialized");
}

// Failures go to prepareModels(), which swallows all but a cancellation.
void OfflineDiarizerManager::reinstallDiarizerRepo(const fs::path& directory, std::stop_token stop) {
    ModelInstaller::Options options;
    options.force = true;
    ModelInstaller::install(Repo::diarizer, directory, options, std::move(stop));
}

OfflineDiarizerModels OfflineDiarizerManager::loadOnce(const fs::path& directory,
                                                       std::optional<ModelHub::ComputeUnits> units,
                                                       std::stop_token stop) const {
    // A loader that has been set replaces the normal load completely, for the first attempt and
    // for the retry. It has to report failure by throwing, as that is what prepareModels() reacts
    // to.
    if (loader_) return loader_(directory, units, stop);
    return OfflineDiarizerModels::load(directory, units, nullptr, stop);
}

// Tries to load at most twice. models_ is replaced only once a load has succeeded, so when both
// attempts fail, models set earlier stay in place.
void OfflineDiarizerManager::prepareModels(const std::optional<fs::path>& directory,
                                           std::optional<ModelHub::ComputeUnits> units, bool forceRedownload,
                                           std::stop_token stop) {
    // With models already set, a different directory or compute unit in the arguments has no
    // effect unless a redownload is forced.
    if (!forceRedownload && models_) {
        logger_.debug("Offline diarizer models already prepared; skipping load");
        return;
    }
    // Made absolute so that the stored folder keeps its meaning if the working directory changes
    // later.
    const fs::path folder =
        fs::absolute(directory.value_or(OfflineDiarizerModels::defaultModelsDirectory())).lexically_normal();
    // Kept for throwDamagedModel(), which names this folder in its error when the models turn out
    // to compute no usable numbers during clustering.
    modelsFolder_ = folder / Repo::diarizer.folderName();
    if (forceRedownload) {
        // Fetched and converted beside the installed folder, which stays unless the new one loads.
        try {
            reinstallDiarizerRepo(folder, stop);
        } catch (...) {
            // A stop by the caller must end the whole call. Any other failure is only logged, and
            // the load below goes on with what is installed.
            if (isCancellation(std::current_exception())) throw;
            logger_.warning("Failed to refresh the diarizer models during forced reload: " +
                            describe(std::current_exception()));
        }
    }
    try {
        auto models = loadOnce(folder, units, stop);
        // The models are set before prewarming, which swallows its own failures, so a failed
        // warm-up doesn't undo a successful load.
        initialize(models);
        prewarmModelsIfNeeded(models);
        logger_.info("Offline diarizer models loaded from " + folder.string());
        return;
    } catch (...) {
        const auto error = std::current_exception();
        // Tested before logging and retrying, so that a cancelled load is neither reported as an
        // error nor started again.
        if (isCancellation(error)) throw;
        logger_.error("Initial offline diarizer model load failed: " + describe(error));
        // The store already fetched and converted afresh: again would only
        // download and convert the same files to fail the same way.
        if (installedAfresh(error)) throw;
    }
    // Nothing is deleted first: the store has already converted afresh where
    // that could help, and an offline load must not lose a working folder.
    logger_.info("Attempting fallback download and compilation");
    // The same steps as the first attempt. This time a failure goes to the caller.
    try {
        auto models = loadOnce(folder, units, stop);
        initialize(models);
        prewarmModelsIfNeeded(models);
        logger_.info("Fallback download + compile completed in " + fixedDecimal(models_->compilationDuration(), 2) +
                     "s at " + folder.string());
    } catch (...) {
        if (!isCancellation(std::current_exception()))
            logger_.error("Fallback offline diarizer model load failed: " + describe(std::current_exception()));
        // Rethrows the original exception with its type intact, cancellation included.
        throw;
    }
}

// Does not return: both paths throw. Models loaded through prepareModels() lead to a
// ModelFileError that names their folder, models handed in directly to a processingFailed error.
// The reason pairs file and finding, as in "file: what".
void OfflineDiarizerManager::throwDamagedModel(std::string_view file, const std::string& what) const {
    const std::string reason = std::string(file) + ": " + what;
    logger_.error("The models give no numbers: " + reason);
    // Models handed over by a caller have no folder for the row to name.
    if (!modelsFolder_) throw OfflineDiarizationError::processingFailed(reason);
    throw ModelFileError(ModelFileError::Kind::damagedInstall, *modelsFolder_,
                         ModelCache::damagedInstallDescription(*modelsFolder_), reason);
}

// Runs each stage once on dummy input, so that one-time start-up work in the models is done here
// and not during the first real run. It is best effort: each half catches everything and logs at
// debug level. It takes no stop token, so a stop request does not cut it short.
void OfflineDiarizerManager::prewarmModelsIfNeeded(const OfflineDiarizerModels& models) const {
    const std::int64_t W = std::max<std::int64_t>(1, windowSamples(config_));
    auto started = Steady::now();
    try {
        const Tensor audio = Tensor::make({1, 1, W}, ElementType::float32);
        (void)models.segmentationModel()->predict(ZeroCopyDiarizerFeatureProvider({{"audio", audio}}));
        logger_.debug("Segmentation model prewarmed in " + fixedDecimal(secondsSince(started), 3) + "s");
    } catch (...) {
        logger_.debug("Segmentation prewarm skipped: " + describe(std::current_exception()));
    }
    // The clock and the try block start afresh, so the embedding stage is warmed and timed even if
    // segmentation failed.
    started = Steady::now();
    try {
        const PLDATransform plda(models.pldaRhoModel(), models.pldaPsi());
        const auto extractor = makeExtractor(models, plda, config_);
        // The smallest consistent segmentation: one window with one frame and one speaker at full
        // weight. The nested vectors must match the three counts set below.
        SegmentationOutput dummy;
        dummy.logProbs = {{{0.0f}}};
        dummy.speakerWeights = {{{1.0f}}};
        dummy.numChunks = 1;
        dummy.numFrames = 1;
        dummy.numSpeakers = 1;
        dummy.chunkOffsets = {0.0};
        // The single frame spans the whole window, so the speaker counts as active throughout it.
        // The floor keeps the duration above zero for a window of length 0.
        dummy.frameDuration = std::max(config_.segmentation.windowDurationSeconds, 0.001);
        (void)extractor.extractEmbeddings(std::vector<float>(static_cast<std::size_t>(W), 0.0f), dummy);
        logger_.debug("Embedding stack prewarmed in " + fixedDecimal(secondsSince(started), 3) + "s");
    } catch (...) {
        logger_.debug("Embedding prewarm skipped: " + describe(std::current_exception()));
    }
}

DiarizationResult OfflineDiarizerManager::process(std::vector<float> audio, const ProgressCallback& progress,
                                                  std::stop_token stop) {
    // The samples are already in memory, so the loading time is reported as 0.
    return process(std::make_shared<ArrayAudioSampleSource>(std::move(audio)), 0.0, progress, std::move(stop));
}

DiarizationResult OfflineDiarizerManager::process(std::shared_ptr<const AudioSampleSource> audioSource,
                                                  double audioLoadingSeconds, const ProgressCallback& progress,
                                                  std::stop_token stop) {
    const auto prepared = prepare(std::move(audioSource), audioLoadingSeconds, progress, stop);
    // cluster() takes no stop token, so this is the last point at which a stop request is
    // honoured; once clustering has begun it runs to its end.
    if (stop.stop_requested()) throw CancellationError();
    return cluster(prepared);
}

DiarizationResult OfflineDiarizerManager::process(const fs::path& file, const ProgressCallback& progress,
                                                  std::stop_token stop) {
    // A configuration that can't run is refused before the file is decoded.
    config_.validate();
    const AudioSourceFactory factory(speechLogger("AudioSourceFactory"));
    // Decoding to the configured rate is what makes sample counts and seconds agree later on.
    const DiskBackedAudio loaded = factory.makeDiskBackedSource(file, config_.segmentation.sampleRate, stop);
    // The mapping outlives the file: it goes once cluster has returned or anything failed.
    struct RemoveFile {
        const DiskBackedAudioSampleSource& source;
        // removeFile is declared after loaded, so it is destroyed first, while the source it
        // refers to still exists. The result has been computed by then, and the destructor also
        // runs when process() throws.
        ~RemoveFile() { source.cleanup(); }
    } removeFile{*loaded.source};
    return process(loaded.source, loaded.loadDuration, progress, std::move(stop));
}

PreparedDiarization OfflineDiarizerManager::prepare(std::shared_ptr<const AudioSampleSource> audioSource,
                                                    double audioLoadingSeconds, const ProgressCallback& progress,
                                                    std::stop_token stop) {
    // Repeated for callers that reach prepare() without the file overload, and done before a
    // possibly long model load.
    config_.validate();
    // Without models, the default folder and compute units are used. Call prepareModels() or
    // initialize() beforehand to choose others.
    if (!models_) prepareModels(std::nullopt, std::nullopt, false, stop);
    if (!models_) throw OfflineDiarizationError::modelNotLoaded("offline-diarizer");
    // Both workers read this local copy and not the member.
    const OfflineDiarizerModels models = *models_;

    const auto started = Steady::now();
    const std::int64_t count = audioSource->sampleCount();
    const std::int64_t step = std::max<std::int64_t>(1, config_.samplesPerStep());
    // Rounds up, because a partly filled last hop still gets a window: 1000000 samples with a hop
    // of 32000 make 31.25, so 32. Empty audio still counts as 1. The number serves only as the
    // total shown to the progress callback.
    const int expected = static_cast<int>(std::max<std::int64_t>(1, (count + step - 1) / step));

    SegmentationChunkStream stream;
    // Either worker's failure, or the caller's stop, stops both.
    std::stop_source workers;
    // Runs at once if the caller has already requested a stop. It is declared after workers, so it
    // is unregistered before the stop source it refers to is destroyed.
    std::stop_callback forward(stop, [&] { workers.request_stop(); });
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto fail = [&](std::exception_ptr error) {
        {
            std::lock_guard lock(failureMutex);
            // Only the first failure is kept. Stopping the other worker often makes it fail as
            // well, typically with a cancellation, and that must not hide the cause.
            if (!failure) failure = error;
        }
        // Done outside the lock, since request_stop() runs registered callbacks on this very
        // thread.
        workers.request_stop();
        // The stop reaches code that checks the token; finishing the stream reaches the embedding
        // side, which takes its windows from there.
        stream.finish(error);
    };

    // Each worker fills its optional as its last step, so a value means that the stage ran to its
    // end. The variables have no lock of their own: each is written by one worker and read only
    // after both have ended.
    std::optional<SegmentationOutput> segmentation;
    std::optional<std::vector<TimedEmbedding>> embeddings;
    double segmentationSeconds = 0, embeddingSeconds = 0;

    // The outer thread waits in runOnThread() for the segmentation, which leaves the calling
    // thread free to drive the embedding stage alongside it.
    std::thread segmentationWorker([&] {
        try {
            BlockingWork::runOnThread(
                [&] {
                    const auto workerStart = Steady::now();
                    try {
                        auto interval = signposter_.beginInterval("Segmentation");
                        // The embedding waits on its windows: its threads come
                        // first, within the one budget both stages share.
                        const RuntimeThreads::Urgent urgent;
                        const RuntimeThreads::Slot slot;
                        OfflineSegmentationProcessor processor;
                        auto output = processor.process(
                            *audioSource, *models.segmentationModel(), config_,
                            [&](const SegmentationChunk& chunk) {
                                // Called on the segmentation thread and not on the caller's, so
                                // the callback must be able to run there. Indices start at 0, so
                                // the first window reports 1.
                                if (progress) progress(chunk.chunkIndex + 1, expected);
                                // Once the stream no longer takes windows, nobody would use
                                // further ones, so segmentation is told to stop.
                                return stream.yield(chunk) == SegmentationChunkStream::YieldResult::enqueued
                                           ? SegmentationChunkContinuation::proceed
                                           : SegmentationChunkContinuation::stop;
                            },
                            workers.get_token());
                        // Tells the embedding side that no more windows will come, so it can
                        // finish its list.
                        stream.finish();
                        segmentationSeconds = secondsSince(workerStart);
                        segmentation.emplace(std::move(output));
                    } catch (...) {
                        fail(std::current_exception());
                    }
                },
                "vm-segment");
        } catch (...) {
            // Covers a failure of runOnThread() itself. An exception leaving a std::thread
            // function would end the process.
            fail(std::current_exception());
        }
    });
    // Catching everything here makes sure the join below is reached; destroying a std::thread that
    // is still joinable would end the process too.
    try {
        BlockingWork::runOnThread(
            [&] {
                const auto workerStart = Steady::now();
                try {
                    auto interval = signposter_.beginInterval("Embedding Extraction");
                    const PLDATransform plda(models.pldaRhoModel(), models.pldaPsi());
                    const auto extractor = makeExtractor(models, plda, config_);
                    const auto token = workers.get_token();
                    // Windows are pulled as segmentation delivers them, so the two stages overlap
                    // in time and neither waits for the other's full result.
                    auto list = extractor.extractEmbeddings(
                        *audioSource, [&] { return stream.next(token); }, token);
                    embeddingSeconds = secondsSince(workerStart);
                    embeddings.emplace(std::move(list));
                } catch (...) {
                    fail(std::current_exception());
                }
            },
            "vm-embed");
    } catch (...) {
        fail(std::current_exception());
    }
    // Has to come before failure, segmentation and the timings are read, and before the locals
    // that the thread refers to go away.
    segmentationWorker.join();

    // Rethrown with its original type, so a cancellation or platform error reaches the caller
    // unchanged.
    if (failure) std::rethrow_exception(failure);
    // Catches a stage that ended without an error but also without a result.
    if (!segmentation || !embeddings)
        throw OfflineDiarizationError::processingFailed("Offline preparation workers ended without complete results");

    logger_.debug("Segmentation completed in " + decimalText(segmentationSeconds) + "s (async)");
    logger_.debug("Embedding extraction produced " + std::to_string(embeddings->size()) + " vectors in " +
                  decimalText(embeddingSeconds) + "s (async)");

    PreparedDiarization prepared;
    // Moved only now, because the workers were using the source until the join. cluster() needs it
    // again for re-embedding and for the audio's length.
    prepared.audioSource = std::move(audioSource);
    prepared.segmentation = std::move(*segmentation);
    prepared.timedEmbeddings = std::move(*embeddings);
    prepared.audioLoadingSeconds = audioLoadingSeconds;
    prepared.segmentationSeconds = segmentationSeconds;
    prepared.embeddingExtractionSeconds = embeddingSeconds;
    // Measures elapsed time. As the stages overlap, this can be less than the sum of their two
    // durations.
    prepared.prepareWallSeconds = secondsSince(started);
    return prepared;
}

// Changes neither the manager nor its input, so one prepared result can be clustered more than
// once.
DiarizationResult OfflineDiarizerManager::cluster(const PreparedDiarization& prepared) const {
    if (!models_) throw OfflineDiarizationError::modelNotLoaded("offline-diarizer");
    const auto assemblyStart = Steady::now();
    const PLDATransform plda(models_->pldaRhoModel(), models_->pldaPsi());
    const auto& timed = prepared.timedEmbeddings;
    // No embeddings means that no speech was found, which is reported as an error of its own and
    // not as an empty result.
    if (timed.empty()) throw OfflineDiarizationError::noSpeechDetected();
    // Weights damaged into large numbers overflow inside the network: no
    // window of any audio gets a number, and no speaker could be told apart.
    const auto finiteEmbedding = [](const TimedEmbedding& e) { return allFinite(e.embedding256); };
    // Some non-finite embeddings are tolerated; the model is blamed only when not a single one is
    // finite.
    if (std::none_of(timed.begin(), timed.end(), finiteEmbedding))
        throwDamagedModel(ModelNames::OfflineDiarizer::embeddingFile,
                          "the voice embeddings it computes are not finite numbers");
    // A single finite embedding with non-finite features is enough here. Features of a non-finite
    // embedding are left out of the test, because their input was already bad.
    if (std::any_of(timed.begin(), timed.end(),
                    [&](const TimedEmbedding& e) { return finiteEmbedding(e) && !allFinite(e.rho128); }))
        throwDamagedModel(ModelNames::OfflineDiarizer::pldaRhoFile,
                          "the speaker features it computes are not finite numbers");

    // Index i means the same embedding in timed, features, rhoFeatures and, further down,
    // assignments. Non-finite entries are kept so that the positions don't shift.
    std::vector<std::vector<double>> features, rhoFeatures;
    for (const auto& e : timed) {
        features.emplace_back(e.embedding256.begin(), e.embedding256.end());
        rhoFeatures.push_back(e.rho128);
    }

    const auto clusteringStart = Steady::now();
    auto clusteringInterval = signposter_.beginInterval("Clustering");
    // Returns indices into timed. The speakers are learned from this subset, but later every
    // embedding is assigned to one of them.
    const auto training = DiarizationCentroids::selectTrainingEmbeddings(timed);
    std::vector<std::vector<double>> trainingFeatures, trainingRho;
    for (auto i : training) {
        trainingFeatures.push_back(features[i]);
        trainingRho.push_back(rhoFeatures[i]);
    }
    logger_.debug("Clustering will use " + std::to_string(training.size()) + "/" + std::to_string(timed.size()) +
                  " embeddings (NaN filtered)");

    // One starting label per training embedding. A single embedding has nothing to merge with and
    // simply becomes cluster 0; with none, the list stays empty.
    std::vector<int> initial;
    if (trainingFeatures.size() == 1)
        initial = {0};
    else if (trainingFeatures.size() >= 2)
        initial = AHCClustering().cluster(trainingFeatures, config_.clustering.threshold);

    VBxOutput vbx;
    if (!trainingRho.empty() && !initial.empty()) {
        std::optional<SpeakerCountConstraints> constraints;
        const auto& c = config_.clustering;
        // Without a count setting, constraints stays empty and the refined clusters are not forced
        // to a number. The training count is passed along for resolving the limits.
        if (c.numSpeakers || c.minSpeakers || c.maxSpeakers)
            constraints = SpeakerCountConstraints::resolve(static_cast<int>(trainingFeatures.size()), c.numSpeakers,
                                                           c.minSpeakers, c.maxSpeakers);
        const VBxClustering refiner(config_, models_->pldaPsi());
        // Two views of the same embeddings are used: refinement works on the rho features, the
        // count constraints on the 256-value embeddings.
        vbx = VBxClustering::applyConstraints(refiner.refine(trainingRho, initial), trainingFeatures, constraints);
    } else {
        vbx.hardClusters = {initial};
        // Labels count from 0, so the highest label plus one is the number of clusters: a highest
        // label of 2 gives 3. The empty case is split off because there would be no maximum to
        // read.
        vbx.numClusters = initial.empty() ? 0 : *std::max_element(initial.begin(), initial.end()) + 1;
    }

    std::vector<int> chunkIndices;
    for (const auto& e : timed) chunkIndices.push_back(e.chunkIndex);
    auto centroids = DiarizationCentroids::computeCentroids(trainingFeatures, vbx, initial);
    // The fallback draws on all embeddings, not just the training ones, so it can still give
    // centroids when the training set is empty.
    if (centroids.empty()) centroids = DiarizationCentroids::computeFallbackCentroids(features);

    std::vector<int> assignments;
    // The constrained form also looks at which embeddings share a window. It is skipped after the
    // count constraints have changed the clusters, and with a single centroid, where there is no
    // choice to make.
    if (config_.clustering.constrainedAssignment && !vbx.wasAdjusted && centroids.size() > 1)
        assignments = ConstrainedClusterAssignment::assign(DiarizationCentroids::centroidScores(features, centroids),
                                                           chunkIndices);
    else
        assignments = DiarizationCentroids::assignEmbeddings(features, centroids);
    // Carries the speakers from single embeddings back to the windows they came from, which is the
    // form that reconstruction reads.
    const auto windowAssignments = DiarizationCentroids::buildChunkAssignments(
        prepared.segmentation, timed, assignments, static_cast<int>(centroids.size()));

    // Taken before the histogram is built, so logging does not count as clustering time.
    const double clusteringSeconds = secondsSince(clusteringStart);
    clusteringInterval.end();
    if (assignments.empty()) {
        logger_.debug("Clustering completed in " + decimalText(clusteringSeconds) + "s with no assignments");
    } else {
        std::map<int, int> histogram;
        for (int a : assignments) ++histogram[a];
        std::string text = "[";
        // The map is ordered, so speakers appear by index: assignments 0, 0, 1 become "[0: 2, 1:
        // 1]". The text starts as one bracket, so a length above 1 means that a comma is due.
        for (const auto& [index, n] : histogram)
            text += (text.size() > 1 ? ", " : "") + std::to_string(index) + ": " + std::to_string(n);
        logger_.debug("Clustering completed in " + decimalText(clusteringSeconds) + "s with " +
                      std::to_string(centroids.size()) + " centroids (assignment histogram: " + text + "])");
    }

    OfflineReconstruction::SpanEmbedder spanEmbedder;
    if (config_.zeroVoteReembed.enabled && !centroids.empty()) {
        // Held by a shared pointer, so copies of the function below share one extractor and keep
        // it alive.
        auto extractor = std::make_shared<OfflineEmbeddingExtractor>(makeExtractor(*models_, plda, config_));
        auto source = prepared.audioSource;
        spanEmbedder = [extractor, source](double start, double end) -> std::optional<std::vector<float>> {
            // Re-embedding is optional, so a failed span gives no embedding instead of ending the
            // whole run.
            try {
                return extractor->embedSpan(*source, start, end);
            } catch (...) {
                return std::nullopt;
            }
        };
    }

    auto reconstructionInterval = signposter_.beginInterval("Reconstruction");
    const OfflineReconstruction reconstruction(config_);
    DiarizationResult result;
    result.segments = reconstruction.buildSegments(prepared.segmentation, windowAssignments, centroids, spanEmbedder);
    // Without a source the audio's length is unknown, and the segments stay as they were built.
    if (prepared.audioSource)
        result.segments = clippedToAudio(
            std::move(result.segments),
            static_cast<double>(prepared.audioSource->sampleCount()) / static_cast<double>(config_.sampleRate()));
    // Built after the clipping, so a turn dropped there doesn't contribute to a speaker's entry.
    result.speakerDatabase = OfflineReconstruction::buildSpeakerDatabase(result.segments);
    reconstructionInterval.end();

    // The raw embeddings are exported with their assignments, so the clipping of segments above
    // has no influence on them.
    if (config_.exportSettings.embeddingsPath)
        DiarizationCentroids::exportEmbeddings(timed, assignments, *config_.exportSettings.embeddingsPath, logger_);
    if (config_.exposeChunkEmbeddings)
        result.chunkEmbeddings = DiarizationCentroids::buildPublicChunkEmbeddings(timed, assignments, logger_);

    const double segmentation = prepared.segmentationSeconds;
    const double embedding = prepared.embeddingExtractionSeconds;
    // What is left of both phases once the three measured stages are taken out. With 10 s of
    // preparation, 3 s in this call, and stages of 6, 5 and 1 s, 1 s remains.
    double post = prepared.prepareWallSeconds + secondsSince(assemblyStart) - segmentation - embedding -
                  clusteringSeconds;
    // Overlapping stages can push the rest below zero: 6 + 2 - 5 - 5 - 1 gives -3, reported as 0.
    // The negated test turns NaN into 0 as well.
    if (!(post >= 0)) post = 0;
    result.timings = PipelineTimings(models_->compilationDuration(), prepared.audioLoadingSeconds, segmentation,
                                     embedding, clusteringSeconds, post);
    return result;
}

}  // namespace velmarin
