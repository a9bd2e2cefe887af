/*
 * Exposes one episode to a declarative Qt view through properties, invokable methods and signals.
 * The view picks the episode by setting the app model, the podcast id and the episode key, and
 * reads the results back as properties that share a few change signals, so one emission refreshes
 * a whole group. The record sits in episode_, while transcript, analysis, summary and diarization
 * each have a loader of their own, reached through the current accessors. Find and reveal work on
 * the shared state in matches_, find_ and pendingReveal_. Requests to play, pause, seek, copy or
 * name a voice leave as signals, and the host writes the player's state back through the player
 * properties.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "analysis/Analysis.h"
#include "analysis/EpisodeSummary.h"
#include "model/ModelRequests.h"
#include "rules/InspectorLoads.h"
#include "rules/TranscriptRows.h"
#include "speakers/Diarization.h"
#include "store/Episode.h"
#include "support/Subscription.h"
#include "transcription/Transcript.h"

namespace velmarin {
// A declaration is enough here because the header only holds and passes a shared_ptr to the store.
// Code that calls into the store needs the full type.
class PodcastStore;
}

namespace velmarin::app {

// Both types are incomplete in this header, so converting a TranscriptRowsList pointer to QObject,
// as rowsObject() must, cannot be written inline here.
class AppModel;
class TranscriptRowsList;

// What the episode inspector shows of one episode: the record, its four
// files read off the GUI thread, the tabs' status lines and buttons, the
// transcript rows with find and reveal. Every loaded value carries the
// episode it was read for: a late read for another episode is dropped, and a
// reveal waits until its own episode's transcript is here. Main thread only.
class EpisodeInspectorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(QString podcastId READ podcastId WRITE setPodcastId NOTIFY podcastIdChanged)
    Q_PROPERTY(QString episodeKey READ episodeKey WRITE setEpisodeKey NOTIFY episodeKeyChanged)
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)

    Q_PROPERTY(bool hasEpisode READ hasEpisode NOTIFY episodeChanged)
    Q_PROPERTY(QString title READ title NOTIFY episodeChanged)
    Q_PROPERTY(QStringList facts READ facts NOTIFY episodeChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY episodeChanged)
    Q_PROPERTY(QString notes READ notes NOTIFY episodeChanged)
    Q_PROPERTY(bool notesAreRich READ notesAreRich NOTIFY episodeChanged)
    Q_PROPERTY(QString episodeLink READ episodeLink NOTIFY episodeChanged)
    Q_PROPERTY(QString enclosureLink READ enclosureLink NOTIFY episodeChanged)
    Q_PROPERTY(QVariantList audioDetails READ audioDetails NOTIFY episodeChanged)

    Q_PROPERTY(QVariantMap audioTab READ audioTab NOTIFY statusChanged)
    Q_PROPERTY(QVariantMap transcriptTab READ transcriptTab NOTIFY statusChanged)
    Q_PROPERTY(QVariantMap speakersTab READ speakersTab NOTIFY statusChanged)
    Q_PROPERTY(QVariantMap analysisTab READ analysisTab NOTIFY statusChanged)
    Q_PROPERTY(QVariantMap summaryTab READ summaryTab NOTIFY statusChanged)

    Q_PROPERTY(bool transcriptLoaded READ transcriptLoaded NOTIFY loadedChanged)
    Q_PROPERTY(bool diarizationLoaded READ diarizationLoaded NOTIFY loadedChanged)
    Q_PROPERTY(QVariantList speakerRows READ speakerRows NOTIFY loadedChanged)
    Q_PROPERTY(bool analysisDone READ analysisDone NOTIFY statusChanged)
    Q_PROPERTY(QVariantList analysisRows READ analysisRows NOTIFY loadedChanged)
    Q_PROPERTY(QString truncationNote READ truncationNote NOTIFY loadedChanged)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY loadedChanged)

    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)
    Q_PROPERTY(QString transcriptQuery READ transcriptQuery WRITE setTranscriptQuery NOTIFY transcriptQueryChanged)
    Q_PROPERTY(bool bySpeaker READ bySpeaker WRITE setBySpeaker NOTIFY bySpeakerChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY findChanged)
    Q_PROPERTY(int matchCount READ matchCount NOTIFY findChanged)
    Q_PROPERTY(int matchPosition READ matchPosition NOTIFY findChanged)
    Q_PROPERTY(int scrollRow READ scrollRow NOTIFY findChanged)
    Q_PROPERTY(int scrollToken READ scrollToken NOTIFY findChanged)
    Q_PROPERTY(bool revealPending READ revealPending NOTIFY findChanged)
    Q_PROPERTY(bool explainingSpeakerSetup MEMBER explainingSpeakerSetup_ NOTIFY explainingSpeakerSetupChanged)

    // The player's state, bound by whoever hosts the player.
    Q_PROPERTY(bool nowPlaying READ nowPlaying WRITE setNowPlaying NOTIFY playerChanged)
    Q_PROPERTY(bool playerPlaying READ playerPlaying WRITE setPlayerPlaying NOTIFY playerChanged)
    Q_PROPERTY(double playerTime READ playerTime WRITE setPlayerTime NOTIFY playerChanged)

public:
    explicit EpisodeInspectorModel(QObject* parent = nullptr);
    ~EpisodeInspectorModel() override;

    // Typed as QObject so that the property can be bound without the view knowing AppModel. Inside
    // the class, model() is the typed way to reach it.
    QObject* appModelObject() const;
    void setAppModel(QObject* model);
    QString podcastId() const { return podcastId_; }
    // The podcast id and the episode key are set by separate calls, so between the two a new id
    // can stand next to the old key. Code run from either setter must cope with a pair that names
    // no episode.
    void setPodcastId(const QString& id);
    QString episodeKey() const { return episodeKey_; }
    void setEpisodeKey(const QString& key);
    QString tab() const { return tab_; }
    void setTab(const QString& tab);

    // The record's getters all notify through episodeChanged, so any change to episode_ has to be
    // followed by that signal or the view keeps showing the old record.
    bool hasEpisode() const { return episode_.has_value(); }
    QString title() const;
    QStringList facts() const;
    QString lastError() const;
    QString notes() const;
    bool notesAreRich() const;
    QString episodeLink() const;
    QString enclosureLink() const;
    QVariantList audioDetails() const;

    // The five tab getters hand out stored maps and compute nothing. A map must therefore be
    // filled before statusChanged is emitted, since bindings read it again at that moment.
    QVariantMap audioTab() const { return audioTab_; }
    QVariantMap transcriptTab() const { return transcriptTab_; }
    QVariantMap speakersTab() const { return speakersTab_; }
    QVariantMap analysisTab() const { return analysisTab_; }
    QVariantMap summaryTab() const { return summaryTab_; }

    // Loaded means that the accessor gives a non-null pointer, so this flag and the accessor
    // cannot disagree. Bindings only notice the change on loadedChanged.
    bool transcriptLoaded() const { return currentTranscript() != nullptr; }
    bool diarizationLoaded() const { return currentDiarization() != nullptr; }
    QVariantList speakerRows() const;
    // Notifies on statusChanged, unlike analysisRows, which follows loadedChanged. A change that
    // affects both needs both signals.
    bool analysisDone() const;
    QVariantList analysisRows() const;
    QString truncationNote() const;
    QString summaryText() const;

    // The property is CONSTANT, so bindings never read it again. The list object must stay the
    // same for the model's whole life, and only its contents may change.
    QObject* rowsObject() const;
    QString transcriptQuery() const { return transcriptQuery_; }
    void setTranscriptQuery(const QString& query);
    bool bySpeaker() const { return bySpeaker_; }
    void setBySpeaker(bool bySpeaker);
    QString countText() const;
    // The count is the size of matches_: three entries give 3, and an empty vector gives 0. It
    // shares findChanged with the position and the scroll values, so update them together before
    // emitting.
    int matchCount() const { return static_cast<int>(matches_.size()); }
    int matchPosition() const { return static_cast<int>(find_.matchPosition); }
    int scrollRow() const;
    int scrollToken() const { return static_cast<int>(find_.scrollToken); }
    bool revealPending() const { return pendingReveal_.has_value(); }

    bool nowPlaying() const { return nowPlaying_; }
    void setNowPlaying(bool value);
    bool playerPlaying() const { return playerPlaying_; }
    void setPlayerPlaying(bool value);
    double playerTime() const { return playerTime_; }
    void setPlayerTime(double seconds);

    // Previous (-1) or next (+1) match.
    Q_INVOKABLE void stepMatch(int delta);
    // Asks the transcript to show that time of this episode with a find text;
    // carried out once this episode's own transcript is loaded.
    Q_INVOKABLE void revealTranscript(double seconds, const QString& query = QString());
    // A button of a tab's table: the tab ("audio", "transcript", "speakers",
    // "analysis", "summary") and the button's action.
    Q_INVOKABLE void act(const QString& tab, const QString& action);
    // Opens an address from the feed when it is http or https; false otherwise.
    Q_INVOKABLE bool openLink(const QString& address);

    // The state the tests look at.
    const Transcript* currentTranscript() const;
    // Null means there is no diarization to show, so check the pointer before using it.
    const Diarization* currentDiarization() const;
    const Analysis* currentAnalysis() const;
    const EpisodeSummary* currentSummary() const;
    // Refers to the member itself, so what it shows changes as a reveal is queued or carried out.
    // Copy the value to compare before and after.
    const std::optional<TranscriptReveal>& pendingReveal() const { return pendingReveal_; }

signals:
    void appModelChanged();
    void podcastIdChanged();
    void episodeKeyChanged();
    void tabChanged();
    void episodeChanged();
    void statusChanged();
    void loadedChanged();
    void transcriptQueryChanged();
    void bySpeakerChanged();
    void findChanged();
    void explainingSpeakerSetupChanged();
    // Shared by all three player properties: when only the time moves, bindings on nowPlaying and
    // playerPlaying are evaluated again too.
    void playerChanged();
    // The view's owner names a voice, or plays from a time.
    void identifyRequested(const QString& localSpeakerID);
    // The model holds no player, so this is only a request and has no effect unless the host
    // connects it.
    void seekRequested(double seconds);
    void playRequested();
    void pauseRequested();
    void copyRequested(const QString& text);

private:
    // Carries no data; only the lifetime of the shared_ptr in alive_ matters.
    struct Alive {};

    AppModel* model() const;
    // Has no value when there is no usable id. podcastId_ starts empty and the view can write any
    // string to it, so callers must handle that case.
    std::optional<Uuid> podcast() const;
    // The computers this episode's jobs are on, as the pool names them now.
    std::vector<std::string> awayNames() const;
    void connectModel();
    void readEpisode();
    void watchStore(const Uuid& podcast, const std::shared_ptr<PodcastStore>& store);
    void unwatchStore();
    void refresh();
    void updateLoads();
    void updateStatus();
    void rebuildRows();
    void recomputeMatches();
    void jumpToFirst();
    void takeReveal();
    void onRevealChanged();
    // T is deduced from the loader, so one body serves all four loaded types, with the reading
    // itself passed in as a callable.
    template <class T, class Read>
    void load(InspectorLoads::Loader<T>& loader, const InspectorLoads::LoadKey& key, Read read);

    // A plain pointer that starts null, so the model has to work before the view has set it.
    QObject* appModel_ = nullptr;
    QString podcastId_;
    QString episodeKey_;
    // The starting tab, which is not among the tab names that act() takes.
    QString tab_ = QStringLiteral("notes");
    std::optional<Episode> episode_;
    std::uint64_t episodeTicket_ = 0;
    // Created with the model and released with it, so a weak_ptr taken from it lets work that
    // finishes later find out whether the model still exists. Hand out only weak copies: a strong
    // one would outlive the model and defeat the check.
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    // Declared before storeObserver_ on purpose of lifetime: members are destroyed in reverse
    // order, so the observer goes first, while this still holds the store. Keep that order.
    std::shared_ptr<PodcastStore> watchedStore_;
    Subscription storeObserver_;
    Subscription poolObserver_;
    std::vector<std::string> shownAwayNames_;  // the computers named in the status now
    QList<QMetaObject::Connection> connections_;

    InspectorLoads::Loader<Transcript> transcript_;
    InspectorLoads::Loader<Analysis> analysis_;
    InspectorLoads::Loader<EpisodeSummary> summary_;
    InspectorLoads::Loader<Diarization> diarization_;

    QVariantMap audioTab_, transcriptTab_, speakersTab_, analysisTab_, summaryTab_;

    TranscriptRows::Finder finder_;
    std::vector<std::size_t> matches_;
    TranscriptRows::FindState find_;
    std::optional<TranscriptReveal> pendingReveal_;
    QString transcriptQuery_;
    bool bySpeaker_ = false;
    // Exposed as a MEMBER property: a write through the property system emits the change signal by
    // itself, but a direct assignment in C++ must emit it by hand.
    bool explainingSpeakerSetup_ = false;
    // Until the host writes these, the episode counts as not playing, at time 0.
    bool nowPlaying_ = false;
    bool playerPlaying_ = false;
    double playerTime_ = 0;
    // Starts null, and because the rows property is CONSTANT it must be set before the view first
    // reads it.
    TranscriptRowsList* rows_ = nullptr;
};

}  // namespace velmarin::app
