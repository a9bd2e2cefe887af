/*
 * Keeps the state of the import sheet as bindable properties and offers its actions: load, look
 * up, import, close. There is no stage variable: getters such as reading, canImport and hasReport
 * work the stage out from which optionals have a value and from the busy flag. A package's
 * manifest has to be in place before canImport lets an import begin, and the report takes over
 * once there is one. The properties that can change share one signal, so a new value reaches the
 * interface only when that signal follows it.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include "analysis/AnalyzerConfig.h"
#include "model/PodcastsController.h"
#include "packages/AnalyzerPackage.h"
#include "packages/PackageImporter.h"
#include "packages/PackageManifest.h"

namespace velmarin::app {

// The declaration is enough here because the class holds only a QPointer to the model. Converting
// it to QObject or calling into it needs the full type, so the methods that do so belong in the
// source file.
class AppModel;

// The import package sheet: opens one package, shows what it holds, collects
// what the new podcast needs, makes the podcast and attaches the package, then
// shows the report. Lives as long as the sheet; stores nothing. Main thread only.
class ImportPackageSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY changed)
    // The request: the package, where it came from, and the folder it owns.
    Q_PROPERTY(QUrl packageUrl READ packageUrl WRITE setPackageUrl NOTIFY changed)
    Q_PROPERTY(QString origin READ origin WRITE setOrigin NOTIFY changed)
    Q_PROPERTY(QUrl temporaryFolder READ temporaryFolderUrl WRITE setTemporaryFolder NOTIFY changed)

    Q_PROPERTY(bool reading READ reading NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(bool hasManifest READ hasManifest NOTIFY changed)
    Q_PROPERTY(QString podcastTitle READ podcastTitle NOTIFY changed)
    Q_PROPERTY(QString author READ author NOTIFY changed)
    Q_PROPERTY(QString contents READ contents NOTIFY changed)
    Q_PROPERTY(QString analyzedBy READ analyzedBy NOTIFY changed)
    Q_PROPERTY(QString exported READ exported NOTIFY changed)
    Q_PROPERTY(QString fromText READ fromText NOTIFY changed)
    Q_PROPERTY(bool showsPrivateNote READ showsPrivateNote NOTIFY changed)

    Q_PROPERTY(QString urlText READ urlText WRITE setUrlText NOTIFY changed)
    Q_PROPERTY(bool lookUpEnabled READ lookUpEnabled NOTIFY changed)
    Q_PROPERTY(QString addressPrompt READ addressPrompt CONSTANT)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY changed)
    Q_PROPERTY(QString previewTitle READ previewTitle NOTIFY changed)
    Q_PROPERTY(QString previewAuthor READ previewAuthor NOTIFY changed)
    Q_PROPERTY(QUrl previewImage READ previewImage NOTIFY changed)
    Q_PROPERTY(QString previewEpisodes READ previewEpisodes NOTIFY changed)
    Q_PROPERTY(QString lookupError READ lookupError NOTIFY changed)

    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString titlePrompt READ titlePrompt NOTIFY changed)
    Q_PROPERTY(bool isPrivateFeed READ isPrivateFeed WRITE setPrivateFeed NOTIFY changed)
    Q_PROPERTY(bool keepAudio READ keepAudio WRITE setKeepAudio NOTIFY changed)
    Q_PROPERTY(bool createMissing READ createMissing WRITE setCreateMissing NOTIFY changed)
    Q_PROPERTY(QString storeInPath READ storeInPath NOTIFY changed)
    Q_PROPERTY(QUrl folderPanelStart READ folderPanelStart NOTIFY changed)

    Q_PROPERTY(bool hasAnalyzer READ hasAnalyzer NOTIFY changed)
    Q_PROPERTY(QString analyzerIntro READ analyzerIntro NOTIFY changed)
    // Each {name, id}, the built-in solution first.
    Q_PROPERTY(QVariantList solutions READ solutions NOTIFY changed)
    Q_PROPERTY(QString solutionID READ solutionIDText WRITE setSolutionID NOTIFY changed)
    Q_PROPERTY(int solutionIndex READ solutionIndex NOTIFY changed)
    Q_PROPERTY(QString solutionDetail READ solutionDetail NOTIFY changed)
    Q_PROPERTY(QString missingKeyNote READ missingKeyNote NOTIFY changed)
    Q_PROPERTY(bool showsOtherModelNote READ showsOtherModelNote NOTIFY changed)
    Q_PROPERTY(bool hasPromptOverride READ hasPromptOverride NOTIFY changed)
    Q_PROPERTY(bool useOverride READ useOverride WRITE setUseOverride NOTIFY changed)
    Q_PROPERTY(QString promptText READ promptText NOTIFY changed)

    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    Q_PROPERTY(bool canImport READ canImport NOTIFY changed)
    Q_PROPERTY(QString importError READ importError NOTIFY changed)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY changed)
    // Each {label, value, revealable}.
    Q_PROPERTY(QVariantList reportRows READ reportRows NOTIFY changed)
    Q_PROPERTY(bool importedWithoutFeed READ importedWithoutFeed NOTIFY changed)
    Q_PROPERTY(bool hasUnmatched READ hasUnmatched NOTIFY changed)

public:
    explicit ImportPackageSheetModel(QObject* parent = nullptr);
    // A sheet that goes without closing still removes its folders.
    ~ImportPackageSheetModel() override;

    QObject* appModelObject() const;
    void setAppModel(QObject* model);
    // Built from the stored path each time, so what is read back is always a local file address
    // made from url_, not the QUrl object that was handed in.
    QUrl packageUrl() const { return QUrl::fromLocalFile(QString::fromStdString(url_.string())); }
    void setPackageUrl(const QUrl& url);
    QString origin() const { return QString::fromStdString(origin_.value_or("")); }
    void setOrigin(const QString& text);
    QUrl temporaryFolderUrl() const;
    void setTemporaryFolder(const QUrl& folder);

    // True from construction on, even before load() has been called, and false once either a
    // manifest or an error is stored. It tests the optional and not its text, so an error with an
    // empty message would still end the reading.
    bool reading() const { return !manifest_ && !loadError_; }
    QString loadError() const { return QString::fromStdString(loadError_.value_or("")); }
    bool hasManifest() const { return manifest_.has_value(); }
    // For C++ callers, not a property. The reference points into this object, so it must not be
    // kept beyond the sheet, and what it shows can change whenever the member is assigned.
    const std::optional<PackageManifest>& manifest() const { return manifest_; }
    QString podcastTitle() const;
    QString author() const;
    QString contents() const;
    QString analyzedBy() const;
    QString exported() const;
    QString fromText() const;
    // Shown for a manifest that names no feed address, and only until the report is there. With a
    // feed address in the manifest it stays false throughout.
    bool showsPrivateNote() const { return manifest_ && !manifest_->feedURL && !report_; }

    QString urlText() const { return urlText_; }
    void setUrlText(const QString& text);
    bool lookUpEnabled() const;
    // Declared CONSTANT and without a notify signal, so bindings read it once. A prompt that could
    // vary while the sheet is open would need the signal as well.
    QString addressPrompt() const { return QStringLiteral("https://example.com/feed.xml"); }
    bool hasPreview() const { return preview_.has_value(); }
    const std::optional<FeedPreview>& preview() const { return preview_; }
    QString previewTitle() const;
    QString previewAuthor() const;
    QUrl previewImage() const;
    QString previewEpisodes() const;
    QString lookupError() const { return QString::fromStdString(lookupError_.value_or("")); }

    QString title() const { return title_; }
    void setTitle(const QString& text);
    QString titlePrompt() const;
    bool isPrivateFeed() const { return isPrivateFeed_; }
    void setPrivateFeed(bool on);
    bool keepAudio() const { return keepAudio_; }
    void setKeepAudio(bool on);
    bool createMissing() const { return createMissing_; }
    void setCreateMissing(bool on);
    QString storeInPath() const;
    // Follows storeInPath, so the panel opens at the same folder that the sheet displays.
    QUrl folderPanelStart() const { return QUrl::fromLocalFile(storeInPath()); }

    bool hasAnalyzer() const { return packageAnalyzer_.has_value(); }
    const std::optional<AnalyzerConfig>& packageAnalyzer() const { return packageAnalyzer_; }
    QString analyzerIntro() const;
    QVariantList solutions() const;
    const Uuid& solutionID() const { return solutionID_; }
    // The interface handles solutions by the text of their id, while the class keeps a Uuid;
    // setSolutionID takes the text form back.
    QString solutionIDText() const { return QString::fromStdString(solutionID_.text()); }
    void setSolutionID(const QString& id);
    int solutionIndex() const;
    QString solutionDetail() const;
    QString missingKeyNote() const;
    bool showsOtherModelNote() const;
    bool hasPromptOverride() const;
    bool useOverride() const { return useOverride_; }
    void setUseOverride(bool on);
    QString promptText() const;

    bool isBusy() const { return isBusy_; }
    // Asks for neither a title nor a looked-up feed, only for a manifest and no running work.
    // Before the package is read, or after a failed read without a manifest, it is false.
    bool canImport() const { return manifest_.has_value() && !isBusy_; }
    QString importError() const { return QString::fromStdString(importError_.value_or("")); }
    bool hasReport() const { return report_.has_value(); }
    const std::optional<PackageImportReport>& report() const { return report_; }
    QVariantList reportRows() const;
    bool importedWithoutFeed() const { return importedWithoutFeed_; }
    // The report is tested first because unmatched can't be read without one. A report with 0
    // unmatched gives false, one with 1 or more gives true.
    bool hasUnmatched() const { return report_ && report_->unmatched >= 1; }
    // The podcast the import made, once it made one.
    const std::optional<Uuid>& importedPodcast() const { return podcast_; }

    // Opens the package once; later calls do nothing.
    Q_INVOKABLE void load();
    Q_INVOKABLE void lookUp();
    Q_INVOKABLE void runImport();
    // Removes the temporary folders (once a running import has ended) and
    // asks the sheet to close.
    Q_INVOKABLE void close();
    // A folder chosen in the panel; an empty address (a cancelled panel) changes nothing.
    Q_INVOKABLE void chooseFolder(const QUrl& folder);
    Q_INVOKABLE void revealUnmatched();

signals:
    // Emit it after the members are stored, never before: bindings call the getters when it
    // arrives and would otherwise pick up the old values. One emission covers several members
    // changed together.
    void changed();
    // Only a request. The sheet itself is closed by whoever is connected to this signal.
    void dismissRequested();

private:
    // Declared only, with the contents left to the source file. This works with shared_ptr, which
    // fixes its deleter where the object is created; a unique_ptr member would need the full type
    // wherever it is destroyed.
    struct Folders;
    struct Run;
    // The opened copy with its manifest and analyzer settings, read off the GUI thread.
    struct Read {
        // Not optional, so a Read exists only for a package that did open. A failed opening can't
        // be carried in here and has to be reported another way.
        AnalyzerPackage::Opened opened;
        // An exception can't cross from the worker to the main thread by itself, so it travels as
        // a pointer. Keeping it beside the opened copy means that the copy still arrives, and can
        // still be cleaned up, when its manifest can't be read.
        std::exception_ptr manifestError;
        std::optional<PackageManifest> manifest;
        std::optional<AnalyzerConfig> analyzer;  // none when unreadable
    };
    // T is deduced from both arguments, which must agree exactly. For a member such as loadError_,
    // a plain std::string as the value doesn't compile; pass a std::optional<std::string>.
    template <class T>
    void assign(T& member, T value);
    void loaded(Read read);
    // Static, like finishRun, so it has no sheet to rely on: whatever the step needs must come
    // from the run, which the shared pointer keeps alive.
    static void attach(const std::shared_ptr<Run>& run);
    static void finishRun(const std::shared_ptr<Run>& run, std::optional<std::string> error);

    // Turns null by itself when the model is destroyed, so test it before each use, above all
    // after waiting for background work.
    QPointer<AppModel> model_;
    std::filesystem::path url_;
    std::optional<std::string> origin_;
    std::shared_ptr<Folders> folders_;
    // Separate from reading(), which is already true before the first load() and so can't tell
    // whether an opening has been started.
    bool loadStarted_ = false;

    std::optional<AnalyzerPackage::Opened> opened_;
    // Setting this ends the reading state and, while nothing is running, makes canImport true.
    std::optional<PackageManifest> manifest_;
    std::optional<std::string> loadError_;
    QString urlText_;
    std::optional<FeedPreview> preview_;
    std::optional<std::string> lookupError_;
    QString title_;
    bool isPrivateFeed_ = false;
    // On by default, as are the matching defaults in PackageImports::NewPodcast; the private flag
    // starts off in both.
    bool keepAudio_ = true;
    std::optional<std::filesystem::path> parentFolder_;
    bool createMissing_ = true;
    std::optional<AnalyzerConfig> packageAnalyzer_;
    Uuid solutionID_;
    bool useOverride_ = false;
    bool isBusy_ = false;
    std::optional<std::string> importError_;
    // A value here switches hasReport on, hides the private note and lets hasUnmatched look at the
    // count.
    std::optional<PackageImportReport> report_;
    bool importedWithoutFeed_ = false;
    std::optional<Uuid> podcast_;
};

}  // namespace velmarin::app
