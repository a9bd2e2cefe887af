#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "analysis/Analysis.h"
#include "analysis/SpeakerCandidates.h"
#include "library/LibraryIndex.h"
#include "speakers/Diarization.h"
#include "speakers/Utterance.h"
#include "store/EpisodeRef.h"
#include "transcription/Transcript.h"

namespace velmarin::app {

class AppModel;
class IdentificationTurnsList;

// The identify-speakers window: the application model's request picks the
// podcast and the run of episodes; one session holds the episode shown, its
// files read off the GUI thread, the selected voice and the turn cursor.
// Another episode makes a new session, and a late read or decision of an
// earlier session never reaches it. Main thread only.
class SpeakerIdentificationModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY appModelChanged)

    // The window's request and its run.
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY stateChanged)
    Q_PROPERTY(bool canGoPrevious READ canGoPrevious NOTIFY stateChanged)
    Q_PROPERTY(bool canGoNext READ canGoNext NOTIFY stateChanged)
    Q_PROPERTY(QString position READ position NOTIFY stateChanged)

    // The session.
    Q_PROPERTY(QString episodeTitle READ episodeTitle NOTIFY stateChanged)
    Q_PROPERTY(QString episodeDate READ episodeDate NOTIFY stateChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(bool hasTranscript READ hasTranscript NOTIFY stateChanged)
    Q_PROPERTY(bool hasDiarization READ hasDiarization NOTIFY stateChanged)
    Q_PROPERTY(bool showsBanner READ showsBanner NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap banner READ banner NOTIFY stateChanged)
    Q_PROPERTY(QVariantList tags READ tags NOTIFY stateChanged)
    Q_PROPERTY(QObject* turns READ turnsObject CONSTANT)
    Q_PROPERTY(QString selected READ selected NOTIFY stateChanged)
    Q_PROPERTY(int cursor READ cursor NOTIFY stateChanged)  // -1: none
    Q_PROPERTY(QString cursorText READ cursorText NOTIFY stateChanged)
    Q_PROPERTY(int scrollRow READ scrollRow NOTIFY scrollRequested)
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY stateChanged)
    Q_PROPERTY(QVariantList candidates READ candidates NOTIFY stateChanged)
    Q_PROPERTY(QString newName READ newName WRITE setNewName NOTIFY newNameChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY newNameChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY stateChanged)

    // The main player, as far as this episode goes.
    Q_PROPERTY(bool isNowPlaying READ isNowPlaying NOTIFY playerChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY playerChanged)
    Q_PROPERTY(double playerTime READ playerTime NOTIFY playerTimeChanged)
    Q_PROPERTY(QString playerTimeText READ playerTimeText NOTIFY playerTimeChanged)

public:
    // What a session reloads on: its episode's files, the podcast's speakers
    // and every finished analysis.
    struct LoadKey {
        std::string key;
        std::int64_t transcript = 0;
        std::int64_t diarization = 0;
        std::int64_t analysis = 0;
        std::int64_t speakers = 0;
        std::int64_t analysesDone = 0;
        bool operator==(const LoadKey&) const = default;
    };

    struct Session {
        LibraryEntry entry;
        std::string key;
        std::optional<std::string> initialSpeaker;
        std::uint64_t id = 0;  // tells a session from the one before it

        std::optional<EpisodeRef> episode;
        std::optional<Transcript> transcript;
        std::optional<Diarization> diarization;
        std::optional<Analysis> analysis;
        std::vector<Utterance> utterances;
        bool loaded = false;
        std::optional<std::string> selected;
        std::optional<std::size_t> cursor;
        std::optional<std::string> scrollTarget;
        bool saving = false;
        std::optional<LoadKey> loadKey;
    };

    explicit SpeakerIdentificationModel(QObject* parent = nullptr);
    ~SpeakerIdentificationModel() override;

    QObject* appModelObject() const;
    void setAppModel(QObject* model);

    bool hasSession() const { return session_ != nullptr; }
    bool canGoPrevious() const;
    bool canGoNext() const;
    QString position() const;

    QString episodeTitle() const;
    QString episodeDate() const;
    bool loaded() const { return session_ && session_->loaded; }
    bool hasTranscript() const { return session_ && session_->transcript; }
    bool hasDiarization() const { return session_ && session_->diarization; }
    bool showsBanner() const { return session_ && session_->loaded && !session_->analysis; }
    QVariantMap banner() const;
    QVariantList tags() const;
    QObject* turnsObject() const;
    QString selected() const;
    int cursor() const;
    QString cursorText() const;
    int scrollRow() const { return scrollRow_; }
    QString selectedTitle() const;
    QVariantList candidates() const;
    QString newName() const { return newName_; }
    void setNewName(const QString& name);
    bool canAdd() const;
    bool saving() const { return session_ && session_->saving; }
    bool canPlay() const;

    bool isNowPlaying() const;
    bool isPlaying() const;
    double playerTime() const;
    QString playerTimeText() const;

    Q_INVOKABLE void previous();
    Q_INVOKABLE void next();
    // Selects the voice and moves the cursor to its next turn; a playing
    // episode follows the cursor.
    Q_INVOKABLE void tagTapped(const QString& localSpeakerID);
    // A turn's time: the cursor moves there and the episode plays from it.
    Q_INVOKABLE void seek(int index);
    // A turn's speaker label: selects that voice with the cursor on the turn.
    Q_INVOKABLE void identifyTurn(int index);
    Q_INVOKABLE void togglePlay();
    // "cursor", "playing" or "" for the turn row at `index`; the arguments
    // are there so a binding follows them.
    Q_INVOKABLE QString rowMark(int index, int cursor, double time) const;
    // The typed name, a candidate row by its id, or nobody.
    Q_INVOKABLE void addNew();
    Q_INVOKABLE void choose(const QString& candidateId);
    Q_INVOKABLE void notOneOfThem();
    Q_INVOKABLE void analyze();

    // For the tests.
    const Session* session() const { return session_.get(); }
    // The candidates of the selected voice, built afresh.
    SpeakerCandidates currentCandidates() const;

signals:
    void appModelChanged();
    void stateChanged();
    void newNameChanged();
    void scrollRequested();
    void playerChanged();
    void playerTimeChanged();

private:
    struct Alive {};

    AppModel* model() const;
    void connectModel();
    void update();
    std::optional<LoadKey> currentLoadKey() const;
    void load();
    void carryPlaybackOver();
    void commit(const std::optional<Uuid>& speaker, const std::optional<std::string>& name,
                const std::string& localSpeakerID);
    void scrollTo(std::optional<std::size_t> index);
    void playAt(std::optional<double> seconds);
    void resetTurns();
    double threshold() const;

    QObject* appModel_ = nullptr;
    QList<QMetaObject::Connection> connections_;
    std::unique_ptr<Session> session_;
    std::uint64_t sessions_ = 0;
    std::uint64_t loadTicket_ = 0;
    QString newName_;
    int scrollRow_ = -1;
    IdentificationTurnsList* turns_ = nullptr;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
};

}  // namespace velmarin::app
