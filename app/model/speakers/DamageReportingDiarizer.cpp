#include "model/speakers/DamageReportingDiarizer.h"

#include "speech/models/ModelCache.h"

namespace velmarin::app {

Diarization DamageReportingDiarizer::diarize(const DecodedAudio& audio, const std::string& episodeKey,
                                             const DiarizationOptions& options, const DiarizationProgress& progress,
                                             std::stop_token stop) {
    try {
        return inner_->diarize(audio, episodeKey, options, progress, std::move(stop));
    } catch (const ModelFileError& error) {
        // The row names the file and what is wrong with it, where it can.
        if (error.kind() == ModelFileError::Kind::damagedInstall && damaged_)
            damaged_(error.reason().empty() ? error.what() : error.reason());
        throw;
    }
}

}  // namespace velmarin::app
