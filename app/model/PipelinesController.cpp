#include "model/PipelinesController.h"

namespace velmarin::app {

PipelinesController::~PipelinesController() {
    for (std::size_t i = 0; i < pipelines_.size(); ++i) pipelines_[i]->removeObserver(observers_[i]);
}

void PipelinesController::adopt(std::shared_ptr<EpisodePipeline> pipeline) {
    observers_.push_back(pipeline->addObserver([this] { emit changed(); }));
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
