#pragma once

#include <filesystem>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace velmarin {

// Downloaded weights that cannot become the engine's model files: a source
// file missing or unreadable, a key absent or unexpected, a shape that does
// not fit, a value that is not a finite number. The message names the file,
// the key and the shape at fault.
// Not retryable: the same files fail the same way.
class ModelConversionError : public std::runtime_error {
public:
    explicit ModelConversionError(const std::string& message) : std::runtime_error(message) {}
};

// The files of the public speaker-model repository, relative to the folder
// they were downloaded into (the hub's layout).
namespace SpeakerModelSources {
inline constexpr const char* segmentation = "segmentation/pytorch_model.bin";
inline constexpr const char* embedding = "embedding/pytorch_model.bin";
inline constexpr const char* transform = "plda/xvec_transform.npz";
inline constexpr const char* plda = "plda/plda.npz";
}  // namespace SpeakerModelSources

// Converts the downloaded files under `sourceFolder` (hub layout) into the engine's model files and
// plda-parameters.json inside `destinationFolder` (created if missing). Throws ModelConversionError (message names
// the file, key and shape at fault); CancellationError when `stop` is requested. Writes nothing else.
void convertSpeakerModels(const std::filesystem::path& sourceFolder, const std::filesystem::path& destinationFolder,
                          std::stop_token stop = {});

}  // namespace velmarin
