#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>

#include "speakers/Diarizing.h"
#include "support/SerialGate.h"

namespace velmarin {

// The speech engine's types, kept out of this header so that only the
// speakers library itself compiles against the engine.
struct DiarizationResult;
struct OfflineDiarizerConfig;

// What the front needs of the diarization engine: the offline diarizer in the
// program, scripted engines in tests.
class DiarizationEngine {
public:
    // (windows analysed so far, expected window count), from any thread.
    using Progress = std::function<void(int done, int total)>;

    virtual ~DiarizationEngine() = default;
    // Loads the models under `directory`; throws the loader's error.
    virtual void prepareModels(const std::filesystem::path& directory, std::stop_token stop) = 0;
    // Throws the engine's errors, CancellationError once `stop` is requested.
    virtual DiarizationResult process(std::span<const float> samples, const Progress& progress,
                                      std::stop_token stop) = 0;
};

// The program's one diarizer: keeps one engine with loaded models between
// episodes, builds a new one when the options change, and runs one
// diarization at a time. Safe to call from any thread; calls block.
class SpeakerDiarizer final : public Diarizing {
public:
    static constexpr const char* modelName = "sonquill-offline-vbx";

    using EngineFactory = std::function<std::shared_ptr<DiarizationEngine>(const OfflineDiarizerConfig&)>;

    // `engines` makes an engine for a configuration; the offline diarizer
    // when empty. Loads nothing.
    explicit SpeakerDiarizer(std::filesystem::path modelsDirectory, EngineFactory engines = {});

    // The engine's configuration: the presets, with the options' speaker
    // limit and clustering threshold when given.
    static OfflineDiarizerConfig engineConfiguration(const DiarizationOptions& options);

    // Makes sure an engine built for these options holds loaded models; equal
    // options keep the held one. Throws InvalidNumericValue or the loader's
    // error, which keeps the earlier engine.
    void prepareModels(const DiarizationOptions& options, std::stop_token stop = {});

    // Throws AudioDecodeError before waiting, CancellationError, DiarizeError,
    // InvalidNumericValue and the engine's errors. Voice embeddings are stored
    // at unit length.
    Diarization diarize(const DecodedAudio& audio, const std::string& episodeKey, const DiarizationOptions& options,
                        const DiarizationProgress& progress, std::stop_token stop = {}) override;

    // Drops the engine and its models unless a diarization is running.
    void unloadModels() override;

    bool holdsEngine() const;

private:
    const std::filesystem::path modelsDirectory_;
    const EngineFactory engines_;
    mutable std::mutex mutex_;
    std::shared_ptr<DiarizationEngine> engine_;
    std::optional<DiarizationOptions> preparedOptions_;
    SerialGate gate_;
};

}  // namespace velmarin
