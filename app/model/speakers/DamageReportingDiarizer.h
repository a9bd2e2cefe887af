#pragma once

#include <functional>
#include <memory>
#include <string>

#include "speakers/Diarizing.h"

namespace velmarin::app {

// Passes every call on to the diarizer it wraps; when a run fails because the
// installed speaker models are damaged and could not be installed afresh,
// `damaged` hears what is wrong (the failure's reason, else its words; on
// the run's thread) before it is thrown on, so the Settings row can say it too.
class DamageReportingDiarizer final : public Diarizing {
public:
    DamageReportingDiarizer(std::shared_ptr<Diarizing> inner, std::function<void(const std::string&)> damaged)
        : inner_(std::move(inner)), damaged_(std::move(damaged)) {}

    Diarization diarize(const DecodedAudio& audio, const std::string& episodeKey, const DiarizationOptions& options,
                        const DiarizationProgress& progress, std::stop_token stop = {}) override;
    void unloadModels() override { inner_->unloadModels(); }

private:
    std::shared_ptr<Diarizing> inner_;
    std::function<void(const std::string&)> damaged_;
};

}  // namespace velmarin::app
