/*
 * Wires up one AppServices value in a single pass: the settings come first because the library's
 * root lookup uses them, and the application-support path precedes the diarizer built under it.
 * Members not assigned here stay empty, which selects the defaults described at their
 * declarations.
 */
#include "model/AppServices.h"

#include "library/AppPaths.h"
#include "platform/FileReveal.h"
#include "platform/FolderWatch.h"
#include "speakers/SpeakerDiarizer.h"
#include "speech/models/SpeakerModels.h"

namespace velmarin::app {

AppServices standardServices(std::shared_ptr<MainQueue> mainQueue, std::vector<std::string> arguments) {
    AppServices services;
    services.defaults = std::make_shared<UserDefaults>(UserDefaults::standardFile());
    services.applicationSupport = AppPaths::applicationSupport();
    PodcastLibrary::Options options;
    options.indexPath = AppPaths::libraryIndexPath();
    // Holds its own share of the settings and works out the root at each call, so the library
    // isn't tied to the folder chosen at start.
    options.chosenRoot = [defaults = services.defaults] { return AppPaths::defaultPodcastsRoot(*defaults); };
    services.library = std::make_shared<PodcastLibrary>(std::move(options));
    services.mainQueue = std::move(mainQueue);
    services.arguments = std::move(arguments);
    services.keychain = KeychainBackend::live();
    services.http = std::make_shared<HttpClient>();
    services.reveal = revealFile;
    services.speakerModelsInstalled = SpeakerModels::isInstalled;
    services.speakerModelsBytes = SpeakerModels::sizeOnDisk;
    services.speakerModelsProblem = SpeakerModels::problem;
    services.folderWatch = makeQtFolderWatch;
    // An empty feed leaves the optional unset instead of holding an empty string.
    if (const std::string_view feed = VELMARIN_UPDATE_FEED; !feed.empty()) services.updateFeed = std::string(feed);
    // The engine finds its models in the "speaker-diarization" folder under this one.
    auto diarizer = std::make_shared<SpeakerDiarizer>(services.applicationSupport / "models");
    // Has to come before the move below, which leaves the local pointer null.
    services.installSpeakerModels = speakerModelsInstaller(diarizer);
    services.diarizer = std::move(diarizer);
    return services;
}

}  // namespace velmarin::app
