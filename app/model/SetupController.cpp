/*
 * Gathers the state of the speech-to-text models, AI solutions, speaker models and network into
 * one checklist, and merges their change notices into a single signal. Nothing is cached: the
 * checklist is put together from the sources whenever it is asked for.
 */
#include "model/SetupController.h"

#include "model/AnalysisController.h"
#include "model/NetworkController.h"
#include "model/SpeakersController.h"

namespace velmarin::app {

SetupController::SetupController(std::unique_ptr<WhisperModelManager> whisperModels, const AnalysisController& analysis,
                                 const SpeakersController& speakers, const NetworkController& network, QObject* parent)
    : QObject(parent), whisperModels_(std::move(whisperModels)), analysis_(analysis), speakers_(speakers),
      network_(network) {
    whisperModels_->setChangeHandler([this] { emit changed(); });
    connect(&analysis, &AnalysisController::aiSolutionsChanged, this, &SetupController::changed);
    connect(&speakers, &SpeakersController::hasSpeakerModelsChanged, this, &SetupController::changed);
    connect(&network, &NetworkController::changed, this, &SetupController::changed);
}

// The handler captures this, so it is taken back before the members go. The Qt connections need no
// such step, as they end with the receiver.
SetupController::~SetupController() { whisperModels_->setChangeHandler({}); }

SetupChecklist SetupController::setupChecklist() const {
    std::optional<std::string> model;
    if (const auto selected = whisperModels_->selectedModel()) model = selected->displayName();
    const auto& list = analysis_.aiSolutions.get();
    SetupChecklist::AISolutions solutions;
    // A default id that matches no solution leaves the name unset, while the count of added
    // solutions is filled in regardless.
    if (const auto chosen = list.solution(list.defaultID())) solutions.defaultName = chosen->name;
    solutions.addedCount = static_cast<std::int64_t>(list.added().size());
    return SetupChecklist(std::move(model), speakers_.hasSpeakerModels.get(), std::move(solutions),
                          network_.acceptsJobs(), network_.dispatchEnabled());
}

QString SetupController::whisperModelName() const {
    const auto selected = whisperModels_->selectedModel();
    return selected ? QString::fromStdString(selected->displayName()) : QString();
}

}  // namespace velmarin::app
