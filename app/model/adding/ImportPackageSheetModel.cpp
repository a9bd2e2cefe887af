/*
 * Opens an analyzer package, shows what is in it and imports it as a new podcast. load() opens a
 * private copy off the main thread and loaded() fills the sheet from it, looking up the feed when
 * the manifest names one. runImport() copies the sheet's choices into a Run, adds the podcast from
 * the feed preview or from the package alone, and goes on through attach() to finishRun(). Folders
 * is shared by the sheet, the load and the run, because the sheet may close while either still
 * works; whoever finishes last removes the files.
 */
#include "model/adding/ImportPackageSheetModel.h"

#include <system_error>

#include <QDir>
#include <QVariantMap>

#include "analysis/AISolution.h"
#include "analysis/LLMProviderKind.h"
#include "model/AppModel.h"
#include "model/adding/AddFeedForm.h"
#include "model/adding/PackageImports.h"
#include "platform/DateText.h"
#include "rules/FeedTabRules.h"
#include "rules/ImportPackageRules.h"
#include "support/ErrorText.h"

namespace velmarin::app {

namespace fs = std::filesystem;

// The folders the sheet owns: the opened package's private copy and the
// request's own folder. They go once the sheet has closed and no import reads
// from them any more, whichever comes last.
struct ImportPackageSheetModel::Folders {
    // Set when load() answers and emptied once cleaned up.
    std::optional<AnalyzerPackage::Opened> opened;
    std::optional<fs::path> temporaryFolder;
    // Set by runImport() and cleared by finishRun(); while it is set, closing the sheet leaves the
    // files in place.
    bool running = false;
    bool closed = false;

    // Called after each step that may be the last one: the load's answer, close(), the destructor
    // and the end of a run. Both members are emptied afterwards, so a further call finds nothing
    // to do.
    void removeWhenDone() {
        if (!closed || running) return;
        if (opened) opened->cleanUp();
        opened.reset();
        if (temporaryFolder) {
            // The error code overload reports a failed removal instead of throwing. This also runs
            // from the sheet's destructor, where an exception would end the program.
            std::error_code ignored;
            fs::remove_all(*temporaryFolder, ignored);
        }
        temporaryFolder.reset();
    }
};

// What one import works with, taken from the sheet when it starts; the run
// goes on to its end even when the sheet closes meanwhile.
struct ImportPackageSheetModel::Run {
    // Both pointers turn null when their object is destroyed, so check them again in each
    // callback.
    QPointer<AppModel> model;
    QPointer<ImportPackageSheetModel> sheet;
    // Keeps the shared state alive after the sheet is gone, so that finishRun() can still remove
    // the files.
    std::shared_ptr<Folders> folders;
    std::optional<AnalyzerPackage::Opened> opened;  // always set
    PackageManifest manifest;
    std::optional<FeedPreview> preview;
    std::string title;
    std::optional<fs::path> parentFolder;
    bool isPrivateFeed = false;
    bool keepAudio = true;
    bool createMissing = true;
    std::optional<AnalyzerConfig> packageAnalyzer;
    Uuid solutionID;
    bool useOverride = false;
};

// The copy-and-paste solution is chosen until loaded() finds analyzer settings to preselect from.
ImportPackageSheetModel::ImportPackageSheetModel(QObject* parent)
    : QObject(parent), folders_(std::make_shared<Folders>()), solutionID_(AISolution::copyAndPasteID()) {}

ImportPackageSheetModel::~ImportPackageSheetModel() {
    // Covers a sheet destroyed without close(). With an import running nothing is removed yet;
    // finishRun() does it.
    folders_->closed = true;
    folders_->removeWhenDone();
}

template <class T>
void ImportPackageSheetModel::assign(T& member, T value) {
    if (member == value) return;
    member = std::move(value);
    emit changed();
}

QObject* ImportPackageSheetModel::appModelObject() const { return model_.data(); }

void ImportPackageSheetModel::setAppModel(QObject* model) {
    auto* typed = qobject_cast<AppModel*>(model);
    if (model_.data() == typed) return;
    model_ = typed;
    emit changed();
}

void ImportPackageSheetModel::setPackageUrl(const QUrl& url) {
    // An address that isn't a local file clears the path instead of keeping the earlier one.
    assign(url_, url.isLocalFile() ? fs::path(url.toLocalFile().toStdString()) : fs::path());
}

void ImportPackageSheetModel::setOrigin(const QString& text) {
    // Empty text counts as no origin, so fromText() falls back to the package's path.
    assign(origin_, text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString()));
}

