#include "speech/runtime/SpeakerModelConverter.h"

#include "support/CancellationError.h"

#include <system_error>

namespace velmarin {
namespace fs = std::filesystem;

void convertSpeakerModels(const fs::path& sourceFolder, const fs::path& destinationFolder, std::stop_token stop) {
    for (const char* name : {SpeakerModelSources::segmentation, SpeakerModelSources::embedding,
                             SpeakerModelSources::transform, SpeakerModelSources::plda}) {
        std::error_code error;
        if (!fs::is_regular_file(sourceFolder / name, error))
            throw ModelConversionError(std::string(name) + " is missing from " + sourceFolder.string());
    }
    if (stop.stop_requested()) throw CancellationError();
    fs::create_directories(destinationFolder);
    // The readers of the checkpoint formats land next; until then nothing is converted.
    throw ModelConversionError("Converting the speaker models is not available in this build yet");
}

}  // namespace velmarin
