#include "platform/AppEngine.h"

#include <QQmlEngine>

#include "model/PodcastViewModel.h"
#include "platform/SymbolImageProvider.h"

namespace velmarin::app {

void prepareEngine(QQmlEngine& engine) {
    // Views that keep state of their own make their model in QML.
    static const int podcastView = qmlRegisterType<PodcastViewModel>("Velmarin.Views", 1, 0, "PodcastViewModel");
    (void)podcastView;
    if (engine.imageProvider(QString::fromLatin1(SymbolImageProvider::providerId))) return;
    SymbolImageProvider::chooseIconTheme();
    // The engine owns the provider.
    engine.addImageProvider(QString::fromLatin1(SymbolImageProvider::providerId), new SymbolImageProvider);
}

}  // namespace velmarin::app
