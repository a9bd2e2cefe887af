/*
 * Follows the app's speaker identification request and keeps one Session for the episode on show,
 * from which the tags, turns, candidates and player state are derived. update() is the hub:
 * library, speaker and pipeline signals lead to it, and it opens or drops the session and calls
 * load() when a revision has changed. load() reads the files off the GUI thread and fills the
 * session when the reply comes back. Naming goes through commit(), which blocks further decisions
 * until the outcome has been read back. Replies check that this object is alive and the session id
 * still matches before they touch the session.
 */
#include "model/speakers/SpeakerIdentificationModel.h"

#include "model/AppModel.h"
#include "model/speakers/IdentificationTurnsList.h"
#include "model/speakers/SpeakerNaming.h"
#include "pipeline/PipelineJob.h"
#include "platform/DateText.h"
#include "platform/EpisodeName.h"
#include "platform/QtText.h"
#include "rules/IdentificationRules.h"
#include "rules/ModelRules.h"
#include "rules/SpeakerRows.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerIdentifier.h"
#include "speakers/Utterances.h"
#include "store/PodcastStore.h"
#include "support/MediaTime.h"
#include "support/Text.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app {

namespace {

// Turns the view's -1 for "no cursor" back into an empty optional, the reverse of cursor(): -1
// becomes nullopt, 4 stays 4.
std::optional<std::size_t> index(int value) {
    return value < 0 ? std::nullopt : std::optional(static_cast<std::size_t>(value));
}

// What one load reads off the GUI thread.
struct Files {
    // Each part is optional because each is read on its own; a missing or unreadable file leaves
    // the other three usable.
    std::optional<EpisodeRef> episode;
    std::optional<Transcript> transcript;
    std::optional<Diarization> diarization;
    std::optional<Analysis> analysis;
};

}  // namespace

SpeakerIdentificationModel::SpeakerIdentificationModel(QObject* parent)
    : QObject(parent), turns_(new IdentificationTurnsList(this)) {}

SpeakerIdentificationModel::~SpeakerIdentificationModel() = default;

QObject* SpeakerIdentificationModel::appModelObject() const { return appModel_; }

// The app model is held as a plain QObject and cast on each use. The result is null when none is
// set or the object is of another type, so callers have to check it.
AppModel* SpeakerIdentificationModel::model() const { return qobject_cast<AppModel*>(appModel_); }

QObject* SpeakerIdentificationModel::turnsObject() const { return turns_; }

// A new model gets its signals connected before update() takes up its request. With null,
// connectModel() just drops the old connections and update() clears the session.
void SpeakerIdentificationModel::setAppModel(QObject* model) {
    if (model == appModel_) return;
    appModel_ = model;
    emit appModelChanged();
    connectModel();
    update();
}

void SpeakerIdentificationModel::connectModel() {
    // The old connections go first; otherwise an earlier model would keep triggering update()
    // after it was replaced.
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    auto* app = model();
    if (!app) return;
    // It is fine for many signals to share this handler: update() compares load keys, so a signal
    // about another episode reads no files.
    const auto again = [this] { update(); };
    auto& library = app->library();
    for (auto signal :
         {&LibraryController::entriesChanged, &LibraryController::transcriptRevisionsChanged,
          &LibraryController::analysisRevisionsChanged, &LibraryController::diarizationRevisionsChanged}) {
        connections_.append(connect(&library, signal, this, again));
    }
    auto& speakers = app->speakers();
    connections_.append(connect(&speakers, &SpeakersController::speakerIdentificationChanged, this, again));
    connections_.append(connect(&speakers, &SpeakersController::speakerRevisionsChanged, this, again));
    // The registry affects names and candidates, not the episode's files, so the rows are rebuilt
    // from the session without a new load.
    const auto redraw = [this] {
        resetTurns();
        emit stateChanged();
    };
    // Reading a registry or a podcast's settings for the first time fills the
    // cache and tells at once: queued, so a view drawing from them is not told mid-draw.
    connections_.append(
        connect(&speakers, &SpeakersController::speakerRegistriesChanged, this, redraw, Qt::QueuedConnection));
    connections_.append(
        connect(&app->analysis(), &AnalysisController::analyzerConfigsChanged, this, redraw, Qt::QueuedConnection));
    // A finished analysis reloads; the banner follows queued and running jobs.
    connections_.append(connect(&app->pipelines(), &PipelinesController::changed, this, again));
    auto& player = app->playback().player();
    for (auto signal : {&PlayerController::nowPlayingChanged, &PlayerController::isPlayingChanged}) {
        // Play state and playing time have separate signals, so a moving clock does not make
        // readers of the play state evaluate again.
        connections_.append(connect(&player, signal, this, [this] { emit playerChanged(); }));
    }
    connections_.append(
        connect(&player, &PlayerController::currentTimeChanged, this, [this] { emit playerTimeChanged(); }));
}

