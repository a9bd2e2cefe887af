/*
 * Joins the Settings window to the controllers and stored settings behind it. Getters work their
 * values out on each read, mostly through SettingsRules, so a row is only as fresh as the last
 * change signal; the constructor ties those signals to the controllers, to the settings store and
 * to a timer. Setters write to the store or hand the request to a controller. Requests that answer
 * later, such as saving a token or adding a site, set a busy flag, signal, and clear the flag in a
 * callback that first checks that this object still exists.
 */
#include "model/settings/SettingsController.h"

#include <algorithm>

#include <QMetaObject>
#include <QPointer>

#include "model/AnalysisController.h"
#include "model/settings/PublishTargetList.h"
#include "model/settings/WhisperCatalogList.h"
#include "model/setup/SetupController.h"
#include "model/sharing/ShareSheetModel.h"
#include "model/sharing/SharingController.h"
#include "model/speakers/SpeakersController.h"
#include "pipeline/DiarizeWorker.h"
#include "platform/Desktop.h"
#include "platform/QtText.h"
#include "rules/ModelRules.h"
#include "rules/SettingsRules.h"
#include "support/Text.h"
#include "transcription/WhisperRuntime.h"

#include <nlohmann/json.hpp>

namespace velmarin::app {

namespace {

// Gives an empty path for a URL that isn't a local file, so callers check isLocalFile() first.
std::filesystem::path localPath(const QUrl& url) { return url.toLocalFile().toStdString(); }

// The overload with an error code doesn't throw: a path that can't be checked counts as missing.
// The storage getters hand this function to the rules as their look at the disk.
bool existsAt(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

void createFolder(const std::filesystem::path& folder) {
    // A failure is left to the file manager to show.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
}

}  // namespace

SettingsController::SettingsController(Dependencies dependencies, QObject* parent)
    : QObject(parent), setup_(dependencies.setup), speakers_(dependencies.speakers), sharing_(dependencies.sharing),
      analysis_(dependencies.analysis), defaults_(std::move(dependencies.defaults)), desktop_(dependencies.desktop),
      environment_(std::move(dependencies.environment)),
      speakerModelsDownloadBytes_(dependencies.speakerModelsDownloadBytes) {
    // Two lists over the same models, told apart by the flag, so both have to be refreshed
    // together. This object is their QObject parent and deletes them, as it does sites_.
    catalog_ = new WhisperCatalogList(setup_.whisperModels(), false, this);
    catalogOffersUse_ = new WhisperCatalogList(setup_.whisperModels(), true, this);
    sites_ = new PublishTargetList(sharing_, this);

    connect(&setup_, &SetupController::changed, this, [this] {
        catalog_->refresh();
        catalogOffersUse_->refresh();
        emit whisperChanged();
    });
    // The speaker rows are worked out from all three values together, so a change in any of them
    // sends the same signal.
    for (auto signal : {&SpeakersController::hasSpeakerModelsChanged, &SpeakersController::speakerModelsBytesChanged,
                        &SpeakersController::installingSpeakerModelsChanged}) {
        connect(&speakers_, signal, this, &SettingsController::speakerModelsChanged);
    }
    connect(&sharing_, &SharingController::hasSharingTokenChanged, this, &SettingsController::sharingChanged);
    // A token change leaves the targets as they are but alters what their rows show, so it needs
    // the same refresh as a change of the saved targets.
    const auto refreshSites = [this] { sites_->refresh(); };
    connect(&sharing_, &SharingController::savedPublishTargetsChanged, this, refreshSites);
    connect(&sharing_, &SharingController::publishTokensChanged, this, refreshSites);
    connect(&analysis_, &AnalysisController::providerLogChanged, this, &SettingsController::providerLogChanged);
    clock_.setInterval(30'000);
    connect(&clock_, &QTimer::timeout, this, [this] {
        // The provider row is worked out against the current time, so its text can go out of date
        // with nothing new logged. The signal every 30 seconds makes the window read it again; an
        // empty log is left alone.
        if (!analysis_.providerLog().recent().empty()) emit providerLogChanged();
    });
    clock_.start();

    // Settings may change on any thread (and in other windows); the signal goes out on ours.
    observer_ = defaults_->subscribe([self = QPointer<SettingsController>(this)](const std::string&) {
        // The key isn't looked at: a change to any setting sends defaultsChanged, and the getters
        // then read what they need.
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self) emit self->defaultsChanged();
            },
            Qt::QueuedConnection);
    });
}

