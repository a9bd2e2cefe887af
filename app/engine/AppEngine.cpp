#include "platform/AppEngine.h"

#include <QQmlEngine>

#include "lists/EpisodeTableModel.h"
#include "lists/TranscriptSearchModel.h"
#include "model/AddFeedForm.h"
#include "model/AliasesSheetModel.h"
#include "model/AllSpeakersModel.h"
#include "model/AnalyzerTabModel.h"
#include "model/DimensionEditorModel.h"
#include "model/EpisodeInspectorModel.h"
#include "model/FeedTabModel.h"
#include "model/GettingStartedModel.h"
#include "model/ImportPackageSheetModel.h"
#include "model/NetworkWindowModel.h"
#include "model/PairRemoteSheetModel.h"
#include "model/PodcastViewModel.h"
#include "model/PublishSheetModel.h"
#include "model/RenameSheetModel.h"
#include "model/ShareSheetModel.h"
#include "model/SharedPodcastsPageModel.h"
#include "model/SpeakerIdentificationModel.h"
#include "model/SpeakerReviewSession.h"
#include "platform/CachedImageSource.h"
#include "platform/ImageStore.h"
#include "platform/SymbolImageProvider.h"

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
        return true;
    }();
    (void)registered;
}

}  // namespace

void prepareEngine(QQmlEngine& engine) {
    registerViewModels();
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