// --- Session and loading

void SpeakerIdentificationModel::update() {
    auto* app = model();
    // The conditional yields a temporary optional whose life the reference extends to the end of
    // the function. The request used below is therefore a copy, and later changes to the stored
    // one do not reach it.
    const auto& request = app ? app->speakers().speakerIdentification.get() : std::nullopt;
    const auto entry = request ? app->library().entry(request->podcastID) : std::nullopt;
    // No app model, no request and a podcast that is not in the library all end here, with the
    // session gone and the list empty.
    if (!entry) {
        if (session_) {
            session_.reset();
            resetTurns();
        }
        emit stateChanged();
        return;
    }
    const std::string& key = request->run.current();
    // A session belongs to one podcast and one episode key. If either changes, the selection,
    // cursor and loaded files are dropped together; if both stay, they survive the update.
    if (!session_ || session_->entry.id != entry->id || session_->key != key) {
        session_ = std::make_unique<Session>();
        session_->entry = *entry;
        session_->key = key;
        // The id only grows, so even a return to the same episode is told apart: showing A, B and
        // A again gives sessions 1, 2 and 3, and a reply started for 1 does not land in 3.
        session_->id = ++sessions_;
        if (!newName_.isEmpty()) {
            newName_.clear();
            emit newNameChanged();
        }
        scrollRow_ = -1;
        // The new session has no utterances yet, so this empties the list and the previous
        // episode's turns do not stay on screen while the files are read.
        resetTurns();
    }
    // Taken over even when the session stays, since the same episode can be requested again with
    // another speaker. The next load hands it to settleSelection().
    session_->initialSpeaker = request->localSpeakerID;
    if (auto loadKey = currentLoadKey(); loadKey != session_->loadKey) {
        // The key is stored before the load starts, so further signals with unchanged revisions do
        // not start a second read of the same files.
        session_->loadKey = std::move(loadKey);
        load();
    }
    emit stateChanged();
    emit newNameChanged();
}

// Gathers the revisions that the loaded files depend on; a difference in one of them makes the key
// unequal and update() reload. A podcast without an entry in speakerRevisions counts as revision
// 0.
std::optional<SpeakerIdentificationModel::LoadKey> SpeakerIdentificationModel::currentLoadKey() const {
    auto* app = model();
    if (!app || !session_) return std::nullopt;
    const auto& library = app->library();
    const auto& id = session_->entry.id;
    const auto& key = session_->key;
    const auto& revisions = app->speakers().speakerRevisions.get();
    const auto speakers = revisions.find(id);
    return LoadKey{key,
                   library.transcriptRevision(id, key),
                   library.diarizationRevision(id, key),
                   library.analysisRevision(id, key),
                   speakers == revisions.end() ? 0 : speakers->second,
                   app->pipelines().analyses().completed()};
}

