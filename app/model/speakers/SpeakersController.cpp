#include "model/speakers/SpeakersController.h"

#include <system_error>

#include "model/LibraryController.h"
#include "platform/BackgroundWork.h"
#include "support/CancellationError.h"
#include "support/ErrorText.h"

namespace velmarin::app {

SpeakersController::SpeakersController(std::shared_ptr<Diarizing> diarizer, bool installed, std::int64_t bytes,
                                       QObject* parent)
    : QObject(parent), hasSpeakerModels([this] { emit hasSpeakerModelsChanged(); }, installed),
      speakerModelsBytes([this] { emit speakerModelsBytesChanged(); }, bytes), diarizer_(std::move(diarizer)) {}

void SpeakersController::dropRegistry(const Uuid& podcast) {
    speakerRegistries.change([&](auto& table) { table.erase(podcast); });
}

void SpeakersController::setModelFolder(ModelFolder folder, BackgroundWork& work, LibraryController& library) {
    models_ = std::move(folder);
    work_ = &work;
    library_ = &library;
}

void SpeakersController::refreshSpeakerModels(std::function<void()> then) {
    struct Found {
        bool installed = false;
        std::int64_t bytes = 0;
    };
    if (work_ == nullptr) {
        if (then) then();
        return;
    }
    work_->request<Found>(
        "speaker-models",
        [models = models_](std::stop_token) {
            Found found;
            found.installed = models.installed && models.installed(models.folder);
            found.bytes = models.bytes ? models.bytes(models.folder) : 0;
            return found;
        },
        [this, then = std::move(then)](WorkResult<Found> result) {
            if (result.value) {
                hasSpeakerModels.set(result.value->installed);
                speakerModelsBytes.set(result.value->bytes);
            }
            if (then) then();
        });
}

void SpeakersController::installSpeakerModels() {
    if (installingSpeakerModels.get() || work_ == nullptr) return;
    installingSpeakerModels.set(true);
    speakerModelsError.set(std::nullopt);
    work_->run<bool>(
        [models = models_](std::stop_token stop) {
            if (!models.prepare) {
                throw std::runtime_error("This copy of Velmarin can't download the speaker models.");
            }
            models.prepare(models.folder, stop);
            return true;
        },
        [this](WorkResult<bool> result) {
            if (result.error && !isCancellation(result.error)) {
                speakerModelsError.set(errorText(result.error, "The speaker models could not be downloaded."));
            }
            refreshSpeakerModels([this] { installingSpeakerModels.set(false); });
        });
}

void SpeakersController::removeSpeakerModels() {
    if (work_ == nullptr) return;
    work_->run<bool>(
        [diarizer = diarizer_, folder = models_.folder](std::stop_token) {
            if (diarizer) diarizer->unloadModels();
            std::error_code missing;
            if (!std::filesystem::exists(folder, missing)) return true;
            std::filesystem::remove_all(folder);
            return true;
        },
        [this](WorkResult<bool> result) {
            if (result.error) library_->present(result.error, "Couldn't remove the speaker models");
            refreshSpeakerModels();
        });
}

}  // namespace velmarin::app
