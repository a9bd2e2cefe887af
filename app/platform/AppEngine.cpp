/*
 * Prepares a QML engine for the application's views by making C++ models creatable from QML and
 * installing two image providers. The type registrations are global to the process and happen
 * once, while the providers belong to each engine and are looked up by id before being added.
 * Calling prepareEngine() again on the same engine therefore changes nothing. It has to run before
 * the engine loads QML that imports these modules or shows images from these providers.
 */
#include "platform/AppEngine.h"

#include <QQmlEngine>

#include "lists/EpisodeTableModel.h"
#include "lists/TranscriptSearchModel.h"
#include "model/AddFeedForm.h"
#include "model/AllSpeakersModel.h"
#include "model/EpisodeInspectorModel.h"
#include "model/FeedTabModel.h"
#include "model/GettingStartedModel.h"
#include "model/PodcastViewModel.h"
#include "model/PublishSheetModel.h"
#include "model/ShareSheetModel.h"
#include "model/SharedPodcastsPageModel.h"
#include "platform/CachedImageSource.h"
#include "platform/ImageStore.h"
#include "platform/SymbolImageProvider.h"

namespace velmarin::app {

namespace {

// View models that a view makes for itself, one per view.
void registerViewModels() {
    // The static's initialiser runs on the first call only, so preparing a second engine doesn't
    // register the types again.
    static const bool registered = [] {
        qmlRegisterType<AddFeedForm>("Velmarin.Views", 1, 0, "AddFeedFormModel");
        qmlRegisterType<FeedTabModel>("Velmarin.Views", 1, 0, "FeedTabModel");
        qmlRegisterType<GettingStartedModel>("Velmarin.Views", 1, 0, "GettingStartedModel");
        qmlRegisterType<PodcastViewModel>("Velmarin.Views", 1, 0, "PodcastViewModel");
        qmlRegisterType<PublishSheetModel>("Velmarin.Views", 1, 0, "PublishSheetModel");
        qmlRegisterType<ShareSheetModel>("Velmarin.Views", 1, 0, "ShareSheetModel");
        qmlRegisterType<SharedPodcastsPageModel>("Velmarin.Views", 1, 0, "SharedPodcastsPageModel");
        qmlRegisterType<CachedImageSource>("Velmarin.Views", 1, 0, "CachedImageSource");
        qmlRegisterType<EpisodeInspectorModel>("Velmarin.Inspector", 1, 0, "EpisodeInspectorModel");
        qmlRegisterType<AllSpeakersModel>("Velmarin.Inspector", 1, 0, "AllSpeakersModel");
        qmlRegisterType<EpisodeTableModel>("Velmarin.Episodes", 1, 0, "EpisodeTableModel");
        qmlRegisterType<TranscriptSearchModel>("Velmarin.Episodes", 1, 0, "TranscriptSearchModel");
        return true;
    }();
    (void)registered;
}

}  // namespace

void prepareEngine(QQmlEngine& engine) {
    registerViewModels();
    // imageProvider() gives null for an id the engine doesn't know, which is what makes this step
    // repeatable. The engine takes ownership of the provider, but the provider only refers to the
    // shared store.
    if (!engine.imageProvider(QString::fromLatin1(CachedImageProvider::providerId))) {
        engine.addImageProvider(QString::fromLatin1(CachedImageProvider::providerId),
                                new CachedImageProvider(ImageStore::shared()));
    }
    // This return ends the function for an engine that already has the symbol provider, so a step
    // added below it is skipped on repeated calls.
    if (engine.imageProvider(QString::fromLatin1(SymbolImageProvider::providerId))) return;
    SymbolImageProvider::chooseIconTheme();
    // The engine owns the provider.
    engine.addImageProvider(QString::fromLatin1(SymbolImageProvider::providerId), new SymbolImageProvider);
}

}  // namespace velmarin::app
