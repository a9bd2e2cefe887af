#pragma once

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include "analysis/AnalysisCatalog.h"
#include "library/LibraryIndex.h"
#include "rules/PodcastViewRules.h"
#include "store/Podcast.h"
#include "store/PodcastProgress.h"
#include "support/Clock.h"
#include "support/Subscription.h"

namespace velmarin {
class PodcastStore;
}

namespace velmarin::app {

class AppModel;
class EpisodeFilterIndex;
class FilterChipList;
class ValueCountList;

// The state one podcast's view shares between its header, tabs, filters,
// toolbar and status box, made anew for every podcast the sidebar shows.
// Episodes are read off the GUI thread and read again when the podcast's
// store reports a change; filtering and counting run off it too, and only the
// newest result is applied. Main thread only.
class PodcastViewModel : public QObject {
    Q_OBJECT
    // Set once by the view; the podcast is read when both are set.
    Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(QString podcastId READ podcastId WRITE setPodcastId NOTIFY podcastIdChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY episodesChanged)

    // Header
    Q_PROPERTY(QString title READ title NOTIFY headerChanged)
    Q_PROPERTY(QString author READ author NOTIFY headerChanged)
    Q_PROPERTY(QString homepageText READ homepageText NOTIFY headerChanged)
    Q_PROPERTY(QString homepageUrl READ homepageUrl NOTIFY headerChanged)
    Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY headerChanged)
    Q_PROPERTY(QString episodeCountText READ episodeCountText NOTIFY headerChanged)
    Q_PROPERTY(int episodeCount READ episodeCount NOTIFY headerChanged)
    Q_PROPERTY(QString audioText READ audioText NOTIFY headerChanged)
    Q_PROPERTY(QString lastRefreshText READ lastRefreshText NOTIFY headerChanged)
    Q_PROPERTY(QString thisRunText READ thisRunText NOTIFY headerChanged)
    Q_PROPERTY(bool privateFeed READ privateFeed NOTIFY headerChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY headerChanged)