QUrl ImportPackageSheetModel::temporaryFolderUrl() const {
    const auto& folder = folders_->temporaryFolder;
    return folder ? QUrl::fromLocalFile(QString::fromStdString(folder->string())) : QUrl();
}

void ImportPackageSheetModel::setTemporaryFolder(const QUrl& folder) {
    std::optional<fs::path> path;
    if (folder.isLocalFile()) path = folder.toLocalFile().toStdString();
    // Setting a folder hands it over: it is deleted with all its contents once the sheet has
    // closed and no import runs. Pass only a folder made for this one request.
    assign(folders_->temporaryFolder, path);
}

QString ImportPackageSheetModel::podcastTitle() const {
    return manifest_ ? QString::fromStdString(manifest_->podcastTitle) : QString();
}

QString ImportPackageSheetModel::author() const {
    return manifest_ && manifest_->author ? QString::fromStdString(*manifest_->author) : QString();
}

QString ImportPackageSheetModel::contents() const {
    return manifest_ ? QString::fromStdString(ImportPackageRules::contents(*manifest_)) : QString();
}

QString ImportPackageSheetModel::analyzedBy() const {
    return packageAnalyzer_ ? QString::fromStdString(ImportPackageRules::analyzedBy(*packageAnalyzer_)) : QString();
}

QString ImportPackageSheetModel::exported() const {
    if (!manifest_) return {};
    // The date text takes whole seconds; floor drops the fraction, so 10:15:59.9 gives 10:15:59
    // and not the next minute.
    return abbreviatedDateAndTime(std::chrono::floor<std::chrono::seconds>(manifest_->exportedAt));
}

QString ImportPackageSheetModel::fromText() const {
    return origin_ ? QString::fromStdString(*origin_) : QString::fromStdString(url_.string());
}

void ImportPackageSheetModel::setUrlText(const QString& text) { assign(urlText_, text); }

bool ImportPackageSheetModel::lookUpEnabled() const {
    return FeedTabRules::lookUpEnabled(urlText_.toStdString(), isBusy_);
}

QString ImportPackageSheetModel::previewTitle() const { return FeedPreviewText::title(preview_); }
QString ImportPackageSheetModel::previewAuthor() const { return FeedPreviewText::author(preview_); }
QUrl ImportPackageSheetModel::previewImage() const { return FeedPreviewText::image(preview_); }
QString ImportPackageSheetModel::previewEpisodes() const { return FeedPreviewText::episodes(preview_); }

void ImportPackageSheetModel::setTitle(const QString& text) { assign(title_, text); }

QString ImportPackageSheetModel::titlePrompt() const {
    return manifest_ ? podcastTitle() : QStringLiteral("From the package");
}

void ImportPackageSheetModel::setPrivateFeed(bool on) { assign(isPrivateFeed_, on); }
void ImportPackageSheetModel::setKeepAudio(bool on) { assign(keepAudio_, on); }
void ImportPackageSheetModel::setCreateMissing(bool on) { assign(createMissing_, on); }

QString ImportPackageSheetModel::storeInPath() const {
    if (parentFolder_) return QString::fromStdString(parentFolder_->string());
    if (!model_) return {};
    return QString::fromStdString(model_->library().library().defaultRoot().string());
}

void ImportPackageSheetModel::chooseFolder(const QUrl& folder) {
    if (folder.isEmpty() || !folder.isLocalFile()) return;
    assign(parentFolder_, std::optional<fs::path>(QDir::cleanPath(folder.toLocalFile()).toStdString()));
}

QString ImportPackageSheetModel::analyzerIntro() const {
    // An empty text stands for a package without readable analyzer settings.
    if (!packageAnalyzer_) return {};
    const auto provider = QString::fromUtf8(displayName(packageAnalyzer_->provider).data());
    // The model's name is outside text: its Markdown marks are escaped.
    QString model = QString::fromStdString(packageAnalyzer_->model);
    // The backslash must stay first in the list: handled later, it would double the backslashes
    // put in for the marks before it. A name such as "a_b-1" becomes "a\_b\-1".
    for (const QChar mark : QStringLiteral("\\`*_{}[]()#+-.!<>|~")) {
        model.replace(mark, QStringLiteral("\\") + mark);
    }
    // Both texts go in with one arg() call, which fills the places in a single pass; with two
    // calls, a "%2" inside the model's name would be replaced by the provider.
    return QStringLiteral("The package's analyses were made by **%1** (%2). They stay as they are. New episodes "
                          "are analyzed on your computer, by the model you choose: the same one, or another.")
        .arg(model, provider);
}

