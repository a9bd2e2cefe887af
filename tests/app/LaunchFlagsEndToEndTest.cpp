// The whole road from a feed address to a transcript, through the real
// program started with developer flags on an empty data folder.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "kit/ExternalTool.h"
#include "kit/LoopbackServer.h"
#include "kit/TinyWhisperModel.h"
#include "packages/PackageArchive.h"
#include "packages/PackageManifest.h"
#include "support/IsoDate.h"
#include "support/TemporaryFolder.h"

extern char** environ;

namespace velmarin::app {
namespace {

namespace fs = std::filesystem;
using testkit::LoopbackServer;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Files directly in a folder, by name; none when it is missing.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file() && entry.file_size() > 0) files.push_back(entry.path());
    }
    return files;
}

struct Exit {
    bool byItself = false;
    int status = -1;
};

// Starts the program with the arguments and extra environment, its output in
// `log`; a run that hangs is ended after `limit` so the test reports instead of hanging.
Exit runProgram(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                const fs::path& log, std::chrono::seconds limit) {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        const std::string text(*variable);
        if (!environment.contains(text.substr(0, text.find('=')))) variables.push_back(text);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return {};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Width and height from a PNG's header.
std::pair<int, int> pngSize(const std::string& png) {
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
    const auto word = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    return {word(16), word(20)};
}

// The podcast's folder under the data folder; empty when there is none.
fs::path podcastFolderIn(const fs::path& home) {
    for (const auto& entry : fs::directory_iterator(home)) {
        if (fs::exists(entry.path() / "podcast.store")) return entry.path();
    }
    return {};
}

struct Run {
    Exit exit;
    std::string output;
};

// The program on the offscreen platform, with a data folder and settings of the test's own.
Run runOffscreen(const std::vector<std::string>& arguments, const fs::path& home, const fs::path& config,
                 const fs::path& work) {
    const Exit exit = runProgram(arguments,
                                 {{"VELMARIN_HOME", home.string()},
                                  {"XDG_CONFIG_HOME", config.string()},
                                  {"QT_QPA_PLATFORM", "offscreen"},
                                  {"QT_QUICK_BACKEND", "software"}},
                                 work / "output.txt", std::chrono::seconds(240));
    return {exit, readAll(work / "output.txt")};
}

TEST(LaunchFlagsEndToEnd, AFeedAddedOnTheCommandLineIsDownloadedTranscribedAndPhotographed) {
    TemporaryFolder temp("velmarin-e2e-");
    const fs::path home = temp.path() / "home";
    const fs::path work = temp.path() / "work";
    fs::create_directories(home / "models");
    fs::create_directories(work);
    testkit::writeTinyWhisperModel(home / "models" / "ggml-tiny.en.bin", {.seed = 7});

    LoopbackServer server;
    std::string items;
    for (const auto& [name, day, words] :
         {std::tuple{"older", "01", "This is the older episode."},
          std::tuple{"newer", "02", "Hello from the newer episode of the loopback show."}}) {
        const fs::path wav = testkit::makeSpeechWav(temp.path() / (std::string(name) + ".wav"), words);
        const fs::path mp3 = testkit::convertWithFfmpeg(wav, temp.path() / (std::string(name) + ".mp3"));
        server.serve(std::string("/") + name + ".mp3", LoopbackServer::Response::text(readAll(mp3), 200, "audio/mpeg"));
        items += std::string("<item><title>The ") + name + " one</title><guid>" + name + "</guid><pubDate>Tue, " + day +
                 " Jan 2024 10:00:00 GMT</pubDate><enclosure url=\"" + server.url(std::string("/") + name + ".mp3") +
                 "\" type=\"audio/mpeg\" length=\"" + std::to_string(fs::file_size(mp3)) + "\"/></item>";
    }
    server.serve("/feed.xml", LoopbackServer::Response::text(
                                  "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loopback Show</title>" +
                                      items + "</channel></rss>",
                                  200, "application/rss+xml"));

    const fs::path shot = work / "shot.png";
    const fs::path trace = work / "t.txt";
    const auto [exit, output] = runOffscreen(
        {VELMARIN_APP_PROGRAM, "--add-feed", server.url("/feed.xml"), "--download-newest", "1", "--transcribe-newest",
         "1", "--snapshot", shot.string(), "--trace", trace.string(), "--window-size", "900x600",
         // The harness quits on its own clock, which stops a running
         // transcription: the settling wait covers the generated
         // model's run, slow under the sanitizers and on a busy or
         // two-core machine.
         "--settle", "90"},
        home, temp.path() / "config", work);
    ASSERT_TRUE(exit.byItself) << "the program did not end by itself:\n" << output;
    EXPECT_EQ(exit.status, 0) << output;

    // The podcast's folder under the data folder, with the newest episode's audio and transcript.
    const fs::path folder = podcastFolderIn(home);
    ASSERT_FALSE(folder.empty()) << output;
    const auto audio = filesIn(folder / "audio");
    ASSERT_EQ(audio.size(), 1u) << output;
    EXPECT_EQ(readAll(audio.front()), readAll(temp.path() / "newer.mp3"));
    EXPECT_EQ(filesIn(folder / "transcripts").size(), 1u) << output;

    // The trace holds the run's steps in order.
    const std::string traced = readAll(trace);
    const auto start = traced.find("start: --add-feed " + server.url("/feed.xml") + " --download-newest 1");
    const auto windows = traced.find("windows: [");
    const auto snapshot = traced.find("snapshot: " + shot.string() + " (");
    EXPECT_NE(start, std::string::npos) << traced;
    EXPECT_NE(windows, std::string::npos) << traced;
    ASSERT_NE(snapshot, std::string::npos) << traced;
    EXPECT_LT(start, windows);
    EXPECT_LT(windows, snapshot);

    // The picture has the pixel size the trace reports: the window's content
    // as sized, within the frame the window system adds.
    const std::string line = traced.substr(snapshot, traced.find('\n', snapshot) - snapshot);
    int pixelWidth = 0, pixelHeight = 0, x = 0, y = 0, frameWidth = 0, frameHeight = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + line.rfind(" ("), " (%dx%d px, scale 1.0, window {{%d, %d}, {%d, %d}})",
                          &pixelWidth, &pixelHeight, &x, &y, &frameWidth, &frameHeight),
              6)
        << line;
    const auto [width, height] = pngSize(readAll(shot));
    EXPECT_EQ(std::pair(width, height), std::pair(900, 600));
    EXPECT_EQ(std::pair(width, height), std::pair(pixelWidth, pixelHeight));
    EXPECT_GE(frameWidth, width);
    EXPECT_GE(frameHeight, height);
}