void SpeakerIdentificationModel::load() {
    auto* app = model();
    if (!app || !session_) return;
    // The newest load wins. If loads 4 and 5 overlap and 4 answers last, it finds loadTicket_ at 5
    // and hands over just the episode record, leaving the newer transcript, diarization and
    // analysis in place.
    const std::uint64_t ticket = ++loadTicket_;
    const auto podcast = session_->entry.id;
    auto& library = app->library().library();
    app->library().withPodcast<Files>(
        podcast, Files{},
        [&library, entry = session_->entry, key = session_->key](std::stop_token) {
            // This part works on copies of the entry and key, because the GUI thread may replace
            // the session while the files are read.
            Files files;
            const std::string stem = EpisodeKey::fileStem(key);
            const auto folder = entry.folder();
            // Every read has its own try block, so a failure leaves that one field empty and the
            // next reads still run.
            try {
                files.episode = library.store(entry)->episodeRef(key);
            } catch (...) {}
            try {
                files.transcript = TranscriptFiles::load(TranscriptFiles::path(stem, folder));
            } catch (...) {}
            try {
                files.diarization = DiarizationFiles::load(stem, folder);
            } catch (...) {}
            try {
                files.analysis = AnalysisFiles::load(stem, folder);
            } catch (...) {}
            return files;
        },
        [this, alive = std::weak_ptr<Alive>(alive_), ticket, session = session_->id, podcast](Files files) {
            // The weak pointer has to be locked before model() is called, since model() reads a
            // member of this object. After that the session id and the podcast must still be
            // there, or the result has no place to go.
            auto* app = alive.lock() ? model() : nullptr;
            if (!app || !session_ || session_->id != session || !app->library().entry(podcast)) return;
            // The episode's record is kept even when a newer load overtook this one.
            session_->episode = std::move(files.episode);
            if (ticket != loadTicket_) {
                emit stateChanged();
                return;
            }
            auto& s = *session_;
            s.transcript = std::move(files.transcript);
            s.diarization = std::move(files.diarization);
            s.analysis = std::move(files.analysis);
            // Turns need both the words and the speakers; with one of the two missing the list
            // stays empty.
            s.utterances = s.transcript && s.diarization ? Utterances::build(*s.transcript, *s.diarization)
                                                         : std::vector<Utterance>{};
            // This has to follow the new diarization, against which the selection is settled.
            // Without a diarization the earlier selection is left as it was.
            if (s.diarization)
                s.selected = IdentificationRules::settleSelection(*s.diarization, s.selected, s.initialSpeaker);
            // A reload can bring fewer turns: a cursor at 12 is dropped when only 10 are left.
            // cursor() and togglePlay() pass the index on without checking it.
            if (s.cursor && *s.cursor >= s.utterances.size()) s.cursor.reset();
            resetTurns();
            // Playback is handed over on the first completed load of a session alone; a reload
            // after a naming or an analysis must not move the player or the scroll position. It
            // needs the selection and utterances set above.
            if (!s.loaded) carryPlaybackOver();
            s.loaded = true;
            emit stateChanged();
            emit newNameChanged();
        });
}

void SpeakerIdentificationModel::resetTurns() {
    auto* app = model();
    if (!app || !session_) {
        turns_->reset({}, nullptr, {});
        return;
    }
    // The diarization pointer has to last just for this call, as reset() copies the turns and
    // works out the labels before it returns.
    turns_->reset(session_->utterances, session_->diarization ? &*session_->diarization : nullptr,
                  SpeakerNaming::registry(*app, session_->entry.id));
}

// --- Top bar

bool SpeakerIdentificationModel::canGoPrevious() const {
    auto* app = model();
    const auto& request = app ? app->speakers().speakerIdentification.get() : std::nullopt;
    return request && request->run.hasPrevious();
}

bool SpeakerIdentificationModel::canGoNext() const {
    auto* app = model();
    const auto& request = app ? app->speakers().speakerIdentification.get() : std::nullopt;
    return request && request->run.hasNext();
}

QString SpeakerIdentificationModel::position() const {
    auto* app = model();
    const auto& request = app ? app->speakers().speakerIdentification.get() : std::nullopt;
    return request ? qs(request->run.position()) : QString();
}

void SpeakerIdentificationModel::previous() {
    auto* app = model();
    if (!app || !canGoPrevious()) return;
    // The preset speaker belongs to the episode being left, so it is cleared in the same change as
    // the step. The request can be dereferenced because canGoPrevious() has just found one.
    app->speakers().speakerIdentification.change([](auto& request) {
        request->localSpeakerID.reset();
        request->run.previous();
    });
}

void SpeakerIdentificationModel::next() {
    auto* app = model();
    if (!app || !canGoNext()) return;
    app->speakers().speakerIdentification.change([](auto& request) {
        request->localSpeakerID.reset();
        request->run.next();
    });
}

QString SpeakerIdentificationModel::episodeTitle() const {
    // The ellipsis stands until the episode record has been read, and stays if reading it failed.
    if (!session_ || !session_->episode) return QStringLiteral("…");
    return qs(episodeName(*session_->episode));
}

