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
#include <utility>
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
        // A link's IPv6 addresses are tentative for a second or two after it comes up, and a
        // connection from or to one fails; the computers of a home network have long had theirs.
        for (const auto& [ns, link] : {std::pair{nsA_, linkA_}, std::pair{nsB_, linkB_}}) {
            ASSERT_TRUE(awaitSettledAddresses(ns, link)) << link << " kept a tentative IPv6 address";
        }

        writeConfig("a", "vela");
        writeConfig("b", "velb");
        writeConfig("late", "vela");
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

    // Waits (bounded) until the link has a link-local IPv6 address and none
    // of its addresses is still tentative.
    static bool awaitSettledAddresses(const std::string& ns, const std::string& link) {
        const auto deadline = SteadyClock::now() + stepLimit;
        while (SteadyClock::now() < deadline) {
            Child shown({"ip", "-n", ns, "-6", "-o", "addr", "show", "dev", link});
            shown.closeInput();
            const std::string addresses = shown.readAll();
            shown.wait();
            if (addresses.find("fe80:") != std::string::npos && addresses.find("tentative") == std::string::npos) {
                return true;
            }
            usleep(100'000);
        }
        return false;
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

    // Debian's default configuration of avahi-daemon (IPv4 and IPv6 both
    // on), with a host name of its own: two computers of a home network.
    void writeConfig(const std::string& side, const std::string& hostName) {
        std::ofstream(folder_.path() / ("avahi-" + side + ".conf")) << "[server]\n"
                                                                       "host-name="
                                                                    << hostName
                                                                    << "\n"
                                                                       "use-ipv4=yes\n"
                                                                       "use-ipv6=yes\n"
                                                                       "ratelimit-interval-usec=1000000\n"
                                                                       "ratelimit-burst=1000\n"
                                                                       "[wide-area]\n"
                                                                       "enable-wide-area=yes\n"
                                                                       "[publish]\n"
                                                                       "publish-hinfo=no\n"
                                                                       "publish-workstation=no\n"
                                                                       "[reflector]\n"
                                                                       "[rlimits]\n";
    }

    std::string startDaemon(const std::string& side) const {
        return "avahi-daemon --daemonize --no-drop-root --no-chroot --no-rlimits -f " +
               (folder_.path() / "avahi-").string() + side + ".conf";
    }

    // Runs a shell command inside the peer's own mounts and network, as its
    // host would.
    static int inPeer(const Peer& peer, const std::string& command) {
        return runQuietly({"nsenter", "--target", std::to_string(peer.pid()), "--mount", "--net", "sh", "-c", command});
    }
    // Stops the peer's daemon and waits (bounded) until it is gone.
    static int stopDaemonOf(const Peer& peer) {
        return inPeer(peer, "kill $(cat /run/avahi-daemon/pid) && "
                            "for i in $(seq 300); do avahi-daemon -c || exit 0; sleep 0.1; done; exit 1");
    }

    // Where the other host (side a) can be reached from side b: its IPv4
    // address, or its link-local IPv6 one through b's end of the link.
    bool isAddressOfA(const std::string& host) const {
        const std::string zone = "%" + linkB_;
        return host == "10.231.0.1" || (host.rfind("fe80:", 0) == 0 && host.size() > zone.size() &&
                                        host.compare(host.size() - zone.size(), zone.size(), zone) == 0);
    }
    // The same as it stands in a URL.
    bool isUrlHostOfA(const std::string& host) const {
        if (host == "10.231.0.1") return true;
        const std::string zone = "%25" + linkB_ + "]";
        return host.rfind("[fe80:", 0) == 0 && host.size() > zone.size() &&
               host.compare(host.size() - zone.size(), zone.size(), zone) == 0;
    }

    // Side "a" or "b"; "late" is side a without its avahi-daemon.
    Peer& host(const std::string& side) {
        peers_.push_back(std::make_unique<Peer>(side == "b" ? nsB_ : nsA_, script_, side));
        peers_.back()->await("that it is ready", [](const json& event) { return event.contains("ready"); });
        return *peers_.back();
    }

    // Waits for the pool entry of instance `id` to have an address and an
    // answer from there; returns it.
    json awaitAnswering(Peer& peer, const std::string& id) {
        json found;
        peer.await("the host in the pool, answering", [&](const json& e) {
            if (!e.contains("pool")) return false;
            for (const auto& entry : e["pool"]) {
                if (entry.value("id", "") == id && !entry.value("host", "").empty() && entry.value("answered", false)) {
                    found = entry;
                    return true;
                }
            }
            return false;
        });
        return found;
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
    ASSERT_TRUE(resolved.contains("resolved")) << resolved;
    EXPECT_TRUE(isAddressOfA(resolved["resolved"].value("host", ""))) << resolved;
    EXPECT_EQ(resolved["resolved"].value("port", 0), 47871) << resolved;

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

// Looked up by a daemon that has nothing cached yet: asked across address
// families, it would wait for an IPv4 address over IPv6, which no daemon
// publishes by default.
TEST_F(TwoHosts, AServiceIsLookedUpOnEachAddressFamily) {
    Peer& a = host("a");
    Peer& b = host("b");
    a.send("announce Studio 47871 state=idle");
    a.await("its registration", [](const json& e) { return e.contains("registered"); });
    ASSERT_EQ(stopDaemonOf(b), 0);
    ASSERT_EQ(inPeer(b, startDaemon("b")), 0);
    b.send("lookup Studio");
    const auto resolved = b.await("the address",
                                  [](const json& e) { return e.contains("resolved") || e.contains("error"); });
    ASSERT_TRUE(resolved.contains("resolved")) << resolved;
    EXPECT_TRUE(isAddressOfA(resolved["resolved"].value("host", ""))) << resolved;
    EXPECT_EQ(resolved["resolved"].value("port", 0), 47871) << resolved;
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

    ASSERT_EQ(inPeer(a, startDaemon("late")), 0);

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
    const json entry = awaitAnswering(b, id);
    EXPECT_EQ(entry.value("name", ""), "Studio") << entry;
    EXPECT_TRUE(isUrlHostOfA(entry.value("host", ""))) << entry;
    EXPECT_EQ(entry.value("port", 0), 47871) << entry;
}

// Without IPv4 on the link the only address is a link-local IPv6 one, which
// is reached only through the interface it was found on.
TEST_F(TwoHosts, OnALinkWithoutIPv4ThePoolReachesTheHostByItsLinkLocalAddress) {
    ASSERT_EQ(runQuietly({"ip", "-n", nsA_, "addr", "flush", "dev", linkA_, "scope", "global"}), 0);
    ASSERT_EQ(runQuietly({"ip", "-n", nsB_, "addr", "flush", "dev", linkB_, "scope", "global"}), 0);
    Peer& a = host("a");
    Peer& b = host("b");
    a.send("host Studio 47871");
    const auto visible = a.await("its announcement seen", [](const json& e) {
        return e.contains("host") && e["host"].value("announcement", "") == "visible";
    });
    b.send("pool");
    const json entry = awaitAnswering(b, visible["host"].value("id", ""));
    const std::string host = entry.value("host", "");
    EXPECT_EQ(host.rfind("[fe80:", 0), 0u) << entry;
    EXPECT_TRUE(isUrlHostOfA(host)) << entry;
}

// A daemon that stops and starts again (a restart, an upgrade): the serving
// host and the pool say it is not running meanwhile, and carry on by
// themselves once it runs.
TEST_F(TwoHosts, AfterTheirDaemonsRestartTheHostAndThePoolComeBackByThemselves) {
    Peer& a = host("a");
    Peer& b = host("b");
    a.send("host Studio 47871");
    const auto visible = a.await("its announcement seen", [](const json& e) {
        return e.contains("host") && e["host"].value("announcement", "") == "visible";
    });
    const std::string id = visible["host"].value("id", "");
    b.send("pool");
    awaitAnswering(b, id);

    ASSERT_EQ(stopDaemonOf(a), 0);
    ASSERT_EQ(stopDaemonOf(b), 0);
    const std::string down = "avahi-daemon is not running";
    a.await("that avahi-daemon is not running", [&](const json& e) {
        return e.contains("host") && e["host"].value("announcement", "") == "notVisible" &&
               e["host"].value("notice", "").find(down) != std::string::npos;
    });
    b.await("that avahi-daemon is not running",
            [&](const json& e) { return e.value("problem", "").find(down) != std::string::npos; });

    ASSERT_EQ(inPeer(a, startDaemon("a")), 0);
    ASSERT_EQ(inPeer(b, startDaemon("b")), 0);
    a.await("its announcement seen again",
            [](const json& e) { return e.contains("host") && e["host"].value("announcement", "") == "visible"; });
    b.await("the problem gone", [](const json& e) { return e.contains("problem") && e["problem"] == ""; });
    // Browsing runs again: a service announced only now is found.
    a.send("announce Desk 47990 state=idle");
    b.await("the new service in the pool", [](const json& e) {
        if (!e.contains("pool")) return false;
        for (const auto& entry : e["pool"]) {
            if (entry.value("service", "") == "Desk") return true;
        }
        return false;
    });
    awaitAnswering(b, id);
}

}  // namespace
}  // namespace velmarin
