#pragma once

class QQmlEngine;

namespace velmarin::app {

// What every engine that shows the application's QML needs: the symbol images.
void prepareEngine(QQmlEngine& engine);

}  // namespace velmarin::app