QString SpeakerIdentificationModel::episodeDate() const {
    if (!session_ || !session_->episode) return QStringLiteral("—");
    return abbreviatedDate(session_->episode->publishedAt, QStringLiteral("—"));
}

// --- Analysis banner

QVariantMap SpeakerIdentificationModel::banner() const {
    auto* app = model();
    if (!app || !session_) return {};
    const auto& analyses = app->pipelines().analyses();
    const auto job = PipelineJob::id(session_->entry.id, session_->key);
    const bool running = analyses.isRunningHere(job);
    // Progress is asked for only while the job runs here; otherwise the banner text is chosen
    // without a detail.
    const auto progress = running ? analyses.progress(job) : std::nullopt;
    const auto status = IdentificationRules::bannerStatus(running, progress ? progress->detail : std::nullopt,
                                                          analyses.isQueued(job), session_->transcript.has_value(),
                                                          app->jobs().canAnalyze(session_->entry.id));
    // Indexed by the numeric value of status.kind, so the order has to match that enum: a kind
    // added or moved there needs the same change here.
    static const char* const kinds[] = {"running", "queued", "transcribeFirst", "analyze"};
    return {{QStringLiteral("kind"), QString::fromLatin1(kinds[static_cast<int>(status.kind)])},
            {QStringLiteral("text"), qs(status.text)},
            {QStringLiteral("help"), qs(status.help)},
            {QStringLiteral("enabled"), status.enabled}};
}

void SpeakerIdentificationModel::analyze() {
    auto* app = model();
    // The same canAnalyze() answer goes into the banner's status, and it is asked again here
    // because it may have changed since the banner was drawn.
    if (!app || !session_ || !app->jobs().canAnalyze(session_->entry.id)) return;
    // The episode key stands in for the title while the record is not loaded.
    const std::string title = session_->episode ? episodeName(*session_->episode) : session_->key;
    app->jobs().analyze(session_->entry.id, {EpisodeItem{session_->key, title}}, false);
}

// --- Tags and turns

QVariantList SpeakerIdentificationModel::tags() const {
    auto* app = model();
    if (!app || !session_ || !session_->diarization) return {};
    const auto& diarization = *session_->diarization;
    const auto& registry = SpeakerNaming::registry(*app, session_->entry.id);
    QVariantList tags;
    for (const auto& id : diarization.speakersByDuration()) {
        const auto* cluster = diarization.cluster(id);
        const auto rank = diarization.rank(id);
        const bool selected = session_->selected == id;
        // Below, the rank is taken modulo the palette size, so colours repeat once there are more
        // speakers than colours, and a speaker without a rank gets colour 0. A tag counts as named
        // only if its cluster is both confirmed and linked to a global speaker; a missing cluster
        // gives an unnamed tag with duration 0.
        tags.append(QVariantMap{
            {QStringLiteral("id"), qs(id)},
            {QStringLiteral("name"), qs(SpeakerIdentifier::displayName(diarization, id, registry))},
            {QStringLiteral("colorIndex"), rank ? static_cast<int>(*rank % SpeakerRows::paletteSize) : 0},
            {QStringLiteral("named"), cluster && cluster->confirmed && cluster->globalSpeakerID.has_value()},
            {QStringLiteral("duration"), qs(MediaTime::text(cluster ? cluster->duration : 0))},
            {QStringLiteral("selected"), selected},
            {QStringLiteral("help"), selected
                                         ? QStringLiteral("Selected: the next click jumps to this speaker's next turn")
                                         : QStringLiteral("Select this speaker and jump to their next turn")}});
    }
    return tags;
}

QString SpeakerIdentificationModel::selected() const {
    return session_ && session_->selected ? qs(*session_->selected) : QString();
}

int SpeakerIdentificationModel::cursor() const {
    return session_ && session_->cursor ? static_cast<int>(*session_->cursor) : -1;
}

QString SpeakerIdentificationModel::cursorText() const {
    auto* app = model();
    if (!app || !session_ || !session_->diarization || !session_->cursor ||
        *session_->cursor >= session_->utterances.size())
        return {};
    const auto& turn = session_->utterances[*session_->cursor];
    return qs("at " + MediaTime::text(turn.start) + " · " +
              SpeakerIdentifier::displayName(*session_->diarization, turn.localSpeakerID,
                                             SpeakerNaming::registry(*app, session_->entry.id)));
}

