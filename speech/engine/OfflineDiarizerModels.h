#pragma once

#include "speech/SpeechLog.h"
#include "speech/models/DownloadProgress.h"
#include "speech/models/ModelHub.h"
#include "speech/runtime/Model.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace velmarin {

// The engine's four loaded models and the PLDA psi vector. Immutable; the
// models are shared, never copied, and safe to use from several threads.
class OfflineDiarizerModels {
public:
    OfflineDiarizerModels(std::shared_ptr<const Model> segmentationModel, std::shared_ptr<const Model> fbankModel,
                          std::shared_ptr<const Model> embeddingModel, std::shared_ptr<const Model> pldaRhoModel,
                          std::vector<double> pldaPsi, double compilationDuration);

    // Through the model store: segmentation, embedding and PLDA first (with
    // `units`, all units when none), then the filter bank on the CPU, each
    // group with one purge-and-retry recovery; then psi from the parameters
    // file. `directory` absent: the store's default models folder. Blocks.
    static OfflineDiarizerModels load(const std::optional<std::filesystem::path>& directory = std::nullopt,
                                      std::optional<ModelHub::ComputeUnits> units = std::nullopt,
                                      const DownloadProgressHandler& progressHandler = nullptr,
                                      std::stop_token stop = {});
    static std::filesystem::path defaultModelsDirectory();

    // Psi from the first "plda-parameters.json" found in the models folder or
    // its repository folders. Throws OfflineDiarizationError::processingFailed,
    // file and JSON errors.
    static std::vector<double> loadPLDAPsi(const std::filesystem::path& directory);

    const std::shared_ptr<const Model>& segmentationModel() const { return segmentationModel_; }
    const std::shared_ptr<const Model>& fbankModel() const { return fbankModel_; }
    const std::shared_ptr<const Model>& embeddingModel() const { return embeddingModel_; }
    const std::shared_ptr<const Model>& pldaRhoModel() const { return pldaRhoModel_; }
    const std::vector<double>& pldaPsi() const { return pldaPsi_; }
    double compilationDuration() const { return compilationDuration_; }  // seconds

    static const Logger& logger();

private:
    std::shared_ptr<const Model> segmentationModel_;
    std::shared_ptr<const Model> fbankModel_;
    std::shared_ptr<const Model> embeddingModel_;
    std::shared_ptr<const Model> pldaRhoModel_;
    std::vector<double> pldaPsi_;
    double compilationDuration_ = 0;
};

}  // namespace velmarin
