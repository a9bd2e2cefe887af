/*
 * Keeps the pipelines in the order of adoption, which the named getters rely on, and merges their
 * change notices into one signal.
 */
#include "model/PipelinesController.h"

namespace velmarin::app {

// Subscriptions go first, while the object their callbacks emit from is still whole.
PipelinesController::~PipelinesController() { observers_.clear(); }

void PipelinesController::adopt(std::shared_ptr<EpisodePipeline> pipeline) {
    observers_.push_back(pipeline->subscribe([this] { emit changed(); }));
    pipelines_.push_back(std::move(pipeline));
}

bool PipelinesController::anyRunning() const {
    for (const auto& pipeline : pipelines_) {
        if (pipeline->isRunning()) return true;
    }
    return false;
}

void PipelinesController::stopAll() {
    for (const auto& pipeline : pipelines_) pipeline->stop();
}

}  // namespace velmarin::app
