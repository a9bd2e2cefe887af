/*
 * Keeps the state of the review window for one podcast, gives the view its rows and texts, and
 * turns the user's choices into writes. Signals of the model lead to a check of keys made of
 * counters; only a changed key reads the review, and then the candidates for the selected voice. A
 * choice goes through `state_`, which returns decisions, and `commit` writes them; the counter
 * raised by the write then brings a new load. Answers arrive later, so they are checked against
 * `alive_`, and loads and candidates also against a ticket, before they touch the session.
 */
#include "model/speakers/SpeakerReviewSession.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "model/AppModel.h"
#include "model/speakers/SpeakerNaming.h"
#include "model/speakers/SpeakerReviewQueries.h"
#include "platform/DateText.h"
#include "platform/EpisodeName.h"
#include "platform/QtText.h"
#include "rules/ModelRules.h"
#include "support/MediaTime.h"
#include "support/Text.h"

namespace velmarin::app {

namespace {

constexpr std::string_view byTalkKey = "speakerReviewByTalk";

// A podcast whose counter was never raised counts as 0, so its first raise already makes a
// different key.
std::int64_t countOf(const std::map<Uuid, std::int64_t>& counters, const Uuid& podcast) {
    const auto found = counters.find(podcast);
    return found == counters.end() ? 0 : found->second;
}

}  // namespace

SpeakerReviewSession::SpeakerReviewSession(QObject* parent) : QObject(parent) {}

SpeakerReviewSession::~SpeakerReviewSession() = default;

QObject* SpeakerReviewSession::appModelObject() const { return appModel_; }

// Null for no object and for one of another type alike, so callers have a single case to check.
AppModel* SpeakerReviewSession::model() const { return qobject_cast<AppModel*>(appModel_); }

// No id, or one that does not parse, gives none; the methods below treat that as having no
// podcast.
std::optional<Uuid> SpeakerReviewSession::podcast() const { return Uuid::parse(podcastId_.toStdString()); }

void SpeakerReviewSession::setAppModel(QObject* model) {
    if (appModel_ == model) return;
    appModel_ = model;
    disconnect(podcastConnection_);
    if (auto* app = this->model())
        podcastConnection_ = connect(&app->speakers(), &SpeakersController::speakerReviewPodcastChanged, this,
                                     &SpeakerReviewSession::followReviewPodcast);
    emit appModelChanged();
    // Set directly and always followed by a restart, even when the id is the same as before: the
    // connections and the loaded state belong to the former model. `followReviewPodcast` would
    // return early in that case.
    podcastId_ = reviewPodcast();
    emit podcastIdChanged();
    restart();
}

QString SpeakerReviewSession::reviewPodcast() const {
    auto* app = model();
    if (!app || !app->speakers().speakerReviewPodcast.get()) return {};
    return QString::fromStdString(app->speakers().speakerReviewPodcast.get()->text());
}

void SpeakerReviewSession::followReviewPodcast() {
    const QString id = reviewPodcast();
    // The signal may come without a new id; restarting then would throw away the selection and
    // marks.
    if (id == podcastId_) return;
    podcastId_ = id;
    emit podcastIdChanged();
    restart();
}

void SpeakerReviewSession::restart() {
    // Answers for the session before are dropped.
    alive_ = std::make_shared<Alive>();
    // A fresh state drops selection, marks, samples and target together; only the sort choice is
    // taken from the stored defaults, true when nothing is stored.
    SpeakerReviewState fresh;
    if (auto* app = model()) fresh.byTalk = app->services()->defaults->boolValue(byTalkKey, true);
    state_ = std::move(fresh);
    episodes_.clear();
    // The keys hold no podcast, so they must be cleared here. Two podcasts whose counters are both
    // 0 would otherwise make equal keys, and the second would never be loaded.
    loadKey_.reset();
    candidatesKey_.reset();
    reconnect();
    loadWhenKeyChanged();
    emit changed();
}

void SpeakerReviewSession::reconnect() {
    // A restart may keep the same model, and without this each signal would then run its slot
    // twice.
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    auto* app = model();
    if (!app) return;
    // Both keys are checked, because they differ: a new analysis catalog changes only the
    // candidates' key, a finished transcription only the key of the review.
    const auto reload = [this] {
        loadWhenKeyChanged();
        candidatesWhenKeyChanged();
    };
    // For changes that touch only the shown names and title; nothing is read from the review's
    // files.
    const auto redraw = [this] { emit changed(); };
    connections_ << connect(&app->speakers(), &SpeakersController::speakerRevisionsChanged, this, reload);
    connections_ << connect(&app->speakers(), &SpeakersController::speakerRegistriesChanged, this, redraw);
    connections_ << connect(&app->pipelines(), &PipelinesController::changed, this, reload);
    connections_ << connect(&app->library(), &LibraryController::importRevisionsChanged, this, reload);
    connections_ << connect(&app->library(), &LibraryController::analysisCatalogVersionsChanged, this, reload);
    connections_ << connect(&app->library(), &LibraryController::entriesChanged, this, redraw);
    connections_ << connect(&app->playback().player(), &PlayerController::currentTimeChanged, this,
                            &SpeakerReviewSession::watch);
}

// Called on many signals, most of which need no read. A pipeline signal for mere progress, say,
// leaves the completed counts at 4 and 7, the key stays equal and nothing happens; when 4 becomes
// 5 the review is read again.
void SpeakerReviewSession::loadWhenKeyChanged() {
    auto* app = model();
    const auto id = podcast();
    if (!app || !id) return;
    const LoadKey key{countOf(app->speakers().speakerRevisions.get(), *id), app->pipelines().diarizations().completed(),
                      app->pipelines().transcriptions().completed(),
                      countOf(app->library().importRevisions.get(), *id)};
    if (loadKey_ == key) return;
    // Stored before the answer is in, so further signals with the same counts do not start a
    // second load.
    loadKey_ = key;
    load(++loadTicket_);
}

// Reads the episodes first when none are known, so that the review's rows have titles and dates
// from the start, then the review itself. Later loads go straight to the review and keep the
// episodes they have.
void SpeakerReviewSession::load(std::uint64_t ticket) {
    auto* app = model();
    const auto id = podcast();
    if (!app || !id) return;
    // `restart` replaces the token and the session's end destroys it, so an expired pointer covers
    // both. Each callback must test it before touching `this`.
    std::weak_ptr<Alive> alive = alive_;
    const auto readReview = [this, app, id = *id, ticket, alive] {
        SpeakerReviewQueries::review(*app, id, [this, app, id, ticket, alive](SpeakerReview review) {
            // A newer key's load stores what it reads instead.
            if (alive.expired() || ticket != loadTicket_) return;
            state_.storeReview(std::move(review));
            candidatesWhenKeyChanged();
            emit changed();
            // With fewer episodes than unnamed voices, say 3 against 5, the episode list may be
            // out of date. The rows are shown with what is known and drawn again once the new list
            // is in.
            if (episodes_.size() < state_.review.unnamed.size()) {
                SpeakerReviewQueries::episodes(*app, id, [this, alive](std::map<std::string, EpisodeRef> refs) {
                    if (alive.expired()) return;
                    episodes_ = std::move(refs);
                    emit changed();
                });
            }
        });
    };
    if (!episodes_.empty()) {
        readReview();
        return;
    }
    SpeakerReviewQueries::episodes(*app, *id, [this, alive, readReview](std::map<std::string, EpisodeRef> refs) {
        if (alive.expired()) return;
        episodes_ = std::move(refs);
        readReview();
    });
}

// The key holds the ids of the sightings besides the selection, since a new review can change
// which episodes belong to a voice that stays selected. The proposed names depend on them, and on
// the registry and the analyses through the two counters.
void SpeakerReviewSession::candidatesWhenKeyChanged() {
    auto* app = model();
    const auto id = podcast();
    if (!app || !id) return;
    CandidatesKey key{state_.selection,
                      {},
                      countOf(app->speakers().speakerRevisions.get(), *id),
                      countOf(app->library().analysisCatalogVersions.get(), *id)};
    const auto* voice = state_.voice();
    if (voice)
        for (const auto& sighting : voice->sightings) key.sightings.push_back(sighting.id());
    if (candidatesKey_ == key) return;
    candidatesKey_ = key;
    // Counted up before the exit for no voice, so an answer still on its way for the voice
    // selected before cannot fill the list just emptied.
    const auto ticket = ++candidatesTicket_;
    if (!voice) {
        state_.candidates = ReviewCandidates::empty();
        emit changed();
        return;
    }
    std::weak_ptr<Alive> alive = alive_;
    SpeakerReviewQueries::candidates(*app, *id, *voice, [this, alive, ticket](ReviewCandidates candidates) {
        if (alive.expired() || ticket != candidatesTicket_) return;
        state_.candidates = std::move(candidates);
        emit changed();
    });
}

const SpeakerRegistry& SpeakerReviewSession::registry() const {
    // Static because a reference is returned, which must stay valid after the call when there is
    // no podcast.
    static const SpeakerRegistry empty;
    auto* app = model();
    const auto id = podcast();
    if (!app || !id) return empty;
    return SpeakerNaming::registry(*app, *id);
}

bool SpeakerReviewSession::hasPodcast() const {
    auto* app = model();
    const auto id = podcast();
    return app && id && app->library().entry(*id);
}

QString SpeakerReviewSession::podcastTitle() const {
    auto* app = model();
    const auto id = podcast();
    if (!app || !id) return {};
    const auto entry = app->library().entry(*id);
    return entry ? qs(entry->title) : QString();
}

void SpeakerReviewSession::setShowingGuesses(bool value) {
    if (value == state_.showingGuesses) return;
    state_.setShowingGuesses(value);
    // Switching lists can change the selected voice; the key decides whether new candidates are
    // needed.
    candidatesWhenKeyChanged();
    emit changed();
}

void SpeakerReviewSession::setByTalk(bool value) {
    if (value == state_.byTalk) return;
    state_.byTalk = value;
    // The sort choice is remembered for later sessions, unlike the choice between unnamed and
    // guessed voices; `restart` reads it back.
    if (auto* app = model()) app->services()->defaults->set(byTalkKey, nlohmann::json(value));
    emit changed();
}

// The prefix keeps the two kinds apart, and the rest comes from the voice itself, not from its
// row, so an id given to the view still finds its voice after the list is read or sorted anew.
// `selectVoice` compares against the same text.
std::string SpeakerReviewSession::voiceId(const ReviewVoice::Kind& kind) const {
    return kind.isGuessed() ? "guessed:" + kind.speakerID()->text() : "unnamed:" + kind.anchor();
}

QVariantList SpeakerReviewSession::voices() const {
    QVariantList out;
    const auto& names = registry();
    // Counted from 1 in the order shown, so a title that uses the position changes when the order
    // does.
    std::size_t position = 0;
    for (const auto& voice : state_.shown()) {
        out.append(QVariantMap{
            {QStringLiteral("id"), qs(voiceId(voice.kind))},
            {QStringLiteral("title"), qs(SpeakerReviewTexts::voiceTitle(voice, ++position, names))},
            {QStringLiteral("detail"), qs(SpeakerReviewTexts::voiceDetail(voice))},
        });
    }
    return out;
}

QString SpeakerReviewSession::selectedVoice() const {
    return state_.selection ? qs(voiceId(*state_.selection)) : QString();
}

QString SpeakerReviewSession::emptyListText() const {
    // Silent until the first review is in, as an empty list before that says nothing about the
    // podcast.
    if (!state_.loaded || !state_.shown().empty()) return {};
    return state_.showingGuesses ? QStringLiteral("No guesses to confirm") : QStringLiteral("No unnamed voices");
}

QString SpeakerReviewSession::tallyText() const { return qs(SpeakerReviewTexts::tally(state_)); }

QString SpeakerReviewSession::title() const {
    return qs(SpeakerReviewTexts::title(state_, state_.targetName(registry())));
}

QString SpeakerReviewSession::hint() const { return qs(SpeakerReviewTexts::hint(state_)); }

void SpeakerReviewSession::setNewName(const QString& text) {
    if (text.toStdString() == state_.newName) return;
    state_.newName = text.toStdString();
    emit changed();
}

bool SpeakerReviewSession::canUseName() const {
    // Line breaks alone do not make the name blank for the button.
    return hasVoice() && !text::trimmedHorizontally(state_.newName).empty();
}

namespace {

// Rows keep the order of the list, because `chooseCandidate` gets a row number back and uses it as
// an index.
QVariantList candidateRows(const std::vector<ReviewCandidates::Candidate>& candidates,
                           const std::optional<SpeakerTarget>& target, const ReviewVoice* voice) {
    QVariantList out;
    for (const auto& candidate : candidates) {
        QStringList lines;
        for (const auto& line : SpeakerReviewTexts::candidateLines(candidate, voice)) lines << qs(line);
        out.append(QVariantMap{
            {QStringLiteral("name"), qs(candidate.name)},
            {QStringLiteral("help"), qs(SpeakerReviewTexts::candidateHelp(candidate))},
            {QStringLiteral("isTarget"), SpeakerReviewTexts::isTarget(target, candidate)},
            {QStringLiteral("lines"), lines},
        });
    }
    return out;
}

}  // namespace

QVariantList SpeakerReviewSession::namedCandidates() const {
    return candidateRows(state_.candidates.named, state_.target, state_.voice());
}

QVariantList SpeakerReviewSession::otherCandidates() const {
    return candidateRows(state_.candidates.others, state_.target, state_.voice());
}

QString SpeakerReviewSession::summary() const { return qs(SpeakerReviewTexts::summary(state_)); }

QString SpeakerReviewSession::sampleText() const {
    if (!state_.playing) return {};
    // The index counts from 0: index 0 of 3 samples reads "sample 1 of 3".
    return QStringLiteral("sample %1 of %2").arg(state_.playing->index + 1).arg(state_.playing->count);
}

QString SpeakerReviewSession::confirmAllText() const {
    // Without a target nobody can be confirmed yet, so with 4 open episodes the button reads
    // "Check All 4", and "Confirm All 4" once there is one.
    return (state_.target ? QStringLiteral("Confirm All ") : QStringLiteral("Check All ")) +
           QString::number(openCount());
}

QString SpeakerReviewSession::confirmAllHelp() const {
    if (!state_.target)
        return QStringLiteral("Check every episode without a cross; they are confirmed once there is a name");
    return QStringLiteral("Every episode without a cross is ") +
           qs(state_.targetName(registry()).value_or("this person"));
}

QString SpeakerReviewSession::checkHelp() const {
    if (!state_.target) return QStringLiteral("The same person as the others; confirmed once there is a name");
    return QStringLiteral("This is ") + qs(state_.targetName(registry()).value_or("the person"));
}

QString SpeakerReviewSession::matchHelp() const {
    const auto* voice = state_.voice();
    // A guessed voice has a speaker to compare with; an unnamed one has only the other sightings
    // of its group.
    return QStringLiteral("How close this episode's voice is to ") +
           (voice && voice->speakerID() ? QStringLiteral("the speaker's voice on file")
                                        : QStringLiteral("the rest of the group"));
}

QVariantList SpeakerReviewSession::sightings() const {
    QVariantList out;
    auto* app = model();
    const double setting = app ? app->services()->defaults->doubleValue(ModelRules::matchThresholdKey, 0) : 0;
    for (const auto& sighting : state_.sightings()) {
        const auto id = sighting.id();
        const auto episode = episodes_.find(sighting.episodeKey);
        // An episode missing from the map still gets its row: the key stands in for the title, a
        // dash for the date, and it cannot be played.
        const bool found = episode != episodes_.end();
        // Three cases: no entry in the marks is an undecided episode and gives an empty text, true
        // gives "check" and false gives "cross".
        const auto mark = state_.marks.find(id);
        const QString day = abbreviatedDate(found ? episode->second.publishedAt : std::nullopt, QStringLiteral("—"));
        out.append(QVariantMap{
            {QStringLiteral("id"), qs(id)},
            {QStringLiteral("title"), qs(found ? episodeName(episode->second) : sighting.episodeKey)},
            {QStringLiteral("caption"), day + QStringLiteral(" · spoke ") + qs(MediaTime::text(sighting.duration))},
            {QStringLiteral("match"), qs(sighting.matchText())},
            {QStringLiteral("close"), SpeakerReviewTexts::isClose(sighting.match, setting)},
            {QStringLiteral("mark"), mark == state_.marks.end() ? QString()
                                     : mark->second             ? QStringLiteral("check")
                                                                : QStringLiteral("cross")},
            {QStringLiteral("playing"), state_.playing && state_.playing->sighting == id},
            {QStringLiteral("canPlay"), found && (episode->second.enclosureURL.has_value() ||
                                                  episode->second.audioState == AudioState::downloaded)},
        });
    }
    return out;
}

QString SpeakerReviewSession::emptyTitle() const {
    return state_.loaded ? QStringLiteral("No Voice Selected") : QStringLiteral("Reading…");
}

QString SpeakerReviewSession::emptyDescription() const {
    // Both lists must be empty for this claim. With only the shown one empty, there are still
    // voices to decide on in the other.
    if (state_.loaded && state_.review.unnamed.empty() && state_.review.guessed.empty())
        return QStringLiteral("Every speaker found in this podcast has your word.");
    return QStringLiteral("Select a voice on the left.");
}

void SpeakerReviewSession::selectVoice(const QString& id) {
    const std::string text = id.toStdString();
    // Stays none when the id matches no voice, for instance one that a newer review no longer has;
    // the selection is then cleared.
    std::optional<ReviewVoice::Kind> kind;
    for (const auto* list : {&state_.review.unnamed, &state_.review.guessed})
        for (const auto& voice : *list)
            if (voiceId(voice.kind) == text) kind = voice.kind;
    state_.select(kind);
    candidatesWhenKeyChanged();
    emit changed();
}

// Looks only among the selected voice's sightings. The pointer leads into `state_`, so it holds
// only until the state changes, and callers that go on copy the sighting first.
const SpeakerSighting* SpeakerReviewSession::findSighting(const std::string& id) const {
    const auto* voice = state_.voice();
    if (!voice) return nullptr;
    const auto found = std::find_if(voice->sightings.begin(), voice->sightings.end(),
                                    [&](const SpeakerSighting& sighting) { return sighting.id() == id; });
    return found == voice->sightings.end() ? nullptr : &*found;
}

void SpeakerReviewSession::decide(const QString& sighting, bool same) {
    const auto* found = findSighting(sighting.toStdString());
    if (!found) return;
    // Copied because deciding changes the state that `found` points into.
    const SpeakerSighting copy = *found;
    commit(state_.decide(copy, same), state_.target);
    emit changed();
}

void SpeakerReviewSession::chooseCandidate(bool named, int row) {
    if (!hasVoice()) return;
    const auto& list = named ? state_.candidates.named : state_.candidates.others;
    // The row comes from the view, and the list may have been replaced by a shorter one since it
    // was drawn.
    if (row < 0 || row >= static_cast<int>(list.size())) return;
    const auto& candidate = list[static_cast<std::size_t>(row)];
    // A candidate already in the registry is targeted by its id. Another one is targeted by name,
    // and the write finds or makes the speaker of that name.
    const auto target = candidate.speakerID ? SpeakerTarget::speaker(*candidate.speakerID)
                                            : SpeakerTarget::named(candidate.name);
    commit(state_.choose(target), target);
    emit changed();
}

void SpeakerReviewSession::useTypedName() {
    const auto target = state_.typedTarget(registry());
    if (!target) return;
    commit(state_.choose(*target), *target);
    // The name travels on in the target, so the field can be emptied without waiting for the
    // write.
    state_.newName.clear();
    emit changed();
}

void SpeakerReviewSession::confirmAll() {
    commit(state_.confirmAll(), state_.target);
    emit changed();
}

void SpeakerReviewSession::nobodyToName() {
    // No target goes with these decisions, so they are written without a speaker.
    commit(state_.nobodyToName(), std::nullopt);
    emit changed();
}

// The one way from a choice to the files. The same decisions are given to `beginCommit` and, with
// the answer, to `endCommit`, so each write closes what it opened even when another was started in
// between. Choices that yield no decisions end here without a write.
void SpeakerReviewSession::commit(const SpeakerDecisions& decisions, std::optional<SpeakerTarget> about) {
    auto* app = model();
    const auto id = podcast();
    if (!app || !id || decisions.isEmpty()) return;
    if (state_.beginCommit(decisions)) app->playback().player().pause();
    // The write runs to its end also when the window closes; only its
    // answer is dropped then.
    std::weak_ptr<Alive> alive = alive_;
    SpeakerReviewQueries::resolve(
        *app, *id, decisions, std::move(about), [this, alive, decisions](SpeakerReviewQueries::Resolution resolution) {
            if (alive.expired()) return;
            // A failed write may name a speaker the registry never got: the
            // typed name stays, so the next decision makes it again.
            state_.endCommit(decisions, resolution.written ? resolution.speaker : std::nullopt);
            emit changed();
        });
}

// Plays the next sample of a sighting, reading its samples on the first request.
void SpeakerReviewSession::play(const QString& id) {
    auto* app = model();
    const auto podcastID = podcast();
    const auto* found = findSighting(id.toStdString());
    if (!app || !podcastID || !found) return;
    const SpeakerSighting sighting = *found;
    std::weak_ptr<Alive> alive = alive_;
    // Shared by both paths below, and tests the token itself because one of them runs after a
    // wait. `nextSample` picks the sample to play; without one, playback is left as it is.
    const auto start = [this, app, podcastID, sighting, alive] {
        if (alive.expired()) return;
        const auto playing = state_.nextSample(sighting);
        if (!playing) return;
        emit changed();
        app->playback().play(*podcastID, sighting.episodeKey, playing->sample.start);
    };
    // A list that came back empty counts as read too, so it is not asked for again in this
    // session.
    if (state_.samples.contains(sighting.id())) {
        start();
        return;
    }
    SpeakerReviewQueries::samples(*app, *podcastID, sighting,
                                  [this, alive, sighting, start](std::vector<SpeakerSample> samples) {
                                      if (alive.expired()) return;
                                      state_.samples[sighting.id()] = std::move(samples);
                                      start();
                                  });
}

void SpeakerReviewSession::stopSample() {
    auto* app = model();
    // Without a sample playing, the player is left alone; it may be playing something the user
    // started elsewhere.
    if (!state_.playing) return;
    if (app) app->playback().player().pause();
    state_.playing.reset();
    emit changed();
}

// Runs at each change of the player's time, whatever is playing, and pauses when `samplePauses`
// says so. It gets the time, whether the player runs and what it holds.
void SpeakerReviewSession::watch() {
    auto* app = model();
    const auto id = podcast();
    if (!app || !id) return;
    auto& player = app->playback().player();
    const double time = player.currentTime.get();
    const auto services = app->services();
    if (services->trace && std::find(services->arguments.begin(), services->arguments.end(), "--trace-player") !=
                               services->arguments.end())
        services->trace(SpeakerReviewTexts::traceLine(time, player.isPlaying.get(), state_.playing));
    // Stays none while the player holds no item; otherwise it names the podcast and episode, to be
    // compared with the sample's.
    std::optional<PlayerNow> now;
    if (const auto* item = player.item()) now = PlayerNow{item->podcastID, item->key};
    if (samplePauses(state_.playing, time, player.isPlaying.get(), now, *id)) player.pause();
}

}  // namespace velmarin::app
