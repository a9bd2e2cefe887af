/*
 * Turns decoded audio into a record of speaker turns and voices, using an engine kept between
 * calls. diarize passes the gate one caller at a time, lets prepareModels build or reuse the
 * engine, runs it, then clips the turns and measures each speaker's time. The mutex guards the
 * engine together with the options it was prepared for, and is released during model loading and
 * analysis, so holdsEngine doesn't wait for either.
 */
#include "speakers/SpeakerDiarizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "audio/SampleViewSource.h"
#include "speech/engine/OfflineDiarizerManager.h"
#include "support/CancellationError.h"

namespace velmarin {

namespace {

// Adapts the offline manager to the engine interface; used when the constructor is given no
// factory.
class OfflineEngine final : public DiarizationEngine {
public:
    explicit OfflineEngine(const OfflineDiarizerConfig& config) : manager_(config) {}

    void prepareModels(const std::filesystem::path& directory, std::stop_token stop) override {
        manager_.prepareModels(directory, std::nullopt, false, std::move(stop));
    }
    DiarizationResult process(std::span<const float> samples, const Progress& progress, std::stop_token stop) override {
        return manager_.process(std::make_shared<SampleViewSource>(samples), 0.0, progress, std::move(stop));
    }

private:
    OfflineDiarizerManager manager_;
};

void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancellationError();
}

// Unit length, so cosine matching against stored voices compares like with
// like; a zero or non-finite vector is kept as it is.
std::vector<float> normalized(std::vector<float> embedding) {
    // Summed in double, so squares of large floats don't overflow. For example, (3, 4) has norm 5
    // and becomes (0.6, 0.8).
    double sum = 0;
    for (float v : embedding) sum += static_cast<double>(v) * v;
    const double norm = std::sqrt(sum);
    // The negated test also catches a NaN norm, which would fail a plain comparison with 0.
    if (!(norm > 0) || !std::isfinite(norm)) return embedding;
    for (auto& v : embedding) v = static_cast<float>(v / norm);
    return embedding;
}

}  // namespace

// An empty factory is replaced here, so later code can call engines_ without testing it.
SpeakerDiarizer::SpeakerDiarizer(std::filesystem::path modelsDirectory, EngineFactory engines)
    : modelsDirectory_(std::move(modelsDirectory)),
      engines_(engines ? std::move(engines) : EngineFactory([](const OfflineDiarizerConfig& config) {
          return std::make_shared<OfflineEngine>(config);
      })) {}

OfflineDiarizerConfig SpeakerDiarizer::engineConfiguration(const DiarizationOptions& options) {
    OfflineDiarizerConfig config;
    config.segmentation = OfflineDiarizerConfig::Segmentation::community();
    config.embedding = OfflineDiarizerConfig::Embedding::community();
    config.clustering = OfflineDiarizerConfig::Clustering::community();
    // The two overrides must follow the clustering preset, which replaces the whole group of
    // settings.
    if (options.maxSpeakers) config.clustering.maxSpeakers = options.maxSpeakers;
    if (options.clusteringThreshold) config.clustering.threshold = *options.clusteringThreshold;
    config.vbx = OfflineDiarizerConfig::VBx::community();
    config.postProcessing = OfflineDiarizerConfig::PostProcessing::community();
    config.zeroVoteReembed = OfflineDiarizerConfig::ZeroVoteReembed::disabled();
    config.exportSettings = OfflineDiarizerConfig::Export::none();
    config.exposeChunkEmbeddings = false;
    return config;
}

bool SpeakerDiarizer::holdsEngine() const {
    std::lock_guard lock(mutex_);
    return engine_ != nullptr;
}

void SpeakerDiarizer::prepareModels(const DiarizationOptions& options, std::stop_token stop) {
    options.validateNumbers();
    {
        std::lock_guard lock(mutex_);
        if (engine_ && preparedOptions_ == options) return;
    }
    // The new engine is loaded outside the lock and stored only afterwards, so a throw leaves the
    // earlier engine and its options untouched. Until the swap, the earlier engine stays in memory
    // beside the new one.
    auto engine = engines_(engineConfiguration(options));
    engine->prepareModels(modelsDirectory_, stop);
    std::lock_guard lock(mutex_);
    // Engine and options change under one lock; otherwise the reuse test above could pair an
    // engine with the wrong options.
    engine_ = std::move(engine);
    preparedOptions_ = options;
}

