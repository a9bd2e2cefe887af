#pragma once

#include <memory>
#include <mutex>

#include <QObject>
#include <QPointer>

#include "support/MainQueue.h"

namespace velmarin::app {

// The main queue of the application: closures run on the thread of the Qt
// event loop that owns `context` (the GUI thread), in the order posted, as
// queued invocations. Once shut down, or once `context` is gone, closures
// posted are dropped, so late work can't reach a model that is being torn down.
class QtMainQueue final : public MainQueue {
public:
    explicit QtMainQueue(QObject* context);

    void post(std::function<void()> closure) override;
    // Any thread; closures already queued but not yet run are dropped too.
    void shutDown();
    bool isShutDown() const;

private:
    struct State {
        std::mutex mutex;
        bool open = true;
    };
    QPointer<QObject> context_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace velmarin::app
