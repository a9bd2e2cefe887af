#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "model/AppModel.h"
#include "rules/LaunchArguments.h"

namespace velmarin::app {

// The scripted launch flags, applied once the library has loaded, in a
// fixed order whatever their order on the command line: "--select",
// "--add-feed", "--download-newest", "--transcribe-newest",
// "--analyze-newest", "--summarize-newest", "--diarize-newest",
// "--import-package", "--set-feed", "--remove-package-episodes",
// "--speaker-image" (every occurrence), "--export-package", "--import-sheet", "--publish"
// (or "--publish-everything"), "--share", "--play-newest" (with "--play-key"
// and "--mute"). Each step reads the selection when its turn comes, so a
// podcast an earlier step chose is the one later steps act on. No step stops
// the run; failures a person must see go to the main window's alert. Main
// thread only.
class LaunchRunner : public std::enable_shared_from_this<LaunchRunner> {
public:
    using Log = std::function<void(const std::string&)>;
    using Next = std::function<void()>;

    // `log` stands for the system log; empty: standard error.
    static void run(AppModel& model, LaunchArguments arguments, Next done, Log log = {});

    // "Optional(VelmarinCore.FeedRefreshSummary(inserted: 2, updated: 38, total: 40))", or "nil".
    static std::string summaryText(const std::optional<FeedRefreshSummary>& summary);

private:
    enum class Newest { transcribe, analyze, summarize, diarize };

    LaunchRunner(AppModel& model, LaunchArguments arguments, Log log);
    void step(std::size_t index, Next done);
    void select(Next next);
    void addFeed(Next next);
    void addLookedUp(FeedPreview preview, std::vector<LibraryEntry> entries, std::size_t index, Next next);
    void addNew(FeedPreview preview, Next next);
    void downloadNewest(Next next);
    void newest(Newest kind, const char* flag, Next next);
    // Into the selected podcast, or a new one made from the package when none is.
    void importPackage(Next next);
    void setFeed(Next next);
    // Takes the package's episodes out of the selected podcast.
    void removePackageEpisodes(Next next);
    // Each "--speaker-image" name=path in turn, from argument position `from` on.
    void speakerImages(std::size_t from, Next next);
    void speakerImage(const std::string& value, Next next);
    // Writes the selected podcast's package without revealing it; awaited.
    void exportPackage(Next next);
    // Opens the import sheet on "--import-sheet"'s package; awaits nothing.
    void importSheet(Next next);
    void publish(Next next);
    void share(Next next);
    void playNewest(Next next);
    void log(const std::string& line) const;

    QPointer<AppModel> model_;
    LaunchArguments arguments_;
    Log log_;
};

// The seam the main window's start-up calls after the library load: runs the
// steps above, then `next` exactly once.
std::function<void(std::function<void()> next)> launchArgumentSteps(AppModel& model);

}  // namespace velmarin::app
