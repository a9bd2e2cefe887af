#pragma once

#include <memory>

#include <QObject>

#include "support/UserDefaults.h"

namespace velmarin::app {

// Work shared with other computers: whether this computer takes jobs and
// whether it sends work away. Serving and dispatching come with the network
// host and the remote dispatcher; until then this computer does neither.
class NetworkController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool acceptsJobs READ acceptsJobs NOTIFY changed)
    Q_PROPERTY(bool dispatchEnabled READ dispatchEnabled NOTIFY changed)

public:
    explicit NetworkController(std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);
    ~NetworkController() override;

    bool acceptsJobs() const { return false; }
    // "remoteDispatchEnabled"
    bool dispatchEnabled() const;

signals:
    void changed();

private:
    std::shared_ptr<UserDefaults> defaults_;
    int observer_ = 0;
};

}  // namespace velmarin::app