// Ends the subscription before the members go, so that its callback can't start on an object half
// taken down.
SettingsController::~SettingsController() { observer_.reset(); }

// Calls the supplied function on each use, so the storage rows follow a change in what it returns;
// without one, the process environment is used.
Environment SettingsController::environment() const { return environment_ ? environment_() : processEnvironment(); }

// Looks again at what may have changed while the window was closed. The two signals at the end
// make the window reread settings and the provider log, which are not refreshed here but read
// directly by the getters.
void SettingsController::windowShown() {
    setup_.whisperModels().refresh();
    analysis_.refreshProviderReadiness();
    speakers_.refreshSpeakerModels();
    emit defaultsChanged();
    emit providerLogChanged();
}

// ---- Transcription

QVariantList SettingsController::whisperPicker() const {
    QVariantList entries;
    for (const auto& entry : SettingsRules::whisperPickerEntries(setup_.whisperModels().installed())) {
        entries.append(
            QVariantMap{{QStringLiteral("text"), qs(entry.label)}, {QStringLiteral("value"), qs(entry.value)}});
    }
    return entries;
}

QString SettingsController::whisperChoice() const {
    const auto selected = setup_.whisperModels().selectedModel();
    // Empty text stands for no selected model; chooseWhisperModel takes it back in the same sense
    // and clears the stored name.
    return selected ? qs(selected->fileName) : QString();
}

void SettingsController::chooseWhisperModel(const QString& fileName) {
    if (fileName.isEmpty()) {
        setup_.whisperModels().setSelectedFileName(std::nullopt);
    } else {
        setup_.whisperModels().setSelectedFileName(fileName.toStdString());
    }
    emit whisperChanged();
}

QString SettingsController::language() const { return qs(setup_.whisperModels().language()); }

void SettingsController::setLanguage(const QString& language) {
    // Writing back the language already in use ends here, so a control that sets its value again
    // on whisperChanged can't go round in circles.
    if (language == this->language()) return;
    setup_.whisperModels().setLanguage(language.toStdString());
    emit whisperChanged();
}

QString SettingsController::modelsFolder() const { return qs(setup_.whisperModels().directory().string()); }

QString SettingsController::whisperError() const { return qs(setup_.whisperModels().lastError().value_or("")); }

void SettingsController::revealModelsFolder() {
    // Created first, since the folder need not exist yet and the file manager would then have
    // nothing to show.
    createFolder(setup_.whisperModels().directory());
    reveal(setup_.whisperModels().directory());
}

void SettingsController::addModelFile(const QUrl& file) {
    if (!file.isLocalFile()) return;
    setup_.whisperModels().addModelFile(localPath(file));
}

void SettingsController::downloadModel(const QString& fileName) {
    const auto info = WhisperModelCatalog::info(fileName.toStdString());
    // A name that isn't in the catalog is ignored, so only models the catalog knows can be
    // downloaded.
    if (!info) return;
    // The manager chooses the model once its file has arrived (when no
    // installed one is chosen); chosen before, the setting would name a file
    // that a failed or cancelled download never brings.
    setup_.whisperModels().download(*info);
}

void SettingsController::cancelDownload(const QString& fileName) {
    setup_.whisperModels().cancelDownload(fileName.toStdString());
}

void SettingsController::removeModel(const QString& fileName) {
    const auto& installed = setup_.whisperModels().installed();
    const auto model = std::ranges::find(installed, fileName.toStdString(), &InstalledWhisperModel::fileName);
    if (model == installed.end()) return;
    // Copied out of the list before the call, because removing the model may change the very list
    // the iterator points into.
    const auto found = *model;
    setup_.whisperModels().remove(found);
}

void SettingsController::useModel(const QString& fileName) { chooseWhisperModel(fileName); }

QObject* SettingsController::catalogObject() const { return catalog_; }
QObject* SettingsController::catalogOffersUseObject() const { return catalogOffersUse_; }

bool SettingsController::diarizeAfterTranscribing() const {
    return defaults_->boolValue(ModelRules::diarizeAfterTranscribingKey, false);
}

