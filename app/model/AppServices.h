#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/AppPaths.h"
#include "library/PodcastLibrary.h"
#include "model/speakers/SpeakerModelsInstall.h"
#include "pipeline/EpisodePipeline.h"
#include "platform/BackgroundWork.h"
#include "platform/Desktop.h"
#include "platform/FileReveal.h"
#include "platform/FolderWatch.h"
#include "platform/PlayerEngine.h"
#include "remote/DnsServiceDiscovery.h"
#include "speakers/Diarizing.h"
#include "speakers/SpeakerDiarizer.h"
#include "support/Clock.h"
#include "support/HttpClient.h"
#include "support/KeychainSecrets.h"
#include "support/MainQueue.h"
#include "support/UserDefaults.h"

namespace velmarin::app {

// What the application model is built from. The program passes the real
// services; tests pass in-memory settings and keychain, a manual main queue
// and their own thread starters.
struct AppServices {
    std::shared_ptr<PodcastLibrary> library;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<MainQueue> mainQueue;
    std::filesystem::path applicationSupport;
    std::vector<std::string> arguments;  // the launch arguments, program name first
    KeychainBackend keychain;            // the libsecret keyring in the program
    std::shared_ptr<const HttpClient> http;
    // The update feed the build names; none: this run never looks for updates.
    std::optional<std::string> updateFeed;
    // Speaker finding; none until speaker models can be installed, which makes
    // such jobs fail with "models not ready".
    std::shared_ptr<Diarizing> diarizer;
    // Whether the speaker models sit in the given folder, and their size in bytes.
    std::function<bool(const std::filesystem::path&)> speakerModelsInstalled;
    std::function<std::int64_t(const std::filesystem::path&)> speakerModelsBytes;
    // What is wrong with a folder that holds some speaker models but is not
    // installed, in words; none when installed or empty. Empty: never said.
    std::function<std::optional<std::string>(const std::filesystem::path&)> speakerModelsProblem;
    // Tells when the speaker-model folder changes, so that models put there
    // count at once; empty: it is read only at start and when asked.
    std::function<std::unique_ptr<FolderWatch>()> folderWatch;
    // Service discovery for the network host; avahi-daemon when none.
    std::shared_ptr<DnsServiceDiscovery> discovery;
    // Downloads (or converts from a chosen folder) and installs the speaker
    // models into the given speaker-model folder; empty: this build can't.
    SpeakerModelsInstaller installSpeakerModels;
    // The clipboard and the file manager; none: the desktop session's.
    std::shared_ptr<Desktop> desktop;
    // The process environment as the settings read it; empty: the real one.
    std::function<Environment()> environment;
    BackgroundWork::Starter startWork;               // empty: the helper's own pool
    EpisodePipeline::ThreadStarter startJobThreads;  // empty: the pipelines' own threads
    // Every wait the model makes itself (the quiet publish, the quit limit);
    // none: real time.
    std::shared_ptr<Sleeper> sleeper;
    // The developer trace; empty when tracing wasn't asked for.
    std::function<void(const std::string&)> trace;
    // Shows a file or folder in the file manager; says what to do when it can't.
    std::function<void(const std::filesystem::path&, RevealFailed)> reveal;
    // Where a package the sharing site found too large is kept; empty: the desktop's Downloads folder.
    std::filesystem::path downloads;
    // The audio player; empty: QtMultimedia.
    std::function<std::unique_ptr<PlayerEngine>()> playerEngine;
};

}  // namespace velmarin::app

namespace velmarin::app {

// The program's services: the library under the application-support folder,
// the settings file, the keyring, the network client.
AppServices standardServices(std::shared_ptr<MainQueue> mainQueue, std::vector<std::string> arguments);

}  // namespace velmarin::app
