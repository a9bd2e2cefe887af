#pragma once

// The application as a benchmark starts it: a data folder of its own with a
// podcast of many episodes, and the program running on it offscreen.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "feeds/ParsedFeed.h"
#include "library/AppPaths.h"
#include "library/PodcastLibrary.h"
#include "store/PodcastStore.h"
#include "support/TemporaryFolder.h"
#include "support/UserDefaults.h"

extern char** environ;

namespace velmarin::bench {

// A data folder and a settings folder, with the podcast when `episodes` > 0,
// and the first-launch window already seen.
struct Home {
    TemporaryFolder root{"velmarin-bench-app-"};
    std::filesystem::path data = root.path() / "data";
    std::filesystem::path config = root.path() / "config";

    explicit Home(int episodes) {
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(config);
        setenv("VELMARIN_HOME", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        UserDefaults defaults(UserDefaults::standardFile());
        defaults.set("setupWizardSeen", true);
        if (episodes == 0) return;
        PodcastLibrary::Options options;
        options.indexPath = AppPaths::libraryIndexPath();
        options.chosenRoot = [&defaults] { return AppPaths::defaultPodcastsRoot(defaults); };
        PodcastLibrary library(std::move(options));
        ParsedFeed feed;
        feed.title = "A Long-Running Show";
        const auto entry = library.add(feed, Url::parse("https://example.com/feed.xml").value(), std::nullopt,
                                       std::nullopt, false, false);
        std::vector<ParsedEpisode> items;
        for (int n = 0; n < episodes; ++n) {
            ParsedEpisode item;
            item.guid = "episode-" + std::to_string(n);
            item.title = "Episode " + std::to_string(n) + ": a conversation";
            item.publishedAt = Instant{std::chrono::hours{24 * (episodes - n)}};
            item.duration = 1800 + (n % 60) * 30;
            item.enclosureURL = Url::parse("https://example.com/audio/" + std::to_string(n) + ".mp3");
            item.summary = "Show notes of episode " + std::to_string(n) + ".";
            items.push_back(std::move(item));
        }
        auto store = library.store(entry);
        store->insertMissingEpisodes(items);
        for (int n = 0; n < episodes; n += 3) store->markTranscribed("episode-" + std::to_string(n));
    }
};

// The program running on one home, its messages in a file, cut off from the
// network: it runs in a network namespace of its own, or not at all. It is
// killed when this goes.
class Running {
public:
    // `arguments` follow the program's name.
    Running(const std::filesystem::path& program, const Home& home, std::vector<std::string> arguments = {})
        : log_(home.root.path() / "messages.txt") {
        std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen",
                                                "QT_QUICK_BACKEND=software",
                                                "QSG_RENDER_TIMING=1",
                                                "QT_LOGGING_RULES=qt.scenegraph.time.renderloop.debug=true",
                                                "VELMARIN_HOME=" + home.data.string(),
                                                "XDG_CONFIG_HOME=" + home.config.string()};
        // The rest as inherited, without the names set above.
        const std::size_t own = environment.size();
        for (char** each = environ; *each; ++each) {
            const std::string_view inherited = *each;
            bool replaced = false;
            for (std::size_t n = 0; n < own; ++n)
                replaced = replaced || inherited.substr(0, inherited.find('=') + 1) ==
                                           std::string_view(environment[n]).substr(0, environment[n].find('=') + 1);
            if (!replaced) environment.emplace_back(inherited);
        }
        std::vector<char*> envp;
        for (auto& each : environment) envp.push_back(each.data());
        envp.push_back(nullptr);
        std::string path = program.string();
        std::vector<char*> argv = {path.data()};
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const int messages = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (input < 0 || output < 0 || messages < 0) throw std::runtime_error("cannot open the program's files");
        pid_ = fork();
        if (pid_ == 0) {
            // As root a namespace of its own; else one inside a user namespace.
            if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) _exit(noNamespace);
            dup2(input, STDIN_FILENO);
            dup2(output, STDOUT_FILENO);
            dup2(messages, STDERR_FILENO);
            execve(path.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        ::close(input);
        ::close(output);
        ::close(messages);
        if (pid_ < 0) throw std::runtime_error("cannot start " + path);
    }
    ~Running() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }

    // User and system seconds the program has used so far.
    double cpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The fields after the command's closing parenthesis; utime and stime are the 14th and 15th.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int n = 3; n <= 15 && fields >> field; ++n)
            if (n >= 14) ticks += std::stod(field);
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    // Whether it still runs; else why not.
    std::string ended() {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) return {};
        pid_ = -1;
        if (WIFEXITED(status) && WEXITSTATUS(status) == noNamespace)
            return "the program could not be cut off from the network, so it was not started";
        return "the program ended before it was measured; its messages are in " + log_.string();
    }
    // Frames the software renderer reported so far.
    long frames() const {
        std::ifstream log(log_);
        long count = 0;
        for (std::string line; std::getline(log, line);)
            if (line.find("Frame rendered") != std::string::npos) ++count;
        return count;
    }

private:
    static constexpr int noNamespace = 97;
    std::filesystem::path log_;
    pid_t pid_ = 0;
};

// The program named first after the benchmark's own arguments, else
// ../app/velmarin beside the benchmark; none, said on stderr, when there is
// nothing there.
inline std::optional<std::filesystem::path> programFrom(const std::vector<std::string>& arguments) {
    const auto program = !arguments.empty() ? std::filesystem::path(arguments[0])
                                            : std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() /
                                                  "app" / "velmarin";
    if (std::filesystem::exists(program)) return program;
    std::fprintf(stderr, "no program at %s: build the app first, or name it\n", program.c_str());
    return std::nullopt;
}

}  // namespace velmarin::bench