QVariantList ImportPackageSheetModel::solutions() const {
    QVariantList list;
    if (!model_) return list;
    // The order is the one solutionIndex() counts in, so keep the two in step.
    for (const auto& solution : model_->analysis().aiSolutions->solutions()) {
        list.append(QVariantMap{{QStringLiteral("name"), QString::fromStdString(solution.name)},
                                {QStringLiteral("id"), QString::fromStdString(solution.id.text())}});
    }
    return list;
}

void ImportPackageSheetModel::setSolutionID(const QString& id) {
    // Text that isn't a valid id leaves the choice as it was.
    if (const auto parsed = Uuid::parse(id.toStdString())) assign(solutionID_, *parsed);
}

int ImportPackageSheetModel::solutionIndex() const {
    if (!model_) return -1;
    const auto all = model_->analysis().aiSolutions->solutions();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].id == solutionID_) return static_cast<int>(i);
    }
    // Also the answer when the chosen solution is no longer in the list.
    return -1;
}

QString ImportPackageSheetModel::solutionDetail() const {
    if (!model_) return {};
    const auto solution = model_->analysis().aiSolutions->solution(solutionID_);
    return solution ? QString::fromStdString(solution->detail()) : QString();
}

QString ImportPackageSheetModel::missingKeyNote() const {
    if (!model_) return {};
    const auto solution = model_->analysis().aiSolutions->solution(solutionID_);
    // The note needs a solution that still exists, whose provider takes a key and isn't ready.
    if (!solution || !needsAPIKey(solution->provider) || model_->analysis().isReady(solution->provider)) return {};
    return QStringLiteral("No %1 API key yet. Add one in Settings › AI Solutions before you analyze.")
        .arg(QString::fromUtf8(displayName(solution->provider).data()));
}

bool ImportPackageSheetModel::showsOtherModelNote() const {
    // Without the package's settings there is nothing to compare the chosen solution with, so no
    // note appears.
    if (!model_ || !packageAnalyzer_) return false;
    const auto solution = model_->analysis().aiSolutions->solution(solutionID_);
    return solution && !solution->matches(*packageAnalyzer_);
}

bool ImportPackageSheetModel::hasPromptOverride() const {
    return packageAnalyzer_ && ImportPackageRules::hasPromptOverride(*packageAnalyzer_);
}

void ImportPackageSheetModel::setUseOverride(bool on) { assign(useOverride_, on); }

QString ImportPackageSheetModel::promptText() const {
    if (!packageAnalyzer_) return {};
    // The typed title goes in beside the package's own, so the shown prompt depends on title_ too;
    // setTitle() emits changed() and the text follows the typing.
    return QString::fromStdString(ImportPackageRules::prompt(*packageAnalyzer_, useOverride_, title_.toStdString(),
                                                             manifest_ ? manifest_->podcastTitle : ""));
}

QVariantList ImportPackageSheetModel::reportRows() const {
    QVariantList rows;
    if (!report_) return rows;
    for (const auto& row : ImportPackageRules::reportRows(*report_)) {
        rows.append(QVariantMap{{QStringLiteral("label"), QString::fromStdString(row.label)},
                                {QStringLiteral("value"), QString::fromStdString(row.value)},
                                {QStringLiteral("revealable"), row.revealable}});
    }
    return rows;
}

