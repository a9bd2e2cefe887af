/*
 * Drives the episode inspector: from an app model, a podcast id and an episode key it reads the
 * episode, then its result files, and derives the header, the five tabs, the transcript rows and
 * the find position. A change runs through readEpisode() to refresh(), which starts the file loads
 * and rebuilds the tabs. Reads finish later, so a ticket guards the episode and a request guards
 * each file. episode_ can still hold the previous episode while the next is read, which is why the
 * getters compare its key with episodeKey_ first.
 */
#include "model/inspector/EpisodeInspectorModel.h"

#include <QDesktopServices>
#include <QLocale>
#include <QUrl>

#include "analysis/EpisodeTypeClassifier.h"
#include "model/AppModel.h"
#include "model/inspector/TranscriptRowsList.h"
#include "model/speakers/SpeakerNaming.h"
#include "pipeline/PipelineJob.h"
#include "platform/DateText.h"
#include "platform/Desktop.h"
#include "platform/EpisodeName.h"
#include "platform/QtText.h"
#include "remote/RemotePool.h"
#include "rules/InspectorStatus.h"
#include "rules/NotesHtml.h"
#include "rules/SpeakerRows.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerIdentifier.h"
#include "store/PodcastStore.h"
#include "support/ByteCountFormatter.h"
#include "support/MediaTime.h"
#include "support/Text.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app {

namespace {

// Gathers where one job stands in one pipeline: queued, running on this computer, or away on
// another. The local and remote details are kept in separate fields, and a running job without
// progress yet keeps its default detail.
InspectorStatus::JobPlace place(const EpisodePipeline& pipeline, const std::string& id, const RemotePool& pool) {
    InspectorStatus::JobPlace job;
    job.queued = pipeline.isQueued(id);
    job.runningHere = pipeline.isRunningHere(id);
    if (job.runningHere) {
        if (const auto progress = pipeline.progress(id)) job.detail = progress->detail;
    }
    if (const auto away = pipeline.away(id)) {
        job.away = true;
        job.remoteName = pool.nameOf(away->remoteID, away->remoteName);
        job.remoteDetail = away->detail;
    }
    return job;
}

// The keys are plain strings read by name in the view, so a renamed key isn't caught when this
// code is compiled.
QVariantMap tabMap(const InspectorStatus::Tab& tab) {
    QVariantList buttons;
    for (const auto& button : tab.buttons) {
        buttons.append(QVariantMap{{QStringLiteral("action"), qs(button.action)},
                                   {QStringLiteral("title"), qs(button.title)},
                                   {QStringLiteral("enabled"), button.enabled},
                                   {QStringLiteral("help"), qs(button.help)},
                                   {QStringLiteral("destructive"), button.destructive}});
    }
    return QVariantMap{{QStringLiteral("icon"), qs(tab.status.icon)}, {QStringLiteral("tint"), qs(tab.status.tint)},
                       {QStringLiteral("text"), qs(tab.status.text)}, {QStringLiteral("busy"), tab.status.busy},
                       {QStringLiteral("away"), tab.status.away},     {QStringLiteral("buttons"), buttons}};
}

QString dateText(const std::optional<Instant>& instant, bool withTime) {
    if (!instant) return {};
    // Rounds down to a whole second, also before the epoch: 10.9 becomes 10 and -0.5 becomes -1.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(*instant);
    return withTime ? abbreviatedDateAndTime(seconds) : abbreviatedDate(std::optional(seconds));
}

}  // namespace

EpisodeInspectorModel::EpisodeInspectorModel(QObject* parent) : QObject(parent), rows_(new TranscriptRowsList(this)) {}

EpisodeInspectorModel::~EpisodeInspectorModel() { unwatchStore(); }

// Null when no model is set or the object is of another type, so the methods here check the result
// before they use it.
AppModel* EpisodeInspectorModel::model() const { return qobject_cast<AppModel*>(appModel_); }
QObject* EpisodeInspectorModel::appModelObject() const { return appModel_; }
QObject* EpisodeInspectorModel::rowsObject() const { return rows_; }

// Parsed from the text at each call. An id that doesn't parse counts as no podcast, and the
// callers then show or do nothing.
std::optional<Uuid> EpisodeInspectorModel::podcast() const { return Uuid::parse(podcastId_.toStdString()); }

// The signals are connected before the first read, so a change that comes during the read starts
// another one.
void EpisodeInspectorModel::setAppModel(QObject* model) {
    if (model == appModel_) return;
    appModel_ = model;
    connectModel();
    emit appModelChanged();
    readEpisode();
}

void EpisodeInspectorModel::setPodcastId(const QString& id) {
    if (id == podcastId_) return;
    podcastId_ = id;
    // The subscription belongs to the old podcast's store; the read below subscribes to the new
    // one once it has its store.
    unwatchStore();
    emit podcastIdChanged();
    readEpisode();
}

