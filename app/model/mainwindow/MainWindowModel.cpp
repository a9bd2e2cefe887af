/*
 * Holds the main window's state over the shared library: which podcast is selected, whether its
 * container is open, which sheets show, and what an export is to be called. Library signals lead
 * to update, which recomputes the selection and asks for the container at most once per choice,
 * while user actions write to the library and come back through the same signals. Start-up runs
 * once, from loading the library through optional key tracing to the windows asked for by setup or
 * the command line.
 */
#include "model/mainwindow/MainWindowModel.h"

#include <algorithm>
#include <stdexcept>

#include <QDir>
#include <QStandardPaths>

#include "model/AppModel.h"
#include "model/mainwindow/ActivityBarModel.h"
#include "model/mainwindow/PodcastListModel.h"
#include "model/speakers/SpeakersController.h"
#include "rules/PackagePanelRules.h"
#include "sharing/Exchange.h"

namespace velmarin::app {

MainWindowModel::MainWindowModel(AppModel& model, Hooks hooks, QObject* parent)
    : QObject(parent), model_(model), hooks_(std::move(hooks)) {
    if (!hooks_.trace) hooks_.trace = [](const std::string&) {};
    // Both child models have this object as parent, so Qt deletes them with it.
    podcasts_ = new PodcastListModel(model_.library(), this);
    activity_ = new ActivityBarModel(model_, this);
    auto& library = model_.library();
    for (auto signal : {&LibraryController::entriesChanged, &LibraryController::selectionChanged,
                        &LibraryController::removingChanged, &LibraryController::containersChanged}) {
        connect(&library, signal, this, &MainWindowModel::update);
    }
    // The job this computer runs for another shows first in the activity bar.
    auto& network = model_.network();
    activity_->setRemoteWork(ActivityBarModel::RemoteWork{[&network] { return network.host().currentJob(); },
                                                          [&network] { return network.host().declining(); },
                                                          [&network] { network.host().decline(); }});
    connect(&network, &NetworkController::changed, activity_, &ActivityBarModel::refresh);
    connect(&library, &LibraryController::importRequestChanged, this, &MainWindowModel::sheetsChanged);
    connect(&library, &LibraryController::manualQueueChanged, this, &MainWindowModel::sheetsChanged);
    // Picks up a selection made before the signals were connected. This can already call the
    // openContainer hook, so the hooks have to be in place by now.
    update();
}

MainWindowModel::~MainWindowModel() = default;

bool MainWindowModel::showingImport() const { return model_.library().importRequest->has_value(); }

QString MainWindowModel::importLocation() const {
    const auto& request = model_.library().importRequest.get();
    return request ? QString::fromStdString(request->url.string()) : QString();
}

QUrl MainWindowModel::importUrl() const {
    const auto& request = model_.library().importRequest.get();
    return request ? QUrl::fromLocalFile(QString::fromStdString(request->url.string())) : QUrl();
}

// Empty both when there is no request and when the request has no origin; showingImport tells the
// two apart.
QString MainWindowModel::importOrigin() const {
    const auto& request = model_.library().importRequest.get();
    return request && request->origin ? QString::fromStdString(*request->origin) : QString();
}

QUrl MainWindowModel::importTemporaryFolder() const {
    const auto& request = model_.library().importRequest.get();
    return request && request->temporaryFolder
               ? QUrl::fromLocalFile(QString::fromStdString(request->temporaryFolder->string()))
               : QUrl();
}

bool MainWindowModel::showingManualAnalysis() const { return model_.library().manualQueue->has_value(); }

void MainWindowModel::requestImport(const QUrl& location) {
    // Only local files can become a request; other addresses are ignored without a message.
    if (!location.isLocalFile()) return;
    PackageImportRequest request;
    request.url = location.toLocalFile().toStdString();
    model_.library().importRequest.set(std::move(request));
}

void MainWindowModel::exportSelected(const QUrl& destination) {
    if (!entry_ || !hooks_.exportPackage) return;
    if (!destination.isLocalFile()) {
        // Said, not dropped: the panel closed believing the export had started.
        model_.library().present(
            std::make_exception_ptr(std::runtime_error("Choose a folder on this computer and type a name.")),
            "Couldn't export " + entry_->title);
        return;
    }
    hooks_.exportPackage(*entry_, destination.toLocalFile().toStdString());
}

void MainWindowModel::reviewSpeakersAcrossEpisodes() {
    // Set before the window is opened, so the choice is already there when the window reads it.
    // With nothing selected the earlier choice stays and the window opens all the same.
    if (entry_) model_.speakers().speakerReviewPodcast.set(entry_->id);
    if (hooks_.openWindow) hooks_.openWindow(QStringLiteral("speaker-review"));
}

QObject* MainWindowModel::podcastsObject() const { return podcasts_; }
QObject* MainWindowModel::activityObject() const { return activity_; }

// Derives everything from the library again. Selecting A without a container gives "opening",
// records A and calls the hook; further signals meanwhile find A recorded and do not call it
// again. Selecting B clears the record, so B is opened, and a later return to A makes a new
// attempt if A still has no container.
void MainWindowModel::update() {
    auto& library = model_.library();
    const auto selection = library.selection.get();
    // A selected id that is no longer in the library gives no entry, and is treated like no
    // selection.
    const auto entry = selection ? library.entry(*selection) : std::nullopt;
    Detail detail = Detail::none;
    if (entry) {
        const auto& containers = library.containers.get();
        detail = containers.contains(entry->id) ? Detail::open : Detail::opening;
    }
    // Choosing another podcast (or none) allows a new attempt for the earlier one.
    if (!entry || (opening_ && *opening_ != entry->id)) opening_.reset();
    // Compared before the members are overwritten. The whole entry takes part, not just its id, so
    // a changed entry is announced even when the state stays the same.
    const bool changed = detail != detail_ || entry_ != entry;
    detail_ = detail;
    entry_ = entry;
    emit selectionChanged();
    if (changed) emit detailChanged();
    // Tests the members, not the locals, because a slot of the signals above may have run update
    // again and moved them on.
    if (detail_ == Detail::opening && !opening_ && hooks_.openContainer) {
        // Recorded before the call: the hook may change the library at once and so re-enter
        // update, which would otherwise ask for the same container again.
        opening_ = entry_->id;
        hooks_.openContainer(*entry_);
    }
}

QString MainWindowModel::detailState() const {
    switch (detail_) {
    case Detail::none: return QStringLiteral("none");
    case Detail::opening: return QStringLiteral("opening");
    case Detail::open: return QStringLiteral("open");
    }
    return {};
}

QString MainWindowModel::detailTitle() const { return entry_ ? QString::fromStdString(entry_->title) : QString(); }

// Gives -1 both for no selection and for a selected id that is not among the entries.
int MainWindowModel::selectedRow() const {
    const auto& selection = model_.library().selection.get();
    if (!selection) return -1;
    const auto& entries = model_.library().entries.get();
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const LibraryEntry& entry) { return entry.id == *selection; });
    return found == entries.end() ? -1 : static_cast<int>(found - entries.begin());
}

