#pragma once

#include "speech/SpeechLog.h"
#include "speech/engine/DiarizationResult.h"
#include "speech/engine/EngineRecords.h"
#include "speech/engine/OfflineDiarizerConfig.h"
#include "speech/engine/OfflineDiarizerModels.h"
#include "speech/engine/Signposter.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

class AudioSampleSource;

// The one entry into the offline diarization engine: samples in, speaker
// turns with one embedding per speaker out. Holds its models once prepared;
// serves one call at a time (the diarizer front sees to that).
class OfflineDiarizerManager {
public:
    // (windows analysed so far, expected window count); called from the
    // segmentation worker's thread.
    using ProgressCallback = std::function<void(int done, int total)>;
    // How models are loaded; the model store's loader unless replaced.
    using ModelLoader = std::function<OfflineDiarizerModels(
        const std::filesystem::path& directory, std::optional<ModelHub::ComputeUnits> units, std::stop_token stop)>;

    explicit OfflineDiarizerManager(OfflineDiarizerConfig config);

    const OfflineDiarizerConfig& config() const { return config_; }
    const std::optional<OfflineDiarizerModels>& models() const { return models_; }
    void setModelLoader(ModelLoader loader) { loader_ = std::move(loader); }

    // Installs the models, replacing any held ones.
    void initialize(OfflineDiarizerModels models);

    // Loads the models from `directory` (the store's default folder when
    // none), warms them up and keeps them; does nothing when models are held
    // unless `forceRedownload` (which first fetches and converts the models
    // again, swapped in only once they load). A failed load is tried once
    // more, deleting nothing, unless the store already installed afresh (a
    // damaged install, or files the converter refused); the last failure is
    // thrown and held models stay.
    void prepareModels(const std::optional<std::filesystem::path>& directory = std::nullopt,
                       std::optional<ModelHub::ComputeUnits> units = std::nullopt, bool forceRedownload = false,
                       std::stop_token stop = {});

    // prepare then cluster. Throws OfflineDiarizationError (noSpeechDetected
    // for no samples or no embeddings), the models' and the source's errors,
    // ModelFileError (damagedInstall, naming Embedding.gguf or PldaRho.gguf)
    // when no window's embedding or a finite one's features are numbers, and
    // CancellationError once `stop` is requested.
    DiarizationResult process(std::vector<float> audio, const ProgressCallback& progress = {},
                              std::stop_token stop = {});
    DiarizationResult process(std::shared_ptr<const AudioSampleSource> audioSource, double audioLoadingSeconds,
                              const ProgressCallback& progress = {}, std::stop_token stop = {});
    // For callers that hold only a file: decodes it at the segmentation rate into
    // a memory-mapped temporary file and runs over that; the file is removed on
    // every way out. Throws AudioSourceError when the file can't be decoded,
    // before any processing, and otherwise what the other roads throw.
    DiarizationResult process(const std::filesystem::path& file, const ProgressCallback& progress = {},
                              std::stop_token stop = {});

    // Segmentation and embedding extraction side by side on two threads
    // joined by a stream of windows. A failure of either stops the other and
    // is what this throws.
    PreparedDiarization prepare(std::shared_ptr<const AudioSampleSource> audioSource, double audioLoadingSeconds,
                                const ProgressCallback& progress = {}, std::stop_token stop = {});
    // Clustering, VBx, assignment and reconstruction on the calling thread.
    DiarizationResult cluster(const PreparedDiarization& prepared) const;

private:
    OfflineDiarizerModels loadOnce(const std::filesystem::path& directory, std::optional<ModelHub::ComputeUnits> units,
                                   std::stop_token stop) const;
    void prewarmModelsIfNeeded(const OfflineDiarizerModels& models) const;
    static void reinstallDiarizerRepo(const std::filesystem::path& directory, std::stop_token stop);
    // A model file whose outputs are no numbers: the folder it was loaded from is damaged.
    [[noreturn]] void throwDamagedModel(std::string_view file, const std::string& what) const;

    Logger logger_ = speechLogger("OfflineDiarizer");
    Signposter signposter_;
    OfflineDiarizerConfig config_;
    std::optional<OfflineDiarizerModels> models_;
    std::optional<std::filesystem::path> modelsFolder_;  // the repository folder loaded from
    ModelLoader loader_;
};

}  // namespace velmarin