void EpisodeInspectorModel::setEpisodeKey(const QString& key) {
    if (key == episodeKey_) return;
    episodeKey_ = key;
    emit episodeKeyChanged();
    // What is held for the previous episode is no longer shown, and its
    // late reads are dropped by their tags.
    emit episodeChanged();
    // The loaders are now asked for the new key, so rows built from another episode's transcript
    // leave the list at once instead of staying until the read is in.
    rebuildRows();
    emit loadedChanged();
    readEpisode();
}

void EpisodeInspectorModel::setTab(const QString& tab) {
    if (tab == tab_) return;
    tab_ = tab;
    emit tabChanged();
}

// Ties this object to the current model. The old connections and observers go first; otherwise a
// replaced model would still trigger reads here, and setting it again would double them.
void EpisodeInspectorModel::connectModel() {
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    poolObserver_.reset();
    unwatchStore();
    auto* app = model();
    if (!app) return;
    auto& library = app->library();
    const auto reread = [this] { readEpisode(); };
    // These signals can mean a changed episode record as well as a changed result file, so the
    // episode itself is read again and the files follow through refresh().
    for (auto signal : {&LibraryController::entriesChanged, &LibraryController::transcriptRevisionsChanged,
                        &LibraryController::analysisRevisionsChanged, &LibraryController::summaryRevisionsChanged,
                        &LibraryController::diarizationRevisionsChanged}) {
        connections_.append(connect(&library, signal, this, reread));
    }
    connections_.append(
        connect(&library, &LibraryController::transcriptRevealChanged, this, &EpisodeInspectorModel::onRevealChanged));
    // Speaker changes leave the episode record alone, so refresh() is enough: it passes the new
    // speaker revision on to the load keys.
    const auto again = [this] { refresh(); };
    connections_.append(connect(&app->speakers(), &SpeakersController::speakerRevisionsChanged, this, again));
    connections_.append(connect(&app->speakers(), &SpeakersController::hasSpeakerModelsChanged, this, again));
    connections_.append(connect(&app->speakers(), &SpeakersController::speakerRegistriesChanged, this, [this] {
        // The registry supplies the names shown in the rows, not the files, so the rows are
        // rebuilt from what is already loaded.
        rebuildRows();
        emit loadedChanged();
    }));
    connections_.append(connect(&app->pipelines(), &PipelinesController::changed, this, [this] { updateStatus(); }));
    // A computer renamed while this episode's job is there renames its line.
    poolObserver_ = app->pool().subscribe([this] {
        // The pool reports other changes too. Comparing with the names last shown avoids
        // rebuilding the tabs unless a displayed name has changed or a job has moved.
        if (awayNames() != shownAwayNames_) updateStatus();
    });
    connections_.append(connect(&app->analysis(), &AnalysisController::analyzerConfigsChanged, this, [this] {
        // The configuration decides both how the analysis stands and which dimensions
        // analysisRows() lists, so the tab and the rows are announced again.
        updateStatus();
        emit loadedChanged();
    }));
}

// Reads the shown episode from its podcast's store and then refreshes everything that hangs on it.
// It is called for each change of model, podcast, key or stored data, so several reads may be
// under way at once.
void EpisodeInspectorModel::readEpisode() {
    const auto id = podcast();
    auto* app = model();
    // Raised before the early returns, so clearing the key also outdates a read under way. If
    // reads 7 and 8 overlap, the answer to 7 is dropped even when it comes last.
    const std::uint64_t ticket = ++episodeTicket_;
    const std::string key = episodeKey_.toStdString();
    if (!app || !id || key.empty()) {
        // Without an episode to read, the tabs still have to be brought up to date.
        refresh();
        return;
    }
    const auto entry = app->library().entry(*id);
    if (!entry) {
        refresh();
        return;
    }
    using Read = std::optional<std::pair<Episode, std::shared_ptr<PodcastStore>>>;
    auto& library = app->library().library();
    // The reading step works on its own copies of the entry and the key and touches no member of
    // this object. It also returns the store, so that the delivery step can subscribe to the very
    // one it read from.
    app->library().withPodcast<Read>(
        *id, std::nullopt,
        [&library, entry = *entry, key](std::stop_token) -> Read {
            auto store = library.store(entry);
            auto episode = store->episode(key);
            if (!episode) return std::nullopt;
            return std::make_pair(std::move(*episode), std::move(store));
        },
        [this, alive = std::weak_ptr<Alive>(alive_), ticket, podcast = *id](Read read) {
            // The order matters: alive_ has to be checked before episodeTicket_, because the
            // ticket is a member of an object that may be gone.
            if (!alive.lock() || ticket != episodeTicket_) return;
            // An episode that wasn't found leaves episode_ as it was; its key then no longer
            // matches after a switch, and the getters come back empty.
            if (read) {
                episode_ = std::move(read->first);
                watchStore(podcast, read->second);
            }
            emit episodeChanged();
            refresh();
        });
}