void SettingsController::setDiarizeAfterTranscribing(bool on) {
    // Disabled in the window without speaker models; the stored value stays as it was.
    defaults_->set(ModelRules::diarizeAfterTranscribingKey, on);
}

double SettingsController::matchThreshold() const {
    // With nothing stored the raw value is 0. It goes through DiarizeWorker's own function, so
    // that the window and the worker read the stored number by the same rule.
    return DiarizeWorker::matchThreshold(defaults_->doubleValue(ModelRules::matchThresholdKey, 0));
}

void SettingsController::setMatchThreshold(double threshold) {
    // What is stored is the rule's result for the slider position, so matchThreshold() may give
    // back a slightly different number from the one passed in.
    defaults_->set(ModelRules::matchThresholdKey, SettingsRules::sliderThreshold(threshold));
}

QString SettingsController::matchThresholdText() const { return qs(SettingsRules::thresholdText(matchThreshold())); }

QString SettingsController::speakerModelsState() const {
    using Case = SettingsRules::SpeakerModelsRow::Case;
    switch (SettingsRules::speakerModelsRow(speakers_.installingSpeakerModels.get(), speakers_.hasSpeakerModels.get(),
                                            speakers_.speakerModelsBytes.get(), speakerModelsDownloadBytes_)
                .state) {
    case Case::downloading: return QStringLiteral("downloading");
    case Case::installed: return QStringLiteral("installed");
    // Leaves the switch for the return below, so the function ends with a value on every path, and
    // with no default label the compiler can still point out a case that was added later.
    case Case::notInstalled: break;
    }
    return QStringLiteral("notInstalled");
}

QString SettingsController::speakerModelsSize() const {
    // Asks for the row as if the models were installed and nothing were downloading, whatever the
    // real state, because only the size text is wanted. The download title below is fetched the
    // same way, with the flags for models that are absent.
    return qs(
        SettingsRules::speakerModelsRow(false, true, speakers_.speakerModelsBytes.get(), speakerModelsDownloadBytes_)
            .sizeText);
}

QString SettingsController::speakerModelsDownloadTitle() const {
    return qs(SettingsRules::speakerModelsRow(false, false, 0, speakerModelsDownloadBytes_).downloadTitle);
}

// ---- Diagnostics

QString SettingsController::appVersion() const { return qs(std::string(Velmarin::version)); }
QString SettingsController::whisperVersion() const { return qs(WhisperRuntime::version()); }
QString SettingsController::whisperSystemInfo() const { return qs(WhisperRuntime::systemInfo()); }

// ---- Storage

QString SettingsController::podcastsFolder() const {
    // Each storage getter works the whole row out again and takes one field from it. Nothing is
    // kept between calls, so a drive that has been mounted or removed shows at the next read, at
    // the price of another look at the disk.
    return qs(SettingsRules::storageRow(*defaults_, environment(), existsAt).rootPath);
}

bool SettingsController::canChoosePodcastsFolder() const {
    return SettingsRules::storageRow(*defaults_, environment(), existsAt).chooseEnabled;
}

QString SettingsController::choosePodcastsFolderHelp() const {
    return qs(SettingsRules::storageRow(*defaults_, environment(), existsAt).chooseHelp);
}

bool SettingsController::podcastsFolderChosen() const {
    return SettingsRules::storageRow(*defaults_, environment(), existsAt).showsReset;
}

bool SettingsController::podcastsFolderMissing() const {
    return SettingsRules::storageRow(*defaults_, environment(), existsAt).showsMissingWarning;
}

void SettingsController::choosePodcastsFolder(const QUrl& folder) {
    if (!folder.isLocalFile()) return;
    AppPaths::setDefaultPodcastsRoot(localPath(folder), *defaults_, environment());
}

void SettingsController::resetPodcastsFolder() {
    // No path means that the user's own choice is dropped, the counterpart of
    // choosePodcastsFolder.
    AppPaths::setDefaultPodcastsRoot(std::nullopt, *defaults_, environment());
}

void SettingsController::revealPodcastsFolder() {
    // Looked up once and kept, so that the folder created is also the one shown.
    const auto root = AppPaths::defaultPodcastsRoot(*defaults_, environment());
    createFolder(root);
    reveal(root);
}

