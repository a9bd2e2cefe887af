/*
 * Holds the draft of one AI solution while its sheet is open and turns it into a stored solution
 * on Save. begin() resets everything and either shows the introduction or fills the draft from an
 * existing solution; startSetup() moves on to the set-up page, where the key is stored and the
 * models are listed on a worker. Each such job remembers generation_, and its answer changes the
 * sheet only if the number still matches. Setters write to the draft and emit the one changed()
 * signal that the properties share; save() puts the draft into the controller's list and closes.
 */
#include "model/settings/AISolutionSheetModel.h"

#include <QVariantMap>

#include <nlohmann/json.hpp>

#include "analysis/AISetupHelp.h"
#include "analysis/AISolutionModels.h"
#include "analysis/AnthropicProvider.h"
#include "analysis/OllamaProvider.h"
#include "model/AnalysisController.h"
#include "model/settings/AISolutionsController.h"
#include "platform/BackgroundWork.h"
#include "platform/Desktop.h"
#include "platform/QtText.h"
#include "remote/HardwareInfo.h"
#include "rules/ModelRules.h"
#include "support/ErrorText.h"
#include "support/Text.h"
#include "support/UserDefaults.h"

namespace velmarin::app {

namespace {

QStringList qtList(const std::vector<std::string>& texts) {
    QStringList list;
    for (const auto& text : texts) list << qs(text);
    return list;
}

}  // namespace

// The controllers, the work runner and the desktop are held by reference and must outlive the
// sheet; the defaults and the HTTP client are shared.
AISolutionSheetModel::AISolutionSheetModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), analysis_(dependencies.analysis), solutions_(dependencies.solutions), work_(dependencies.work),
      desktop_(dependencies.desktop), defaults_(std::move(dependencies.defaults)), http_(std::move(dependencies.http)),
      arguments_(std::move(dependencies.arguments)) {
    // The key rows and Save follow the keyring as the readiness task reports it.
    connect(&analysis_, &AnalysisController::providerReadinessChanged, this, &AISolutionSheetModel::changed);
}

// Returns a copy, so the base URLs set for tests touch only this copy and a worker can own its
// keys without reaching into the sheet.
APIKeys AISolutionSheetModel::keys() const {
    auto keys = analysis_.keys();
    if (baseURLs_) keys.setBaseURLsForTesting(*baseURLs_);
    return keys;
}

void AISolutionSheetModel::reset() {
    // Outdates the jobs still running. Their dropped answers no longer count listing_ down, so it
    // has to be set to 0 along with this.
    ++generation_;
    setupStage_ = false;
    draft_ = AISolutionRules::Draft{};
    draft_.effort = std::string(AISolutionModels::recommendedEffort);
    // A new draft starts from the configured server; begin() replaces it when the edited solution
    // has an endpoint of its own.
    draft_.endpoint = OllamaProvider::configuredEndpoint(*defaults_).text();
    keyDraft_.clear();
    replacingKey_ = false;
    models_.clear();
    listError_.reset();
    listing_ = 0;
}

void AISolutionSheetModel::begin(const QString& solutionId) {
    // The solution is looked up before reset(), so an unknown or built-in id leaves a sheet that
    // is already open as it was.
    std::optional<AISolution> solution;
    if (!solutionId.isEmpty()) {
        solution = analysis_.aiSolutions->solution(Uuid::parse(solutionId.toStdString()));
        if (!solution || solution->isBuiltIn()) return;
    }
    reset();
    open_ = true;
    if (solution) {
        // From here editing() is true, which keeps back() and setProvider() from changing
        // anything.
        draft_.editing = solution;
        draft_.provider = solution->provider;
        draft_.modelName = solution->model;
        // A solution without an effort gets the empty string, the value that effortChoices()
        // labels "Provider default".
        draft_.effort = solution->effort.value_or("");
        draft_.name = solution->name;
        if (solution->endpoint) draft_.endpoint = *solution->endpoint;
        draft_.makeDefault = analysis_.aiSolutions->defaultID() == solution->id;
        setupStage_ = true;
        emit changed();
        listModels();
        return;
    }
    emit changed();
}