bool MainWindowModel::libraryEmpty() const { return model_.library().entries.get().empty(); }

bool MainWindowModel::exportEnabled() const { return entry_.has_value(); }

// Makes a file name from a title: " News: A/B " becomes "News- A-B.velmarin.zip", and a title of
// nothing but spaces becomes "Podcast.velmarin.zip". Slash and colon are replaced so that the
// title stays one path component.
QString MainWindowModel::exportFileName(const std::string& title) {
    QString name = QString::fromStdString(title).trimmed();
    if (name.isEmpty()) name = QStringLiteral("Podcast");
    name.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char(':'), QLatin1Char('-'));
    return name + QStringLiteral(".velmarin.zip");
}

namespace {

// The error_code form returns false for a missing or unreadable path, where the other form could
// throw.
bool isExportFolder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

QUrl MainWindowModel::exportFolder() const {
    const auto documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    const auto folder = PackagePanelRules::exportFolder(documents, QDir::homePath().toStdString(), isExportFolder);
    return QUrl::fromLocalFile(QString::fromStdString(folder.string()));
}

QString MainWindowModel::exportName() const { return entry_ ? exportFileName(entry_->title) : QString(); }

QUrl MainWindowModel::exportSuggestion() const {
    if (!entry_) return {};
    return QUrl::fromLocalFile(QDir(exportFolder().toLocalFile()).filePath(exportName()));
}

QVariantMap MainWindowModel::exportDestination(const QUrl& folder, const QString& typed) const {
    const auto destination = PackagePanelRules::exportDestination(
        folder.toLocalFile().toStdString(), typed.toStdString(), QDir::homePath().toStdString(), isExportFolder);
    // The result holds either "problem" alone or "url" with "makesFolders", so the caller has to
    // look for "problem" first.
    if (!destination.problem.empty()) return {{QStringLiteral("problem"), QString::fromStdString(destination.problem)}};
    return {{QStringLiteral("url"), QUrl::fromLocalFile(QString::fromStdString(destination.path.string()))},
            {QStringLiteral("makesFolders"), destination.makesFolders}};
}

QString MainWindowModel::siteHost() const {
    return QString::fromStdString(std::string(Exchange::defaultSite().host()));
}

void MainWindowModel::select(int row) {
    const auto& entries = model_.library().entries.get();
    // A row outside the list leaves the selection as it is; in particular, -1 does not clear it.
    if (row < 0 || row >= static_cast<int>(entries.size())) return;
    model_.library().selection.set(entries[static_cast<std::size_t>(row)].id);
}

void MainWindowModel::addPodcast() { model_.library().showingAddPodcast.set(true); }
void MainWindowModel::closeAddPodcast() { model_.library().showingAddPodcast.set(false); }
void MainWindowModel::closeImport() { model_.library().importRequest.set(std::nullopt); }
void MainWindowModel::closeManualAnalysis() { model_.library().manualQueue.set(std::nullopt); }

void MainWindowModel::startUp() {
    if (startedUp_) return;
    // Set before the load begins, so a second call during loading does not start another one.
    startedUp_ = true;
    hooks_.trace("RootView task");
    if (hooks_.loadLibrary) {
        // The callback may come much later and uses this object, which therefore has to live until
        // loading is done.
        hooks_.loadLibrary([this] { finishStartUp(); });
    } else {
        finishStartUp();
    }
}

void MainWindowModel::finishStartUp() {
    auto& library = model_.library();
    const auto& selection = library.selection.get();
    hooks_.trace("library loaded: " + std::to_string(library.entries->size()) + " podcasts, selection " +
                 (selection ? selection->text() : std::string("none")));
    // The arguments are copied into the lambda, since it may run after this method has returned.
    const auto has = [arguments = model_.services()->arguments](const char* flag) {
        return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
    };
    // The last part of start-up, kept as a function because it runs either at once or after the
    // key trace. The setup decision is taken first, then the windows named by flags are opened,
    // and startUpFinished goes out at the very end.
    auto rest = [this, has] {
        if (hooks_.takeSetupDecision && hooks_.takeSetupDecision() && hooks_.openWindow) {
            hooks_.openWindow(QStringLiteral("setup"));
        }
        if (hooks_.openWindow) {
            if (has("--open-help")) hooks_.openWindow(QStringLiteral("help"));
            if (has("--open-wizard")) hooks_.openWindow(QStringLiteral("setup"));
            if (has("--open-settings")) hooks_.openWindow(QStringLiteral("settings"));
        }
        if (has("--check-updates") && hooks_.startupUpdateCheck) hooks_.startupUpdateCheck();
        if (has("--add-sheet")) addPodcast();
        emit startUpFinished();
    };
    if (has("--trace-keys") && hooks_.keysTrace) {
        // rest is captured by copy, as the local one is gone by the time the line arrives. The
        // line is traced first, so it precedes any output of the later steps.
        hooks_.keysTrace([this, rest](std::string line) {
            hooks_.trace(line);
            rest();
        });
    } else {
        rest();
    }
}

}  // namespace velmarin::app