    // Tabs
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY tabsChanged)
    Q_PROPERTY(int tabIndex READ tabIndex NOTIFY tabChanged)
    Q_PROPERTY(QString tabKind READ tabKind NOTIFY tabChanged)
    Q_PROPERTY(QString tabKey READ tabKey NOTIFY tabChanged)
    Q_PROPERTY(QString gridTitle READ gridTitle NOTIFY gridChanged)
    Q_PROPERTY(QString gridEmptyTitle READ gridEmptyTitle NOTIFY gridChanged)
    Q_PROPERTY(QString gridEmptyDescription READ gridEmptyDescription NOTIFY gridChanged)
    Q_PROPERTY(bool gridRequireAll READ gridRequireAll NOTIFY gridChanged)
    Q_PROPERTY(int chosenCount READ chosenCount NOTIFY gridChanged)
    Q_PROPERTY(QStringList chosenValues READ chosenValues NOTIFY gridChanged)
    // The grid's own filter text and order; they carry over from one
    // dimension's tab to the next and start afresh after any other tab.
    Q_PROPERTY(QString gridQuery READ gridQuery WRITE setGridQuery NOTIFY gridChanged)
    Q_PROPERTY(bool gridSortByName READ gridSortByName WRITE setGridSortByName NOTIFY gridChanged)
    // Every value of the dimension, whatever the filter shows: "30 values".
    Q_PROPERTY(int gridValueCount READ gridValueCount NOTIFY gridChanged)
    Q_PROPERTY(QString gridValueCountText READ gridValueCountText NOTIFY gridChanged)
    Q_PROPERTY(QString gridMergeTitle READ gridMergeTitle NOTIFY gridChanged)
    Q_PROPERTY(QString gridCaption READ gridCaption NOTIFY gridCaptionChanged)
    Q_PROPERTY(QObject* values READ valuesObject CONSTANT)

    // Filters and episodes
    Q_PROPERTY(QObject* chips READ chipsObject CONSTANT)
    Q_PROPERTY(bool incompleteOnly READ incompleteOnly WRITE setIncompleteOnly NOTIFY incompleteOnlyChanged)
    Q_PROPERTY(QStringList visibleEpisodeKeys READ visibleEpisodeKeys NOTIFY visibleEpisodeKeysChanged)
    Q_PROPERTY(QStringList selectedEpisodeKeys READ selectedEpisodeKeys NOTIFY selectedEpisodeKeysChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    // Both follow the selection and the stored episodes: a selected episode
    // that leaves the store leaves the inspector too.
    Q_PROPERTY(QString inspectorTitle READ inspectorTitle NOTIFY inspectorChanged)
    // The one stored episode selected; empty with none or several.
    Q_PROPERTY(QString inspectedEpisodeKey READ inspectedEpisodeKey NOTIFY inspectorChanged)
    Q_PROPERTY(bool showInspector READ showInspector WRITE setShowInspector NOTIFY showInspectorChanged)
    // The inspector's section: "notes", "audio", "transcript", "speakers" or "analysis".
    Q_PROPERTY(QString episodeTab READ episodeTab WRITE setEpisodeTab NOTIFY episodeTabChanged)
    // The share and publish sheets are shown while these hold.
    Q_PROPERTY(bool sharing READ sharing WRITE setSharing NOTIFY sheetsChanged)
    Q_PROPERTY(bool publishing READ publishing WRITE setPublishing NOTIFY sheetsChanged)

    // Toolbar and status box
    Q_PROPERTY(QVariantList toolbar READ toolbar NOTIFY toolbarChanged)
    // This podcast's package is being written: "Export Package…" waits for it.
    Q_PROPERTY(bool exporting READ exporting NOTIFY toolbarChanged)
    Q_PROPERTY(QVariantList statusWide READ statusWide NOTIFY progressChanged)
    Q_PROPERTY(QVariantList statusNarrow READ statusNarrow NOTIFY progressChanged)
    Q_PROPERTY(QString incompleteSuffix READ incompleteSuffix NOTIFY progressChanged)

public:
    explicit PodcastViewModel(QObject* parent = nullptr);
    ~PodcastViewModel() override;

    QObject* appModelObject() const;
    void setAppModel(QObject* model);
    QString podcastId() const { return podcastId_; }
    void setPodcastId(const QString& id);
    bool loaded() const { return loaded_; }

    QString title() const;
    QString author() const;
    QString homepageText() const;
    QString homepageUrl() const;
    QString imageUrl() const;
    QString episodeCountText() const;
    // The podcast's episodes, as the header counts them.
    int episodeCount() const;
    QString audioText() const;
    QString lastRefreshText() const;
    QString thisRunText() const;
    bool privateFeed() const;
    bool refreshing() const;
    bool exporting() const;
    // The clock "refreshed … ago" is measured against; the system's unless a test gives one.
    void setClock(std::shared_ptr<const Clock> clock);
    // The header's age moves on: the timer calls this while the view is shown.
    void tick();

    QVariantList tabs() const;
    int tabIndex() const;
    QString tabKind() const { return QString::fromStdString(PodcastTab::kindName(tab_.kind)); }
    QString tabKey() const { return QString::fromStdString(tab_.key); }
    QString gridTitle() const;
    QString gridEmptyTitle() const;
    QString gridEmptyDescription() const;
    bool gridRequireAll() const;
    int chosenCount() const;
    QStringList chosenValues() const;
    QString gridQuery() const { return gridQuery_; }
    void setGridQuery(const QString& query);
    bool gridSortByName() const { return gridSortByName_; }
    void setGridSortByName(bool byName);
    int gridValueCount() const { return static_cast<int>(gridValues_.size()); }
    QString gridValueCountText() const;
    QString gridMergeTitle() const;
    QString gridCaption() const;
    QObject* valuesObject() const;

    QObject* chipsObject() const;
    bool incompleteOnly() const { return incompleteOnly_; }
    void setIncompleteOnly(bool on);
    QStringList visibleEpisodeKeys() const { return visibleKeys_; }
    QStringList selectedEpisodeKeys() const { return selectedKeys_; }
    QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    QString inspectorTitle() const;
    QString inspectedEpisodeKey() const;
    bool showInspector() const { return showInspector_; }
    void setShowInspector(bool shown);
    QString episodeTab() const { return episodeTab_; }
    void setEpisodeTab(const QString& tab);
    bool sharing() const { return sharing_; }
    void setSharing(bool shown);
    bool publishing() const { return publishing_; }
    void setPublishing(bool shown);

    QVariantList toolbar() const;
    QVariantList statusWide() const;
    QVariantList statusNarrow() const;
    QString incompleteSuffix() const;

    // The tab picker's segment, or a tab text of a request ("speakers", a dimension key...).
    Q_INVOKABLE void selectTab(int index);
    Q_INVOKABLE void showTab(const QString& argument);
    Q_INVOKABLE void setSelectedEpisodeKeys(const QStringList& keys);
    // On the grid of the tab shown.
    Q_INVOKABLE void toggleValue(const QString& value);
    Q_INVOKABLE void setGridRequireAll(bool all);
    // Renames (or merges) the grid's selected values in every stored analysis;
    // the filter follows the new name. A blank name does nothing.
    Q_INVOKABLE void renameSelectedValues(const QString& name);
    // The same for any values of the grid's dimension: they leave the filter
    // and the new name joins it.
    Q_INVOKABLE void renameValues(const QStringList& from, const QString& name);
    // The name a rename or merge of these values proposes.
    Q_INVOKABLE QString suggestedName(const QStringList& from) const;
    // Empties the grid's selection, keeping its Any/All.
    Q_INVOKABLE void clearGridSelection();
    Q_INVOKABLE void removeChip(const QString& key, const QString& value);
    Q_INVOKABLE void clearAllChips();
    // "refresh", "downloadAll", "transcribeAll", "diarizeAll", "analyzeAll" or "summarizeAll".
    Q_INVOKABLE void trigger(const QString& action);
    // "" for the podcast's folder, else one of its subfolders.
    Q_INVOKABLE void revealFolder(const QString& subfolder);
    // Marks this podcast for the speaker review window, which the view opens.
    Q_INVOKABLE void reviewSpeakers();
    // Starts naming one speaker of episode `start` (none: every speaker) in the
    // identify window, going on through the diarized episodes in `tableOrder`.
    Q_INVOKABLE void identifySpeaker(const QString& localSpeakerID, const QString& start,
                                     const QStringList& tableOrder);

    // For tests: the episodes, the catalogue and the speaker tally have each been read once.
    bool settled() const { return loaded_ && catalogRead_ && tallyRead_; }
    // For tests: the filters in force.
    const Selections& selections() const { return selections_; }

signals:
    void appModelChanged();
    void podcastIdChanged();
    void episodesChanged();
    void headerChanged();
    void tabsChanged();
    void tabChanged();
    void gridChanged();
    void gridCaptionChanged();
    void incompleteOnlyChanged();
    void visibleEpisodeKeysChanged();
    void selectedEpisodeKeysChanged();
    void inspectorChanged();
    void searchTextChanged();
    void showInspectorChanged();
    void episodeTabChanged();
    // "--review-speakers": the view opens the speaker review window.
    void speakerReviewWanted();
    // A speaker naming was asked for: the view opens the identify window.
    void identifyWanted();
    void sheetsChanged();
    void toolbarChanged();
    void progressChanged();
    // A filter pass was applied; for tests.
    void derived();

private:
    void start();
    void connectModel();
    void readEpisodes();
    void readCatalog();
    void countSpeakers();
    void takeRequestedTab();
    void followLaunchArguments();
    void revealOnLaunch(const std::string& phrase, const std::string& episodeKey);
    void startIdentification(const std::optional<std::string>& localSpeakerID, const std::string& start,
                             const std::vector<std::string>& tableOrder);
    void rederive();
    QStringList storedSelection() const;
    void updateGrid();
    // The grid's filter and order start afresh unless the tab went from one dimension to another.
    void tabLeft(const PodcastTab& before);
    void updateChips();
    void setSelections(Selections selections);
    std::vector<PodcastTab> tabList() const;
    std::string gridKey() const;
    std::vector<std::string> dimensionKeys() const;
    std::string workKey(const char* what) const;

    QPointer<AppModel> model_;
    QString podcastId_;
    std::optional<Uuid> podcast_;
    std::optional<LibraryEntry> entry_;
    bool started_ = false;
    bool loaded_ = false;
    bool catalogRead_ = false;
    bool tallyRead_ = false;

    std::shared_ptr<const std::vector<EpisodeFacts>> episodes_ = std::make_shared<std::vector<EpisodeFacts>>();
    std::optional<PodcastSnapshot> snapshot_;
    std::shared_ptr<const AnalysisCatalog> catalog_ = std::make_shared<AnalysisCatalog>();
    std::optional<std::string> artwork_;  // path of the podcast's own picture
    std::optional<SpeakerTally> tally_;
    // Speaker revision, diarized episodes, import revision and the sum of the
    // episodes' diarization revisions of the last count.
    std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>> tallyKey_;
    PodcastViewRules::Derived derived_;
    // Kept from one filter pass to the next; made off the GUI thread.
    std::shared_ptr<const EpisodeFilterIndex> filterIndex_;

    std::shared_ptr<PodcastStore> store_;
    Subscription observer_;
    // Cleared when the view model goes; store changes come from other threads.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<const Clock> clock_ = std::make_shared<SystemClock>();
    QTimer ageTimer_;
    bool rereadWanted_ = false;
    bool reading_ = false;

    PodcastTab tab_;
    std::vector<std::string> dimensionKeys_;  // of the settings, as last seen
    Selections selections_;
    bool incompleteOnly_ = false;
    bool showInspector_ = true;
    QString episodeTab_ = QStringLiteral("notes");
    std::optional<std::string> newest_;  // the newest episode's key when the arguments were last followed
    bool argumentsFollowed_ = false;
    // "--identify" waits for the filter pass of the episodes it was given with.
    std::optional<std::string> identifyAfterPass_;
    bool sharing_ = false;
    bool publishing_ = false;
    QStringList visibleKeys_;
    QStringList selectedKeys_;
    QString searchText_;
    FilterChipList* chips_ = nullptr;
    ValueCountList* values_ = nullptr;
    std::vector<AnalysisCatalog::ValueCount> gridValues_;  // of the grid's dimension, unfiltered
    QString gridQuery_;
    bool gridSortByName_ = false;
};

}  // namespace velmarin::app
