#include "platform/SceneGraphTeardown.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace velmarin::app {

void tearDownScenes(QQmlApplicationEngine& engine) {
    // The engine forgets a root object when it is destroyed.
    const QList<QObject*> roots = engine.rootObjects();
    for (QObject* root : roots) delete root;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A window of our own empties the pictures' cache, which destroys the
    // pictures' texture factories and queues their textures for deletion. The
    // software renderer deletes that queue only at a frame's end, so the window
    // renders one, which it can do unshown.
    QQuickWindow sweeper;
    sweeper.releaseResources();
    if (QQuickWindow::sceneGraphBackend() == QStringLiteral("software")) (void)sweeper.grabWindow();
}

}  // namespace velmarin::app