void EpisodeInspectorModel::watchStore(const Uuid& podcast, const std::shared_ptr<PodcastStore>& store) {
    // Every finished read comes through here, and for the same store the existing subscription is
    // kept.
    if (store == watchedStore_) return;
    unwatchStore();
    auto* app = model();
    if (!app || !store) return;
    // Holding the store keeps it alive for as long as it is watched.
    watchedStore_ = store;
    storeObserver_ = store->subscribe([queue = app->work().sharedQueue(), alive = std::weak_ptr<Alive>(alive_),
                                       self = this, podcast](const PodcastStoreChange& change) {
        // Called on whichever thread wrote; everything else happens on the main thread.
        queue->post([alive, self, podcast, episodes = change.episodes] {
            // The change may have been posted before a switch to another podcast, so the podcast
            // is compared again on arrival.
            if (!alive.lock() || self->podcast() != podcast) return;
            // The key is taken now rather than when subscribing, so one subscription serves
            // whichever episode of the podcast is shown.
            const auto key = self->episodeKey_.toStdString();
            if (std::find(episodes.begin(), episodes.end(), key) != episodes.end()) self->readEpisode();
        });
    });
}

void EpisodeInspectorModel::unwatchStore() {
    // The subscription ends before the reference to its store is given up.
    storeObserver_.reset();
    watchedStore_.reset();
}

void EpisodeInspectorModel::refresh() {
    // The loads go first, since a load that clears its value changes the facts the tabs are built
    // from.
    updateLoads();
    updateStatus();
}

// Brings one kind of result file in line with its key. An unchanged key does nothing, a key that
// calls for no file clears the value, and otherwise the file is read through the podcast's queue
// of work and delivered below. The caller must have checked episode_, because its file stem is
// taken here.
template <class T, class Read>
void EpisodeInspectorModel::load(InspectorLoads::Loader<T>& loader, const InspectorLoads::LoadKey& key, Read read) {
    // Both answers are taken before update(), which records the new key and may drop the old
    // value.
    const bool had = loader.valueFor(key.episodeKey) != nullptr;
    const bool changed = !loader.key() || !(*loader.key() == key);
    const auto request = loader.update(key);
    // This makes refresh() cheap to repeat: signals that leave the key alone start no second read.
    if (!changed) return;
    if (!request) {
        // A state that isn't done: cleared without reading.
        if constexpr (std::is_same_v<T, Diarization>) setBySpeaker(false);
        // Only a value that was on show has to be taken off; if there was none, the view has
        // nothing to change.
        if (had) {
            rebuildRows();
            emit loadedChanged();
            updateStatus();
        }
        return;
    }
    auto* app = model();
    const auto id = podcast();
    if (!app || !id) return;
    const auto entry = app->library().entry(*id);
    // A podcast that can't be read leaves the value as it is.
    if (!entry) return;
    const auto stem = episode_->fileStem();
    app->library().withPodcast<std::optional<T>>(
        *id, std::nullopt,
        [folder = entry->folder(), stem, read](std::stop_token) -> std::optional<T> { return read(folder, stem); },
        [this, alive = std::weak_ptr<Alive>(alive_), &loader, request = *request,
         podcast = *id](std::optional<T> value) {
            // The loader is captured by reference and is a member of this object, so nothing here
            // may be used before this check.
            if (!alive.lock()) return;
            auto* app = model();
            // The podcast may have been removed while the file was being read, so the loader is
            // told whether it is still listed.
            const bool listed = app && app->library().entry(podcast).has_value();
            // False means that the answer wasn't taken, and then neither the rows nor the tabs are
            // touched for it.
            const bool applied = loader.deliver(request, std::move(value), listed);
            if constexpr (std::is_same_v<T, Transcript>) {
                // The rows come before the reveal, which looks for its place in the finder that
                // rebuildRows() fills.
                if (applied) rebuildRows();
                // A reveal may have been waiting for exactly this transcript.
                takeReveal();
            } else if (std::is_same_v<T, Diarization> && applied) {
                // A diarization that arrives switches the rows to speakers, and one that is gone
                // switches them back, even if the user had chosen otherwise. setBySpeaker()
                // rebuilds the rows itself but returns early when nothing changes, so the equal
                // case has to rebuild here. Going from one diarization to a newer one with
                // speakers on is such a case.
                const bool loaded = currentDiarization() != nullptr;
                if (loaded == bySpeaker_) {
                    rebuildRows();
                    if (loaded) jumpToFirst();
                } else {
                    setBySpeaker(loaded);
                }
            }
            if (applied) {
                emit loadedChanged();
                updateStatus();
            }
        });
}

