#include "platform/AppEngine.h"

#include <QQmlEngine>

#include "lists/EpisodeTableModel.h"
#include "lists/TranscriptSearchModel.h"
#include "platform/SymbolImageProvider.h"

namespace velmarin::app {

void prepareEngine(QQmlEngine& engine) {
    if (engine.imageProvider(QString::fromLatin1(SymbolImageProvider::providerId))) return;
    static const bool registered = [] {
        qmlRegisterType<EpisodeTableModel>("Velmarin.Episodes", 1, 0, "EpisodeTableModel");
        qmlRegisterType<TranscriptSearchModel>("Velmarin.Episodes", 1, 0, "TranscriptSearchModel");
        return true;
    }();
    (void)registered;
    SymbolImageProvider::chooseIconTheme();
    // The engine owns the provider.
    engine.addImageProvider(QString::fromLatin1(SymbolImageProvider::providerId), new SymbolImageProvider);
}

}  // namespace velmarin::app
