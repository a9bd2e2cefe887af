/*
 * Gives the views one object to bind to: it wraps a SpeakerReviewState and takes the user's picks
 * and decisions through invokable methods. The getters written inline read the state on each call
 * and keep no copy, so a change to the state has to be followed by changed() before bindings see
 * it. The private part holds what the session needs over time: a key and a ticket counter each for
 * loading and for the name candidates, and the handles of its signal connections.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include "rules/SpeakerReviewState.h"
#include "store/EpisodeRef.h"
#include "support/Uuid.h"

namespace velmarin::app {

// Named here only as a pointer type, so the declaration is enough; code that calls into the model
// needs its full header.
class AppModel;

// The review window's session for one podcast: its voices, the names
// proposed for the selected one, the episodes it is heard in and the
// decisions on them. Reads again whenever the podcast's speakers, the
// transcription or speaker-finding jobs or its imports change; pauses the
// player at the end of a sample it started. Main thread only.
class SpeakerReviewSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY appModelChanged)
    // The podcast the model names for review; another one starts afresh.
    Q_PROPERTY(QString podcastId READ podcastId NOTIFY podcastIdChanged)
    // None when the podcast is not (or no longer) in the library.
    Q_PROPERTY(bool hasPodcast READ hasPodcast NOTIFY changed)
    Q_PROPERTY(QString podcastTitle READ podcastTitle NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool showingGuesses READ showingGuesses WRITE setShowingGuesses NOTIFY changed)
    Q_PROPERTY(bool byTalk READ byTalk WRITE setByTalk NOTIFY changed)
    Q_PROPERTY(int unnamedCount READ unnamedCount NOTIFY changed)
    Q_PROPERTY(int guessCount READ guessCount NOTIFY changed)
    Q_PROPERTY(QVariantList voices READ voices NOTIFY changed)
    Q_PROPERTY(QString selectedVoice READ selectedVoice NOTIFY changed)
    Q_PROPERTY(QString emptyListText READ emptyListText NOTIFY changed)
    Q_PROPERTY(QString tallyText READ tallyText NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString newName READ newName WRITE setNewName NOTIFY changed)
    Q_PROPERTY(bool canUseName READ canUseName NOTIFY changed)
    Q_PROPERTY(bool hasVoice READ hasVoice NOTIFY changed)
    Q_PROPERTY(QVariantList namedCandidates READ namedCandidates NOTIFY changed)
    Q_PROPERTY(QVariantList otherCandidates READ otherCandidates NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString sampleText READ sampleText NOTIFY changed)
    Q_PROPERTY(int openCount READ openCount NOTIFY changed)
    Q_PROPERTY(QString confirmAllText READ confirmAllText NOTIFY changed)
    Q_PROPERTY(QString confirmAllHelp READ confirmAllHelp NOTIFY changed)
    Q_PROPERTY(QString checkHelp READ checkHelp NOTIFY changed)
    Q_PROPERTY(QString matchHelp READ matchHelp NOTIFY changed)
    Q_PROPERTY(QVariantList sightings READ sightings NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyDescription READ emptyDescription NOTIFY changed)

public:
    explicit SpeakerReviewSession(QObject* parent = nullptr);
    ~SpeakerReviewSession() override;

    QObject* appModelObject() const;
    void setAppModel(QObject* model);
    QString podcastId() const { return podcastId_; }

    bool hasPodcast() const;
    QString podcastTitle() const;
    bool loaded() const { return state_.loaded; }
    // A state that is not yet loaded counts as busy even with no work running. Once loaded, the
    // count decides: with working at 2, one job ending leaves 1 and the session stays busy until
    // it reaches 0.
    bool busy() const { return !state_.loaded || state_.working > 0; }
    bool showingGuesses() const { return state_.showingGuesses; }
    void setShowingGuesses(bool value);
    bool byTalk() const { return state_.byTalk; }
    void setByTalk(bool value);
    int unnamedCount() const { return static_cast<int>(state_.review.unnamed.size()); }
    int guessCount() const { return static_cast<int>(state_.review.guessed.size()); }
    // Each: id, title, detail.
    QVariantList voices() const;
    QString selectedVoice() const;
    QString emptyListText() const;
    QString tallyText() const;
    QString title() const;
    QString hint() const;
    QString newName() const { return QString::fromStdString(state_.newName); }
    void setNewName(const QString& text);
    bool canUseName() const;
    bool hasVoice() const { return state_.voice() != nullptr; }
    // Each: name, help, isTarget, lines.
    QVariantList namedCandidates() const;
    QVariantList otherCandidates() const;
    QString summary() const;
    QString sampleText() const;
    // Asked from the state on each read; no count is kept here that a decision could leave out of
    // date.
    int openCount() const { return static_cast<int>(state_.open().size()); }
    QString confirmAllText() const;
    QString confirmAllHelp() const;
    QString checkHelp() const;
    QString matchHelp() const;
    // Each: id, title, caption, match, close, mark ("check", "cross" or ""), playing, canPlay.
    QVariantList sightings() const;
    QString emptyTitle() const;
    QString emptyDescription() const;

    Q_INVOKABLE void selectVoice(const QString& id);
    Q_INVOKABLE void decide(const QString& sighting, bool same);
    // A row of "On these episodes" (named) or "All speakers, by voice".
    Q_INVOKABLE void chooseCandidate(bool named, int row);
    Q_INVOKABLE void useTypedName();
    Q_INVOKABLE void confirmAll();
    Q_INVOKABLE void nobodyToName();
    Q_INVOKABLE void play(const QString& sighting);
    Q_INVOKABLE void stopSample();

    // The reference shows the live state, read-only. It stays valid as long as the session does,
    // but its contents move on; copy what must outlast a change.
    const SpeakerReviewState& state() const { return state_; }

signals:
    void appModelChanged();
    // Needed apart from changed(): a binding on podcastId is not read again by that signal.
    void podcastIdChanged();
    // Notifies for every property except appModel and podcastId, so one emission makes the
    // bindings on all the others read again. Emit it once state_ is consistent, and never from a
    // getter, which would send the bindings round in a loop.
    void changed();

private:
    // Carries no data: the lifetime of the object alive_ points to is all it can tell.
    struct Alive {};
    AppModel* model() const;
    std::optional<Uuid> podcast() const;
    void reconnect();
    QString reviewPodcast() const;
    void followReviewPodcast();
    void restart();
    void loadWhenKeyChanged();
    void candidatesWhenKeyChanged();
    // The ticket comes by value, so a load keeps the number it was started with while loadTicket_
    // moves on.
    void load(std::uint64_t ticket);
    void commit(const SpeakerDecisions& decisions, std::optional<SpeakerTarget> about);
    void watch();
    const SpeakerRegistry& registry() const;
    const SpeakerSighting* findSighting(const std::string& id) const;
    std::string voiceId(const ReviewVoice::Kind& kind) const;

    using LoadKey = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>;
    // Two keys are equal when all four members are. The sightings compare in order, so {a, b} and
    // {b, a} are different keys, and two keys without a voice can still be equal.
    struct CandidatesKey {
        std::optional<ReviewVoice::Kind> voice;
        std::vector<std::string> sightings;
        std::int64_t speakers = 0;
        std::int64_t analyses = 0;
        bool operator==(const CandidatesKey&) const = default;
    };

    // A plain pointer: it does not turn null by itself when the model is destroyed.
    QObject* appModel_ = nullptr;
    QString podcastId_;
    SpeakerReviewState state_;
    std::map<std::string, EpisodeRef> episodes_;
    // Empty is different from a key of four zeros: an unset optional equals no LoadKey, so the
    // first comparison after a reset finds a difference whatever the counters hold.
    std::optional<LoadKey> loadKey_;
    std::optional<CandidatesKey> candidatesKey_;
    std::uint64_t loadTicket_ = 0;
    std::uint64_t candidatesTicket_ = 0;
    // Made with the session and released with it. A weak_ptr taken from it expires at that point,
    // provided no other shared_ptr to it is kept elsewhere.
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    // These are handles only: clearing the list does not disconnect anything, each one has to go
    // through QObject::disconnect first.
    QList<QMetaObject::Connection> connections_;
    QMetaObject::Connection podcastConnection_;
};

}  // namespace velmarin::app