void EpisodeInspectorModel::updateLoads() {
    auto* app = model();
    const auto id = podcast();
    // While the previous episode is still held nothing is loaded, or its files would be read under
    // the new selection.
    if (!app || !id || !episode_ || episode_->key != episodeKey_.toStdString()) return;
    const auto& library = app->library();
    const auto& key = episode_->key;
    const auto& speakers = app->speakers().speakerRevisions.get();
    const auto speakerRevision = speakers.find(*id);
    // The revisions make a rewritten file look new although the episode's state is the same: a
    // transcript revision going from 3 to 4 can change the key and so cause a read. A podcast
    // without a speaker revision counts as 0.
    const InspectorLoads::Revisions revisions{library.transcriptRevision(*id, key), library.analysisRevision(*id, key),
                                              library.summaryRevision(*id, key), library.diarizationRevision(*id, key),
                                              speakerRevision == speakers.end() ? 0 : speakerRevision->second};
    const auto keys = InspectorLoads::keys(*episode_, revisions);
    load(transcript_, keys.transcript,
         [](const PodcastFolder& folder, const std::string& stem) -> std::optional<Transcript> {
             // An unreadable transcript throws, and it is turned into an absent value here so that
             // the delivery step still runs.
             try {
                 return TranscriptFiles::load(TranscriptFiles::path(stem, folder));
             } catch (...) {
                 return std::nullopt;
             }
         });
    load(analysis_, keys.analysis,
         [](const PodcastFolder& folder, const std::string& stem) { return AnalysisFiles::load(stem, folder); });
    load(summary_, keys.summary,
         [](const PodcastFolder& folder, const std::string& stem) { return SummaryFiles::load(stem, folder); });
    load(diarization_, keys.diarization,
         [](const PodcastFolder& folder, const std::string& stem) { return DiarizationFiles::load(stem, folder); });
}

// This and the three getters below answer for the shown key only and are null otherwise. The
// pointer leads into the loader, so it must not be kept across a later load.
const Transcript* EpisodeInspectorModel::currentTranscript() const {
    return transcript_.valueFor(episodeKey_.toStdString());
}
const Diarization* EpisodeInspectorModel::currentDiarization() const {
    return diarization_.valueFor(episodeKey_.toStdString());
}
const Analysis* EpisodeInspectorModel::currentAnalysis() const { return analysis_.valueFor(episodeKey_.toStdString()); }
const EpisodeSummary* EpisodeInspectorModel::currentSummary() const {
    return summary_.valueFor(episodeKey_.toStdString());
}

// --- Header, notes and audio

QString EpisodeInspectorModel::title() const {
    if (!episode_ || episode_->key != episodeKey_.toStdString()) return {};
    return qs(episodeName(episode_->title, episode_->publishedAt, episode_->enclosureURL()));
}

QStringList EpisodeInspectorModel::facts() const {
    if (!hasEpisode() || episode_->key != episodeKey_.toStdString()) return {};
    QStringList out;
    for (const auto& fact :
         InspectorStatus::headerFacts(*episode_, dateText(episode_->publishedAt, false).toStdString())) {
        out << qs(fact);
    }
    return out;
}

QString EpisodeInspectorModel::lastError() const {
    return episode_ && episode_->key == episodeKey_.toStdString() && episode_->lastError ? qs(*episode_->lastError)
                                                                                         : QString();
}

// Markup of nothing but white space counts as none. notes() then falls back to the summary, so the
// view has to use this answer to choose how it displays that text.
bool EpisodeInspectorModel::notesAreRich() const {
    return episode_ && episode_->key == episodeKey_.toStdString() && !text::trimmed(episode_->descriptionHTML).empty();
}

QString EpisodeInspectorModel::notes() const {
    if (!episode_ || episode_->key != episodeKey_.toStdString()) return {};
    if (notesAreRich()) return qs(NotesHtml::sanitized(episode_->descriptionHTML));
    return qs(episode_->summary);
}

QString EpisodeInspectorModel::episodeLink() const {
    return episode_ && episode_->key == episodeKey_.toStdString() && episode_->link() ? qs(episode_->link()->text())
                                                                                      : QString();
}

QString EpisodeInspectorModel::enclosureLink() const {
    return episode_ && episode_->key == episodeKey_.toStdString() && episode_->enclosureURL()
               ? qs(episode_->enclosureURL()->text())
               : QString();
}

QVariantList EpisodeInspectorModel::audioDetails() const {
    QVariantList details;
    if (!episode_ || episode_->key != episodeKey_.toStdString()) return details;
    const auto add = [&](const char* label, const QString& value) {
        details.append(
            QVariantMap{{QStringLiteral("label"), QString::fromUtf8(label)}, {QStringLiteral("value"), value}});
    };
    auto* app = model();
    const auto id = podcast();
    // Without a model or a podcast there is no folder, and the file rows below are left out while
    // the duration stays.
    const auto entry = app && id ? app->library().entry(*id) : std::nullopt;
    const auto file = entry ? episode_->audioPath(entry->folder()) : std::nullopt;
    // Both are needed: the episode's state says downloaded, and a path can be formed in the
    // podcast's folder.
    if (episode_->audioState() == AudioState::downloaded && file) {
        add("File", QString::fromStdString(file->string()));
        // An unknown size keeps its row and shows a dash, whereas an unknown download time drops
        // its row.
        add("Size", episode_->audioBytes ? qs(formatByteCount(*episode_->audioBytes)) : QStringLiteral("—"));
        if (episode_->downloadedAt) add("Downloaded", dateText(episode_->downloadedAt, true));
    }
    add("Duration", qs(MediaTime::text(episode_->duration)));
    if (const auto format = InspectorStatus::audioFormat(*episode_)) add("Format", qs(*format));
    // Positions at the very start aren't worth a row: 30 gives none, 31 does.
    if (episode_->playbackPosition > 30) add("Resume at", qs(MediaTime::text(episode_->playbackPosition)));
    return details;
}

