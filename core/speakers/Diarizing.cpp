/*
 * Turns the options of a diarization run into JSON and back, and gives each run error its message.
 * Reading ends in the same range check that callers can run on options built in code; writing
 * checks nothing.
 */
#include "speakers/Diarizing.h"

#include <nlohmann/json.hpp>

#include "speakers/SpeakerRecordFormat.h"
#include "support/InvalidNumericValue.h"
#include "support/NumericValidation.h"

namespace velmarin {

namespace {

const char* diarizeText(DiarizeError::Kind kind) {
    switch (kind) {
    case DiarizeError::Kind::modelsNotReady: return "The speaker models did not load.";
    case DiarizeError::Kind::noSpeech: return "No speech was found in the audio.";
    }
    // Reached only by a value outside the enumerators; std::runtime_error must not be built from a
    // null pointer.
    return "";
}

void speakerCount(std::int64_t value) {
    if (value < 1 || value > 256) throw InvalidNumericValue("speaker limit", "1 to 256 speakers");
}

}  // namespace

// Uses the parameter because the base is initialized before kind_.
DiarizeError::DiarizeError(Kind kind) : std::runtime_error(diarizeText(kind)), kind_(kind) {}

void DiarizationOptions::validateNumbers() const {
    if (maxSpeakers) speakerCount(*maxSpeakers);
    if (clusteringThreshold) NumericValidation::fraction(*clusteringThreshold, "clustering threshold", 0, 2);
    NumericValidation::fraction(matchThreshold, "voice match threshold", 0, 2);
}

nlohmann::json DiarizationOptions::toJson() const {
    nlohmann::json json = {{"matchThreshold", matchThreshold}};
    // An unset optional leaves its key out, and fromJson() reads a missing key as unset again.
    if (maxSpeakers) json["maxSpeakers"] = *maxSpeakers;
    if (clusteringThreshold) json["clusteringThreshold"] = *clusteringThreshold;
    return json;
}

DiarizationOptions DiarizationOptions::fromJson(const nlohmann::json& json) {
    namespace format = SpeakerRecordFormat;
    const auto& top = format::object(json, "options");
    DiarizationOptions options;
    options.matchThreshold = format::number(format::required(top, "matchThreshold"), "matchThreshold");
    if (auto found = top.find("maxSpeakers"); found != top.end() && !found->is_null()) {
        const auto value = format::integer(*found, "maxSpeakers");
        // Checked at 64 bits before the cast: 4294967297 would become 1 in a 32-bit int and pass
        // validateNumbers().
        speakerCount(value);
        options.maxSpeakers = static_cast<int>(value);
    }
    if (auto found = top.find("clusteringThreshold"); found != top.end() && !found->is_null())
        options.clusteringThreshold = format::number(*found, "clusteringThreshold");
    // The first range check for both thresholds here.
    options.validateNumbers();
    return options;
}

}  // namespace velmarin