// An empty turn just forgets the target and asks for no scrolling. Otherwise the index must lie
// within the utterances, as it is not checked here. The row is stored before the signal, so a
// handler reads the new one.
void SpeakerIdentificationModel::scrollTo(std::optional<std::size_t> turn) {
    if (!session_) return;
    if (!turn) {
        session_->scrollTarget.reset();
        return;
    }
    session_->scrollTarget = session_->utterances[*turn].id();
    scrollRow_ = static_cast<int>(*turn);
    emit scrollRequested();
}

void SpeakerIdentificationModel::tagTapped(const QString& localSpeakerID) {
    if (!session_) return;
    const std::string id = localSpeakerID.toStdString();
    // The selection changes even if no turn is found for this speaker; the cursor and the scroll
    // position then stay where they are.
    session_->selected = id;
    // The search starts from the cursor, which is then moved to the result, so repeated taps on a
    // tag step through that speaker's turns.
    if (const auto turn = Utterances::nextIndex(id, session_->cursor, session_->utterances)) {
        session_->cursor = turn;
        scrollTo(turn);
        // Sound follows the jump only if this very episode is already playing; a tap does not
        // start a paused or different one.
        if (isNowPlaying() && isPlaying()) playAt(session_->utterances[*turn].start);
    }
    emit stateChanged();
    emit newNameChanged();
}

// Moves the cursor to the row and starts playing at its beginning, leaving the selected speaker
// alone. identifyTurn() is the counterpart: it selects the row's speaker and leaves playback
// alone.
void SpeakerIdentificationModel::seek(int row) {
    if (!session_ || row < 0 || static_cast<std::size_t>(row) >= session_->utterances.size()) return;
    session_->cursor = static_cast<std::size_t>(row);
    playAt(session_->utterances[*session_->cursor].start);
    emit stateChanged();
}

void SpeakerIdentificationModel::identifyTurn(int row) {
    if (!session_ || row < 0 || static_cast<std::size_t>(row) >= session_->utterances.size()) return;
    const auto& turn = session_->utterances[static_cast<std::size_t>(row)];
    // A turn without a speaker has nothing to name, so neither the selection nor the cursor moves.
    if (turn.localSpeakerID.empty()) return;
    session_->selected = turn.localSpeakerID;
    session_->cursor = static_cast<std::size_t>(row);
    emit stateChanged();
    emit newNameChanged();
}

// Cursor and time come in as arguments instead of being read here, so a QML binding that passes
// the properties is evaluated again when they change. A row outside the turns gets no mark.
QString SpeakerIdentificationModel::rowMark(int row, int cursor, double time) const {
    if (!session_ || row < 0 || static_cast<std::size_t>(row) >= session_->utterances.size()) return {};
    using IdentificationRules::RowMark;
    switch (IdentificationRules::rowMark(static_cast<std::size_t>(row),
                                         session_->utterances[static_cast<std::size_t>(row)], index(cursor),
                                         isNowPlaying(), time)) {
    case RowMark::cursor: return QStringLiteral("cursor");
    case RowMark::playing: return QStringLiteral("playing");
    case RowMark::none: break;
    }
    return {};
}

// --- Playback

bool SpeakerIdentificationModel::isNowPlaying() const {
    // True when this episode is the one loaded in the player, even if paused. isPlaying() tells
    // whether the player is running, whatever the episode, so "this episode is being heard" needs
    // both.
    auto* app = model();
    if (!app || !session_) return false;
    const auto* item = app->playback().player().item();
    return item && item->podcastID == session_->entry.id && item->key == session_->key;
}

bool SpeakerIdentificationModel::isPlaying() const {
    auto* app = model();
    return app && app->playback().player().isPlaying.get();
}

double SpeakerIdentificationModel::playerTime() const {
    auto* app = model();
    return app ? app->playback().player().currentTime.get() : 0;
}

QString SpeakerIdentificationModel::playerTimeText() const { return qs(MediaTime::text(playerTime())); }

bool SpeakerIdentificationModel::canPlay() const {
    return session_ && IdentificationRules::canPlay(session_->episode ? &*session_->episode : nullptr);
}

// An empty position is handed on as it is, leaving the starting point to AppModel::play().
void SpeakerIdentificationModel::playAt(std::optional<double> seconds) {
    if (auto* app = model(); app && session_) app->play(session_->entry.id, session_->key, seconds);
}