// --- Tabs

void EpisodeInspectorModel::updateStatus() {
    auto* app = model();
    const auto id = podcast();
    QVariantMap audio, transcript, speakers, analysis, summary;
    if (app && id && episode_ && episode_->key == episodeKey_.toStdString()) {
        // One job id serves all five pipelines, each of which is asked for its own place for it.
        const auto job = PipelineJob::id(*id, episode_->key);
        auto& pipelines = app->pipelines();
        const auto entry = app->library().entry(*id);
        const bool fileKnown = entry && episode_->audioPath(entry->folder()).has_value();
        audio = tabMap(InspectorStatus::audio(*episode_, place(pipelines.downloads(), job, app->pool()), nowPlaying_,
                                              playerPlaying_, fileKnown));

        // The facts stay empty until the transcript is loaded, so the tab can be built from the
        // episode's state alone before the file is in. The other results below follow the same
        // pattern.
        std::optional<InspectorStatus::TranscriptFacts> transcriptFacts;
        if (const auto* loaded = currentTranscript()) {
            transcriptFacts = InspectorStatus::TranscriptFacts{loaded->segments.size(), loaded->hasWords(),
                                                               loaded->model};
        }
        transcript = tabMap(InspectorStatus::transcript(*episode_, place(pipelines.transcriptions(), job, app->pool()),
                                                        transcriptFacts, app->jobs().hasWhisperModel()));

        std::optional<InspectorStatus::DiarizationFacts> diarizationFacts;
        if (const auto* loaded = currentDiarization()) {
            diarizationFacts = InspectorStatus::DiarizationFacts{loaded->clusters.size(), loaded->segments.size()};
        }
        speakers = tabMap(InspectorStatus::speakers(*episode_, place(pipelines.diarizations(), job, app->pool()),
                                                    diarizationFacts, app->speakers().hasSpeakerModels.get()));

        std::optional<bool> labelled;
        if (const auto* loaded = currentAnalysis()) labelled = loaded->speakerLabelled;
        analysis = tabMap(InspectorStatus::analysis(*episode_, place(pipelines.analyses(), job, app->pool()),
                                                    app->analysis().analysisStanding(*id, EpisodeRef(*episode_)),
                                                    labelled, app->jobs().canAnalyze(*id)));

        std::optional<InspectorStatus::SummaryFacts> summaryFacts;
        if (const auto* loaded = currentSummary()) {
            summaryFacts = InspectorStatus::SummaryFacts{loaded->wordCount(), loaded->spokenSeconds(), loaded->model};
        }
        summary = tabMap(InspectorStatus::summary(*episode_, place(pipelines.summaries(), job, app->pool()),
                                                  summaryFacts, app->jobs().canSummarize(*id),
                                                  app->jobs().summarizeBlocker(*id)));
    }
    // Remembered for the pool observer, which compares against these names to decide whether the
    // tabs are out of date.
    shownAwayNames_ = awayNames();
    audioTab_ = audio;
    transcriptTab_ = transcript;
    speakersTab_ = speakers;
    analysisTab_ = analysis;
    summaryTab_ = summary;
    emit statusChanged();
}

// Lists the computers that hold a job of this episode, in the order of the pipelines. Two
// pipelines on one computer give its name twice, so the list also changes when just one of them
// ends.
std::vector<std::string> EpisodeInspectorModel::awayNames() const {
    std::vector<std::string> names;
    auto* app = model();
    const auto id = podcast();
    if (!app || !id || !episode_) return names;
    const auto job = PipelineJob::id(*id, episode_->key);
    for (const auto& pipeline : app->pipelines().pipelines()) {
        if (const auto away = pipeline->away(job))
            names.push_back(app->pool().nameOf(away->remoteID, away->remoteName));
    }
    return names;
}

// Goes by the state in the episode record, so it can be true before the analysis file has been
// loaded.
bool EpisodeInspectorModel::analysisDone() const {
    return episode_ && episode_->key == episodeKey_.toStdString() && episode_->analysisState() == AnalysisState::done;
}