// ---- Sharing

QString SettingsController::submitter() const { return qs(defaults_->stringValue(ShareSheetModel::submitterKey)); }

void SettingsController::setSubmitter(const QString& name) {
    defaults_->set(ShareSheetModel::submitterKey, name.toStdString());
}

bool SettingsController::hasSharingToken() const { return sharing_.hasSharingToken.get(); }

QString SettingsController::sharingTokenPlaceholder() const {
    return qs(SettingsRules::secretPlaceholder(hasSharingToken(), SettingsRules::sharingTokenPlaceholder));
}

void SettingsController::saveSharingToken(const QString& draft) {
    if (!SettingsRules::canSave(draft.toStdString(), savingSharingToken_)) return;
    // Set before the request goes out: a callback that ran at once would otherwise clear the flag
    // first and leave it stuck on. While it is set, canSave refuses a second save.
    savingSharingToken_ = true;
    emit sharingChanged();
    sharing_.setSharingToken(
        text::trimmedHorizontally(draft.toStdString()), [self = QPointer<SettingsController>(this)](bool accepted) {
            if (!self) return;
            self->savingSharingToken_ = false;
            self->sharingTokenError_ = accepted ? QString()
                                                : QStringLiteral("The keyring did not keep the token. Unlock your "
                                                                 "login keyring and try again.");
            // Both signals come after the flag and the error text are updated, so whoever handles
            // them reads the final state.
            emit self->sharingChanged();
            emit self->sharingTokenSaved(accepted);
        });
}

void SettingsController::removeSharingToken() {
    sharing_.setSharingToken(std::nullopt, [self = QPointer<SettingsController>(this)](bool accepted) {
        if (!self) return;
        self->sharingTokenError_ =
            accepted ? QString()
                     : QStringLiteral("The keyring did not remove the token. Unlock your login keyring and try again.");
        emit self->sharingChanged();
    });
}

// ---- Sites

QObject* SettingsController::sitesObject() const { return sites_; }

void SettingsController::addSite(const QString& name, const QString& address, const QString& token) {
    // canAddSite is given addingSite_ too, and the window can call it to enable its button;
    // checking here as well keeps a second call from starting another request.
    if (addingSite_ || !canAddSite(address, token)) return;
    addingSite_ = true;
    // The message of an earlier attempt goes away as the new one starts, so it can't be taken for
    // the new result.
    siteProblem_.clear();
    emit sitesChanged();
    sharing_.addPublishTarget(
        name.toStdString(), address.toStdString(), token.toStdString(),
        [self = QPointer<SettingsController>(this)](std::optional<PublishTarget> added, std::string problem) {
            if (!self) return;
            self->addingSite_ = false;
            self->siteProblem_ = added ? QString() : qs(problem);
            emit self->sitesChanged();
            if (added) emit self->siteAdded();
        });
}

void SettingsController::removeSite(const QString& targetId) {
    const auto id = Uuid::parse(targetId.toStdString());
    // An id that doesn't parse is ignored. The list isn't touched here: it refreshes when
    // SharingController reports that its saved targets have changed.
    if (id) sharing_.removePublishTarget(*id);
}

bool SettingsController::canAddSite(const QString& address, const QString& token) const {
    return SettingsRules::canAddSite(address.toStdString(), token.toStdString(), addingSite_);
}

// ---- Provider log

namespace {

// Builds the row for the getters below, each of which calls it anew. Because the time is taken at
// each call, two getters read in turn may work with slightly different times.
SettingsRules::ProviderLogRow providerRow(ProviderLog& log) {
    return SettingsRules::providerLogRow(log.recent(), log.fileExists(), std::chrono::system_clock::now());
}

}  // namespace

QString SettingsController::providerHeadline() const { return qs(providerRow(analysis_.providerLog()).headline); }
QString SettingsController::providerContext() const { return qs(providerRow(analysis_.providerLog()).context); }
bool SettingsController::canCopyLastProviderError() const { return providerRow(analysis_.providerLog()).copyEnabled; }
bool SettingsController::canRevealProviderLog() const { return providerRow(analysis_.providerLog()).revealEnabled; }

