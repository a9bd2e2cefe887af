/*
 * Builds the exception text from an error kind and a detail message, and keeps both apart from
 * that text.
 */
#include "speech/engine/OfflineDiarizationError.h"

namespace velmarin {

// The base class is initialized first, so describe reads the message before it is moved away.
OfflineDiarizationError::OfflineDiarizationError(Kind kind, std::string message)
    : std::runtime_error(describe(kind, message)), kind_(kind), message_(std::move(message)) {}

std::string OfflineDiarizationError::describe(Kind kind, const std::string& message) {
    switch (kind) {
    case Kind::modelNotLoaded: return "Model not loaded: " + message;
    case Kind::invalidConfiguration: return "Invalid configuration: " + message;
    case Kind::invalidBatchSize: return "Invalid batch size: " + message;
    case Kind::processingFailed: return "Processing failed: " + message;
    case Kind::exportFailed: return "Failed to export data: " + message;
    // Leaves the detail out of the text; message_ still holds it.
    case Kind::noSpeechDetected: return "No speech detected in audio";
    }
    return message;
}

}  // namespace velmarin
