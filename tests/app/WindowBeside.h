#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QString>
#include <QVariantMap>

#include "AppTestKit.h"
#include "platform/AppResources.h"

namespace velmarin::app::testing {

// A sheet, or a view holding sheets, needs a window to open them in. Loads
// `source`, a small window around it, as if it were the file at `path` (so it
// sees the files beside that path), in the engine of `load`, which collects
// the warnings. Null when it did not load.
inline QObject* loadWindowBeside(QmlLoad& load, const QByteArray& source, const QString& path,
                                 const QVariantMap& properties = {}) {
    if (!properties.isEmpty()) load.engine().setInitialProperties(properties);
    const auto before = load.engine().rootObjects().size();
    load.engine().loadData(source, qmlUrl(path));
    QCoreApplication::processEvents();
    const auto roots = load.engine().rootObjects();
    return roots.size() > before ? roots.last() : nullptr;
}

}  // namespace velmarin::app::testing