void AISolutionSheetModel::beginFromLaunchArguments() {
    const auto value = ModelRules::valueAfter(arguments_, "--add-solution");
    if (!value) return;
    // Has to come before the provider is set, because reset() replaces the whole draft.
    begin();
    if (const auto kind = llmProviderKind(*value)) {
        draft_.provider = *kind;
        startSetup();
    }
}

void AISolutionSheetModel::close() {
    if (!open_) return;
    // Answers still on their way are dropped. The draft itself stays in memory until the next
    // begin() clears it.
    ++generation_;
    open_ = false;
    listing_ = 0;
    emit changed();
}

// Clears what depends on the provider: model, list, error, effort and name. The provider, the
// endpoint and the typed key stay as they are.
void AISolutionSheetModel::startSetup() {
    ++generation_;
    draft_.modelName.clear();
    models_.clear();
    listError_.reset();
    listing_ = 0;
    draft_.effort = AISolutionRules::initialEffort(draft_.provider);
    draft_.name.clear();
    setupStage_ = true;
    emit changed();
    // A provider that needs a key and has none isn't asked yet; saveKey() starts the listing once
    // the key is stored.
    if (!needsAPIKey(draft_.provider) || hasKey()) listModels();
}

void AISolutionSheetModel::back() {
    // An edited solution has no introduction to return to. For a new one the generation stays the
    // same, so a listing under way still fills models_, and startSetup() clears them again.
    if (editing()) return;
    setupStage_ = false;
    emit changed();
}

void AISolutionSheetModel::saveKey() {
    // Spaces around a pasted key are cut off, and a draft of nothing but spaces stores nothing.
    const auto key = text::trimmed(keyDraft_.toStdString());
    if (key.empty()) return;
    // Taken now, so the key is stored for the provider it was typed for even if the sheet has
    // moved on by the time the worker runs.
    const auto kind = draft_.provider;
    const auto generation = generation_;
    work_.run<bool>([keys = keys(), key, kind](std::stop_token) { return keys.set(key, kind); },
                    [this, generation](WorkResult<bool> result) {
                        // Work that ended without a value counts as a refusal too.
                        const bool stored = result.value.value_or(false);
                        // Comes before the generation check: the keyring has changed for the whole
                        // app, even if this sheet is closed.
                        if (stored) analysis_.refreshProviderReadiness();
                        if (generation != generation_) return;
                        if (!stored) {
                            // The draft stays in the field to be tried again.
                            listError_ = std::string(AISolutionRules::keyringRefusedText);
                            emit changed();
                            return;
                        }
                        // The field is emptied only after the keyring took the key. The listing
                        // that follows uses that key and so shows whether the provider accepts it.
                        keyDraft_.clear();
                        replacingKey_ = false;
                        emit changed();
                        listModels();
                    });
}

void AISolutionSheetModel::replaceKey() {
    // Only brings the paste row back; the stored key stays in use until saveKey() stores another.
    replacingKey_ = true;
    emit changed();
}

void AISolutionSheetModel::removeKey() {
    const auto kind = draft_.provider;
    // The readiness is refreshed whatever the sheet does meanwhile, so there is no generation
    // check. hasKey() follows when the controller reports it, while the model list is emptied at
    // once.
    work_.run<bool>([keys = keys(), kind](std::stop_token) { return keys.set(std::nullopt, kind); },
                    [this](WorkResult<bool>) { analysis_.refreshProviderReadiness(); });
    models_.clear();
    emit changed();
}

