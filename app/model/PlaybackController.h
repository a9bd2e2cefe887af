#pragma once

#include <QObject>

namespace velmarin::app {

// The player's share of the model; the player itself comes with playback.
class PlaybackController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
};

}  // namespace velmarin::app
