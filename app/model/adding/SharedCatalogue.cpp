/*
 * Lists the shared podcasts and downloads their packages on the background worker, then logs the
 * outcome and answers through a callback. A download gets a temporary folder of its own: on
 * failure the folder is removed here, on success it goes with the import request to the receiver.
 */
#include "model/adding/SharedCatalogue.h"

#include <QPointer>

#include "model/AppModel.h"
#include "rules/SharedPodcastsRules.h"
#include "sharing/Exchange.h"
#include "support/ErrorText.h"

namespace velmarin::app::sharedcatalogue {

namespace fs = std::filesystem;

namespace {

// Does nothing when the model is gone or no trace function is set, so completions can call it
// without checking.
void trace(const QPointer<AppModel>& model, const std::string& line) {
    if (!model) return;
    if (const auto services = model->services(); services->trace) services->trace(line);
}

// Called while the work is being set up, so the worker gets a finished directory and never reads
// the model's services. A default client stands in when none is set.
ExchangeDirectory directoryOf(AppModel& model) {
    const auto services = model.services();
    return ExchangeDirectory(Exchange::site(*services->defaults),
                             services->http ? services->http : std::make_shared<const HttpClient>());
}

}  // namespace

void sharedPodcasts(AppModel& model, std::function<void(WorkResult<std::vector<SharedPodcast>>)> done) {
    const QPointer<AppModel> owner(&model);
    model.work().run<std::vector<SharedPodcast>>(
        [directory = directoryOf(model)](std::stop_token stop) { return directory.podcasts(stop); },
        [owner, done = std::move(done)](WorkResult<std::vector<SharedPodcast>> result) {
            if (result.value) {
                // Counted before the result is moved on. A list of 12 with 2 private ones logs
                // "shared: 12 podcasts listed, 2 private".
                const auto privateCount = std::ranges::count_if(*result.value, &SharedPodcast::isPrivate);
                trace(owner, "shared: " + std::to_string(result.value->size()) + " podcasts listed, " +
                                 std::to_string(privateCount) + " private");
            }
            done(std::move(result));
        });
}

void downloadSharedPackage(AppModel& model, const SharedPackage& package, const SharedPodcast& podcast,
                           ExchangeDirectory::Progress progress, std::stop_token stop,
                           std::function<void(WorkResult<PackageImportRequest>)> done) {
    const QPointer<AppModel> owner(&model);
    // The random id keeps parallel downloads apart. The path is chosen out here because both the
    // worker and the completion need it.
    const auto folder = fs::temp_directory_path() / ("velmarin-shared-" + Uuid::random().text());
    model.work().run<fs::path>(
        [directory = directoryOf(model), package, podcast, folder, progress = std::move(progress),
         stop](std::stop_token shutDown) {
            // The page's Stop and the application's end both stop it.
            std::stop_source both;
            // If a stop was requested earlier, the callback runs right here. Both callbacks are
            // declared after the source they use, so they are destroyed before it.
            std::stop_callback byPage(stop, [&both] { both.request_stop(); });
            std::stop_callback byEnd(shutDown, [&both] { both.request_stop(); });
            fs::create_directories(folder);
            try {
                return directory.download(package, podcast, folder, progress, both.get_token());
            } catch (...) {
                // With an error code the removal doesn't throw, so the download's own error is the
                // one passed on.
                std::error_code ignored;
                fs::remove_all(folder, ignored);
                throw;
            }
        },
        [owner, package, podcast, folder, done = std::move(done)](WorkResult<fs::path> result) {
            if (!result.value) {
                trace(owner, "shared: download of " + podcast.slug +
                                 " failed: " + errorText(result.error, "The download failed."));
                return done(WorkResult<PackageImportRequest>{std::nullopt, result.error});
            }
            trace(owner, "shared: downloaded " + podcast.slug + " (" + std::to_string(package.size) + " bytes) to " +
                             result.value->string());
            PackageImportRequest request;
            request.url = *result.value;
            request.origin = sharedpodcasts::origin(package);
            // From here on the receiver has to remove the folder.
            request.temporaryFolder = folder;
            done(WorkResult<PackageImportRequest>{std::move(request), nullptr});
        });
}

}  // namespace velmarin::app::sharedcatalogue
