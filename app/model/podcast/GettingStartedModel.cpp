/*
 * Works out a podcast's checklist from two sources: episode counts that reader_ takes from the
 * store, and live facts asked of the model's controllers. A change of podcast, model or library
 * entries goes through reload(), which drops the counts and reads them again; other controller
 * signals go straight to scheduleRefresh(). Both paths end in refresh(), which gathers facts(),
 * applies the rules and emits changed() only if the outcome differs. The dismissed flag is kept in
 * the defaults under a key for each podcast, read in reload() and written in hide().
 */
#include "model/podcast/GettingStartedModel.h"

#include <QVariantMap>

#include <nlohmann/json.hpp>

#include "model/AppModel.h"

namespace velmarin::app {

namespace {

// These names travel to the view in each step's map, and perform() compares two of them as text,
// so the spelling has to match in all three places. An action of none gives an empty name.
QString actionName(GettingStartedRules::Action action) {
    using Action = GettingStartedRules::Action;
    switch (action) {
    case Action::none: return {};
    case Action::openSettings: return QStringLiteral("openSettings");
    case Action::transcribeAll: return QStringLiteral("transcribeAll");
    case Action::analyzerTab: return QStringLiteral("analyzerTab");
    case Action::analyzeAll: return QStringLiteral("analyzeAll");
    }
    return {};
}

// One pass over the episodes, where one episode can raise several counts. Take three: one
// transcribed and analyzed, one untranscribed with an enclosure URL, and one untranscribed with
// neither a download nor a URL. The result is episodes 3, transcribed 1, analyzed 1 and
// transcribable 1. A transcribed episode never counts as transcribable.
GettingStartedModel::Counts countEpisodes(PodcastStore& store) {
    GettingStartedModel::Counts counts;
    for (const auto& episode : store.episodeRefs()) {
        ++counts.episodes;
        if (episode.transcriptState == TranscriptState::done) ++counts.transcribed;
        if (episode.analysisState == AnalysisState::done) ++counts.analyzed;
        // As the store lists the episodes Transcribe All takes.
        if (episode.transcriptState != TranscriptState::done &&
            (episode.audioState == AudioState::downloaded || episode.enclosureURL))
            ++counts.transcribable;
    }
    return counts;
}

}  // namespace

// The callback uses this, and reader_ is the last member declared, so it is built after the fields
// the callback writes and destroyed before them. A read without a result leaves counts_ empty,
// which keeps the checklist hidden.
GettingStartedModel::GettingStartedModel(QObject* parent)
    : QObject(parent), reader_(countEpisodes, [this](std::optional<Counts> counts) {
          counts_ = counts;
          scheduleRefresh();
      }) {}

QObject* GettingStartedModel::appModelObject() const { return model_.data(); }

void GettingStartedModel::setAppModel(QObject* model) {
    auto* typed = qobject_cast<AppModel*>(model);
    if (model_.data() == typed) return;
    // These four mirror the controllers connected below. A controller added there needs its
    // disconnect here, or the old model would go on triggering refreshes.
    if (model_) {
        disconnect(&model_->library(), nullptr, this, nullptr);
        disconnect(&model_->pipelines(), nullptr, this, nullptr);
        disconnect(&model_->analysis(), nullptr, this, nullptr);
        disconnect(&model_->setup(), nullptr, this, nullptr);
    }
    model_ = typed;
    // Told here because refresh() stays silent when the steps come out the same, and appModel
    // itself has changed.
    emit changed();
    if (model_) {
        // Everything the steps read, besides the episode records.
        connect(&model_->pipelines(), &PipelinesController::changed, this, &GettingStartedModel::scheduleRefresh);
        connect(&model_->analysis(), &AnalysisController::providerReadinessChanged, this,
                &GettingStartedModel::scheduleRefresh);
        connect(&model_->analysis(), &AnalysisController::aiSolutionsChanged, this,
                &GettingStartedModel::scheduleRefresh);
        connect(&model_->analysis(), &AnalysisController::analyzerConfigsChanged, this,
                &GettingStartedModel::scheduleRefresh);
        connect(&model_->setup(), &SetupController::changed, this, &GettingStartedModel::scheduleRefresh);
        connect(&model_->library(), &LibraryController::entriesChanged, this, &GettingStartedModel::reload);
    }
    reload();
}

void GettingStartedModel::setPodcastId(const QString& id) {
    if (podcastId_ == id) return;
    podcastId_ = id;
    emit changed();
    reload();
}

std::optional<Uuid> GettingStartedModel::uuid() const { return Uuid::parse(podcastId_.toStdString()); }

void GettingStartedModel::reload() {
    // Until new counts arrive refresh() reports the checklist as not shown, so one podcast's
    // numbers aren't displayed for another.
    counts_.reset();
    const auto id = uuid();
    // The key is built from the parsed id's text, not from the string that was set, so that hide()
    // and this read agree on it.
    dismissed_ = model_ && id &&
                 model_->services()->defaults->boolValue(GettingStartedRules::dismissedKey(id->text()), false);
    const auto entry = model_ && id ? model_->library().entry(*id) : std::nullopt;
    if (entry) {
        reader_.read(model_->library().library(), model_->work(), *entry);
    } else {
        reader_.stop();
    }
    scheduleRefresh();
}

// Several signals in one turn of the event loop lead to a single refresh: the first queues it and
// the others find the flag set.
void GettingStartedModel::scheduleRefresh() {
    if (refreshScheduled_) return;
    refreshScheduled_ = true;
    QMetaObject::invokeMethod(this, &GettingStartedModel::refresh, Qt::QueuedConnection);
}

void GettingStartedModel::refresh() {
    // Cleared before the facts are read, so a signal raised by that reading can queue another pass
    // instead of being lost.
    refreshScheduled_ = false;
    const auto now = facts();
    // The steps are built even when the list isn't shown; shown_ alone tells whether to display
    // them.
    const bool shown = counts_ && GettingStartedRules::shouldShow(now);
    QVariantList list;
    for (const auto& step : GettingStartedRules::steps(now)) {
        list.append(QVariantMap{{QStringLiteral("number"), step.number},
                                {QStringLiteral("title"), QString::fromStdString(step.title)},
                                {QStringLiteral("done"), step.done},
                                {QStringLiteral("detail"), QString::fromStdString(step.detail)},
                                {QStringLiteral("button"), QString::fromStdString(step.button)},
                                {QStringLiteral("action"), actionName(step.action)},
                                {QStringLiteral("buttonEnabled"), step.buttonEnabled}});
    }
    // The lists compare by value, map by map, so an identical result doesn't make the view rebuild
    // its rows.
    if (shown == shown_ && list == steps_) return;
    shown_ = shown;
    steps_ = std::move(list);
    emit changed();
}

GettingStartedRules::Facts GettingStartedModel::facts() const {
    GettingStartedRules::Facts facts;
    facts.dismissed = dismissed_;
    if (counts_) {
        facts.episodes = counts_->episodes;
        facts.transcribed = counts_->transcribed;
        facts.analyzed = counts_->analyzed;
        facts.transcribable = counts_->transcribable;
    }
    const auto id = uuid();
    // Without a model or a valid id, only the dismissed flag and the counts are filled in; the
    // rest keep their defaults.
    if (!model_ || !id) return facts;
    const QString whisper = model_->setup().whisperModelName();
    if (!whisper.isEmpty()) facts.whisperModel = whisper.toStdString();
    facts.transcriptionsRunning = model_->pipelines().transcriptions().isRunning();
    facts.analysesRunning = model_->pipelines().analyses().isRunning();
    facts.canAnalyze = model_->jobs().canAnalyze(*id);
    if (facts.canAnalyze) {
        const auto config = model_->analysis().analyzerConfig(*id);
        const auto solution = model_->analysis().aiSolutions->solutionFor(config);
        // A configuration that matches no known solution is named by its model instead. When
        // analysis isn't possible, no name is set at all.
        facts.solutionName = solution ? solution->name : config.model;
    }
    return facts;
}

void GettingStartedModel::hide() {
    const auto id = uuid();
    if (!model_ || !id) return;
    model_->services()->defaults->set(GettingStartedRules::dismissedKey(id->text()), true);
    dismissed_ = true;
    // Called directly instead of queued, so the new flag has been applied by the time hide()
    // returns.
    refresh();
}

// A name other than these two passes both tests and does nothing.
void GettingStartedModel::perform(const QString& action) {
    const auto id = uuid();
    if (!model_ || !id) return;
    if (action == QLatin1String("transcribeAll")) model_->jobs().transcribeAll(*id);
    if (action == QLatin1String("analyzeAll")) model_->jobs().analyzeAll(*id);
}

}  // namespace velmarin::app