void ImportPackageSheetModel::load() {
    // A call before the model is set doesn't use up the one load, so it can be repeated then. Once
    // started it isn't run again, even after a failure.
    if (loadStarted_ || !model_) return;
    loadStarted_ = true;
    QPointer<ImportPackageSheetModel> self(this);
    // The completion holds the shared state itself, because `self` may be null by then and the
    // opened copy still has to be removed.
    const auto folders = folders_;
    // Not tied to the sheet: a copy that arrives after it has closed is removed below.
    model_->work().run<Read>(
        [url = url_](std::stop_token) {
            // If opening throws, there is no copy to own and the error reaches the completion as
            // the result's error.
            Read read{AnalyzerPackage::open(url), nullptr, std::nullopt, std::nullopt};
            // Caught here rather than passed on as the work's error: the result must still carry
            // the opened copy, or the completion would have nothing to clean up.
            try {
                read.manifest = read.opened.package.manifest();
            } catch (...) {
                read.manifestError = std::current_exception();
            }
            // Read apart from the manifest, so a failure here costs the analyzer settings alone
            // and isn't reported.
            try {
                read.analyzer = read.opened.package.analyzerConfig();
            } catch (...) {}
            return read;
        },
        [self, folders](WorkResult<Read> result) {
            if (result.error) {
                if (self)
                    self->assign(self->loadError_,
                                 std::optional(errorText(result.error, "The package couldn't be opened.")));
                return;
            }
            // The sheet owns the copy from now on, also when it has closed already.
            folders->opened = result.value->opened;
            // Removes the copy at once when the sheet has closed meanwhile. The next line checks
            // `closed` too, since a closed sheet object can still exist and must not load a
            // removed package.
            folders->removeWhenDone();
            if (self && !folders->closed) self->loaded(std::move(*result.value));
        });
}

void ImportPackageSheetModel::loaded(Read read) {
    // opened_ and manifest_ stay unset on this way out, so runImport() refuses to start.
    if (!read.manifest) {
        assign(loadError_, std::optional(errorText(read.manifestError, "The package couldn't be read.")));
        return;
    }
    // Set together with manifest_, which is why runImport() may read the manifest after testing
    // opened_.
    opened_ = read.opened;
    manifest_ = read.manifest;
    const auto& manifest = *read.manifest;
    // No readable settings: no analyzer section, the import still works.
    if (read.analyzer) {
        packageAnalyzer_ = std::move(read.analyzer);
        solutionID_ = ImportPackageRules::preselectedSolution(model_->analysis().aiSolutions.get(), *packageAnalyzer_);
    }
    title_ = QString::fromStdString(manifest.podcastTitle);
    // A package that names no feed starts out marked private; the user can still change it.
    isPrivateFeed_ = !manifest.feedURL.has_value();
    emit changed();
    if (manifest.feedURL) {
        // Set without a signal of its own: lookUp() emits changed() as it starts, and that covers
        // the address too.
        urlText_ = QString::fromStdString(manifest.feedURL->text());
        lookUp();
    }
}

void ImportPackageSheetModel::lookUp() {
    // The flag is shared with runImport(), so a preview can't change under an import that is being
    // started.
    if (isBusy_ || !model_) return;
    isBusy_ = true;
    lookupError_.reset();
    // Cleared before the answer comes, since runImport() chooses its way by whether a preview is
    // there; an old one would bring in the wrong feed.
    preview_.reset();
    emit changed();
    QPointer<ImportPackageSheetModel> self(this);
    model_->podcasts().lookUp(urlText_.toStdString(), [self](WorkResult<FeedPreview> result) {
        if (!self) return;
        if (result.error) {
            // A failed look-up leaves preview_ empty, and an import started then makes the podcast
            // from the package alone.
            self->lookupError_ = errorText(result.error, "The feed couldn't be read.");
        } else {
            self->preview_ = std::move(result.value);
        }
        self->isBusy_ = false;
        emit self->changed();
    });
}

void ImportPackageSheetModel::runImport() {
    if (!opened_ || !canImport() || !model_) return;
    isBusy_ = true;
    importError_.reset();
    emit changed();

    // From here on the import works with copies. Edits to the sheet no longer reach it, and it can
    // end without the sheet.
    auto run = std::make_shared<Run>();
    run->model = model_;
    run->sheet = this;
    run->folders = folders_;
    run->opened = *opened_;
    run->manifest = *manifest_;
    run->preview = preview_;
    run->title = title_.toStdString();
    run->parentFolder = parentFolder_;
    run->isPrivateFeed = isPrivateFeed_;
    run->keepAudio = keepAudio_;
    run->createMissing = createMissing_;
    run->packageAnalyzer = packageAnalyzer_;
    run->solutionID = solutionID_;
    run->useOverride = useOverride_;
    // Set before any work starts, so that a close during the import can't remove the package it
    // reads.
    folders_->running = true;

    // Used by both ways of adding the podcast; it ends the run, so the sheet is usable again and
    // shows the error.
    const auto failed = [run](std::exception_ptr error) {
        finishRun(run, errorText(error, "The podcast couldn't be added."));
    };
    if (run->preview) {
        const AddFeedOptions options{run->title, run->parentFolder, run->isPrivateFeed, run->keepAudio};
        // attach() takes the podcast from the selection, which addPodcastFromFeed() has set by the
        // time it calls back.
        addPodcastFromFeed(*model_, *run->preview, options, failed, [run] { attach(run); });
        return;
    }
    // Without a preview the new podcast's details come from the manifest and the sheet's options.
    const PackageImports::NewPodcast options{run->title, run->parentFolder, run->isPrivateFeed, run->keepAudio};
    PackageImports::addPodcast(*model_, run->opened->package, run->manifest, options,
                               [run, failed](WorkResult<LibraryEntry> made) {
                                   if (made.error) return failed(made.error);
                                   attach(run);
                               });
}

