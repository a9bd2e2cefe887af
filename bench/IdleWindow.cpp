// The program left alone with its main window open: CPU seconds per idle
// minute and frames drawn, with one podcast of 5,000 episodes against the
// reference of an empty library, both programs running side by side over the
// same stretch, so a change of the machine's load falls on both. Goal: under
// 0.05 CPU-s a minute and no frames with any library.
//
// Each program gets a data folder of its own, the offscreen platform and the
// software renderer (as the window tests), and Qt's frame timing lines,
// which are counted. Each program runs in a network namespace of its own, so
// it reaches nothing outside. Arguments after the benchmark's own: the program
// (default: ../app/velmarin beside this one), seconds to settle, seconds measured.
#include <benchmark/benchmark.h>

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
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchReport.h"
#include "feeds/ParsedFeed.h"
#include "library/AppPaths.h"
#include "library/PodcastLibrary.h"
#include "store/PodcastStore.h"
#include "support/TemporaryFolder.h"
#include "support/UserDefaults.h"

extern char** environ;

namespace velmarin {
namespace {

std::filesystem::path program;
double settleSeconds = 20;
double measuredSeconds = 30;

// A data folder and a settings folder, with the podcast when `episodes` > 0,
// and the first-launch window already seen.
struct Home {
    TemporaryFolder root{"velmarin-bench-idle-"};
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
// network: it runs in a network namespace of its own, or not at all.
class Running {
public:
    explicit Running(const Home& home) : log_(home.root.path() / "messages.txt") {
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
        char* argv[] = {path.data(), nullptr};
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
            execve(path.c_str(), argv, envp.data());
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

void BM_IdleMinute(benchmark::State& state) {
    const Home empty(0);
    const Home podcast(static_cast<int>(state.range(0)));
    double emptyCpu = 0, podcastCpu = 0;
    long emptyFrames = 0, podcastFrames = 0;
    for (auto _ : state) {
        Running reference(empty), ours(podcast);
        std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
        for (Running* each : {&reference, &ours}) {
            if (const std::string why = each->ended(); !why.empty()) {
                state.SkipWithError(why.c_str());
                return;
            }
        }
        const double emptyBefore = reference.cpuSeconds(), podcastBefore = ours.cpuSeconds();
        const long emptyFramesBefore = reference.frames(), podcastFramesBefore = ours.frames();
        std::this_thread::sleep_for(std::chrono::duration<double>(measuredSeconds));
        const double perMinute = 60.0 / measuredSeconds;
        emptyCpu = (reference.cpuSeconds() - emptyBefore) * perMinute;
        podcastCpu = (ours.cpuSeconds() - podcastBefore) * perMinute;
        emptyFrames = reference.frames() - emptyFramesBefore;
        podcastFrames = ours.frames() - podcastFramesBefore;
    }
    state.counters["cpu_s_per_idle_min"] = podcastCpu;
    state.counters["empty_cpu_s_per_idle_min"] = emptyCpu;
    state.counters["frames"] = static_cast<double>(podcastFrames);
    state.counters["empty_frames"] = static_cast<double>(emptyFrames);
    bench::noteMachine(state, 1);
    std::printf("idle window, %lld episodes: %.3f CPU-s per idle minute, %ld frames in %.0f s; empty library: %.3f "
                "CPU-s, %ld frames (goal: under 0.05 and no frames); load average %.2f\n",
                static_cast<long long>(state.range(0)), podcastCpu, podcastFrames, measuredSeconds, emptyCpu,
                emptyFrames, bench::loadAverage());
}
BENCHMARK(BM_IdleMinute)->ArgName("episodes")->Arg(5000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace velmarin

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> rest(argv + 1, argv + argc);
    velmarin::program = rest.size() > 0 ? std::filesystem::path(rest[0])
                                        : std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() /
                                              "app" / "velmarin";
    if (rest.size() > 1) velmarin::settleSeconds = std::stod(rest[1]);
    if (rest.size() > 2) velmarin::measuredSeconds = std::stod(rest[2]);
    if (!std::filesystem::exists(velmarin::program)) {
        std::fprintf(stderr, "no program at %s: build the app first, or name it\n", velmarin::program.c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
