#include "engine/AppEngine.h"

#include <QQmlEngine>

#include "model/adding/AddFeedForm.h"
#include "model/adding/ImportPackageSheetModel.h"
#include "model/adding/SharedPodcastsPageModel.h"
#include "model/inspector/EpisodeInspectorModel.h"
#include "model/network/NetworkWindowModel.h"
#include "model/network/PairRemoteSheetModel.h"
#include "model/podcast/AllSpeakersModel.h"
#include "model/podcast/AnalyzerTabModel.h"
#include "model/podcast/DimensionEditorModel.h"
#include "model/podcast/EpisodeTableModel.h"
#include "model/podcast/FeedTabModel.h"
#include "model/podcast/GettingStartedModel.h"
#include "model/podcast/PodcastViewModel.h"
#include "model/podcast/RenameSheetModel.h"
#include "model/podcast/TranscriptSearchModel.h"
#include "model/sharing/PublishSheetModel.h"
#include "model/sharing/ShareSheetModel.h"
#include "model/speakers/AliasesSheetModel.h"
#include "model/speakers/SpeakerIdentificationModel.h"
#include "model/speakers/SpeakerReviewSession.h"
#include "platform/CachedImageSource.h"
#include "platform/ImageStore.h"
#include "platform/PanelFolders.h"
#include "platform/ScreenEdges.h"
#include "platform/SymbolImageProvider.h"
#include "platform/WindowKeys.h"

namespace velmarin::app {

namespace {

// View models that a view makes for itself, one per view.
void registerViewModels() {
    static const bool registered = [] {
        qmlRegisterType<AddFeedForm>("Velmarin.Views", 1, 0, "AddFeedFormModel");
        qmlRegisterType<AnalyzerTabModel>("Velmarin.Views", 1, 0, "AnalyzerTabModel");
        qmlRegisterType<FeedTabModel>("Velmarin.Views", 1, 0, "FeedTabModel");
        qmlRegisterType<GettingStartedModel>("Velmarin.Views", 1, 0, "GettingStartedModel");
        qmlRegisterType<ImportPackageSheetModel>("Velmarin.Views", 1, 0, "ImportPackageSheetModel");
        qmlRegisterType<PodcastViewModel>("Velmarin.Views", 1, 0, "PodcastViewModel");
        qmlRegisterType<PublishSheetModel>("Velmarin.Views", 1, 0, "PublishSheetModel");
        qmlRegisterType<NetworkWindowModel>("Velmarin.Views", 1, 0, "NetworkWindowModel");
        qmlRegisterType<PairRemoteSheetModel>("Velmarin.Views", 1, 0, "PairRemoteSheetModel");
        qmlRegisterType<ShareSheetModel>("Velmarin.Views", 1, 0, "ShareSheetModel");
        qmlRegisterType<SharedPodcastsPageModel>("Velmarin.Views", 1, 0, "SharedPodcastsPageModel");
        qmlRegisterType<CachedImageSource>("Velmarin.Views", 1, 0, "CachedImageSource");
        qmlRegisterType<DimensionEditorModel>("Velmarin.Views", 1, 0, "DimensionEditorModel");
        qmlRegisterType<RenameSheetModel>("Velmarin.Views", 1, 0, "RenameSheetModel");
        qmlRegisterType<AliasesSheetModel>("Velmarin.Views", 1, 0, "AliasesSheetModel");
        qmlRegisterType<EpisodeInspectorModel>("Velmarin.Inspector", 1, 0, "EpisodeInspectorModel");
        qmlRegisterType<AllSpeakersModel>("Velmarin.Inspector", 1, 0, "AllSpeakersModel");
        qmlRegisterType<SpeakerReviewSession>("Velmarin.Speakers", 1, 0, "SpeakerReviewSession");
        qmlRegisterType<EpisodeTableModel>("Velmarin.Episodes", 1, 0, "EpisodeTableModel");
        qmlRegisterType<TranscriptSearchModel>("Velmarin.Episodes", 1, 0, "TranscriptSearchModel");
        qmlRegisterType<SpeakerIdentificationModel>("Velmarin.Speakers", 1, 0, "SpeakerIdentificationModel");
        qmlRegisterSingletonType<ScreenEdges>("Velmarin.Views", 1, 0, "ScreenEdges",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new ScreenEdges; });
        qmlRegisterSingletonType<PanelFolders>("Velmarin.Views", 1, 0, "PanelFolders",
                                               [](QQmlEngine*, QJSEngine*) -> QObject* { return new PanelFolders; });
        return true;
    }();
    (void)registered;
}

}  // namespace

void prepareEngine(QQmlEngine& engine) {
    registerViewModels();
    passWindowKeysByReadOnlyText();
    if (!engine.imageProvider(QString::fromLatin1(CachedImageProvider::providerId))) {
        engine.addImageProvider(QString::fromLatin1(CachedImageProvider::providerId),
                                new CachedImageProvider(ImageStore::shared()));
    }
    if (engine.imageProvider(QString::fromLatin1(SymbolImageProvider::providerId))) return;
    SymbolImageProvider::chooseIconTheme();
    // The engine owns the provider.
    engine.addImageProvider(QString::fromLatin1(SymbolImageProvider::providerId), new SymbolImageProvider);
}

}  // namespace velmarin::app