void ImportPackageSheetModel::attach(const std::shared_ptr<Run>& run) {
    // Each way out of here, and of the callbacks below, must reach finishRun(); otherwise the
    // sheet stays busy and the folders are never removed.
    if (!run->model) return finishRun(run, std::nullopt);
    auto& model = *run->model;
    const auto podcast = model.library().selection.get();
    if (!podcast) return finishRun(run, std::nullopt);
    // Kept for revealUnmatched(), which needs the podcast after the run has ended.
    if (run->sheet) run->sheet->podcast_ = *podcast;
    // Without a feed the podcast has no episodes yet: every package episode is made.
    const bool createMissing = run->preview ? run->createMissing : true;
    // The call takes the package from the run, and the callback holds the run as well, so both
    // last until the import has answered.
    PackageImports::importPackage(
        model, run->opened->package, *podcast, true, false, createMissing,
        [run, podcast = *podcast](WorkResult<PackageImportReport> result) {
            if (result.error) return finishRun(run, errorText(result.error, "The package couldn't be imported."));
            // The report is shown before the analyzer settings are written; the sheet stays busy
            // until finishRun().
            if (auto sheet = run->sheet) {
                sheet->report_ = *result.value;
                sheet->importedWithoutFeed_ = !run->preview;
                emit sheet->changed();
            }
            // Checked again, because the model may have gone while the import ran.
            if (!run->model) return finishRun(run, std::nullopt);
            auto& model = *run->model;
            if (!run->preview) model.library().requestedTab.set(TabRequest{podcast, "feed"});
            // Nothing to carry over without the package's settings, so the run ends here as a
            // success.
            if (!run->packageAnalyzer) return finishRun(run, std::nullopt);
            auto& analysis = model.analysis();
            // Applied to the settings the import just wrote.
            const auto afterImport = [solutions = analysis.aiSolutions.get(), chosen = run->solutionID,
                                      useOverride = run->useOverride](AnalyzerConfig& settings) {
                settings = ImportPackageRules::settingsAfterImport(settings, solutions, chosen, useOverride);
            };
            // The run ends after the settings update has called back, so the sheet isn't released
            // while they are still being written.
            analysis.updateAnalyzer(podcast, afterImport, [run] { finishRun(run, std::nullopt); });
        });
}

void ImportPackageSheetModel::finishRun(const std::shared_ptr<Run>& run, std::optional<std::string> error) {
    // Must be cleared before removeWhenDone(), which does nothing while it is set. Both come
    // before the sheet check, because the files have to go even when no sheet is left.
    run->folders->running = false;
    run->folders->removeWhenDone();
    auto sheet = run->sheet;
    if (!sheet) return;
    // No error means importError_ is left alone; runImport() emptied it at the start.
    if (error) sheet->importError_ = std::move(error);
    sheet->isBusy_ = false;
    emit sheet->changed();
}

void ImportPackageSheetModel::close() {
    // A load or an import under way isn't stopped. Its completion sees the flag through the shared
    // state and removes the files then.
    folders_->closed = true;
    folders_->removeWhenDone();
    emit dismissRequested();
}

void ImportPackageSheetModel::revealUnmatched() {
    // Needs a finished import that left a folder of unmatched files; before that the call does
    // nothing.
    if (!model_ || !podcast_ || !report_ || !report_->unmatchedFolder) return;
    model_->revealPodcastFolder(*podcast_, *report_->unmatchedFolder);
}

}  // namespace velmarin::app