void SpeakerIdentificationModel::togglePlay() {
    auto* app = model();
    if (!app || !session_) return;
    // The rule gets the cursor and the turns as well as the player's state, because starting
    // afresh needs a position while pausing and resuming do not.
    const auto step = IdentificationRules::togglePlay(isNowPlaying(), isPlaying(), session_->cursor,
                                                      session_->utterances);
    auto& player = app->playback().player();
    switch (step.action) {
    case IdentificationRules::PlayStep::Action::pause:
        // Pausing stores the position at once.
        player.pause();
        break;
    case IdentificationRules::PlayStep::Action::resume: player.resume(); break;
    case IdentificationRules::PlayStep::Action::play: playAt(step.at); break;
    }
}

void SpeakerIdentificationModel::carryPlaybackOver() {
    auto* app = model();
    if (!app || !session_) return;
    const auto& player = app->playback().player();
    // With nothing in the player, the podcast and key keep their default values and handOver()
    // judges from those.
    IdentificationRules::PlayerState state;
    if (const auto* item = player.item()) {
        state.podcast = item->podcastID;
        state.key = item->key;
    }
    state.isPlaying = player.isPlaying.get();
    const auto step = IdentificationRules::handOver(state, session_->entry.id, session_->key, session_->selected,
                                                    session_->utterances);
    // Without a step the player, cursor and scroll position are left untouched.
    if (!step) return;
    session_->cursor = step->cursor;
    scrollTo(step->cursor);
    playAt(step->at);
}

// --- Candidates and naming

double SpeakerIdentificationModel::threshold() const {
    // Read from the stored defaults on every call, so a changed setting counts the next time the
    // candidates are built. Without an app model it is 0.
    auto* app = model();
    return app ? app->services()->defaults->doubleValue(ModelRules::matchThresholdKey, 0) : 0;
}

// Builds the candidates afresh from the session on each call and stores none. Both candidates()
// and choose() go through here, so the ids a view was given are looked up in a list made the same
// way. The analysis may be missing and is then passed as null.
SpeakerCandidates SpeakerIdentificationModel::currentCandidates() const {
    auto* app = model();
    if (!app || !session_ || !session_->diarization || !session_->selected) return SpeakerCandidates::empty();
    const auto& id = session_->entry.id;
    return SpeakerCandidates::build(*session_->diarization, *session_->selected, SpeakerNaming::registry(*app, id),
                                    session_->analysis ? &*session_->analysis : nullptr,
                                    app->analysis().analyzerConfig(id).dimensions);
}

QString SpeakerIdentificationModel::selectedTitle() const {
    auto* app = model();
    if (!app || !session_) return QStringLiteral("Select a speaker");
    return qs(IdentificationRules::selectedTitle(session_->diarization ? &*session_->diarization : nullptr,
                                                 session_->selected,
                                                 SpeakerNaming::registry(*app, session_->entry.id)));
}

QVariantList SpeakerIdentificationModel::candidates() const {
    // Read once before the loops, so all rows are judged against the same threshold.
    const double stored = threshold();
    QVariantList groups;
    for (const auto& group : currentCandidates().groups) {
        QVariantList rows;
        for (const auto& candidate : group.candidates) {
            const auto row = IdentificationRules::candidateRow(candidate, stored);
            // The order has to follow the values of row.mark, which is used as the index; 0 gives
            // the empty text for no mark.
            static const char* const marks[] = {"", "confirmed", "guessed"};
            rows.append(QVariantMap{{QStringLiteral("id"), qs(candidate.id())},
                                    {QStringLiteral("name"), qs(candidate.name)},
                                    {QStringLiteral("mark"), QString::fromLatin1(marks[static_cast<int>(row.mark)])},
                                    {QStringLiteral("trailing"), qs(row.trailing)},
                                    {QStringLiteral("strong"), row.strong},
                                    {QStringLiteral("help"), qs(row.help)}});
        }
        groups.append(QVariantMap{{QStringLiteral("title"), qs(group.title)}, {QStringLiteral("rows"), rows}});
    }
    return groups;
}

void SpeakerIdentificationModel::setNewName(const QString& name) {
    if (name == newName_) return;
    newName_ = name;
    emit newNameChanged();
}

