/*
 * Takes the starting state of the speaker models from its caller, ties each tracked value to its
 * signal, and drops a single podcast's cached registry on request.
 */
#include "model/SpeakersController.h"

namespace velmarin::app {

SpeakersController::SpeakersController(std::shared_ptr<Diarizing> diarizer, bool installed, std::int64_t bytes,
                                       QObject* parent)
    : QObject(parent), hasSpeakerModels([this] { emit hasSpeakerModelsChanged(); }, installed),
      speakerModelsBytes([this] { emit speakerModelsBytesChanged(); }, bytes), diarizer_(std::move(diarizer)) {}

void SpeakersController::dropRegistry(const Uuid& podcast) {
    // Tells the views even when nothing was cached for the podcast.
    speakerRegistries.change([&](auto& table) { table.erase(podcast); });
}

}  // namespace velmarin::app