void SettingsController::copyLastProviderError() {
    const auto& recent = analysis_.providerLog().recent();
    // Needed because back() on an empty container is undefined behaviour.
    if (recent.empty()) return;
    desktop_.copyText(qs(recent.back().text()));
}

void SettingsController::revealProviderLog() {
    if (!analysis_.providerLog().fileExists()) return;
    reveal(analysis_.providerLog().filePath());
}

// ---- Shared by the rows

void SettingsController::reveal(const std::filesystem::path& item) {
    // The answer may come after the window's controller is gone, so the callback holds a QPointer
    // and checks it. The message stays in revealFailure_ until dismissRevealFailure clears it.
    QPointer<SettingsController> self(this);
    desktop_.reveal(item, [self](const std::string& message) {
        if (!self) return;
        self->revealFailure_ = QString::fromStdString(message);
        emit self->revealFailureChanged();
    });
}

void SettingsController::dismissRevealFailure() {
    if (revealFailure_.isEmpty()) return;
    revealFailure_.clear();
    emit revealFailureChanged();
}

bool SettingsController::canSave(const QString& draft, bool saving) const {
    return SettingsRules::canSave(draft.toStdString(), saving);
}

QString SettingsController::secretPlaceholder(bool stored, const QString& empty) const {
    return qs(SettingsRules::secretPlaceholder(stored, empty.toStdString()));
}

QString SettingsController::sharedSecretProblem(const QString& draft) const {
    return qs(SettingsRules::sharedSecretProblem(draft.toStdString()));
}

QString SettingsController::networkNameProblem(const QString& draft) const {
    return qs(SettingsRules::networkNameProblem(draft.toStdString()));
}

int SettingsController::typedPort(const QString& draft) const {
    // A plain int can't say "nothing", so 0 stands for a draft that gives no port.
    return SettingsRules::typedPort(draft.toStdString()).value_or(0);
}

// Turns the loose values the window holds into one input for the rules and their answer into a
// map. With phase "stopping", an empty job map, an empty announcement and servingPort 0, the input
// has stopping set, no job, a pending announcement and no port.
QVariantMap SettingsController::networkStatus(const QString& lastError, const QString& phase, bool isServing,
                                              const QVariantMap& currentJob, const QString& announcement,
                                              const QString& announcementMessage, int servingPort,
                                              bool acceptJobs) const {
    using Input = SettingsRules::NetworkStatusInput;
    Input input;
    input.lastError = lastError.toStdString();
    input.stopping = phase == QLatin1String("stopping");
    input.isServing = isServing;
    // An empty map means no job is running. input.job then stays unset, which the rules can tell
    // apart from a job whose texts are empty.
    if (!currentJob.isEmpty()) {
        const auto field = [&](const char* name) {
            // A key missing from the map gives an empty text, not an error, so a misspelt name
            // here would show only as a blank.
            return currentJob.value(QLatin1String(name)).toString().toStdString();
        };
        input.job = SettingsRules::NetworkJob{field("kindLabel"),      field("title"),       field("podcastTitle"),
                                              field("controllerName"), field("percentText"), field("detail")};
    }
    // Text other than the two known words counts as pending, including an empty one.
    input.announcement = announcement == QLatin1String("visible")      ? Input::Announcement::visible
                         : announcement == QLatin1String("notVisible") ? Input::Announcement::notVisible
                                                                       : Input::Announcement::pending;
    input.announcementMessage = announcementMessage.toStdString();
    if (servingPort > 0) input.port = servingPort;
    input.acceptJobs = acceptJobs;
    const auto line = SettingsRules::networkStatusLine(input);
    // Tones other than red and orange end as "secondary", so a tone added to the rules needs its
    // own branch here to be seen.
    const QString tone = line.tone == SettingsRules::Tone::red      ? QStringLiteral("red")
                         : line.tone == SettingsRules::Tone::orange ? QStringLiteral("orange")
                                                                    : QStringLiteral("secondary");
    return {{QStringLiteral("text"), qs(line.text)},
            {QStringLiteral("tone"), tone},
            {QStringLiteral("detail"), qs(line.detail)},
            {QStringLiteral("isJob"), line.state == SettingsRules::NetworkStatusLine::Case::job}};
}

void SettingsController::copyText(const QString& text) { desktop_.copyText(text); }

}  // namespace velmarin::app
