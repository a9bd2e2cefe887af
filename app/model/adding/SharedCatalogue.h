#pragma once

#include <functional>
#include <stop_token>
#include <vector>

#include "model/ModelRequests.h"
#include "platform/BackgroundWork.h"
#include "sharing/ExchangeDirectory.h"
#include "sharing/SharedPodcast.h"

namespace velmarin::app {

class AppModel;

// The sharing site's catalogue as the add-podcast sheet reads it: the list of
// shared podcasts, and one package downloaded into a temporary folder of its
// own for the import. The network work runs off the GUI thread; `done` is
// called on the main thread. Neither shows an alert: the caller shows errors.
namespace sharedcatalogue {

void sharedPodcasts(AppModel& model, std::function<void(WorkResult<std::vector<SharedPodcast>>)> done);

// `progress` is called on the downloading thread with (received, expected).
// On success the request owns its "velmarin-shared-" folder; on failure the
// folder is gone. Stopping `stop` ends it with a CancellationError.
void downloadSharedPackage(AppModel& model, const SharedPackage& package, const SharedPodcast& podcast,
                           ExchangeDirectory::Progress progress, std::stop_token stop,
                           std::function<void(WorkResult<PackageImportRequest>)> done);

}  // namespace sharedcatalogue
}  // namespace velmarin::app
