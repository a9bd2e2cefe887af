/*
 * Builds one checklist from the chosen speech model, the AI solutions, the speaker models and the
 * network settings, and derives the step header, the footer and the page moves from it. The
 * checklist is worked out anew on every read and never cached, so a source only has to emit
 * changed for the window to catch up. Page moves all end in setPage, with the navigation rules
 * choosing the target. The window's choices flow the other way, into the defaults or the solutions
 * list.
 */
#include "model/setup/SetupController.h"

#include "model/AnalysisController.h"
#include "model/network/NetworkController.h"
#include "model/speakers/SpeakersController.h"
#include "rules/ModelRules.h"
#include "rules/SetupWizardNavigation.h"

#include <nlohmann/json.hpp>

namespace velmarin::app {

namespace {

// These names are the tone values that steps() hands to the window, so a renamed one must change
// there too.
QString toneName(SetupWizardNavigation::Tone tone) {
    switch (tone) {
    case SetupWizardNavigation::Tone::green: return QStringLiteral("green");
    case SetupWizardNavigation::Tone::accent: return QStringLiteral("accent");
    case SetupWizardNavigation::Tone::secondary: return QStringLiteral("secondary");
    }
    // Reached only by a value outside the named tones; with no default case, a compiler can warn
    // when a new tone lacks a name.
    return {};
}

// A string_view need not end in a zero byte, so the length is passed along with the pointer.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

SetupController::SetupController(std::unique_ptr<WhisperModelManager> whisperModels, AnalysisController& analysis,
                                 const SpeakersController& speakers, const NetworkController& network,
                                 std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), whisperModels_(std::move(whisperModels)), analysis_(analysis), speakers_(speakers),
      network_(network), defaults_(std::move(defaults)) {
    whisperModelsWatch_ = whisperModels_->subscribe([this] { emit changed(); });
    connect(&analysis, &AnalysisController::aiSolutionsChanged, this, &SetupController::changed);
    connect(&speakers, &SpeakersController::hasSpeakerModelsChanged, this, &SetupController::changed);
    connect(&network, &NetworkController::changed, this, &SetupController::changed);
    // The header, the heading and the footer follow the checklist and the page.
    connect(this, &SetupController::changed, this, &SetupController::stepsChanged);
    // The current flag and the forward title depend on page_ as well as on the checklist, so a
    // page move must announce the steps too.
    connect(this, &SetupController::pageChanged, this, &SetupController::stepsChanged);
}

// Ends the subscription while every member is still alive, because its callback emits from this
// object.
SetupController::~SetupController() { whisperModelsWatch_.reset(); }

// No selected model leaves the model name empty, and a default ID that matches no solution leaves
// the default name empty.
SetupChecklist SetupController::setupChecklist() const {
    std::optional<std::string> model;
    if (const auto selected = whisperModels_->selectedModel()) model = selected->displayName();
    const auto& list = analysis_.aiSolutions.get();
    SetupChecklist::AISolutions solutions;
    if (const auto chosen = list.solution(list.defaultID())) solutions.defaultName = chosen->name;
    solutions.addedCount = static_cast<std::int64_t>(list.added().size());
    return SetupChecklist(std::move(model), speakers_.hasSpeakerModels.get(), std::move(solutions),
                          network_.acceptsJobs(), network_.dispatchEnabled());
}

QString SetupController::whisperModelName() const {
    const auto selected = whisperModels_->selectedModel();
    return selected ? QString::fromStdString(selected->displayName()) : QString();
}

// The seen mark is read and the answer worked out before the mark is written; the other way round,
// the rule would be told on the very first launch that the window had been seen.
bool SetupController::takeLaunchDecision() {
    const bool seen = defaults_->boolValue(SetupChecklist::seenKey, false);
    const bool open = SetupChecklist::shouldOpenOnLaunch(seen, setupChecklist());
    defaults_->set(SetupChecklist::seenKey, true);
    return open;
}

void SetupController::watchModelFolder(std::unique_ptr<FolderWatch> watch, BackgroundWork& work,
                                       std::shared_ptr<Sleeper> sleeper) {
    // Calling this again replaces the earlier watch. The callback uses whisperModels_, which is
    // declared before folderWatch_ and therefore outlives it during destruction.
    folderWatch_ = std::make_unique<SettlingFolderWatch>(std::move(watch), work, std::move(sleeper));
    folderWatch_->watch(whisperModels_->directory(), {}, [this] { whisperModels_->refresh(); });
}

void SetupController::windowShown() {
    setPage(0);
    defaults_->set(SetupChecklist::seenKey, true);
    whisperModels_->refresh();
    analysis_.refreshProviderReadiness();
}

QVariantList SetupController::steps() const {
    QVariantList steps;
    const auto statuses = setupChecklist().statuses();
    for (std::size_t index = 0; index < statuses.size(); ++index) {
        const auto& status = statuses[index];
        // Steps and pages share one numbering from 0: with page_ at 2, the third status is the
        // current one.
        const bool current = static_cast<int>(index) == page_;
        const auto badge = SetupWizardNavigation::badge(status, current);
        steps.append(QVariantMap{
            {QStringLiteral("step"), qs(SetupChecklist::rawValue(status.step))},
            {QStringLiteral("title"), qs(SetupChecklist::title(status.step))},
            {QStringLiteral("isDone"), status.isDone},
            {QStringLiteral("summary"), QString::fromStdString(status.summary)},
            {QStringLiteral("symbol"), QString::fromStdString(badge.symbol)},
            {QStringLiteral("tone"), toneName(badge.symbolTone)},
            {QStringLiteral("current"), current},
        });
    }
    return steps;
}

// Asks the same rule as goForward(), so the button's title and what it does can't disagree.
QString SetupController::forwardTitle() const {
    return qs(SetupWizardNavigation::forwardTitle(SetupWizardNavigation::forward(page_, setupChecklist())));
}

bool SetupController::canGoBack() const { return SetupWizardNavigation::canGoBack(page_); }

void SetupController::goBack() { setPage(SetupWizardNavigation::back(page_)); }

bool SetupController::goForward() {
    // On done the page stays as it is and no signal goes out; the false result is the caller's cue
    // to close.
    if (SetupWizardNavigation::forward(page_, setupChecklist()) == SetupWizardNavigation::Forward::done) return false;
    setPage(SetupWizardNavigation::next(page_));
    return true;
}

void SetupController::jump(int index) {
    if (const auto target = SetupWizardNavigation::jump(index)) setPage(*target);
}

QVariantList SetupController::aiSolutions() const {
    QVariantList rows;
    const auto& list = analysis_.aiSolutions.get();
    for (const auto& solution : list.solutions()) {
        rows.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(solution.id.text())},
                                {QStringLiteral("name"), QString::fromStdString(solution.name)},
                                {QStringLiteral("isBuiltIn"), solution.isBuiltIn()},
                                {QStringLiteral("isDefault"), solution.id == list.defaultID()}});
    }
    return rows;
}

