#pragma once

#include <functional>

#include <QPointer>

#include "model/AppModel.h"
#include "platform/LaunchObserver.h"

namespace velmarin::app {

// Quitting runs the model's own sequence, with its time limit. A model that
// is already gone has nothing left to free: the reply comes at once.
class ModelQuit final : public QuitTarget {
public:
    explicit ModelQuit(AppModel& model) : model_(&model) {}

    void acceptQuit(std::function<void()> reply) override {
        if (!model_) return reply();
        model_->acceptQuit(std::move(reply));
    }

private:
    QPointer<AppModel> model_;
};

}  // namespace velmarin::app
