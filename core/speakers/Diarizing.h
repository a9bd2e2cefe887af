#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "audio/AudioDecoder.h"
#include "speakers/Diarization.h"

namespace velmarin {

// What a diarization run is asked for. Travels as JSON in job manifests.
struct DiarizationOptions {
    std::optional<int> maxSpeakers;             // replaces the engine preset's maximum when present
    std::optional<double> clusteringThreshold;  // replaces the engine preset's threshold when present
    double matchThreshold = 0.3;                // cosine distance for naming voices; not for the engine

    bool operator==(const DiarizationOptions&) const = default;

    // maxSpeakers 1 to 256, clusteringThreshold and matchThreshold finite 0 to 2.
    // Throws InvalidNumericValue.
    void validateNumbers() const;

    nlohmann::json toJson() const;
    // Throws SpeakerRecordFormatError or InvalidNumericValue.
    static DiarizationOptions fromJson(const nlohmann::json& object);
};

class DiarizeError : public std::runtime_error {
public:
    enum class Kind { modelsNotReady, noSpeech };

    static DiarizeError modelsNotReady() { return DiarizeError(Kind::modelsNotReady); }
    static DiarizeError noSpeech() { return DiarizeError(Kind::noSpeech); }

    Kind kind() const { return kind_; }
    bool operator==(const DiarizeError& other) const { return kind_ == other.kind_; }

private:
    explicit DiarizeError(Kind kind);
    Kind kind_;
};

// Called with fractions from 0 to 1, from any thread.
using DiarizationProgress = std::function<void(double)>;

// Finds who speaks when in decoded 16 kHz mono audio. Implementations admit one
// run at a time, are safe to call from any thread and block until the run ends;
// stopping `stop` ends a waiting or running call with CancellationError.
class Diarizing {
public:
    virtual ~Diarizing() = default;

    // A complete record with unnamed voices.
    virtual Diarization diarize(const DecodedAudio& audio, const std::string& episodeKey,
                                const DiarizationOptions& options, const DiarizationProgress& progress,
                                std::stop_token stop = {}) = 0;
    virtual void unloadModels() = 0;
};

}  // namespace velmarin
