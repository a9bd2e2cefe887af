// The live keychain backend against a real Secret Service: each check runs in a
// child process of this test program, inside a private session bus, so that no
// desktop keyring is touched and libsecret's per-process connection starts fresh.
#include "support/KeychainSecrets.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves the declaration of environ to the program. The run function walks this
// null-terminated array to build the environment of its child.
extern char** environ;

namespace velmarin {
namespace {

// Switches this binary into its second role: with this variable and kProbeOutVariable both set it
// acts as the probe, otherwise as the ordinary test program. The value picks the branch in
// runProbe.
constexpr const char* kProbeVariable = "VELMARIN_KEYCHAIN_PROBE";
// Where the probe writes its findings: the daemons started on the private bus
// share the child's stdout and stderr and may write into the middle of a line.
constexpr const char* kProbeOutVariable = "VELMARIN_KEYCHAIN_PROBE_OUT";
// Null until probeRan opens it, so say may be called only on the probe path.
std::FILE* probeOut = nullptr;
const std::string kKeyringService = "com.tovik.Velmarin.api-keys";

// The status is tested first, so a store that cannot answer is never reported as a missing key. A
// read with neither status nor text would come out as "value " with nothing after it.
std::string describe(const SecretRead& read) {
    if (const auto status = read.unavailableStatus()) return "unavailable " + std::to_string(*status);
    if (read.isMissing()) return "missing";
    return "value " + read.text().value_or("");
}

// Turns only KeychainSecretError into text. Another exception would leave the static initializer
// probeRan and terminate the child, which the parent sees as a failed exit.
std::string describeWrite(const KeychainSecrets& secrets, const std::optional<std::string>& value,
                          const std::string& account) {
    try {
        secrets.write(value, account);
        return "ok";
    } catch (const KeychainSecretError& error) {
        return "error " + std::to_string(error.status());
    }
}

void say(const std::string& step, const std::string& outcome) {
    std::fprintf(probeOut, "%s: %s\n", step.c_str(), outcome.c_str());
}

// Runs in the child process, before the test framework starts.
int runProbe(const std::string& probe) {
    const KeychainSecrets secrets(kKeyringService, KeychainBackend::live());
    if (probe == "lifecycle") {
        say("read-before", describe(secrets.read("anthropic")));
        // The padding is part of the check: the parent expects the next read to give "value
        // sk-one", without the spaces and the newline.
        say("write", describeWrite(secrets, "  sk-one \n", "anthropic"));
        say("read", describe(secrets.read("anthropic")));
        say("update", describeWrite(secrets, "sk-two", "anthropic"));
        say("read-updated", describe(secrets.read("anthropic")));
        // A second account under the same service. The following read of "anthropic" must still
        // give sk-two, and after the delete below this entry must still give sk-o.
        say("other-account", describeWrite(secrets, "sk-o", "openAI"));
        say("read-first", describe(secrets.read("anthropic")));
        say("dev-service",
            describe(KeychainSecrets(kKeyringService + ".dev", KeychainBackend::live()).read("anthropic")));
        say("delete", describeWrite(secrets, std::nullopt, "anthropic"));
        say("read-deleted", describe(secrets.read("anthropic")));
        say("read-other", describe(secrets.read("openAI")));
        // A blank value for an account that was just deleted: the parent expects "ok", not an
        // error for the absent entry.
        say("delete-again", describeWrite(secrets, "   ", "anthropic"));
        // Leaves an entry behind on purpose, so that the later "locked" probe, a separate process,
        // meets a key that exists.
        say("rewrite", describeWrite(secrets, "sk-three", "anthropic"));
    } else if (probe == "locked" || probe == "unavailable") {
        // Both probe names run the same two steps; what differs is the state of the session that
        // the parent has set up around the child.
        say("read", describe(secrets.read("anthropic")));
        say("write", describeWrite(secrets, "sk-four", "anthropic"));
    }
    return 0;
}

// Runs during static initialization and returns at once in the parent, so the tests proceed. It
// must stay below probeOut and kKeyringService: dynamic initializers in one file run in order of
// declaration, and runProbe needs the service name already built.
const int probeRan = [] {
    const char* probe = std::getenv(kProbeVariable);
    const char* out = std::getenv(kProbeOutVariable);
    if (!probe || !out) return 0;
    // Append mode, because the lifecycle and locked probes are two processes that write to one
    // file in turn. Truncating here would lose the lines of the first.
    probeOut = std::fopen(out, "a");
    if (!probeOut) std::_Exit(3);
    const int code = runProbe(probe);
    // std::_Exit need not flush open streams, so the file is closed first to keep the buffered
    // lines. Leaving through _Exit also keeps the child from going on into main and running the
    // tests itself.
    std::fclose(probeOut);
    std::_Exit(code);
}();

// Returns a full path, which run needs because posix_spawn does not search PATH. The first
// matching folder wins, as in a shell.
std::optional<std::string> findTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/" + name;
        // An empty PATH entry is skipped; it would otherwise turn "dbus-send" into "/dbus-send" in
        // the root folder.
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

struct ChildResult {
    // Stays -1 when the child could not be spawned or was ended by a signal, so a comparison with
    // 0 fails in both cases.
    int exitCode = -1;
    std::vector<std::string> probeLines;
    std::string output;  // everything the child and its daemons printed
};

// A file that cannot be opened reads as an empty string, so a child that never reached the probe
// yields no lines instead of an error here.
std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs argv with the given extra environment (replacing variables of the same
// name, dropping the ones listed) and reads what the probe found.
ChildResult run(const std::filesystem::path& folder, const std::vector<std::string>& argv,
                std::vector<std::pair<std::string, std::string>> setVariables,
                const std::vector<std::string>& dropVariables) {
    const auto probeFile = folder / "probe.txt";
    const auto logFile = folder / "child.log";
    // The probe appends, so findings left by an earlier run in the same folder would be mixed into
    // this one.
    std::filesystem::remove(probeFile);
    setVariables.emplace_back(kProbeOutVariable, probeFile.string());
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        // Dropping affects inherited entries only; a name that is also in setVariables is still
        // passed on with its new value. Leaving out the inherited copy avoids two entries of one
        // name.
        bool replaced = std::find(dropVariables.begin(), dropVariables.end(), name) != dropVariables.end();
        for (const auto& [setName, value] : setVariables) replaced = replaced || setName == name;
        if (!replaced) environment.push_back(text);
    }
    for (const auto& [name, value] : setVariables) environment.push_back(name + "=" + value);

    // These pointers borrow the characters held by argv and environment, so neither may change
    // until posix_spawn has returned. Both arrays must end in a null pointer.
    std::vector<char*> argPointers, envPointers;
    for (const auto& arg : argv) argPointers.push_back(const_cast<char*>(arg.c_str()));
    argPointers.push_back(nullptr);
    for (const auto& variable : environment) envPointers.push_back(const_cast<char*>(variable.c_str()));
    envPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added: descriptor 1 must already point at the log
    // when it is copied to 2.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argPointers[0], &actions, nullptr, argPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    ChildResult result;
    // posix_spawn returns the error number itself. Its text goes into output, where the tests'
    // failure messages show it.
    if (spawned != 0) {
        result.output = std::strerror(spawned);
        return result;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = readText(logFile);
    std::stringstream lines(readText(probeFile));
    std::string line;
    while (std::getline(lines, line)) result.probeLines.push_back(line);
    return result;
}

// readlink writes no terminating zero, so the string is built from the returned length. Failure
// gives an empty string, which SetUp rejects.
std::string selfPath() {
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string();
}

// Gives each test its own temporary home. Missing tools are only recorded here, because the tests
// need different ones and decide for themselves whether to skip; the test without a bus needs
// none.
class LibsecretKeychain : public ::testing::Test {
protected:
    void SetUp() override {
        runSession_ = findTool("dbus-run-session");
        keyring_ = findTool("gnome-keyring-daemon");
        dbusSend_ = findTool("dbus-send");
        self_ = selfPath();
        ASSERT_FALSE(self_.empty());
        std::filesystem::create_directories(home_.path() / "data");
        std::filesystem::create_directories(home_.path() / "config");
        std::filesystem::create_directories(home_.path() / "run");
        // The XDG rules ask for a runtime folder that only its owner can access, which is mode
        // 0700.
        std::filesystem::permissions(home_.path() / "run", std::filesystem::perms::owner_all);
    }

    // A desktop-less session: our own home and runtime folders, no display.
    std::vector<std::pair<std::string, std::string>> sessionVariables() const {
        return {{"HOME", home_.path().string()},
                {"XDG_DATA_HOME", (home_.path() / "data").string()},
                {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                {"XDG_RUNTIME_DIR", (home_.path() / "run").string()}};
    }

    // The probe variable is dropped because the script sets it separately for each command it
    // starts.
    static std::vector<std::string> dropped() {
        return {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", kProbeVariable};
    }

    TemporaryFolder home_{"velmarin-keyring-test-"};
    std::optional<std::string> runSession_, keyring_, dbusSend_;
    std::string self_;
};

TEST_F(LibsecretKeychain, StoresReadsUpdatesDeletesAndReportsALockedKeyring) {
    if (!runSession_ || !keyring_ || !dbusSend_) {
        GTEST_SKIP() << "dbus-run-session, gnome-keyring-daemon and dbus-send are needed "
                        "(scripts/install-deps installs them)";
    }
    // With "set -e" a failing daemon, probe or dbus-send ends the script with a nonzero status.
    // The order matters: unlock, store a key, lock the login collection, then probe again from a
    // new process.
    const std::string script =
        "set -e\n"
        "printf 'velmarin-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null\n"
        "VELMARIN_KEYCHAIN_PROBE=lifecycle \"$1\"\n"
        "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
        "org.freedesktop.Secret.Service.Lock "
        "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null\n"
        "VELMARIN_KEYCHAIN_PROBE=locked \"$1\"\n";
    // After "-c script", the shell takes "sh" as $0 and the path of this program as $1, which the
    // script quotes so that spaces in it survive.
    const auto result = run(home_.path(), {*runSession_, "--", "/bin/sh", "-c", script, "sh", self_},
                            sessionVariables(), dropped());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<std::string> expected{
        "read-before: missing",
        "write: ok",
        "read: value sk-one",
        "update: ok",
        "read-updated: value sk-two",
        "other-account: ok",
        "read-first: value sk-two",
        "dev-service: missing",
        "delete: ok",
        "read-deleted: missing",
        "read-other: value sk-o",
        "delete-again: ok",
        "rewrite: ok",
        // The stored key is still there: a locked keyring says so instead of
        // passing for a missing key.
        "read: unavailable -25308",
        "write: error -25308",
    };
    // Comparing the whole list also checks the order of the steps and that no extra line was
    // written.
    EXPECT_EQ(result.probeLines, expected) << result.output;
}

TEST_F(LibsecretKeychain, ABusWithoutSecretServiceReadsAsUnavailable) {
    if (!runSession_) GTEST_SKIP() << "dbus-run-session is needed (scripts/install-deps installs it)";
    // A session bus that activates nothing, so no Secret Service can answer.
    const auto config = home_.path() / "bare-session.conf";
    // The stream is a temporary, closed at the end of this statement, so the configuration is
    // completely on disk before the bus reads it.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                             "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:tmpdir="
                          << home_.path().string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    auto variables = sessionVariables();
    variables.emplace_back(kProbeVariable, "unavailable");
    const auto result = run(home_.path(), {*runSession_, "--config-file=" + config.string(), "--", self_}, variables,
                            {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.probeLines, (std::vector<std::string>{"read: unavailable -25291", "write: error -25291"}))
        << result.output;
}

TEST_F(LibsecretKeychain, NoSessionBusReadsAsUnavailable) {
    auto variables = sessionVariables();
    variables.emplace_back(kProbeVariable, "unavailable");
    // Names a socket that does not exist, replacing any inherited address. The program is started
    // directly here, without dbus-run-session, and the expected status is the same as for a bus
    // with no service.
    variables.emplace_back("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_.path() / "no-bus-here").string());
    const auto result = run(home_.path(), {self_}, variables, {"DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.probeLines, (std::vector<std::string>{"read: unavailable -25291", "write: error -25291"}))
        << result.output;
}

}  // namespace
}  // namespace velmarin