// A podcast of thousands of episodes lays out a table and a toolbar far busier than
// the other tests' podcasts, and a window fault once showed only at that size: started
// several times, the program adds it, shows it and exports it each time.
TEST(LargeLibraryLaunch, AFeedOfThousandsOfEpisodesIsAddedShownAndExportedOnEveryStart) {
    constexpr int episodes = 5000;
    TemporaryFolder temp("velmarin-large-");
    const fs::path home = temp.path() / "home";
    fs::create_directories(home);
    LoopbackServer server;
    const TimePoint firstDay = std::chrono::sys_days(std::chrono::year(2000) / 1 / 1) + std::chrono::hours(10);
    std::string feed = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Harbour Lights</title>";
    for (int i = 1; i <= episodes; ++i) {
        const std::string n = std::to_string(i);
        feed += "<item><title>Episode " + n + ": Tides and lanterns of the northern coast</title><guid>harbour-" + n +
                "</guid><pubDate>" + formatIsoDate(firstDay + std::chrono::days(i)) +
                "</pubDate><description>Keepers talk, part " + n + ".</description><enclosure url=\"" +
                server.url("/audio/" + n + ".mp3") + "\" type=\"audio/mpeg\" length=\"100000\"/></item>";
    }
    feed += "</channel></rss>";
    server.serve("/feed.xml", LoopbackServer::Response::text(feed, 200, "application/rss+xml"));

    std::string slug;
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const fs::path work = temp.path() / ("work-" + std::to_string(start));
        fs::create_directories(work);
        std::vector<std::string> arguments{VELMARIN_APP_PROGRAM};
        if (slug.empty()) {
            arguments.insert(arguments.end(), {"--add-feed", server.url("/feed.xml")});
        } else {
            arguments.insert(arguments.end(), {"--select", slug});
        }
        const fs::path shot = work / "shot.png";
        const fs::path package = work / "Harbour Lights.zip";
        // The snapshot and the quit come on the harness's own clock, not after the steps: the
        // wait covers adding the feed and writing the package on a busy machine.
        arguments.insert(arguments.end(), {"--window-size", "1280x800", "--snapshot", shot.string(), "--after", "15",
                                           "--export-package", package.string()});
        const auto [exit, output] = runOffscreen(arguments, home, temp.path() / "config", work);
        ASSERT_TRUE(exit.byItself) << "the program did not end by itself:\n" << output;
        ASSERT_EQ(exit.status, 0) << output;

        if (slug.empty()) {
            slug = podcastFolderIn(home).filename().string();
            ASSERT_FALSE(slug.empty()) << output;
        }
        EXPECT_EQ(pngSize(readAll(shot)), std::pair(1280, 800)) << output;
        ASSERT_TRUE(fs::is_regular_file(package)) << output;
        const fs::path opened = work / "opened";
        fs::create_directories(opened);
        PackageArchive::extract(package, opened);
        const auto manifest = PackageManifest::fromJson(
            nlohmann::json::parse(readAll(opened / "Harbour Lights.velmarin" / "manifest.json")));
        EXPECT_EQ(manifest.podcastTitle, "Harbour Lights");
        EXPECT_EQ(manifest.episodeCount, episodes);
    }
}

}  // namespace
}  // namespace velmarin::app
