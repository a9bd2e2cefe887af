#include "platform/AppEngine.h"

#include <mutex>

#include <QQmlEngine>

#include "model/AllSpeakersModel.h"
#include "model/EpisodeInspectorModel.h"
#include "platform/SymbolImageProvider.h"

namespace velmarin::app {

void prepareEngine(QQmlEngine& engine) {
    // The views' own models, made by the views that show them.
    static std::once_flag registered;
    std::call_once(registered, [] {
        qmlRegisterType<EpisodeInspectorModel>("Velmarin.Inspector", 1, 0, "EpisodeInspectorModel");
        qmlRegisterType<AllSpeakersModel>("Velmarin.Inspector", 1, 0, "AllSpeakersModel");
    });
    if (engine.imageProvider(QString::fromLatin1(SymbolImageProvider::providerId))) return;
    SymbolImageProvider::chooseIconTheme();
    // The engine owns the provider.
    engine.addImageProvider(QString::fromLatin1(SymbolImageProvider::providerId), new SymbolImageProvider);
}

}  // namespace velmarin::app