Diarization SpeakerDiarizer::diarize(const DecodedAudio& audio, const std::string& episodeKey,
                                     const DiarizationOptions& options, const DiarizationProgress& progress,
                                     std::stop_token stop) {
    AudioDecoder::validate(audio);
    // Held until the function returns, so it covers model preparation too and another diarize call
    // can't swap the engine in between.
    SerialGateHolder holder(gate_, stop);
    throwIfStopped(stop);
    prepareModels(options, stop);
    std::shared_ptr<DiarizationEngine> engine;
    {
        std::lock_guard lock(mutex_);
        // This copy of the pointer keeps the engine alive through the analysis even if the member
        // is replaced or reset meanwhile.
        engine = engine_;
    }
    if (!engine) throw DiarizeError::modelsNotReady();
    throwIfStopped(stop);

    // Elapsed time needs the steady clock, which clock adjustments don't move; createdAt below
    // takes the system clock.
    const auto started = std::chrono::steady_clock::now();
    const auto result = engine->process(
        audio.samples,
        [&progress](int done, int total) {
            // 3 of 12 windows reports 0.25. A total of 0 reports 0.0 rather than dividing by it.
            if (progress) progress(total >= 1 ? static_cast<double>(done) / total : 0.0);
        },
        stop);
    // Discards a result that the engine still returned after a stop was requested.
    throwIfStopped(stop);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // The engine's last window reaches past the end of the audio; a turn there is cut at the end.
    const double audioSeconds = static_cast<double>(audio.samples.size()) / audio.sampleRate;
    Diarization record;
    for (const auto& segment : result.segments) {
        const double start = std::max(0.0, static_cast<double>(segment.startTimeSeconds));
        const double end = std::min(audioSeconds, static_cast<double>(segment.endTimeSeconds));
        // Clipping can leave nothing: in 60 seconds of audio, a turn from 61 to 63 becomes 61 to
        // 60 and is dropped.
        if (end > start) record.segments.push_back({segment.speakerId, start, end});
    }
    // The sweep below needs the turns in start order.
    std::stable_sort(record.segments.begin(), record.segments.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    if (record.segments.empty()) throw DiarizeError::noSpeech();

    // Turns of one speaker may overlap (merged neighbours, overlapping windows): time spoken is
    // their union, never more than the episode.
    std::map<std::string, double> speaking;
    std::map<std::string, double> coveredUntil;
    for (const auto& segment : record.segments) {
        // Each speaker's time is counted from where the earlier turns end: 0-10, 5-12 and 14-16
        // add 10, 2 and 2, so 14 seconds and not 19. A turn wholly inside an earlier one adds
        // nothing.
        const auto until = coveredUntil.try_emplace(segment.localSpeakerID, segment.start).first;
        const double from = std::max(segment.start, until->second);
        if (segment.end > from) speaking[segment.localSpeakerID] += segment.end - from;
        until->second = std::max(until->second, segment.end);
    }
    if (result.speakerDatabase)
        for (const auto& [label, embedding] : *result.speakerDatabase) {
            // A voice whose turns were all dropped still gets a cluster, with a duration of 0.
            const auto found = speaking.find(label);
            record.clusters.push_back(
                {label, normalized(embedding), found == speaking.end() ? 0.0 : found->second, {}, {}, false, {}});
        }
    std::stable_sort(record.clusters.begin(), record.clusters.end(),
                     [](const auto& a, const auto& b) { return a.duration > b.duration; });

    record.version = 1;
    record.episodeKey = episodeKey;
    record.model = modelName;
    record.createdAt = std::chrono::time_point_cast<TimePoint::duration>(std::chrono::system_clock::now());
    record.duration = audioSeconds;
    record.diarizeSeconds = seconds;
    return record;
}

void SpeakerDiarizer::unloadModels() {
    // A busy gate makes this return at once; the models then stay loaded until a later call.
    if (gate_.isBusy()) return;
    std::lock_guard lock(mutex_);
    engine_.reset();
    preparedOptions_.reset();
}

}  // namespace velmarin
