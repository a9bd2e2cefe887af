#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QUrl>

#include "library/LibraryIndex.h"

namespace velmarin::app {

class AppModel;
class ActivityBarModel;
class PodcastListModel;

// What the main window shows besides the model's own properties: the
// sidebar's rows and selection, the detail column's state, the enabled menu
// commands, and the start-up task. Main thread only.
class MainWindowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* podcasts READ podcastsObject CONSTANT)
    Q_PROPERTY(QObject* activity READ activityObject CONSTANT)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectionChanged)
    Q_PROPERTY(bool libraryEmpty READ libraryEmpty NOTIFY selectionChanged)
    Q_PROPERTY(QString detailState READ detailState NOTIFY detailChanged)
    Q_PROPERTY(QString detailTitle READ detailTitle NOTIFY detailChanged)
    Q_PROPERTY(bool exportEnabled READ exportEnabled NOTIFY detailChanged)
    Q_PROPERTY(QUrl exportSuggestion READ exportSuggestion NOTIFY detailChanged)
    Q_PROPERTY(QString siteHost READ siteHost CONSTANT)
    Q_PROPERTY(bool showingImport READ showingImport NOTIFY sheetsChanged)
    Q_PROPERTY(QString importLocation READ importLocation NOTIFY sheetsChanged)
    // The waiting request as the import sheet takes it.
    Q_PROPERTY(QUrl importUrl READ importUrl NOTIFY sheetsChanged)
    Q_PROPERTY(QString importOrigin READ importOrigin NOTIFY sheetsChanged)
    Q_PROPERTY(QUrl importTemporaryFolder READ importTemporaryFolder NOTIFY sheetsChanged)
    Q_PROPERTY(bool showingManualAnalysis READ showingManualAnalysis NOTIFY sheetsChanged)

public:
    // The detail column: no podcast, opening its store, or showing it.
    enum class Detail { none, opening, open };

    struct Hooks {
        std::function<void(const std::string&)> trace;
        std::function<void(const QString& id)> openWindow;
        // Reads the library and settles the selection; `done` runs on the main thread.
        std::function<void(std::function<void()> done)> loadLibrary;
        // Opens the podcast's store into the model's cache; failures go to the alert.
        std::function<void(const LibraryEntry&)> openContainer;
        // Whether setup opens at start-up; records that it was offered.
        std::function<bool()> takeSetupDecision;
        // "--trace-keys": a stored key for Anthropic and OpenAI, and the
        // readiness text; asked off the GUI thread, answered on it.
        std::function<void(std::function<void(std::string)> done)> keysTrace;
        std::function<void()> startupUpdateCheck;
        // Writes the selected podcast's package to the chosen file, as a tracked export.
        std::function<void(const LibraryEntry&, const std::filesystem::path&)> exportPackage;
    };

    MainWindowModel(AppModel& model, Hooks hooks, QObject* parent = nullptr);
    ~MainWindowModel() override;

    Detail detail() const { return detail_; }
    QString detailState() const;
    QString detailTitle() const;
    int selectedRow() const;
    bool libraryEmpty() const;
    bool exportEnabled() const;
    // Where the save panel proposes to write the selected podcast's package:
    // "<title>.velmarin.zip" in the documents folder, or at home without one.
    QUrl exportSuggestion() const;
    // The two halves of the suggestion, read anew each time the panel opens.
    Q_INVOKABLE QUrl exportFolder() const;
    Q_INVOKABLE QString exportName() const;
    // What a name typed in the export panel stands for: {url} of the archive to
    // write with {makesFolders} when its folder is to be made first, or
    // {problem} saying what to do instead.
    Q_INVOKABLE QVariantMap exportDestination(const QUrl& folder, const QString& typed) const;
    // The proposed file name: "/" and ":" become "-", a blank title "Podcast".
    static QString exportFileName(const std::string& title);
    QString siteHost() const;
    QObject* podcastsObject() const;
    QObject* activityObject() const;
    ActivityBarModel& activity() const { return *activity_; }
    bool showingImport() const;
    QString importLocation() const;
    QUrl importUrl() const;
    QString importOrigin() const;
    QUrl importTemporaryFolder() const;
    bool showingManualAnalysis() const;

    // Writes the selection from the sidebar's row.
    Q_INVOKABLE void select(int row);
    // Runs once when the window is first shown.
    Q_INVOKABLE void startUp();
    Q_INVOKABLE void addPodcast();
    Q_INVOKABLE void closeAddPodcast();
    Q_INVOKABLE void closeImport();
    Q_INVOKABLE void closeManualAnalysis();
    // A package folder or archive chosen in the open panel: a new request each time.
    Q_INVOKABLE void requestImport(const QUrl& location);
    // The file chosen in the save panel for the selected podcast's package.
    Q_INVOKABLE void exportSelected(const QUrl& destination);
    // Window › Speakers Across Episodes: the review of the selected podcast's
    // voices (none selected: the window says there is nothing to go through).
    Q_INVOKABLE void reviewSpeakersAcrossEpisodes();

signals:
    void selectionChanged();
    void detailChanged();
    void startUpFinished();
    void sheetsChanged();

private:
    void update();
    void finishStartUp();

    AppModel& model_;
    Hooks hooks_;
    PodcastListModel* podcasts_ = nullptr;
    ActivityBarModel* activity_ = nullptr;
    Detail detail_ = Detail::none;
    std::optional<LibraryEntry> entry_;
    // The podcast whose store was asked for; asked again only once another was chosen.
    std::optional<Uuid> opening_;
    bool startedUp_ = false;
};

}  // namespace velmarin::app
