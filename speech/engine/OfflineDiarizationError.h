#pragma once

#include <stdexcept>
#include <string>

namespace velmarin {

// The one error type of the offline diarization engine. Platform errors
// (files, cancellation) pass through the engine unchanged.
class OfflineDiarizationError : public std::runtime_error {
public:
    enum class Kind {
        modelNotLoaded,
        invalidConfiguration,
        invalidBatchSize,
        processingFailed,
        exportFailed,
        noSpeechDetected
    };

    static OfflineDiarizationError modelNotLoaded(std::string message) {
        return {Kind::modelNotLoaded, std::move(message)};
    }
    static OfflineDiarizationError invalidConfiguration(std::string message) {
        return {Kind::invalidConfiguration, std::move(message)};
    }
    static OfflineDiarizationError invalidBatchSize(std::string message) {
        return {Kind::invalidBatchSize, std::move(message)};
    }
    static OfflineDiarizationError processingFailed(std::string message) {
        return {Kind::processingFailed, std::move(message)};
    }
    static OfflineDiarizationError exportFailed(std::string message) {
        return {Kind::exportFailed, std::move(message)};
    }
    static OfflineDiarizationError noSpeechDetected() { return {Kind::noSpeechDetected, {}}; }

    Kind kind() const { return kind_; }
    // The case's own text, empty for noSpeechDetected.
    const std::string& message() const { return message_; }
    // The text shown to people; what() returns the same.
    std::string errorDescription() const { return what(); }

private:
    OfflineDiarizationError(Kind kind, std::string message);
    static std::string describe(Kind kind, const std::string& message);

    Kind kind_;
    std::string message_;
};

}  // namespace velmarin