QVariantList EpisodeInspectorModel::speakerRows() const {
    QVariantList rows;
    const auto* diarization = currentDiarization();
    auto* app = model();
    const auto id = podcast();
    if (!diarization || !app || !id) return rows;
    // Names and confirmation come from the podcast's registry at each call, so loadedChanged() is
    // enough to show a renamed speaker.
    for (const auto& row : SpeakerRows::rows(*diarization, SpeakerNaming::registry(*app, *id))) {
        rows.append(QVariantMap{{QStringLiteral("speaker"), qs(row.localSpeakerID)},
                                {QStringLiteral("name"), qs(row.name)},
                                {QStringLiteral("confirmed"), row.confirmed},
                                {QStringLiteral("colorIndex"), row.color},
                                {QStringLiteral("detail"), qs(row.detail)},
                                {QStringLiteral("help"), qs(row.help)}});
    }
    return rows;
}

QVariantList EpisodeInspectorModel::analysisRows() const {
    QVariantList rows;
    const auto* analysis = currentAnalysis();
    auto* app = model();
    const auto id = podcast();
    if (!analysis || !app || !id) return rows;
    const auto add = [&](const std::string& label, const std::vector<std::string>& values) {
        QStringList texts;
        for (const auto& value : values) texts << qs(value);
        rows.append(QVariantMap{{QStringLiteral("label"), qs(label)}, {QStringLiteral("values"), texts}});
    };
    const auto types = analysis->valuesFor(EpisodeTypeClassifier::dimensionKey);
    // The episode type has a row only when it has values, while each visible dimension below has
    // one even when empty. Three visible dimensions and no type give three rows.
    if (!types.empty()) add(std::string(EpisodeTypeClassifier::label), types);
    for (const auto& dimension : app->analysis().analyzerConfig(*id).visibleDimensions()) {
        add(dimension.label, analysis->valuesFor(dimension.key()));
    }
    return rows;
}

// Empty unless the loaded analysis was made from a shortened transcript; the note is then worded
// from the stored character count.
QString EpisodeInspectorModel::truncationNote() const {
    const auto* analysis = currentAnalysis();
    return analysis && analysis->transcriptTruncated ? qs(InspectorStatus::truncationNote(analysis->transcriptChars))
                                                     : QString();
}

QString EpisodeInspectorModel::summaryText() const {
    const auto* summary = currentSummary();
    return summary ? qs(summary->text) : QString();
}

// Carries out a tab's button, matched by tab name and action name; a pair that isn't listed does
// nothing. The work goes to the pipelines, jobs and results, and the tabs change later through
// their signals rather than here.
void EpisodeInspectorModel::act(const QString& tab, const QString& action) {
    auto* app = model();
    const auto id = podcast();
    if (!app || !id || !episode_ || episode_->key != episodeKey_.toStdString()) return;
    // May be missing. Only the reveal actions need the folder, so they test for it themselves.
    const auto entry = app->library().entry(*id);
    // A copy, since a call below may send signals that lead back here and replace episode_ before
    // the action is finished.
    const Episode episode = *episode_;
    const auto job = PipelineJob::id(*id, episode.key);
    const std::string name = episodeName(episode.title, episode.publishedAt, episode.enclosureURL());
    const std::vector<EpisodeItem> items{EpisodeItem{episode.key, name}};
    auto& pipelines = app->pipelines();
    auto& jobs = app->jobs();
    auto& results = app->results();
    const auto stem = episode.fileStem();
    const auto reveal = [&](const std::filesystem::path& file) { app->revealPodcastFolder(*id, file); };

    if (tab == QLatin1String("audio")) {
        if (action == QLatin1String("playPause")) {
            // Pauses only if this episode is the one in the player and it is running; paused, or
            // with another episode in the player, it asks to play. The player is reached by signal
            // alone.
            if (nowPlaying_ && playerPlaying_) {
                emit pauseRequested();
            } else {
                emit playRequested();
            }
        } else if (action == QLatin1String("cancel")) {
            pipelines.downloads().cancel(job);
        } else if (action == QLatin1String("redownload")) {
            jobs.redownload(*id, episode.key, name);
        } else if (action == QLatin1String("remove")) {
            results.removeAudio(*id, episode.key);
        } else if (action == QLatin1String("download")) {
            jobs.download(*id, items);
        } else if (action == QLatin1String("reveal") && entry) {
            if (const auto file = episode.audioPath(entry->folder())) reveal(*file);
        }
    } else if (tab == QLatin1String("transcript")) {
        if (action == QLatin1String("cancel")) {
            pipelines.transcriptions().cancel(job);
        } else if (action == QLatin1String("start")) {
            jobs.transcribe(*id, items);
        } else if (action == QLatin1String("remove")) {
            results.removeTranscript(*id, episode.key);
        } else if (action == QLatin1String("reveal") && entry) {
            reveal(TranscriptFiles::path(stem, entry->folder()));
        }
    } else if (tab == QLatin1String("speakers")) {
        if (action == QLatin1String("cancel")) {
            pipelines.diarizations().cancel(job);
        } else if (action == QLatin1String("start")) {
            // The last argument is true when the episode already has a finished diarization, which
            // sets a repeated run apart from a first one.
            jobs.diarize(*id, items, episode.diarizationState() == DiarizationState::done);
        } else if (action == QLatin1String("setup")) {
            explainingSpeakerSetup_ = true;
            emit explainingSpeakerSetupChanged();
        } else if (action == QLatin1String("remove")) {
            results.removeDiarization(*id, episode.key);
        } else if (action == QLatin1String("reveal") && entry) {
            reveal(DiarizationFiles::url(stem, entry->folder()));
        }
    } else if (tab == QLatin1String("analysis")) {
        if (action == QLatin1String("cancel")) {
            pipelines.analyses().cancel(job);
        } else if (action == QLatin1String("start")) {
            jobs.analyze(*id, items, false);
        } else if (action == QLatin1String("remove")) {
            results.removeAnalysis(*id, episode.key);
        } else if (action == QLatin1String("reveal") && entry) {
            reveal(AnalysisFiles::url(stem, entry->folder()));
        }
    } else if (tab == QLatin1String("summary")) {
        if (action == QLatin1String("cancel")) {
            pipelines.summaries().cancel(job);
        } else if (action == QLatin1String("start")) {
            jobs.summarize(*id, items);
        } else if (action == QLatin1String("copy")) {
            if (const auto* summary = currentSummary()) {
                const auto services = app->services();
                // A desktop supplied with the services takes precedence over the system's own.
                if (services->desktop) {
                    services->desktop->copyText(qs(summary->text));
                } else {
                    Desktop::system()->copyText(qs(summary->text));
                }
            }
        } else if (action == QLatin1String("remove")) {
            results.removeSummary(*id, episode.key);
        }
    }
}

