#include "platform/AppEngine.h"

#include <QQmlEngine>

#include "platform/SymbolImageProvider.h"

namespace velmarin::app {

void prepareEngine(QQmlEngine& engine) {
    if (engine.imageProvider(QString::fromLatin1(SymbolImageProvider::providerId))) return;
    SymbolImageProvider::chooseIconTheme();
    // The engine owns the provider.
    engine.addImageProvider(QString::fromLatin1(SymbolImageProvider::providerId), new SymbolImageProvider);
}

}  // namespace velmarin::app