void AISolutionSheetModel::listModels() {
    // A count rather than a flag, since listings can overlap: with two running it is 2, the first
    // answer makes it 1 and the sheet still shows as busy, the second makes it 0.
    ++listing_;
    listError_.reset();
    emit changed();
    const auto kind = draft_.provider;
    // Comes from the draft, so a server address can be tried before the solution is saved.
    const auto endpoint = AISolutionRules::listingEndpoint(draft_.endpoint);
    const auto generation = generation_;
    work_.run<std::vector<std::string>>(
        [keys = keys(), kind, endpoint, http = http_, defaults = defaults_](std::stop_token stop) {
            // The worker uses only its captured copies and shared pointers, never the sheet's
            // members.
            return keys.provider(kind, endpoint, http, *defaults)->listModels(stop);
        },
        [this, kind, generation](WorkResult<std::vector<std::string>> result) {
            if (result.value && kind == LLMProviderKind::ollama) {
                // Known even when the sheet has moved on.
                const auto usable = AISolutionModels::forAnalysis(*result.value, kind);
                // Ollama counts as reachable only with at least one model usable for analysis: a
                // server that answers with an empty list sets false. A failed listing leaves the
                // former value.
                analysis_.ollamaReachable.set(!usable.empty());
            }
            if (generation != generation_) return;
            listing_ = std::max(0, listing_ - 1);
            if (!result.value) {
                listError_ = errorText(result.error, "The models couldn't be listed.");
                // Only the list is emptied; the chosen model name stays in the draft, so a failed
                // listing doesn't lose it.
                models_.clear();
                emit changed();
                return;
            }
            // Uses the model name as it is now, so a choice made while the listing ran is taken
            // into account. The outcome can carry an error although the provider answered.
            auto listed = AISolutionRules::afterListing(*result.value, kind, draft_.modelName, editing());
            models_ = std::move(listed.models);
            draft_.modelName = std::move(listed.modelName);
            listError_ = std::move(listed.error);
            emit changed();
        });
}

void AISolutionSheetModel::save() {
    // Checked here as well as through the canSave property, because QML can call save() at any
    // time.
    if (!open_ || !setupStage_ || !canSave()) return;
    const auto solution = AISolutionRules::solutionToSave(draft_, Uuid::random(), OllamaProvider::defaultEndpoint());
    analysis_.aiSolutions.set(
        AISolutionRules::listAfterSave(analysis_.aiSolutions.get(), solution, draft_.makeDefault));
    // A failed write is shown by the model; the sheet closes all the same.
    solutions_.saveAISolutions();
    close();
}

QString AISolutionSheetModel::helpPrompt() const {
    std::optional<std::string> hardware;
    // Ollama runs its models on this computer, so only its prompt includes the hardware; for the
    // others it stays empty.
    if (draft_.provider == LLMProviderKind::ollama) hardware = HardwareInfo::current().summary();
    return qs(AISetupHelp::prompt(draft_.provider, hardware));
}

void AISolutionSheetModel::copyHelp() { desktop_.copyText(helpPrompt()); }

QString AISolutionSheetModel::provider() const { return qs(std::string(rawValue(draft_.provider))); }

void AISolutionSheetModel::setProvider(const QString& raw) {
    // An unknown word gives no kind and leaves the draft alone. An accepted one changes only the
    // provider; startSetup() later clears the fields that go with it.
    const auto kind = llmProviderKind(raw.toStdString());
    // An edited solution keeps its provider; the page's provider changes by Continue.
    if (!kind || editing() || setupStage_ || *kind == draft_.provider) return;
    draft_.provider = *kind;
    emit changed();
}

QString AISolutionSheetModel::title() const { return qs(AISolutionRules::pageTitle(draft_.editing, draft_.provider)); }
bool AISolutionSheetModel::keyed() const { return needsAPIKey(draft_.provider); }
// Asks the controller's readiness, not the keyring, so a key just stored counts only once the
// refresh has reported it.
bool AISolutionSheetModel::hasKey() const { return analysis_.isReady(draft_.provider); }

void AISolutionSheetModel::setKeyDraft(const QString& draft) {
    // As in the other setters, an unchanged value emits nothing. Otherwise a field bound both ways
    // would write back what it just read and set off changed() again.
    if (draft == keyDraft_) return;
    keyDraft_ = draft;
    emit changed();
}

// Off during a listing too, since a key check is itself a listing.
bool AISolutionSheetModel::canCheckKey() const { return !text::trimmed(keyDraft_.toStdString()).empty() && !listing(); }

QString AISolutionSheetModel::workspaceID() const {
    return qs(defaults_->stringValue(AnthropicProvider::workspaceDefaultsKey, ""));
}

