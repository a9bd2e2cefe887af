#pragma once

class QQmlApplicationEngine;

namespace velmarin::app {

// Deletes the engine's windows while the scene graph still runs, so the
// textures of their pictures are freed with them. Left to the engine's own
// end, the pictures' cache outlives the render context, whose last frame is
// long past, and their textures are never deleted.
void tearDownScenes(QQmlApplicationEngine& engine);

}  // namespace velmarin::app
