/*
 * Holds one podcast's analyzer settings as a working copy, turns them into the values a Qt UI
 * binds to, and passes runs and removals on to the app model. Loading needs both the app model and
 * a podcast id, which may be set in either order. Edits go through setConfig, which restarts the
 * save timer, emits the changed signal that the bound properties share, and recounts the
 * participants to be dropped. Until the settings are there, getters give empty, zero or false
 * values and edits do nothing. Drop counts and stale lists arrive later through callbacks, which
 * first check that this object still exists.
 */
#include "model/podcast/AnalyzerTabModel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <nlohmann/json.hpp>

#include "analysis/PromptAssembler.h"
#include "model/AppModel.h"
#include "platform/EpisodeName.h"
#include "platform/QtText.h"

namespace velmarin::app {

namespace {

QStringList texts(const std::vector<std::string>& values) {
    QStringList list;
    for (const auto& value : values) list << qs(value);
    return list;
}

}  // namespace

AnalyzerTabModel::AnalyzerTabModel(QObject* parent) : QObject(parent) {
    // Starting a running timer begins its interval again, so a burst of edits gives one save:
    // edits at 0, 300 and 600 ms are saved together at 1000 ms.
    saveTimer_.setSingleShot(true);
    // Qt's default coarse timer may be off by about 5 percent, which is 20 ms of these 400.
    saveTimer_.setTimerType(Qt::PreciseTimer);
    saveTimer_.setInterval(saveDelay);
    connect(&saveTimer_, &QTimer::timeout, this, &AnalyzerTabModel::save);
}

// Writes directly instead of through save(), so saveStarted is not emitted from a half-destroyed
// object. If the settings never arrived, config_ is empty and nothing is written over the stored
// ones.
AnalyzerTabModel::~AnalyzerTabModel() {
    saveTimer_.stop();
    // Saved even without a change; nothing cancels this one.
    if (model_ && config_) {
        if (const auto id = uuid()) model_->analysis().updateAnalyzer(*id, *config_, false);
    }
}

QObject* AnalyzerTabModel::appModelObject() const { return model_.data(); }

void AnalyzerTabModel::setAppModel(QObject* model) {
    // The cast gives null for an object of another type, and the next line then returns, so a
    // wrong or null object leaves the tab waiting for a real model.
    auto* typed = qobject_cast<AppModel*>(model);
    if (model_.data() == typed || model_) return;  // set once
    model_ = typed;
    if (model_) {
        // Saved settings, solutions, readiness, the tally and the pipeline redraw the tab.
        auto& analysis = model_->analysis();
        // Qt calls slots in the order they were connected, so the settings are loaded before the
        // redraw that the loop below ties to the same signal.
        connect(&analysis, &AnalysisController::analyzerConfigsChanged, this, &AnalyzerTabModel::loadSettings);
        // The braced list compiles only while these signals have the same signature; one with
        // other parameters needs a connect of its own.
        for (auto signal : {&AnalysisController::analyzerConfigsChanged, &AnalysisController::providerReadinessChanged,
                            &AnalysisController::aiSolutionsChanged, &AnalysisController::usageChanged})
            connect(&analysis, signal, this, &AnalyzerTabModel::changed);
        connect(&model_->pipelines(), &PipelinesController::changed, this, &AnalyzerTabModel::changed);
        connect(&model_->library(), &LibraryController::entriesChanged, this, &AnalyzerTabModel::changed);
        // A new catalogue version makes a new drops key.
        connect(&model_->library(), &LibraryController::analysisCatalogVersionsChanged, this,
                &AnalyzerTabModel::countDrops);
    }
    emit changed();
    // Does nothing yet if the podcast id is still to come; setPodcastId calls it again.
    load();
}

// The first id that isn't empty stays for the life of the object, even one that does not parse. In
// that case uuid() stays empty and nothing is loaded.
void AnalyzerTabModel::setPodcastId(const QString& id) {
    if (podcastId_ == id || !podcastId_.isEmpty()) return;  // set once
    podcastId_ = id;
    emit changed();
    load();
}

// Parsed anew on each call. Callers treat an empty result as "no podcast yet" and return early.
std::optional<Uuid> AnalyzerTabModel::uuid() const { return Uuid::parse(podcastId_.toStdString()); }

std::optional<LibraryEntry> AnalyzerTabModel::entry() const {
    const auto id = uuid();
    if (!model_ || !id) return std::nullopt;
    return model_->library().entry(*id);
}

std::string AnalyzerTabModel::podcastTitle() const {
    const auto found = entry();
    return found ? found->title : std::string();
}

// Called by both setters; the one that comes second gets past the check. started_ keeps the prompt
// measuring and the episode reading to one run, while loadSettings may be called again by a
// signal.
void AnalyzerTabModel::load() {
    const auto id = uuid();
    if (!model_ || !id || started_) return;
    started_ = true;
    loadSettings();
    model_->analysis().measurePromptSizes(*id);
    if (const auto found = entry()) reader_.read(model_->library().library(), model_->work(), *found);
}

void AnalyzerTabModel::loadSettings() {
    const auto id = uuid();
    // Once config_ is filled, a later analyzerConfigsChanged must not replace it, or edits not yet
    // saved would be lost.
    if (!model_ || !id || config_) return;
    // Only the stored settings, never the standard ones shown while the file
    // is read: saving those would write over what the person keeps.
    auto settings = model_->analysis().storedAnalyzerConfig(*id);
    if (!settings) return;  // analyzerConfigsChanged calls again when they are here
    // Selection, rules draft and the open state are set before setConfig, so that the changed
    // signal it emits already shows them together with the settings.
    selected_ = settings->dimensions.empty() ? std::nullopt : std::optional(settings->dimensions.front().id);
    typeRulesDraft_ = qs(EpisodeTypeClassifier::formatRules(settings->episodeTypeRules));
    showingTitleRules_ = !settings->episodeTypeRules.empty();
    // The arrival of the settings is itself a change: they are saved once.
    setConfig(std::move(*settings));
}

// The one place where config_ is assigned. An equal value starts no save and no redraw, so a
// control that writes back what it was just given causes no loop. The new value is stored before
// changed is emitted, because the getters read it during that signal.
void AnalyzerTabModel::setConfig(AnalyzerConfig config) {
    if (config_ && *config_ == config) return;
    config_ = std::move(config);
    saveTimer_.start();
    emit changed();
    countDrops();
}

void AnalyzerTabModel::changeConfig(const std::function<void(AnalyzerConfig&)>& change) {
    if (!config_) return;
    // The change is made on a copy so that setConfig can compare old with new. Changed in place,
    // the two would be equal and the edit would be neither saved nor shown.
    auto copy = *config_;
    change(copy);
    setConfig(std::move(copy));
}

// Runs when the timer fires. The model may have gone in the meantime, which the QPointer shows as
// null.
void AnalyzerTabModel::save() {
    const auto id = uuid();
    if (!model_ || !id || !config_) return;
    emit saveStarted();
    model_->analysis().updateAnalyzer(*id, *config_, false);
}

// Asks for a new count only if the dropping keys, the participant keys or the catalogue version
// differ from the last request. Editing the chatbot name leaves all three alone and costs no
// count. Until an answer lands, pendingDrops_ keeps the previous numbers.
void AnalyzerTabModel::countDrops() {
    const auto id = uuid();
    if (!model_ || !id || !config_) return;
    std::vector<std::string> dropping, participants;
    for (const auto& dimension : config_->participantDroppingDimensions()) dropping.push_back(dimension.key());
    for (const auto& dimension : config_->participantDimensions()) participants.push_back(dimension.key());
    const auto& versions = model_->library().analysisCatalogVersions.get();
    // A podcast without a recorded catalogue version counts as version 0, so its first recorded
    // version other than 0 makes a new key.
    const auto version = versions.contains(*id) ? versions.at(*id) : 0;
    auto key = std::tuple{std::move(dropping), std::move(participants), version};
    if (dropsKey_ == key) return;
    dropsKey_ = std::move(key);
    // Each request carries its own number. If run 1 is still out when an edit starts run 2, the
    // answer to run 1 finds dropsRun_ at 2 and is ignored, whichever of the two arrives first.
    const auto run = ++dropsRun_;
    // The tab can be closed before the answer comes; a plain this would then dangle.
    QPointer<AnalyzerTabModel> self(this);
    model_->analysisEdits().participantDrops(*id, *config_, [self, run](AnalysisIndex::ParticipantDrops drops) {
        // A run whose key changed meanwhile leaves the count to the newer run.
        if (!self || self->dropsRun_ != run) return;
        self->pendingDrops_ = drops;
        emit self->changed();
        emit self->dropsCounted();
    });
}

// The selection is not part of the settings, so changing it redraws the tab but starts no save.
void AnalyzerTabModel::setSelectedDimension(std::optional<Uuid> id) {
    if (selected_ == id) return;
    selected_ = id;
    emit changed();
}

void AnalyzerTabModel::apply(const AnalyzerDimension& dimension, bool isNew) {
    // The dimension goes into the settings before it is selected, so the selection does not name a
    // new dimension ahead of its row.
    changeConfig([&](AnalyzerConfig& config) { AnalyzerTabRules::apply(config, dimension, isNew); });
    setSelectedDimension(dimension.id);
}

// Worked out again on each call from the episodes read so far. Before they are read the list is
// empty, and so is the result when there is no model or id.
AnalyzerTabRules::Counts AnalyzerTabModel::counts() const {
    const auto id = uuid();
    if (!model_ || !id) return {};
    return AnalyzerTabRules::counts(episodes_, model_->analysis().analyzerIdentity(*id));
}

// ---- Model and show

QVariantList AnalyzerTabModel::solutions() const {
    QVariantList list;
    if (!model_ || !config_) return list;
    for (const auto& solution :
         AnalyzerTabRules::solutionPicker(model_->analysis().aiSolutions.get(), *config_).solutions)
        list << QVariantMap{{QStringLiteral("id"), qs(solution.id.text())},
                            {QStringLiteral("name"), qs(solution.name)}};
    return list;
}

int AnalyzerTabModel::solutionIndex() const {
    if (!model_ || !config_) return -1;
    const auto picker = AnalyzerTabRules::solutionPicker(model_->analysis().aiSolutions.get(), *config_);
    // -1 stands for no current entry, both before loading and when the picker finds none.
    return picker.current ? static_cast<int>(*picker.current) : -1;
}

QString AnalyzerTabModel::notOnList() const {
    if (!model_ || !config_) return {};
    return qs(AnalyzerTabRules::solutionPicker(model_->analysis().aiSolutions.get(), *config_).notOnList);
}

QString AnalyzerTabModel::solutionDetail() const {
    if (!model_ || !config_) return {};
    return qs(AnalyzerTabRules::solutionPicker(model_->analysis().aiSolutions.get(), *config_).detail);
}

bool AnalyzerTabModel::manual() const { return config_ && config_->provider == LLMProviderKind::manual; }

QString AnalyzerTabModel::keyWarning() const {
    if (!model_ || !config_) return {};
    // Uses the provider of the working copy, so the warning follows a newly picked solution before
    // it is saved.
    return qs(AnalyzerTabRules::keyWarning(config_->provider, model_->analysis().providerReadiness.get()).value_or(""));
}

QString AnalyzerTabModel::chatbot() const { return config_ ? qs(config_->model) : QString(); }

void AnalyzerTabModel::setChatbot(const QString& name) {
    // Capturing by reference works here and in the other setters because changeConfig runs the
    // function before it returns.
    changeConfig([&](AnalyzerConfig& config) { config.model = name.toStdString(); });
}

qint64 AnalyzerTabModel::maxTranscriptChars() const { return config_ ? config_->maxTranscriptChars : 0; }

void AnalyzerTabModel::setMaxTranscriptChars(qint64 characters) {
    changeConfig([&](AnalyzerConfig& config) { config.maxTranscriptChars = characters; });
}

QString AnalyzerTabModel::transcriptLimitText() const {
    return config_ ? qs(AnalyzerTabRules::transcriptLimitText(config_->maxTranscriptChars)) : QString();
}

bool AnalyzerTabModel::includeShowNotes() const { return config_ && config_->includeShowNotes; }

void AnalyzerTabModel::setIncludeShowNotes(bool on) {
    changeConfig([&](AnalyzerConfig& config) { config.includeShowNotes = on; });
}

QString AnalyzerTabModel::showDescription() const { return config_ ? qs(config_->showDescription) : QString(); }

void AnalyzerTabModel::setShowDescription(const QString& value) {
    changeConfig([&](AnalyzerConfig& config) { config.showDescription = value.toStdString(); });
}

void AnalyzerTabModel::pickSolution(const QString& id) {
    const auto parsed = Uuid::parse(id.toStdString());
    if (!model_ || !parsed || !config_) return;
    // The rules return a complete new configuration. Picking what is already set gives an equal
    // one if nothing in it differs, and setConfig then ignores it.
    setConfig(AnalyzerTabRules::pickSolution(*config_, model_->analysis().aiSolutions.get(), *parsed));
}

// ---- Dimensions

QVariantList AnalyzerTabModel::dimensionRows() const {
    QVariantList list;
    if (!config_) return list;
    // selected_ is an optional compared with a plain id, so with no selection no row is marked.
    for (const auto& row : AnalyzerTabRules::dimensionRows(*config_))
        list << QVariantMap{{QStringLiteral("id"), qs(row.id.text())},
                            {QStringLiteral("title"), qs(row.title)},
                            {QStringLiteral("key"), qs(row.key)},
                            {QStringLiteral("allowed"), qs(row.allowed)},
                            {QStringLiteral("kind"), qs(row.kind)},
                            {QStringLiteral("showsColumn"), row.showsColumn},
                            {QStringLiteral("isHidden"), row.isHidden},
                            {QStringLiteral("dropsParticipants"), row.dropsParticipants},
                            {QStringLiteral("selected"), selected_ == row.id}};
    return list;
}

QString AnalyzerTabModel::selectedDimensionId() const { return selected_ ? qs(selected_->text()) : QString(); }

// The offsets match those of moveSelected: -1 is towards the front of the list, 1 towards the end.
bool AnalyzerTabModel::canMoveUp() const { return config_ && AnalyzerTabRules::canMove(*config_, selected_, -1); }
bool AnalyzerTabModel::canMoveDown() const { return config_ && AnalyzerTabRules::canMove(*config_, selected_, 1); }

QString AnalyzerTabModel::pendingDropsText() const {
    if (!config_) return {};
    // The numbers come from the last count that landed, the settings from the working copy, so the
    // two can differ for a moment after an edit.
    return qs(AnalyzerTabRules::pendingDropsText(pendingDrops_.episodes, pendingDrops_.names, *config_));
}

QString AnalyzerTabModel::dropsDialogTitle() const {
    return qs(AnalyzerTabRules::dropsDialogTitle(pendingDrops_.episodes, pendingDrops_.names));
}

QString AnalyzerTabModel::dropsButton() const { return qs(AnalyzerTabRules::dropsButton(pendingDrops_.names)); }

void AnalyzerTabModel::setConfirmingDrops(bool shown) {
    if (confirmingDrops_ == shown) return;
    confirmingDrops_ = shown;
    emit changed();
}

QVariantMap AnalyzerTabModel::editingDimension() const {
    if (!editing_) return {};
    // Goes through JSON text because the dimension writes nlohmann JSON while the UI needs a Qt
    // map. applyEditedDimension takes the same way back, so both must keep to the same form.
    return QJsonDocument::fromJson(QByteArray::fromStdString(editing_->dimension.toJson().dump()))
        .object()
        .toVariantMap();
}

QStringList AnalyzerTabModel::editingTakenKeys() const {
    if (!editing_ || !config_) return {};
    return texts(AnalyzerTabRules::takenKeys(*config_, editing_->dimension.id));
}

QStringList AnalyzerTabModel::editingParticipantLabels() const {
    if (!editing_ || !config_) return {};
    return texts(AnalyzerTabRules::participantLabels(*config_, editing_->dimension.id));
}

// The id at the top level belongs to the request; the dimension's own id is inside the dimension
// map.
QVariantMap AnalyzerTabModel::editingRequest() const {
    if (!editing_) return {};
    return {{QStringLiteral("id"), QString::fromStdString(editing_->id.text())},
            {QStringLiteral("isNew"), editing_->isNew},
            {QStringLiteral("dimension"), editingDimension()},
            {QStringLiteral("takenKeys"), editingTakenKeys()},
            {QStringLiteral("participantLabels"), editingParticipantLabels()}};
}

void AnalyzerTabModel::clickDimension(const QString& id, int clickCount) {
    const auto parsed = Uuid::parse(id.toStdString());
    if (!parsed || !config_) return;
    setSelectedDimension(parsed);
    // A click count of 1 only selects, and so does 3; exactly 2 opens the editor as well.
    if (clickCount != 2) return;
    for (const auto& dimension : config_->dimensions) {
        if (dimension.id != *parsed) continue;
        // The editor gets a copy. Closing it without saving leaves the working copy untouched.
        editing_ = AnalyzerTabRules::DimensionEdit{.dimension = dimension, .isNew = false};
        emit changed();
        return;
    }
}

void AnalyzerTabModel::addDimension() {
    if (!config_) return;
    // The new dimension exists only in this request until applyEditedDimension puts it into the
    // settings, so giving up needs no removal.
    editing_ = AnalyzerTabRules::DimensionEdit{.dimension = AnalyzerTabRules::newDimension(), .isNew = true};
    emit changed();
}

void AnalyzerTabModel::editSelected() {
    if (!config_ || !selected_) return;
    for (const auto& dimension : config_->dimensions) {
        if (dimension.id != *selected_) continue;
        editing_ = AnalyzerTabRules::DimensionEdit{.dimension = dimension, .isNew = false};
        emit changed();
        return;
    }
}

// Does not use changeConfig because the rules also return what to select next, and that is set
// after the dimension is gone from the settings.
void AnalyzerTabModel::removeSelected() {
    if (!config_) return;
    auto copy = *config_;
    const auto selection = AnalyzerTabRules::removeSelected(copy, selected_);
    setConfig(std::move(copy));
    setSelectedDimension(selection);
}

void AnalyzerTabModel::moveSelected(int offset) {
    // A move that changes nothing leaves an equal copy, which setConfig drops without a save.
    changeConfig([&](AnalyzerConfig& config) { AnalyzerTabRules::move(config, selected_, offset); });
}

// Whether the dimension is new is taken from the open request, not from the map handed back. The
// editor stays open afterwards; closeEditor ends the request.
void AnalyzerTabModel::applyEditedDimension(const QVariantMap& dimension) {
    if (!editing_) return;
    const auto isNew = editing_->isNew;
    const auto json = QJsonDocument(QJsonObject::fromVariantMap(dimension)).toJson(QJsonDocument::Compact);
    try {
        // The map is parsed completely before apply is called, so one that does not read throws
        // before the working copy is touched.
        apply(AnalyzerDimension::fromJson(nlohmann::json::parse(json.toStdString())), isNew);
    } catch (const std::exception&) {
        // The editor hands over what it was given to edit; anything else is its fault.
        qWarning("The dimension editor handed back a dimension that does not read");
    }
}

void AnalyzerTabModel::closeEditor() {
    if (!editing_) return;
    editing_.reset();
    emit changed();
}

void AnalyzerTabModel::removeParticipants() {
    // The dialog closes first, even when there is nothing to remove from. The removal is then
    // given the working copy, as the count in countDrops was, and does not wait for a save.
    setConfirmingDrops(false);
    const auto id = uuid();
    if (!model_ || !id || !config_) return;
    // A copy: later edits in the tab don't change what is removed.
    model_->analysisEdits().dropParticipants(*id, *config_);
}

// ---- Episode types

QString AnalyzerTabModel::typeInstruction() const { return config_ ? qs(config_->episodeTypeInstruction) : QString(); }

void AnalyzerTabModel::setTypeInstruction(const QString& value) {
    changeConfig([&](AnalyzerConfig& config) { config.episodeTypeInstruction = value.toStdString(); });
}

bool AnalyzerTabModel::typeKeyTaken() const { return config_ && AnalyzerTabRules::typeKeyTaken(*config_); }

// The text is kept exactly as typed, apart from the rules parsed from it, so a half-finished line
// is not reformatted under the cursor. The settings change only when changedRules returns a value;
// otherwise just the draft is redrawn.
void AnalyzerTabModel::setTypeRulesDraft(const QString& value) {
    if (typeRulesDraft_ == value) return;
    typeRulesDraft_ = value;
    emit changed();
    if (!config_) return;
    if (auto rules = AnalyzerTabRules::changedRules(config_->episodeTypeRules, value.toStdString()))
        changeConfig([&](AnalyzerConfig& config) { config.episodeTypeRules = std::move(*rules); });
}

void AnalyzerTabModel::setShowingTitleRules(bool open) {
    if (showingTitleRules_ == open) return;
    showingTitleRules_ = open;
    emit changed();
}

QVariantList AnalyzerTabModel::ruleUses() const {
    QVariantList list;
    if (!config_) return list;
    std::vector<std::string> titles;
    for (const auto& episode : episodes_) titles.push_back(episode.title);
    const auto& rules = config_->episodeTypeRules;
    const auto uses = EpisodeTypeClassifier::use(rules, titles);
    // uses[i] is read as the result for rules[i], so the order of both must match. The double
    // bound keeps the index valid should the lengths differ.
    for (std::size_t i = 0; i < rules.size() && i < uses.size(); ++i)
        list << QVariantMap{{QStringLiteral("label"), qs(rules[i].label)},
                            {QStringLiteral("use"), qs(AnalyzerTabRules::describe(uses[i], rules[i]))},
                            {QStringLiteral("typesAny"), uses[i].episodes >= 1}};
    return list;
}

// ---- Prompt

bool AnalyzerTabModel::usesOverride() const { return config_ && config_->promptOverride.has_value(); }

// Switching on fills the override with the prompt as now assembled, so editing starts from that
// text. Switching off discards the text, and switching on again assembles a new one instead of
// bringing back earlier edits.
void AnalyzerTabModel::setUsesOverride(bool on) {
    if (!config_ || usesOverride() == on) return;
    const auto title = podcastTitle();
    changeConfig([&](AnalyzerConfig& config) {
        if (on)
            config.promptOverride = PromptAssembler::assembledPrompt(config, title);
        else
            config.promptOverride.reset();
    });
}

QString AnalyzerTabModel::promptOverride() const {
    return config_ && config_->promptOverride ? qs(*config_->promptOverride) : QString();
}

void AnalyzerTabModel::setPromptOverride(const QString& value) {
    // A text field that writes late, after the override was switched off, must not switch it on
    // again. Clearing the text keeps the override on, since having a value counts and not its
    // content.
    if (!usesOverride()) return;
    changeConfig([&](AnalyzerConfig& config) { config.promptOverride = value.toStdString(); });
}

QString AnalyzerTabModel::assembledPrompt() const {
    return config_ ? qs(PromptAssembler::assembledPrompt(*config_, podcastTitle())) : QString();
}

QString AnalyzerTabModel::unknownKeysWarning() const {
    return config_ ? qs(AnalyzerTabRules::unknownKeysWarning(AnalyzerTabRules::unknownKeys(*config_))) : QString();
}

bool AnalyzerTabModel::overrideMissesType() const { return config_ && AnalyzerTabRules::overrideMissesType(*config_); }

QString AnalyzerTabModel::fingerprint() const {
    const auto id = uuid();
    if (!model_ || !id) return {};
    // The saved settings', not the working copy's.
    return qs(model_->analysis().analyzerIdentity(*id).fingerprint());
}

// ---- Run

AnalysisEstimate AnalyzerTabModel::estimate(const std::vector<AnalysisEstimate::Row>& rows) const {
    const auto id = uuid();
    if (!model_ || !id || !config_) return {};
    const auto analyzed = AnalyzerTabRules::rows(episodes_, model_->analysis().analyzerIdentity(*id)).analyzed;
    return AnalysisEstimate::make(rows, analyzed, *config_, podcastTitle());
}

QVariantList AnalyzerTabModel::statusParts() const {
    QVariantList list;
    for (const auto& part : AnalyzerTabRules::statusLine(counts()))
        list << QVariantMap{{QStringLiteral("text"), qs(part.text)}, {QStringLiteral("tone"), qs(part.tone)}};
    return list;
}

QVariantList AnalyzerTabModel::estimates() const {
    QVariantList list;
    const auto id = uuid();
    if (!model_ || !id || !config_) return list;
    // Sorted once, so both lines rest on the same analyzed episodes. With 3 waiting and 0 stale,
    // only the "Waiting" entry is added.
    const auto rows = AnalyzerTabRules::rows(episodes_, model_->analysis().analyzerIdentity(*id));
    const auto add = [&](const char* label, const std::vector<AnalysisEstimate::Row>& each) {
        if (each.empty()) return;
        const auto made = AnalysisEstimate::make(each, rows.analyzed, *config_, podcastTitle());
        list << QVariantMap{{QStringLiteral("line"), QString::fromLatin1(label) + QStringLiteral(": ") +
                                                         qs(made.line(config_->model, config_->provider))},
                            {QStringLiteral("note"), qs(made.note())}};
    };
    add("Waiting", rows.waiting);
    add("Stale", rows.stale);
    return list;
}

QString AnalyzerTabModel::analyzeText() const { return qs(AnalyzerTabRules::analyzeButton(counts().needing)); }

// Uses the same count as the button text, so a button that names no episodes in need is not
// enabled. A count above zero is not enough: the jobs must also accept this podcast.
bool AnalyzerTabModel::analyzeEnabled() const {
    const auto id = uuid();
    return model_ && id && counts().needing > 0 && model_->jobs().canAnalyze(*id);
}

QString AnalyzerTabModel::reanalyzeText() const { return qs(AnalyzerTabRules::reanalyzeButton(counts().stale)); }

bool AnalyzerTabModel::reanalyzeEnabled() const {
    const auto id = uuid();
    return model_ && id && counts().stale > 0 && model_->jobs().canAnalyze(*id);
}

// Asked without a podcast id, as is the stop in stopAnalyses.
bool AnalyzerTabModel::analysesRunning() const { return model_ && model_->pipelines().analyses().isRunning(); }

QString AnalyzerTabModel::usageLine() const {
    if (!model_ || model_->analysis().usage().isEmpty()) return {};
    return QStringLiteral("This session: ") + qs(model_->analysis().usage().summary());
}

QString AnalyzerTabModel::staleDialogTitle() const {
    return qs(AnalyzerTabRules::staleDialogTitle(staleEpisodes_.size()));
}

QString AnalyzerTabModel::staleMessage() const {
    if (!config_) return {};
    std::vector<AnalysisEstimate::Row> rows;
    // Built from the list that confirmStale sends, not from the current counts, so the estimate
    // covers the very episodes that will be run.
    for (const auto& episode : staleEpisodes_) rows.push_back(AnalysisEstimate::Row::from(episode));
    return qs(AnalyzerTabRules::staleMessage(estimate(rows), *config_));
}

QString AnalyzerTabModel::staleConfirmText() const {
    return qs(AnalyzerTabRules::staleConfirmButton(staleEpisodes_.size()));
}

void AnalyzerTabModel::analyzeWaiting() {
    if (const auto id = uuid(); model_ && id) model_->jobs().analyzeAll(*id);
}

void AnalyzerTabModel::reanalyzeStale() {
    const auto id = uuid();
    if (!model_ || !id) return;
    QPointer<AnalyzerTabModel> self(this);
    // The dialog opens only when the list arrives. List and flag are both set before changed is
    // emitted, so title, message and button never show the numbers of an earlier request.
    model_->jobs().staleAnalyses(*id, [self](std::vector<EpisodeRef> stale) {
        if (!self) return;
        self->staleEpisodes_ = std::move(stale);
        self->confirmingStale_ = true;
        emit self->changed();
    });
}

// Sends the list the dialog was opened with; an episode that became stale since then is not in it.
void AnalyzerTabModel::confirmStale() {
    confirmingStale_ = false;
    emit changed();
    const auto id = uuid();
    if (!model_ || !id) return;
    const auto items = episodeItems(staleEpisodes_);
    // The dialog told the size and cost: the paid-model question is not asked again.
    model_->jobs().analyze(*id, items, true);
}

// Only the flag is cleared. staleEpisodes_ keeps its list until the next reanalyzeStale replaces
// it.
void AnalyzerTabModel::cancelStale() {
    if (!confirmingStale_) return;
    confirmingStale_ = false;
    emit changed();
}

void AnalyzerTabModel::stopAnalyses() {
    if (model_) model_->pipelines().analyses().stop();
}

}  // namespace velmarin::app