void AISolutionSheetModel::setWorkspaceID(const QString& id) {
    if (id == workspaceID()) return;
    // Written to the user defaults at once, not to the draft, so it is kept even when the sheet
    // closes without Save.
    defaults_->set(AnthropicProvider::workspaceDefaultsKey, id.toStdString());
    emit changed();
}

QString AISolutionSheetModel::endpoint() const { return qs(draft_.endpoint); }

void AISolutionSheetModel::setEndpoint(const QString& endpoint) {
    if (endpoint.toStdString() == draft_.endpoint) return;
    // Doesn't start a listing; the next listModels() call picks the new address up.
    draft_.endpoint = endpoint.toStdString();
    emit changed();
}

QString AISolutionSheetModel::endpointPlaceholder() const { return qs(OllamaProvider::defaultEndpoint().text()); }
QString AISolutionSheetModel::listError() const { return listError_ ? qs(*listError_) : QString(); }
QStringList AISolutionSheetModel::models() const { return qtList(models_); }

QStringList AISolutionSheetModel::modelChoices() const {
    return qtList(AISolutionRules::modelChoices(models_, draft_.modelName));
}

bool AISolutionSheetModel::showsModelBox() const {
    return AISolutionRules::showsModelBox(models_, draft_.modelName, listError_);
}

QString AISolutionSheetModel::modelName() const { return qs(draft_.modelName); }

void AISolutionSheetModel::setModelName(const QString& model) {
    if (model.toStdString() == draft_.modelName) return;
    draft_.modelName = model.toStdString();
    emit changed();
}

QString AISolutionSheetModel::defaultModelName() const {
    return QString::fromStdString(std::string(defaultModel(draft_.provider)));
}

QVariantList AISolutionSheetModel::effortChoices() const {
    QVariantList choices;
    // An empty level gets the label "Provider default" but keeps the empty string as its value;
    // other levels serve as both label and value.
    for (const auto& level : AISolutionRules::effortChoices(draft_.provider)) {
        choices.append(
            QVariantMap{{QStringLiteral("text"), level.empty() ? QStringLiteral("Provider default") : qs(level)},
                        {QStringLiteral("value"), qs(level)}});
    }
    return choices;
}

QString AISolutionSheetModel::effort() const { return qs(draft_.effort); }

void AISolutionSheetModel::setEffort(const QString& effort) {
    if (effort.toStdString() == draft_.effort) return;
    draft_.effort = effort.toStdString();
    emit changed();
}

QString AISolutionSheetModel::name() const { return qs(draft_.name); }

void AISolutionSheetModel::setName(const QString& name) {
    if (name.toStdString() == draft_.name) return;
    draft_.name = name.toStdString();
    emit changed();
}

// Worked out from the current draft at each read and never written to draft_.name, which stays
// empty until a name is set.
QString AISolutionSheetModel::suggestedName() const { return qs(AISolutionRules::suggestedName(draft_)); }

void AISolutionSheetModel::setMakeDefault(bool on) {
    if (on == draft_.makeDefault) return;
    // Takes effect only in save(), which hands it to listAfterSave(); closing the sheet leaves the
    // default as it was.
    draft_.makeDefault = on;
    emit changed();
}

bool AISolutionSheetModel::canSave() const { return AISolutionRules::canSave(draft_, hasKey()); }
QString AISolutionSheetModel::pasteKeyText() const { return qs(AISolutionRules::pasteKeyText(draft_.provider)); }
QString AISolutionSheetModel::keyPlaceholder() const { return qs(AISolutionRules::keyPlaceholder(draft_.provider)); }
QString AISolutionSheetModel::savedKeyText() const { return qs(AISolutionRules::savedKeyText(draft_.provider)); }
QString AISolutionSheetModel::oneKeyText() const { return qs(AISolutionRules::oneKeyText(draft_.provider)); }
QString AISolutionSheetModel::modelHint() const { return qs(AISolutionRules::modelHint(draft_.provider)); }
QString AISolutionSheetModel::helpTitle() const { return qs(AISolutionRules::helpTitle(draft_.provider)); }

}  // namespace velmarin::app
