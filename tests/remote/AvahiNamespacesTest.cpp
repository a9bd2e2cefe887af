// Two hosts, each a network namespace with its own system bus and
// avahi-daemon, joined by a veth pair: one announces, the other finds it.
// Needs root; skipped with the reason elsewhere.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

using SteadyClock = std::chrono::steady_clock;
using nlohmann::json;

// Every wait on the daemons has this bound, so a broken network fails the
// test instead of hanging it.
constexpr auto stepLimit = std::chrono::seconds(30);

// A child process with its stdin and stdout on pipes; stderr is inherited.
class Child {
public:
    explicit Child(const std::vector<std::string>& arguments) {
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            dup2(input[0], STDIN_FILENO);
            dup2(output[1], STDOUT_FILENO);
            std::vector<char*> argv;
            for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        in_ = input[1];
        out_ = output[0];
    }
    ~Child() {
        closeInput();
        if (out_ >= 0) close(out_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size())) << line;
    }
    void closeInput() {
        if (in_ >= 0) close(in_);
        in_ = -1;
    }

    // The next line, or none at end of output or when the deadline passes.
    std::optional<std::string> line(SteadyClock::time_point deadline) {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd descriptor{out_, POLLIN, 0};
            const int ready = poll(&descriptor, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t got = read(out_, chunk, sizeof chunk);
            if (got <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Everything it writes until it ends.
    std::string readAll() {
        std::string all;
        while (auto next = line(SteadyClock::now() + stepLimit)) all += *next + "\n";
        return all;
    }

    pid_t pid() const { return pid_; }

    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

int runQuietly(const std::vector<std::string>& arguments) {
    Child child(arguments);
    child.closeInput();
    child.readAll();
    return child.wait();
}

bool onPath(const std::string& program) {
    return runQuietly({"sh", "-c", "command -v " + program + " >/dev/null 2>&1"}) == 0;
}

// A peer in its namespace, driven line by line.
class Peer {
public:
    Peer(const std::string& ns, const std::filesystem::path& script, const std::string& side)
        : child_({"ip", "netns", "exec", ns, "unshare", "--mount", "--propagation", "private", "sh", script.string(),
                  side, VELMARIN_DISCOVERY_PEER}),
          side_(side) {}

    void send(const std::string& command) { child_.send(command); }
    pid_t pid() const { return child_.pid(); }

    // Reads events until one satisfies `wanted`; fails the test when none
    // does within the step limit. Returns that event.
    json await(const std::string& what, const std::function<bool(const json&)>& wanted) {
        const auto deadline = SteadyClock::now() + stepLimit;
        std::string seen;
        while (auto line = child_.line(deadline)) {
            seen += "  " + *line + "\n";
            const auto event = json::parse(*line, nullptr, false);
            if (!event.is_discarded() && wanted(event)) return event;
        }
        ADD_FAILURE() << "host " << side_ << " never reported " << what << "; it said:\n" << seen;
        return json();
    }

private:
    Child child_;
    std::string side_;
};

const json* findService(const json& event, const std::string& name) {
    if (!event.contains("services")) return nullptr;
    for (const auto& service : event["services"]) {
        if (service["name"] == name) return &service;
    }
    return nullptr;
}

class TwoHosts : public ::testing::Test {
protected:
    void SetUp() override {
        // Name-clash probing between the daemons answers within fractions of a second; with the
        // rest of the suite running beside it, it misses. CTest runs these alone as remote_two_hosts.
        if (!std::getenv("VELMARIN_TWO_HOSTS_ALONE")) GTEST_SKIP() << "runs alone, as the CTest test remote_two_hosts";
        if (geteuid() != 0) GTEST_SKIP() << "making network namespaces needs root";
        // The daemons detach from their starters; as the subreaper this test
        // can reap them when it ends them.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        for (const char* program : {"ip", "unshare", "nsenter", "dbus-daemon", "avahi-daemon"}) {
            if (!onPath(program)) GTEST_SKIP() << program << " is not installed (scripts/install-deps installs it)";
        }
        const std::string id = std::to_string(getpid());
        nsA_ = "velA" + id;
        nsB_ = "velB" + id;
        linkA_ = "vma" + id;
        linkB_ = "vmb" + id;
        if (runQuietly({"ip", "netns", "add", nsA_}) != 0) {
            nsA_.clear();
            GTEST_SKIP() << "ip netns add failed: this machine can't make network namespaces";
        }
        ASSERT_EQ(runQuietly({"ip", "netns", "add", nsB_}), 0);
        made_ = true;
        const std::vector<std::vector<std::string>> network{
            {"ip", "link", "add", linkA_, "netns", nsA_, "type", "veth", "peer", "name", linkB_, "netns", nsB_},
            {"ip", "-n", nsA_, "addr", "add", "10.231.0.1/24", "dev", linkA_},
            {"ip", "-n", nsB_, "addr", "add", "10.231.0.2/24", "dev", linkB_},
            {"ip", "-n", nsA_, "link", "set", linkA_, "up"},
            {"ip", "-n", nsB_, "link", "set", linkB_, "up"},
            {"ip", "-n", nsA_, "link", "set", "lo", "up"},
            {"ip", "-n", nsB_, "link", "set", "lo", "up"},
        };
        for (const auto& command : network) ASSERT_EQ(runQuietly(command), 0) << command[2] << " " << command[3];

        writeConfig("a", "vela", linkA_);
        writeConfig("b", "velb", linkB_);
        writeConfig("late", "vela", linkA_);
        script_ = folder_.path() / "host.sh";
        std::ofstream(script_) << "set -e\n"
                                  "mount -t tmpfs tmpfs /run\n"
                                  "mkdir -p /run/dbus /run/avahi-daemon\n"
                                  "dbus-daemon --system --fork --nopidfile "
                                  "--address=unix:path=/run/dbus/system_bus_socket\n"
                                  "[ \"$1\" = late ] || "
                               << startDaemon("$1")
                               << "\n"
                                  "shift\n"
                                  "exec \"$@\"\n";
    }

    void TearDown() override {
        peers_.clear();
        if (!made_) return;
        // The daemons were started by this test inside its own namespaces.
        for (const auto& ns : {nsA_, nsB_}) {
            Child pids({"ip", "netns", "pids", ns});
            pids.closeInput();
            std::istringstream list(pids.readAll());
            pids.wait();
            for (pid_t pid; list >> pid;) {
                if (kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
            }
            runQuietly({"ip", "netns", "del", ns});
        }
    }

    void writeConfig(const std::string& side, const std::string& hostName, const std::string& link) {
        std::ofstream(folder_.path() / ("avahi-" + side + ".conf")) << "[server]\n"
                                                                       "host-name="
                                                                    << hostName
                                                                    << "\n"
                                                                       "use-ipv4=yes\n"
                                                                       "use-ipv6=no\n"
                                                                       "allow-interfaces="
                                                                    << link
                                                                    << "\n"
                                                                       "enable-dbus=yes\n"
                                                                       "[publish]\n"
                                                                       "publish-workstation=no\n";
    }

    std::string startDaemon(const std::string& side) const {
        return "avahi-daemon --daemonize --no-drop-root --no-chroot --no-rlimits -f " +
               (folder_.path() / "avahi-").string() + side + ".conf";
    }

    // Side "a" or "b"; "late" is side a without its avahi-daemon.
    Peer& host(const std::string& side) {
        peers_.push_back(std::make_unique<Peer>(side == "b" ? nsB_ : nsA_, script_, side));
        peers_.back()->await("that it is ready", [](const json& event) { return event.contains("ready"); });
        return *peers_.back();
    }

    TemporaryFolder folder_{"velmarin-discovery-"};
    std::string nsA_, nsB_, linkA_, linkB_;
    std::filesystem::path script_;
    bool made_ = false;
    std::vector<std::unique_ptr<Peer>> peers_;
};

TEST_F(TwoHosts, AnnouncedInOneFoundAndResolvedInTheOther) {
    const std::string id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    Peer& a = host("a");
    Peer& b = host("b");
    b.send("browse");
    a.send("announce Studio 47871 caps=t,d,a id=" + id + " p=2 state=idle v=1.13.2");
    a.await("its registration", [](const json& e) { return e.contains("registered"); });

    const auto found = b.await("the announced service", [](const json& e) { return findService(e, "Studio"); });
    if (const json* studio = findService(found, "Studio")) {
        EXPECT_EQ((*studio)["txt"],
                  (json{{"caps", "t,d,a"}, {"id", id}, {"p", "2"}, {"state", "idle"}, {"v", "1.13.2"}}));
    }

    b.send("resolve Studio");
    const auto resolved = b.await("the resolved address",
                                  [](const json& e) { return e.contains("resolved") || e.contains("error"); });
    EXPECT_EQ(resolved.value("resolved", json()), (json{{"host", "10.231.0.1"}, {"port", 47871}})) << resolved;

    a.send("update caps=t,d,a id=" + id + " p=2 state=busy v=1.13.2");
    b.await("the busy state", [](const json& e) {
        const json* studio = findService(e, "Studio");
        return studio && (*studio)["txt"].value("state", "") == "busy";
    });

    // The same name from the other host: one of the two gives way and takes
    // the next name. Usually the newcomer; on a busy machine the first host may
    // answer the newcomer's probe too late, and then it is the one that moves.
    b.send("announce Studio 47872 state=idle");
    std::optional<std::string> registered;
    std::string nameOfA;
    std::string nameOfB;
    b.await("its registration and both services under names of their own", [&](const json& e) {
        if (e.contains("failed")) return true;
        if (e.contains("registered")) registered = e["registered"].get<std::string>();
        if (e.contains("services")) {
            nameOfA.clear();
            nameOfB.clear();
            for (const auto& service : e["services"]) {
                const std::string name = service["name"];
                (service["txt"].contains("caps") ? nameOfA : nameOfB) = name;
            }
        }
        return registered && !nameOfA.empty() && !nameOfB.empty() && nameOfA != nameOfB;
    });
    ASSERT_TRUE(registered) << "host b's registration failed";
    EXPECT_EQ(registered->rfind("Studio", 0), 0u) << *registered;
    EXPECT_TRUE(nameOfA == "Studio" || nameOfB == "Studio") << nameOfA << " / " << nameOfB;
    EXPECT_EQ((nameOfA == "Studio" ? nameOfB : nameOfA).rfind("Studio", 0), 0u) << nameOfA << " / " << nameOfB;

    a.send("stop");
    b.await("the withdrawal", [&](const json& e) { return e.contains("services") && !findService(e, nameOfA); });
}

TEST_F(TwoHosts, WithoutItsDaemonAHostSaysSoAndIsFoundOnceTheDaemonRuns) {
    Peer& a = host("late");
    Peer& b = host("b");
    b.send("browse");
    a.send("browse");
    a.await("that browsing is unavailable", [](const json& e) { return e.value("denied", false); });
    a.send("announce Studio 47871 state=idle");
    const auto failed = a.await("its registration result", [](const json& e) {
        return e.contains("failed") || e.contains("registered") || e.contains("error");
    });
    EXPECT_EQ(failed, (json{{"failed", -26}})) << "avahi-daemon is not running yet";

    // Started inside the peer's own mounts and network, as its host would.
    const std::string peer = std::to_string(a.pid());
    ASSERT_EQ(runQuietly({"sh", "-c", "nsenter --target " + peer + " --mount --net " + startDaemon("late")}), 0);

    // Its registration and its browsing come back in either order.
    bool registered = false;
    bool browsing = false;
    a.await("its registration and browsing", [&](const json& e) {
        registered = registered || e.value("registered", "") == "Studio";
        browsing = browsing || e.value("browsing", false);
        return registered && browsing;
    });
    b.await("the announced service", [](const json& e) { return findService(e, "Studio"); });
}

TEST_F(TwoHosts, AServingHostIsFoundByThePoolOfTheOtherWithoutAnAddress) {
    Peer& a = host("a");
    Peer& b = host("b");
    a.send("host Studio 47871");
    const auto visible = a.await("its announcement seen", [](const json& e) {
        return e.contains("host") && e["host"].value("announcement", "") == "visible";
    });
    const json serving = visible["host"];
    EXPECT_EQ(serving.value("phase", ""), "serving");
    EXPECT_EQ(serving.value("port", 0), 47871);
    const std::string id = serving.value("id", "");

    b.send("pool");
    const auto found = b.await("the host in the pool, answering", [&](const json& e) {
        if (!e.contains("pool")) return false;
        for (const auto& entry : e["pool"]) {
            if (entry.value("id", "") == id && !entry.value("host", "").empty()) return true;
        }
        return false;
    });
    for (const auto& entry : found["pool"]) {
        if (entry.value("id", "") != id) continue;
        EXPECT_EQ(entry.value("name", ""), "Studio") << entry;
        EXPECT_EQ(entry.value("host", ""), "10.231.0.1") << entry;
        EXPECT_EQ(entry.value("port", 0), 47871) << entry;
    }
}

}  // namespace
}  // namespace velmarin
