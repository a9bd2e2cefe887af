/*
 * Reads the remote dispatch setting afresh on each call and signals when its key is written,
 * observing the settings from construction to destruction.
 */
#include "model/NetworkController.h"

#include <QMetaObject>
#include <QPointer>

#include "rules/ModelRules.h"

namespace velmarin::app {

NetworkController::NetworkController(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)) {
    // Settings may change on any thread; the signal goes out on ours.
    observer_ = defaults_->addObserver([self = QPointer<NetworkController>(this)](const std::string& key) {
        if (key != ModelRules::remoteDispatchEnabledKey) return;
        // Queued even for a write on this object's own thread, so listeners run from the event
        // loop and not inside the settings' observer call.
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self) emit self->changed();
            },
            Qt::QueuedConnection);
    });
}

NetworkController::~NetworkController() { defaults_->removeObserver(observer_); }

bool NetworkController::dispatchEnabled() const {
    return defaults_->boolValue(ModelRules::remoteDispatchEnabledKey, false);
}

}  // namespace velmarin::app