// False for text that is no UUID, for the present default and for an ID the list doesn't hold.
bool SetupController::canMakeDefault(const QString& id) const {
    const auto uuid = Uuid::parse(id.toStdString());
    if (!uuid) return false;
    const auto& list = analysis_.aiSolutions.get();
    return *uuid != list.defaultID() && list.solution(*uuid).has_value();
}

void SetupController::makeDefaultSolution(const QString& id) {
    if (!canMakeDefault(id)) return;
    // This is a copy: the shared list stays untouched until set() replaces it whole.
    auto list = analysis_.aiSolutions.get();
    // The parse can be dereferenced unchecked because canMakeDefault() has already accepted this
    // text.
    list.makeDefault(*Uuid::parse(id.toStdString()));
    analysis_.aiSolutions.set(std::move(list));
    // Saving comes after set() because the saver gets no argument. Without a saver the change
    // lasts only in memory.
    if (saveSolutions_) saveSolutions_();
}

void SetupController::setSendsWork(bool on) { defaults_->set(ModelRules::remoteDispatchEnabledKey, on); }

void SetupController::setPage(int page) {
    // Staying on the same page emits nothing, so windowShown() on page 0 causes no page signal.
    if (page == page_) return;
    page_ = page;
    emit pageChanged();
}

}  // namespace velmarin::app