bool EpisodeInspectorModel::openLink(const QString& address) {
    // Addresses in the notes come from the feed, so only web links reach the desktop; others
    // return false without being opened.
    if (!NotesHtml::isWebLink(address.toStdString())) return false;
    return QDesktopServices::openUrl(QUrl(address));
}

// --- Transcript rows, find and reveal

void EpisodeInspectorModel::rebuildRows() {
    const auto* transcript = currentTranscript();
    const auto* diarization = currentDiarization();
    auto rows = TranscriptRows::build(transcript, diarization, bySpeaker_);
    std::vector<TranscriptRowsList::Speaker> speakers;
    auto* app = model();
    const auto id = podcast();
    // The speakers list runs parallel to the rows, one entry for each, and is left empty when the
    // rows aren't grouped by speaker.
    if (diarization && bySpeaker_ && app && id) {
        const auto& registry = SpeakerNaming::registry(*app, *id);
        // Looks up each speaker's name and colour just once: 200 rows between 2 speakers take 2
        // lookups and 200 copies.
        std::map<std::string, TranscriptRowsList::Speaker> known;
        speakers.reserve(rows.size());
        for (const auto& row : rows) {
            auto found = known.find(row.speaker);
            if (found == known.end()) {
                found = known
                            .emplace(row.speaker,
                                     TranscriptRowsList::Speaker{
                                         SpeakerIdentifier::displayName(*diarization, row.speaker, registry),
                                         SpeakerRows::turnColor(*diarization, row.speaker)})
                            .first;
            }
            speakers.push_back(found->second);
        }
    }
    // The rows are moved away here, so the speaker list has to be finished before; from now on
    // finder_ holds the rows that matches and positions refer to.
    finder_ = TranscriptRows::Finder(std::move(rows));
    rows_->reset(finder_.rows(), std::move(speakers));
    recomputeMatches();
}

// Finds the matches for the current query but leaves the position in find_ to the caller, so
// rebuilt rows don't by themselves move the reader to the first match.
void EpisodeInspectorModel::recomputeMatches() {
    const auto query = transcriptQuery_.toStdString();
    matches_ = finder_.matches(query);
    rows_->setQuery(text::trimmed(query));
    rows_->setCurrent(TranscriptRows::currentID(find_, finder_.rows(), matches_));
    emit findChanged();
}

// Needs matches_ to belong to the current rows, so it runs after recomputeMatches() or
// rebuildRows().
void EpisodeInspectorModel::jumpToFirst() {
    TranscriptRows::jumpToFirst(find_, finder_.rows(), matches_);
    rows_->setCurrent(TranscriptRows::currentID(find_, finder_.rows(), matches_));
    emit findChanged();
}

void EpisodeInspectorModel::setTranscriptQuery(const QString& query) {
    if (query == transcriptQuery_) return;
    transcriptQuery_ = query;
    emit transcriptQueryChanged();
    recomputeMatches();
    // A waiting reveal brings its own position, which a jump to the first match would override.
    if (!pendingReveal_) jumpToFirst();
}