bool SpeakerIdentificationModel::canAdd() const {
    return IdentificationRules::canAdd(newName_.toStdString(), session_ && session_->selected, saving());
}

void SpeakerIdentificationModel::addNew() {
    auto* app = model();
    if (!app || !session_ || !session_->selected || session_->saving) return;
    // Trimming comes before the empty check, so a name of nothing but spaces is refused.
    const std::string name = text::trimmed(newName_.toStdString());
    if (name.empty()) return;
    // A name the registry already knows is committed by its id, which avoids a second speaker with
    // that name. Typing "  Host " looks up "Host": if found, commit() gets the id and no name,
    // otherwise no id and the name "Host".
    const auto known = SpeakerNaming::registry(*app, session_->entry.id).speakerNamed(name);
    const std::string local = *session_->selected;
    if (known) {
        commit(known->id, std::nullopt, local);
    } else {
        commit(std::nullopt, name, local);
    }
    newName_.clear();
    emit newNameChanged();
}

// Looks the id up in a freshly built list, so one that has dropped out since the view was drawn
// does nothing. A name goes along only for a candidate marked as new.
void SpeakerIdentificationModel::choose(const QString& candidateId) {
    if (!session_ || !session_->selected || session_->saving) return;
    for (const auto& group : currentCandidates().groups) {
        for (const auto& candidate : group.candidates) {
            if (qs(candidate.id()) != candidateId) continue;
            commit(candidate.speakerID, candidate.isNew() ? std::optional(candidate.name) : std::nullopt,
                   *session_->selected);
            return;
        }
    }
}

// Passing neither a speaker nor a name is how the decision that no candidate fits reaches
// commit().
void SpeakerIdentificationModel::notOneOfThem() {
    if (!session_ || !session_->selected || session_->saving) return;
    commit(std::nullopt, std::nullopt, *session_->selected);
}

// Stores a decision about one voice, then reads the diarization back and moves the selection to
// the next voice without a confirmed name. The work spans two asynchronous steps, and each checks
// again that this object and the podcast still exist.
void SpeakerIdentificationModel::commit(const std::optional<Uuid>& speaker, const std::optional<std::string>& name,
                                        const std::string& localSpeakerID) {
    auto* app = model();
    if (!app || !session_) return;
    // Set before the signals, so views reading saving() see it at once. addNew(), choose() and
    // notOneOfThem() refuse to act while it is set.
    session_->saving = true;
    emit stateChanged();
    emit newNameChanged();
    // These are copies because session_ may be replaced by another episode's before the callbacks
    // run.
    const auto podcast = session_->entry.id;
    const auto key = session_->key;
    const auto session = session_->id;
    const auto alive = std::weak_ptr<Alive>(alive_);
    SpeakerNaming::identify(
        *app, podcast, key, localSpeakerID, speaker, name, [this, alive, podcast, key, session, localSpeakerID] {
            auto* app = alive.lock() ? model() : nullptr;
            const auto entry = app ? app->library().entry(podcast) : std::nullopt;
            // A podcast gone meanwhile takes its session with it.
            if (!entry) return;
            // The decision's own result, read back: it says which voice still needs a name.
            app->library().withPodcast<std::optional<Diarization>>(
                podcast, std::nullopt,
                [folder = entry->folder(), key](std::stop_token) -> std::optional<Diarization> {
                    try {
                        return DiarizationFiles::load(EpisodeKey::fileStem(key), folder);
                    } catch (...) {
                        return std::nullopt;
                    }
                },
                [this, alive, podcast, session, localSpeakerID](std::optional<Diarization> diarization) {
                    auto* app = alive.lock() ? model() : nullptr;
                    if (!app || !app->library().entry(podcast)) return;
                    // A session shown since then is not this decision's.
                    if (!session_ || session_->id != session) return;
                    // If no voice is left unconfirmed, the one just decided stays selected. A
                    // failed read gives no diarization and leaves the selection alone.
                    if (diarization)
                        session_->selected =
                            diarization->nextUnconfirmedSpeaker(localSpeakerID).value_or(localSpeakerID);
                    // Reached with or without a diarization, so a failed read does not leave the
                    // session blocked.
                    session_->saving = false;
                    emit stateChanged();
                    emit newNameChanged();
                });
        });
}

}  // namespace velmarin::app