void EpisodeInspectorModel::setBySpeaker(bool bySpeaker) {
    if (bySpeaker == bySpeaker_) return;
    bySpeaker_ = bySpeaker;
    emit bySpeakerChanged();
    // Switching the grouping changes the rows themselves, so the rows and matches are made anew
    // before the jump picks one.
    rebuildRows();
    jumpToFirst();
}

QString EpisodeInspectorModel::countText() const {
    return qs(TranscriptRows::countText(transcriptQuery_.toStdString(), find_, matches_));
}

// The target is held as a row's identifier and turned into a number only here. The answer is -1
// when there is no target or when the rows no longer contain it.
int EpisodeInspectorModel::scrollRow() const {
    if (!find_.scrollTarget) return -1;
    const auto index = finder_.indexOf(*find_.scrollTarget);
    return index ? static_cast<int>(*index) : -1;
}

void EpisodeInspectorModel::stepMatch(int delta) {
    // Moves the position by delta among the matches; the marked row is then set from the new
    // position, so the list and the count agree when findChanged() goes out.
    TranscriptRows::step(find_, delta, finder_.rows(), matches_);
    rows_->setCurrent(TranscriptRows::currentID(find_, finder_.rows(), matches_));
    emit findChanged();
}

// Asks to show the moment at the given time in this episode's transcript, with the query as the
// find text. With a model the request returns through onRevealChanged(); without one it is taken
// directly.
void EpisodeInspectorModel::revealTranscript(double seconds, const QString& query) {
    auto* app = model();
    const auto id = podcast();
    if (!id) return;
    TranscriptReveal reveal;
    reveal.podcast = *id;
    reveal.episodeKey = episodeKey_.toStdString();
    reveal.time = seconds;
    reveal.query = query.toStdString();
    if (app) {
        // Through the model, as every reveal goes; the change reaches us back.
        app->library().transcriptReveal.set(reveal);
    } else {
        pendingReveal_ = reveal;
        takeReveal();
    }
}

void EpisodeInspectorModel::onRevealChanged() {
    auto* app = model();
    if (!app) return;
    // Also copies an empty value, so a reveal withdrawn from the library is no longer waiting
    // here.
    pendingReveal_ = app->library().transcriptReveal.get();
    takeReveal();
    emit findChanged();
}

// Carries out the waiting reveal if the right transcript is loaded, and otherwise leaves it
// waiting. The transcript's delivery in load() tries again, so a reveal may come before its
// episode has been read.
void EpisodeInspectorModel::takeReveal() {
    if (!pendingReveal_) return;
    // A copy, because the member is reset below and may also be replaced from a slot while the tab
    // or the query changes.
    const auto reveal = *pendingReveal_;
    // Only this episode's own transcript will do: one still held from the
    // previous episode, or a read for another, never carries it out.
    if (podcast() != reveal.podcast || reveal.episodeKey != episodeKey_.toStdString() || !currentTranscript()) {
        return;
    }
    setTab(QStringLiteral("transcript"));
    // The query is set without setTranscriptQuery(), since the matches are worked out right below
    // and the position comes from the reveal's time.
    if (transcriptQuery_ != qs(reveal.query)) {
        transcriptQuery_ = qs(reveal.query);
        emit transcriptQueryChanged();
    }
    matches_ = finder_.matches(reveal.query);
    rows_->setQuery(text::trimmed(reveal.query));
    TranscriptRows::reveal(find_, reveal.time, finder_.rows(), matches_);
    rows_->setCurrent(TranscriptRows::currentID(find_, finder_.rows(), matches_));
    // Reset before the library's copy is cleared: that change comes back through
    // onRevealChanged(), which then has nothing left to carry out.
    pendingReveal_.reset();
    // Cleared only if it is still this one, so a newer reveal set in the meantime survives.
    if (auto* app = model(); app && app->library().transcriptReveal.get() == reveal) {
        app->library().transcriptReveal.set(std::nullopt);
    }
    emit findChanged();
}

// --- Player

void EpisodeInspectorModel::setNowPlaying(bool value) {
    if (value == nowPlaying_) return;
    nowPlaying_ = value;
    // Starts from the last time the player reported, so the playhead appears without waiting for
    // the next report; an empty value takes it away.
    rows_->setPlayhead(nowPlaying_ ? std::optional<double>(playerTime_) : std::nullopt);
    updateStatus();
    emit playerChanged();
}

void EpisodeInspectorModel::setPlayerPlaying(bool value) {
    if (value == playerPlaying_) return;
    playerPlaying_ = value;
    // The audio tab is built from this flag, so the tabs are renewed before the signal.
    updateStatus();
    emit playerChanged();
}

// The time is kept even while another episode plays, but only moves the playhead for this one. No
// tab depends on it, so these frequent calls don't rebuild the tabs.
void EpisodeInspectorModel::setPlayerTime(double seconds) {
    if (seconds == playerTime_) return;
    playerTime_ = seconds;
    if (nowPlaying_) rows_->setPlayhead(seconds);
    emit playerChanged();
}

}  // namespace velmarin::app
