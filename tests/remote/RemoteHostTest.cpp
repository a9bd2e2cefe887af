/*
 * Drives a RemoteHost through settings, serving, announcement, secret handling and jobs, with time
 * and background work under the control of a harness. The fixture builds the host from fakes: an
 * in-memory keychain, a fake service discovery and an executor that finishes when told to. A test
 * changes something, calls settle() to let queued work run, and calls elapse() to end a wait.
 * Waits are recognised by their length: one second before settings are applied, two between
 * progress reads, twelve for the visibility check. What the host did is then read from its state,
 * the log lines and the recorded registrations and browses.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <tuple>

#include <avahi-common/error.h>

#include "FakeServiceDiscovery.h"
#include "HostHarness.h"
#include "ListeningSockets.h"
#include "NodeFixture.h"
#include "RemoteFixtures.h"
#include "analysis/APIKeys.h"
#include "remote/LocalNetworkPermission.h"
#include "remote/RemoteHost.h"
#include "remote/RemoteJobStore.h"
#include "remote/RemotePairing.h"
#include "remote/RemotePool.h"
#include "remote/RemoteTrustedPeers.h"
#include "support/InMemoryKeychain.h"
#include "support/TemporaryFolder.h"

#include <nlohmann/json.hpp>

namespace velmarin::testing {
namespace {

using namespace std::chrono_literals;
using Announcement = RemoteHost::Announcement;

// Generated on the first call and shared from then on, so hosts made in different tests or rows
// have the same fingerprint and their pairing codes can be compared.
const RemoteTLSIdentity& sharedIdentity() {
    static const RemoteTLSIdentity identity = RemoteTLSIdentity::generate(std::chrono::system_clock::now());
    return identity;
}

const std::set<RemoteJobKind> allKinds{RemoteJobKind::transcribe, RemoteJobKind::diarize, RemoteJobKind::analyze};

// Tries a plain TCP connection over loopback and closes it without sending anything. True means
// that something listens on the port, not that a TLS handshake would succeed.
bool acceptsConnections(std::uint16_t port) {
    const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address must be in network byte order, hence htons and htonl.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socketFd);
    return connected;
}

// The host's callbacks use the members declared before it, such as logs and keys. Members are
// destroyed in reverse order, so the fixture lets go of the host before those disappear.
class RemoteHostTest : public ::testing::Test {
public:
    HostHarness harness;
    TemporaryFolder temporary{"velmarin-test-"};
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    std::shared_ptr<FakeServiceDiscovery> discovery = std::make_shared<FakeServiceDiscovery>();
    InMemoryKeychain keychain;
    // The second argument answers each lookup with no value, so nothing from the machine running
    // the tests comes in that way.
    APIKeys keys{keychain.backend(), [](const std::string&) { return std::optional<std::string>(); }};
    std::shared_ptr<DrivenExecutor> driven = std::make_shared<DrivenExecutor>();
    // Tests may replace this even after the host is made, because the service calls whatever
    // function is stored here at that moment.
    std::function<RemoteTLSIdentity()> loadIdentity = [] { return sharedIdentity(); };
    RemoteServer::Options serverOptions;
    std::string computerName = "Studio";
    // Reads and saves of the secret wait this long on the harness's sleeper when set.
    std::optional<Sleeper::Duration> readPause, savePause;
    std::vector<std::string> logs;
    std::shared_ptr<RemoteHost> host;

    // Runs the jobs instead of the driven executor when set.
    std::optional<RemoteJobExecutor> executor;
    // What the last executor made was given to report language-model incidents.
    LLMRetry::Incidents executorIncidents;

    RemoteHost::Services services() { return services(temporary.path(), computerName); }
    // Some members are copied here and others are read later. driven, executor, serverOptions,
    // defaults and discovery are taken as they stand, so a test must set them before it makes the
    // host. The pauses, loadIdentity and the keyring are reached through this at each call, so
    // changes to them also affect a host that already exists.
    RemoteHost::Services services(const std::filesystem::path& folder, const std::string& name) {
        RemoteHost::Services services;
        services.mainQueue = harness.mainQueue();
        services.defaults = defaults;
        services.discovery = discovery;
        services.sleeper = harness.sleeper();
        services.applicationSupport = folder;
        services.readSecret = [this, sleeper = harness.sleeper()] {
            const SecretRead read = keys.networkSecretState();
            // The pause follows the read, so the value handed back can be older than a save made
            // in the meantime. The test of a load overtaken by a save depends on this order.
            if (readPause) sleeper->sleep(*readPause, {});
            return read;
        };
        services.saveSecret = [this, sleeper = harness.sleeper()](const std::string& value) {
            // The pause comes before the write, so the keyring keeps its old value until the wait
            // ends.
            if (savePause) sleeper->sleep(*savePause, {});
            keys.saveNetworkSecret(value);
        };
        services.loadIdentity = [this] { return loadIdentity(); };
        services.makeExecutor = [this, driven = driven, executor = executor](LLMRetry::Incidents incidents) {
            // Kept so that a test can report an incident as a running job would. A later session's
            // executor replaces it.
            executorIncidents = std::move(incidents);
            return executor ? *executor : driven->executor();
        };
        services.capabilitySources.modelsDirectory = temporary.path() / "models";
        services.hardware = {"Desk", "Ryzen", 16, 0, std::int64_t{32} << 30};
        services.computerName = name;
        services.appVersion = "1.13.2";
        services.log = [this](const std::string& line) { logs.push_back(line); };
        services.runInBackground = harness.runInBackground();
        services.serverOptions = serverOptions;
        return services;
    }

    // Makes a new host from the fixture's present state. Settling lets its first read of the
    // secret arrive, so tests can check hasSecret() or secretError() straight afterwards.
    void makeHost() {
        host = RemoteHost::make(services());
        harness.settle();
    }

    // Accept jobs on, with a secret, one second later serving.
    void serve() {
        // Written straight to the keyring before the host exists, so the host finds it with its
        // first read.
        keys.saveNetworkSecret("s3cret-s3cret");
        makeHost();
        host->setAcceptJobs(true);
        // Settling registers the one-second wait that elapse() then ends; without it there would
        // be no wait to end.
        harness.settle();
        ASSERT_TRUE(harness.elapse(1s));
        ASSERT_TRUE(host->isServing()) << host->lastError().value_or("no error");
    }

    // Call it only while a session runs, since the optional is dereferenced. It returns a copy, so
    // a test can keep an old session and compare it with the one that replaces it.
    RemoteHost::Session session() const { return *host->session(); }

    // Gives the record as the network would see it now: the latest update if there has been one,
    // otherwise the record the registration began with. Registrations count from 0 in the order
    // they were made, and a missing one makes at() throw.
    ServiceAdvertiser::Txt announced(std::size_t registration = 0) const {
        const auto& call = discovery->registrations.at(registration);
        return ServiceAdvertiser::parseTXT(call.call->txtUpdates.empty() ? call.txt : call.call->txtUpdates.back());
    }

    // Plays the discovery daemon answering a registration, then lets the host act on it.
    void reply(const DnsRegistrationReply& reply, std::size_t registration = 0) {
        discovery->registrations.at(registration).onReply(reply);
        harness.settle();
    }

    // Reports one computer per id to the newest browse. The records hold nothing but the id, which
    // is what the host recognises its own announcement by. At least one browse must have been
    // started.
    void browseReports(const std::vector<Uuid>& ids) {
        std::vector<DnsBrowseResult> results;
        for (const auto& id : ids) {
            results.push_back({{"Computer " + id.text(), "_velmarin._tcp", "local", 0},
                               ServiceAdvertiser::txtRecord({{"id", id.text()}})});
        }
        discovery->browses.back().onResults(results);
        harness.settle();
    }

    // Looks for a pending wait of exactly this length, so 1s, 2s and 12s tell the apply, the
    // progress read and the visibility check apart.
    bool waiting(Sleeper::Duration duration) const {
        const auto waits = harness.waits();
        return std::find(waits.begin(), waits.end(), duration) != waits.end();
    }

    // Counts whole lines that match exactly, so a test can show that something was logged once and
    // not twice.
    std::size_t logged(std::string_view line) const { return std::count(logs.begin(), logs.end(), line); }

    // The model a transcription manifest names, so that a worker takes it.
    void installModel() {
        std::filesystem::create_directories(temporary.path() / "models");
        std::ofstream(temporary.path() / "models" / "ggml-base.bin") << "model";
    }

    // Accepts a job straight at the running session's node.
    void submit(RemoteJobManifest manifest) {
        installModel();
        ASSERT_EQ(session().node->submit(manifest), RemoteSubmitOutcome::accepted(manifest.id));
        // The node has the job at once, but the host learns of it through queued work, so the
        // helper waits until currentJob() is filled.
        ASSERT_TRUE(harness.settleUntil([&] { return host->currentJob().has_value(); }));
    }

    // Takes a job all the way to running: submit, upload each input, start, then wait for the
    // executor and for the host to notice.
    void startRunning(const RemoteJobManifest& manifest) {
        submit(manifest);
        const auto node = session().node;
        for (const auto& input : manifest.inputs) {
            // One lease ties the three upload steps together: beginUpload gives it, and append and
            // commit take it. All inputs are committed before the job is started.
            const auto lease = node->beginUpload(manifest.id, input);
            node->appendUpload("data", lease);
            node->commitUpload(lease);
        }
        ASSERT_EQ(node->start(manifest.id).outcome, RemoteNode::StartOutcome::Case::started);
        // Waits for the first run of this executor, so a test that starts several jobs in turn
        // needs a new DrivenExecutor for each.
        driven->waitForRun(1);
        ASSERT_TRUE(harness.settleUntil([&] { return host->currentJob()->state == RemoteJobState::running; }));
    }
};

// Settings -------------------------------------------------------------------

TEST_F(RemoteHostTest, SettingsAreReadAtCreationWithTheirFallbacks) {
    const auto accented = [](int letters) {
        std::string text;
        for (int i = 0; i < letters; ++i) text += "\u00E9";  // two bytes each
        return text;
    };
    struct Row {
        const char* label;
        nlohmann::json stored;
        std::string computer;
        bool acceptJobs;
        // A stored empty name is kept as the setting, although startConfiguration() announces the
        // computer's name in its place.
        std::string name;
        // Stored numbers from 1 to 65535 are used as they are. Values outside that range, and
        // text, read as 47871.
        std::int64_t port;
        // An empty list is a choice and means no kinds, while a missing key or a value that is not
        // a list means all three. Inside a list, unknown names and entries that are not text are
        // skipped.
        std::set<RemoteJobKind> kinds;
    };
    // Names are cut to 63 bytes, not 63 letters. "Studio! " takes 8 bytes and 27 two-byte letters
    // take 54, which makes 62; a 28th letter would make 64 and is left out whole. For 62 letters
    // followed by three blanks and a "b", the cut at 63 leaves one trailing blank, which is then
    // removed as well.
    const std::vector<Row> rows{
        {"nothing stored", nlohmann::json::object(), "Studio", false, "Studio", 47871, allKinds},
        {"no computer name", nlohmann::json::object(), "", false, "Velmarin", 47871, allKinds},
        {"a blank computer name", nlohmann::json::object(), " \t", false, "Velmarin", 47871, allKinds},
        {"a computer name past 63 bytes", nlohmann::json::object(), std::string(70, 'a'), false, std::string(63, 'a'),
         47871, allKinds},
        {"cut at a whole character", nlohmann::json::object(), "Studio! " + accented(30), false,
         "Studio! " + accented(27), 47871, allKinds},
        {"cut before trailing blanks", nlohmann::json::object(), std::string(62, 'a') + "   b", false,
         std::string(62, 'a'), 47871, allKinds},
        {"accepting", {{"remoteAcceptJobs", true}}, "Studio", true, "Studio", 47871, allKinds},
        {"empty name stays empty", {{"remoteName", ""}}, "Studio", false, "", 47871, allKinds},
        {"port 0", {{"remotePort", 0}}, "Studio", false, "Studio", 47871, allKinds},
        {"port -5", {{"remotePort", -5}}, "Studio", false, "Studio", 47871, allKinds},
        {"port 70000", {{"remotePort", 70000}}, "Studio", false, "Studio", 47871, allKinds},
        {"port 1", {{"remotePort", 1}}, "Studio", false, "Studio", 1, allKinds},
        {"port 65535", {{"remotePort", 65535}}, "Studio", false, "Studio", 65535, allKinds},
        {"port as text", {{"remotePort", "50000"}}, "Studio", false, "Studio", 47871, allKinds},
        {"no kinds", {{"remoteAcceptedKinds", nlohmann::json::array()}}, "Studio", false, "Studio", 47871, {}},
        {"an unknown kind is skipped",
         {{"remoteAcceptedKinds", {"transcribe", "summarize", 3}}},
         "Studio",
         false,
         "Studio",
         47871,
         {RemoteJobKind::transcribe}},
        {"kinds not a list", {{"remoteAcceptedKinds", "diarize"}}, "Studio", false, "Studio", 47871, allKinds},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // New defaults for each row, so that a key stored by one row does not reach the next.
        defaults = std::make_shared<UserDefaults>();
        for (const auto& [key, value] : row.stored.items()) defaults->set(key, value);
        computerName = row.computer;
        makeHost();
        EXPECT_EQ(host->acceptJobs(), row.acceptJobs);
        EXPECT_EQ(host->name(), row.name);
        EXPECT_EQ(host->portSetting(), row.port);
        EXPECT_EQ(host->acceptedKinds(), row.kinds);
        // Creating the host serves nothing.
        EXPECT_EQ(host->phase(), ServicePhase::stopped);
        EXPECT_TRUE(discovery->registrations.empty());
    }
}

TEST_F(RemoteHostTest, PortsAreStoredAsTypedAndHeldToTheRangeWhenServing) {
    makeHost();
    // A port set on a live host is clamped to the nearest end of the range: -5 serves as 0 and
    // 70000 as 65535. This differs from creation, where the same stored values fall back to 47871.
    const std::vector<std::pair<std::int64_t, std::uint16_t>> rows{{-5, 0}, {0, 0}, {70000, 65535}, {50000, 50000}};
    for (const auto& [typed, used] : rows) {
        SCOPED_TRACE(typed);
        host->setPortSetting(typed);
        EXPECT_EQ(defaults->intValue("remotePort"), typed);
        EXPECT_EQ(host->startConfiguration(std::nullopt).port, used);
    }
    // A port given at launch wins over the setting.
    EXPECT_EQ(host->startConfiguration(std::uint16_t{50001}).port, 50001);
}

// Service discovery refuses a blank name and one longer than a DNS label (63
// bytes of UTF-8), so none is stored, and one stored earlier announces the
// computer's name instead.
TEST_F(RemoteHostTest, NamesServiceDiscoveryRefusesAreNeverStoredNorAnnounced) {
    std::string accented;
    for (int i = 0; i < 32; ++i) accented += "\u00E9";  // 32 letters, 64 bytes
    // The last two are one byte too long: 64 single-byte letters, and 32 letters of two bytes
    // each.
    const std::string refused[] = {"", " ", "\t\n", std::string(64, 'a'), accented};
    makeHost();
    host->setName("Desk");
    harness.settle();
    // Ends the wait that storing "Desk" began. Any one-second wait seen in the loop below would
    // then come from a refused name.
    ASSERT_TRUE(harness.elapse(1s));
    for (const std::string& name : refused) {
        SCOPED_TRACE(::testing::PrintToString(name));
        host->setName(name);
        EXPECT_EQ(host->name(), "Desk");
        EXPECT_EQ(defaults->value("remoteName"), nlohmann::json("Desk"));
        harness.settle();
        EXPECT_FALSE(waiting(1s)) << "nothing to apply";
        EXPECT_FALSE(RemoteHost::isUsableName(name));
    }
    // All three are just acceptable. Blanks around a letter are allowed, and dropping one accented
    // letter from 64 bytes leaves 62, so the added "a" brings the name to exactly 63.
    const std::string longest[] = {" a ", std::string(63, 'a'), accented.substr(2) + "a"};
    for (const std::string& name : longest) EXPECT_TRUE(RemoteHost::isUsableName(name)) << name;
    host->setName(longest[2]);
    EXPECT_EQ(host->name(), longest[2]);

    for (const std::string& stored : {std::string(), std::string(64, 'a')}) {
        // Written to the defaults directly, because setName() would refuse the value that this
        // part needs to find stored.
        defaults->set("remoteName", stored);
        makeHost();
        EXPECT_EQ(host->startConfiguration(std::nullopt).name, "Studio") << stored;
    }
}

TEST_F(RemoteHostTest, KindsAreStoredSortedAndAnEmptySetStaysEmpty) {
    makeHost();
    host->setAcceptedKinds({RemoteJobKind::transcribe, RemoteJobKind::diarize});
    // Sorted by text, which puts diarize first. Capabilities and the TXT record use the order of
    // the kinds instead, with transcribe first.
    EXPECT_EQ(defaults->stringList("remoteAcceptedKinds"), (std::vector<std::string>{"diarize", "transcribe"}));
    host->setAcceptedKinds({});
    // The key has to remain with an empty list in it; without the key, the next read would accept
    // all three kinds.
    EXPECT_TRUE(defaults->contains("remoteAcceptedKinds"));
    EXPECT_TRUE(RemoteHost::storedKinds(*defaults).empty());
    // Kinds apply nothing: no wait for an apply is scheduled.
    EXPECT_FALSE(waiting(1s));
}

TEST_F(RemoteHostTest, SettingAnEqualValueSchedulesAnApplyButNotifiesNobody) {
    makeHost();
    int notified = 0;
    const auto subscription = host->subscribe([&] { ++notified; });
    // Accept jobs is already off. The value is still written and an apply is scheduled, but
    // subscribers hear nothing because nothing they can see has changed.
    host->setAcceptJobs(false);
    harness.settle();
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(waiting(1s));
    EXPECT_TRUE(defaults->contains("remoteAcceptJobs"));
    host->setAcceptJobs(true);
    // Checked without settling: subscribers are called before setAcceptJobs() returns.
    EXPECT_EQ(notified, 1);
}

TEST_F(RemoteHostTest, LaunchArgumentsChooseThePort) {
    struct Row {
        std::vector<std::string> arguments;
        bool serves;
        std::optional<std::uint16_t> port;
    };
    // A port counts only if the whole argument is a number from 0 to 65535. Otherwise, as with
    // 65536, "5000x" or another option, the program still serves but no port is taken from the
    // arguments.
    const std::vector<Row> rows{
        {{"velmarin"}, false, std::nullopt},
        {{"velmarin", "--serve"}, true, std::nullopt},
        {{"velmarin", "--serve", "50000"}, true, 50000},
        {{"velmarin", "--serve", "0"}, true, 0},
        {{"velmarin", "--serve", "65535"}, true, 65535},
        {{"velmarin", "--serve", "65536"}, true, std::nullopt},
        {{"velmarin", "--serve", "-1"}, true, std::nullopt},
        {{"velmarin", "--serve", "5000x"}, true, std::nullopt},
        {{"velmarin", "--serve", "--scan"}, true, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.back());
        EXPECT_EQ(RemoteHost::asksToServe(row.arguments), row.serves);
        EXPECT_EQ(RemoteHost::servePort(row.arguments), row.port);
    }
}

TEST_F(RemoteHostTest, LaunchServesOnlyWhenAskedOrAcceptingJobs) {
    keys.saveNetworkSecret("s3cret-s3cret");
    makeHost();
    // Accept jobs is off and nothing asks to serve, so having a secret does not start serving by
    // itself.
    host->serveAtLaunch({"velmarin"});
    harness.settle();
    EXPECT_EQ(host->phase(), ServicePhase::stopped);

    // "--serve" serves with accept jobs off, at the port given.
    host->serveAtLaunch({"velmarin", "--serve", "0"});
    harness.settle();
    EXPECT_TRUE(host->isServing());
    EXPECT_FALSE(host->acceptJobs());
    // The configuration keeps the 0 that was asked for; the port actually in use is found in the
    // session.
    EXPECT_EQ(host->lifecycle().configuration()->port, 0);
}

// "--serve" that can't serve says why to whoever started the program, and in the log.
TEST_F(RemoteHostTest, LaunchToServeThatCannotServeSaysWhy) {
    struct Case {
        const char* name;
        std::optional<std::string> secret;
        std::string says;
    };
    // "short" has 5 characters, below the 12 that serving asks for. The second row has no secret
    // at all and must fail with the same opening words.
    const std::vector<Case> cases = {
        {"short secret", "short", "shorter than 12 characters"},
        {"no secret", std::nullopt, "Not serving: "},
    };
    for (const auto& c : cases) {
        keys.saveNetworkSecret(c.secret);
        std::vector<std::string> told;
        auto made = services();
        made.tell = [&](const std::string& line) { told.push_back(line); };
        host = RemoteHost::make(std::move(made));
        harness.settle();
        bool done = false;
        // The completion has to be called when serving fails too, or whoever waits for the launch
        // would wait for ever.
        host->serveAtLaunch({"velmarin", "--serve", "0"}, [&] { done = true; });
        harness.settle();
        EXPECT_TRUE(done) << c.name;
        EXPECT_FALSE(host->isServing()) << c.name;
        ASSERT_EQ(told.size(), 1u) << c.name;
        EXPECT_TRUE(told.front().starts_with("Not serving: ")) << told.front();
        EXPECT_NE(told.front().find(c.says), std::string::npos) << told.front();
        EXPECT_NE(std::find(logs.begin(), logs.end(), told.front()), logs.end()) << c.name;
        // The host's tell callback refers to this row's list, so the host is released before the
        // list goes out of scope.
        host.reset();
        harness.settle();
    }

    // Serving as asked tells nothing.
    keys.saveNetworkSecret("s3cret-s3cret");
    std::vector<std::string> told;
    auto made = services();
    made.tell = [&](const std::string& line) { told.push_back(line); };
    host = RemoteHost::make(std::move(made));
    harness.settle();
    host->serveAtLaunch({"velmarin", "--serve", "0"});
    harness.settle();
    EXPECT_TRUE(host->isServing());
    EXPECT_TRUE(told.empty());
}

// Serving ------------------------------------------------------------------------

TEST_F(RemoteHostTest, ASessionServesAnnouncesAndOffersItsPairingCode) {
    serve();
    const auto running = session();
    EXPECT_EQ(running.server->port(), running.port);
    EXPECT_TRUE(acceptsConnections(running.port));
    EXPECT_TRUE(listensHere(running.port));
    // The code is made from the instance id and the certificate's fingerprint. Neither the name
    // nor the port enters into it, so changing those does not change the code.
    EXPECT_EQ(running.pairingCode, RemotePairing(host->instanceID(), sharedIdentity().fingerprint()).code());
    EXPECT_EQ(running.node->hello(), (RemoteHello{host->instanceID(), "Studio", "1.13.2", 2}));
    EXPECT_TRUE(std::filesystem::is_directory(temporary.path() / "remote-jobs"));

    ASSERT_EQ(discovery->registrations.size(), 1u);
    EXPECT_EQ(discovery->registrations[0].name, "Studio");
    EXPECT_EQ(discovery->registrations[0].type, "_velmarin._tcp");
    EXPECT_EQ(discovery->registrations[0].port, running.port);
    // The letters in "caps" stand in the order of the kinds: transcribe, diarize, analyze.
    EXPECT_EQ(
        announced(),
        (ServiceAdvertiser::Txt{
            {"caps", "t,d,a"}, {"id", host->instanceID().text()}, {"p", "2"}, {"state", "idle"}, {"v", "1.13.2"}}));
    EXPECT_EQ(logged("Accepting jobs as Studio on port " + std::to_string(running.port)), 1u);
    // The node's job, read once serving starts, is none: the record says so again.
    ASSERT_EQ(discovery->registrations[0].call->txtUpdates.size(), 1u);
    // The visibility check runs: a browse and its 12-second time-out.
    ASSERT_EQ(discovery->browses.size(), 1u);
    EXPECT_EQ(discovery->browses[0].type, "_velmarin._tcp");
    EXPECT_TRUE(waiting(12s));
    // Being registered is not enough to count as visible: the host stays pending until its own id
    // turns up in a browse.
    EXPECT_EQ(host->announcement(), Announcement::pending());
}

TEST_F(RemoteHostTest, JobsRunHereReportIncidentsToTheCallbackOfTheirSession) {
    keys.saveNetworkSecret("s3cret-s3cret");
    makeHost();
    std::vector<std::string> episodes;
    // Set before serving starts. The executor made for the session is given a reporter that ends
    // in this callback.
    host->setIncidents(
        [&](const ProviderIncident&, const std::string& episode, const std::string&) { episodes.push_back(episode); });
    host->serveAtLaunch({"velmarin", "--serve", "0"});
    harness.settle();
    ASSERT_TRUE(host->isServing());
    ASSERT_TRUE(executorIncidents);
    // Calls the reporter as a job's language-model code would. The second argument comes out as
    // the callback's episode.
    executorIncidents(ProviderIncident{}, "Episode 12", "Analyze");
    EXPECT_EQ(episodes, std::vector<std::string>{"Episode 12"});
}

TEST_F(RemoteHostTest, TheNodeReportsTheKindsStoredAtEveryAsk) {
    serve();
    // The same node is kept throughout, so a changed answer shows that it looks up the kinds at
    // each ask and does not hold a copy from its start.
    const auto node = session().node;
    EXPECT_EQ(node->status().capabilities.accepts,
              (std::vector<RemoteJobKind>{RemoteJobKind::transcribe, RemoteJobKind::diarize, RemoteJobKind::analyze}));
    // Given with analyze first on purpose: the node still answers in the order of the kinds.
    host->setAcceptedKinds({RemoteJobKind::analyze, RemoteJobKind::transcribe});
    harness.settle();
    EXPECT_EQ(node->status().capabilities.accepts,
              (std::vector<RemoteJobKind>{RemoteJobKind::transcribe, RemoteJobKind::analyze}));
    // The announcement follows without a restart.
    EXPECT_EQ(announced().at("caps"), "t,a");
    EXPECT_EQ(discovery->registrations.size(), 1u);
    EXPECT_EQ(session().node, node);
}

TEST_F(RemoteHostTest, ABurstOfNameChangesReplacesTheSessionOnceAfterTheLast) {
    serve();
    const auto first = session();
    // No change touches the running session yet. Each one starts the second's wait anew, so a user
    // typing a name does not restart serving at every letter.
    for (int change = 1; change <= 5; ++change) {
        host->setName("Studio " + std::to_string(change));
        harness.settle();
        EXPECT_TRUE(host->isServing());
        EXPECT_EQ(session().generation, first.generation);
    }
    // Each change called off the wait before it.
    const auto waits = harness.waits();
    EXPECT_EQ(std::count(waits.begin(), waits.end(), Sleeper::Duration(1s)), 1);
    ASSERT_TRUE(harness.elapse(1s));
    ASSERT_TRUE(host->isServing());
    const auto second = session();
    EXPECT_NE(second.generation, first.generation);
    // Computers paired with this one need not pair again after a rename, since the instance id and
    // the certificate stay.
    EXPECT_EQ(second.pairingCode, first.pairingCode);
    ASSERT_EQ(discovery->registrations.size(), 2u);
    EXPECT_TRUE(discovery->registrations[0].call->ended);
    EXPECT_EQ(discovery->registrations[1].name, "Studio 5");
    // The new session may be given the port of the old one, and then something is meant to listen
    // there. The old port has to be closed only if the two differ.
    EXPECT_FALSE(listensHere(first.port) && first.port != second.port);
}

TEST_F(RemoteHostTest, ApplyWithAnUnchangedConfigurationKeepsTheSession) {
    serve();
    const auto first = session();
    bool done = false;
    // A direct apply() does not wait a second: settling is enough for its completion to arrive,
    // and it arrives even though there is nothing to replace.
    host->apply([&] { done = true; });
    harness.settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(session(), first);
    EXPECT_EQ(discovery->registrations.size(), 1u);
}

TEST_F(RemoteHostTest, TurningAcceptJobsOnAndOffWithinASecondStartsNothing) {
    keys.saveNetworkSecret("s3cret-s3cret");
    makeHost();
    host->setAcceptJobs(true);
    host->setAcceptJobs(false);
    harness.settle();
    // The second change replaced the first one's wait. When the remaining wait ends, the host
    // looks at the settings as they are then, finds accept jobs off and starts nothing.
    EXPECT_EQ(harness.waits(), (std::vector<Sleeper::Duration>{1s}));
    ASSERT_TRUE(harness.elapse(1s));
    EXPECT_EQ(host->phase(), ServicePhase::stopped);
    EXPECT_TRUE(discovery->registrations.empty());
    // The jobs folder is created on the way to serving, so its absence shows that no start was
    // even begun.
    EXPECT_FALSE(std::filesystem::exists(temporary.path() / "remote-jobs"));
}

TEST_F(RemoteHostTest, TurningAcceptJobsOffStopsAtOnce) {
    serve();
    const auto running = session();
    std::vector<ServicePhase> phases;
    const auto subscription = host->subscribe([&] {
        // Subscribers are also called for changes other than the phase, so repeats are dropped to
        // leave the sequence of phases.
        if (phases.empty() || phases.back() != host->phase()) phases.push_back(host->phase());
    });
    host->setAcceptJobs(false);
    // Turning accept jobs off skips the one-second wait, and the phase changes before the call
    // returns. The notification for the setting itself comes first, which is why the recorded list
    // begins with serving.
    EXPECT_EQ(host->phase(), ServicePhase::stopping);
    harness.settle();
    EXPECT_EQ(phases,
              (std::vector<ServicePhase>{ServicePhase::serving, ServicePhase::stopping, ServicePhase::stopped}));
    EXPECT_FALSE(host->session());
    EXPECT_FALSE(listensHere(running.port));
    EXPECT_TRUE(discovery->registrations[0].call->ended);
    EXPECT_TRUE(discovery->browses[0].call->ended);
    // The visibility check ends with the session; a time-out left behind could report a host that
    // no longer serves as not visible.
    EXPECT_FALSE(waiting(12s));
    EXPECT_EQ(host->announcement(), Announcement::pending());
}

TEST_F(RemoteHostTest, AFailedStartLeavesItsTextAndNothingRunning) {
    struct Row {
        const char* label;
        std::function<void(RemoteHostTest&)> arrange;
        std::string lastError;
        // Tells whether the failure comes after the server began to listen. The last two rows do
        // get that far, so they also show that the listener is closed again.
        bool serverStarted;
    };
    const std::string missing = KeychainSecretError::missing().what();
    const std::vector<Row> rows{
        {"no secret", [](RemoteHostTest&) {}, missing, false},
        {"blank secret",
         [](RemoteHostTest& test) {
             test.keychain.backend().add({test.keys.service(), "network-shared-secret", "", std::nullopt});
         },
         missing, false},
        {"keyring locked",
         [](RemoteHostTest& test) {
             test.keys.saveNetworkSecret("s3cret-s3cret");
             test.keychain.failWith(KeychainStatus::interactionNotAllowed);
         },
         KeychainSecretError::unavailable(KeychainStatus::interactionNotAllowed).what(), false},
        {"identity damaged",
         [](RemoteHostTest& test) {
             test.keys.saveNetworkSecret("s3cret-s3cret");
             test.loadIdentity = []() -> RemoteTLSIdentity { throw std::runtime_error("The identity is damaged."); };
         },
         "The identity is damaged.", false},
        {"announcement refused",
         [](RemoteHostTest& test) {
             test.keys.saveNetworkSecret("s3cret-s3cret");
             test.discovery->failWith = AVAHI_ERR_INVALID_SERVICE_NAME;
         },
         "Couldn't announce this Velmarin on the network (dns-sd error " +
             std::to_string(AVAHI_ERR_INVALID_SERVICE_NAME) + ").",
         true},
        {"secret gone once the server listens",
         [](RemoteHostTest& test) {
             test.keys.saveNetworkSecret("s3cret-s3cret");
             // Removes the secret at the moment the listener is ready. The start must look at the
             // secret once more before it counts as serving, or this row would end up serving
             // without one.
             test.serverOptions.startupCheckpoint = [&test](const RemoteServer::StartupPoint& point, std::stop_token) {
                 if (point.point == RemoteServer::StartupPoint::Case::listenerReady) {
                     test.host->credentials()->replace(SecretRead::missing());
                 }
             };
         },
         missing, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // The keychain's failure is lifted before the secret is removed, since the removal goes
        // through the same keychain.
        keychain.failWith(0);
        keys.saveNetworkSecret(std::nullopt);
        discovery = std::make_shared<FakeServiceDiscovery>();
        loadIdentity = [] { return sharedIdentity(); };
        std::optional<std::uint16_t> listened;
        serverOptions = {};
        row.arrange(*this);
        // The row's own checkpoint is kept and called from a wrapper that first notes the port, so
        // the test knows which port to look at after the failure.
        auto checkpoint = serverOptions.startupCheckpoint;
        serverOptions.startupCheckpoint = [&listened, checkpoint](const RemoteServer::StartupPoint& point,
                                                                  std::stop_token stop) {
            if (point.point == RemoteServer::StartupPoint::Case::listenerReady) listened = point.port;
            if (checkpoint) checkpoint(point, stop);
        };
        makeHost();
        host->setAcceptJobs(true);
        harness.settle();
        ASSERT_TRUE(harness.elapse(1s));
        EXPECT_EQ(host->phase(), ServicePhase::stopped);
        EXPECT_EQ(host->lastError(), row.lastError);
        EXPECT_FALSE(host->session());
        // The user's wish to accept jobs outlives the failure, so serving can begin once its cause
        // is gone.
        EXPECT_TRUE(host->acceptJobs());
        EXPECT_EQ(listened.has_value(), row.serverStarted);
        if (listened) {
            EXPECT_FALSE(listensHere(*listened));
        }
        // A registration made before the failure must be withdrawn, or other computers would be
        // offered one that does not answer.
        for (const auto& registration : discovery->registrations) EXPECT_TRUE(registration.call->ended);
    }
}

TEST_F(RemoteHostTest, SavingASecretAfterAFailedStartStartsServing) {
    makeHost();
    host->setAcceptJobs(true);
    harness.settle();
    ASSERT_TRUE(harness.elapse(1s));
    ASSERT_TRUE(host->lastError());
    bool saved = false;
    // With accept jobs still on, a successful save clears the error at once and schedules a new
    // start, which follows after the usual second.
    host->setSecret("s3cret-s3cret", [&](bool result) { saved = result; });
    harness.settle();
    EXPECT_TRUE(saved);
    EXPECT_FALSE(host->lastError());
    ASSERT_TRUE(harness.elapse(1s));
    EXPECT_TRUE(host->isServing());
}

// Announcement and visibility -------------------------------------------------------

TEST_F(RemoteHostTest, RegistrationResultsDecideWhatTheUserIsTold) {
    struct Row {
        const char* label;
        DnsRegistrationReply reply;
        Announcement announcement;
        std::string line;
        // The browse and its time-out go on only after a successful registration. After a refusal
        // there is nothing to find, and a later time-out would replace the precise reason with a
        // general one.
        bool checkRuns;
    };
    const std::string refused = "Service discovery refused the announcement (dns-sd error " +
                                std::to_string(AVAHI_ERR_COLLISION) + ").";
    // The error decides the hint. A daemon that is gone or not running gives the hint about the
    // daemon, a denied access gives the general one, and any other error is shown with its number.
    const std::vector<Row> rows{
        {"registered", {0, true, "Studio"}, Announcement::pending(), "Announced on the network as Studio", true},
        {"daemon gone",
         {AVAHI_ERR_DISCONNECTED, false, std::nullopt},
         Announcement::notVisible(std::string(LocalNetworkPermission::daemonDownHelperHint)),
         "Announcement failed: dns-sd error " + std::to_string(AVAHI_ERR_DISCONNECTED),
         false},
        {"daemon not running",
         {AVAHI_ERR_NO_DAEMON, false, std::nullopt},
         Announcement::notVisible(std::string(LocalNetworkPermission::daemonDownHelperHint)),
         "Announcement failed: dns-sd error " + std::to_string(AVAHI_ERR_NO_DAEMON),
         false},
        {"daemon refuses",
         {AVAHI_ERR_ACCESS_DENIED, false, std::nullopt},
         Announcement::notVisible(std::string(LocalNetworkPermission::helperHint)),
         "Announcement failed: dns-sd error " + std::to_string(AVAHI_ERR_ACCESS_DENIED),
         false},
        {"other refusal",
         {AVAHI_ERR_COLLISION, false, std::nullopt},
         Announcement::notVisible(refused),
         "Announcement failed: dns-sd error " + std::to_string(AVAHI_ERR_COLLISION),
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        discovery = std::make_shared<FakeServiceDiscovery>();
        // Each row serves anew and logs the same kinds of lines, so the log is emptied for the
        // counts to be per row.
        logs.clear();
        serve();
        reply(row.reply);
        EXPECT_EQ(host->announcement(), row.announcement);
        EXPECT_EQ(logged(row.line), 1u);
        EXPECT_EQ(waiting(12s), row.checkRuns);
        EXPECT_EQ(discovery->browses.back().call->ended, !row.checkRuns);
        // A failed announcement does not end serving, and no time-out follows it.
        EXPECT_TRUE(host->isServing());
        if (!row.checkRuns) {
            EXPECT_EQ(logged("Not visible on the network after 12 s"), 0u);
        }
    }
}

TEST_F(RemoteHostTest, OwnAnnouncementSeenMakesItVisibleOnce) {
    serve();
    // Another computer's announcement proves nothing about this one, so the state stays pending.
    browseReports({Uuid::random()});
    EXPECT_EQ(host->announcement(), Announcement::pending());
    // One matching id among several is enough. The check then stops, so its time-out cannot undo
    // the result.
    browseReports({Uuid::random(), host->instanceID()});
    EXPECT_EQ(host->announcement(), Announcement::visible());
    EXPECT_EQ(logged("Visible on the network"), 1u);
    EXPECT_TRUE(discovery->browses[0].call->ended);
    EXPECT_FALSE(waiting(12s));
}

TEST_F(RemoteHostTest, NotSeenWithinTwelveSecondsIsNotVisible) {
    serve();
    // Finding other computers neither counts as success nor stops the clock.
    browseReports({Uuid::random(), Uuid::random()});
    ASSERT_TRUE(harness.elapse(12s));
    EXPECT_EQ(host->announcement(), Announcement::notVisible(std::string(LocalNetworkPermission::helperHint)));
    EXPECT_EQ(logged("Not visible on the network after 12 s"), 1u);
    EXPECT_TRUE(discovery->browses[0].call->ended);
}

TEST_F(RemoteHostTest, WithoutTheDaemonTheHostServesAndSaysItCannotBeFound) {
    // Here registration fails as soon as it is tried, yet the start succeeds: a missing daemon
    // makes the host hard to find but does not keep it from working. An invalid service name, by
    // contrast, ends the start with an error.
    discovery->failWith = AVAHI_ERR_NO_DAEMON;
    serve();
    EXPECT_TRUE(acceptsConnections(session().port));
    EXPECT_EQ(host->announcement(),
              Announcement::notVisible(std::string(LocalNetworkPermission::daemonDownHelperHint)));
    EXPECT_FALSE(waiting(12s));
}

TEST_F(RemoteHostTest, ARegistrationAfterARefusalLooksForTheAnnouncementAgain) {
    serve();
    reply({AVAHI_ERR_DISCONNECTED, false, std::nullopt});
    ASSERT_NE(host->announcement(), Announcement::pending());
    reply({0, true, "Studio"});
    EXPECT_EQ(host->announcement(), Announcement::pending());
    // The refusal ended the first browse, so the later success has to start a second one with its
    // own twelve seconds.
    EXPECT_EQ(discovery->browses.size(), 2u);
    EXPECT_TRUE(waiting(12s));
    browseReports({host->instanceID()});
    EXPECT_EQ(host->announcement(), Announcement::visible());
}

TEST_F(RemoteHostTest, TxtKindsFollowKindOrder) {
    // No session is needed: the record is put together from the settings and the busy flag passed
    // in.
    makeHost();
    const std::vector<std::pair<std::set<RemoteJobKind>, std::string>> rows{
        {allKinds, "t,d,a"},
        {{RemoteJobKind::analyze, RemoteJobKind::transcribe}, "t,a"},
        {{RemoteJobKind::diarize}, "d"},
        {{}, ""},
    };
    // The kinds come out as t, d, a in that order whatever order they were set in, and no kinds
    // give an entry with nothing in it rather than no entry.
    for (const auto& [kinds, caps] : rows) {
        host->setAcceptedKinds(kinds);
        EXPECT_EQ(host->txtRecord(false).at("caps"), caps);
    }
    EXPECT_EQ(host->txtRecord(true).at("state"), "busy");
    EXPECT_EQ(host->txtRecord(false).at("state"), "idle");
}

TEST_F(RemoteHostTest, CapabilitiesComeFromTheModelsFolderAndTheKeyring) {
    const auto models = temporary.path() / "models";
    // This folder lies beside the model file, yet the expected model list holds only the file.
    std::filesystem::create_directories(models / "speaker-diarization");
    std::ofstream(models / "ggml-base.bin") << "model";
    std::vector<std::filesystem::path> askedFolders;
    struct Row {
        const char* label;
        std::set<LLMProviderKind> keys;
        bool speakerModels;
        // Ollama and manual are offered without any key, while Anthropic and OpenAI appear only
        // with theirs. The order is fixed and does not follow the order in which the row names its
        // keys.
        std::vector<LLMProviderKind> providers;
    };
    const std::vector<Row> rows{
        {"no keys", {}, false, {LLMProviderKind::ollama, LLMProviderKind::manual}},
        {"an OpenAI key",
         {LLMProviderKind::openAI},
         true,
         {LLMProviderKind::openAI, LLMProviderKind::ollama, LLMProviderKind::manual}},
        {"both keys",
         {LLMProviderKind::openAI, LLMProviderKind::anthropic},
         false,
         {LLMProviderKind::anthropic, LLMProviderKind::openAI, LLMProviderKind::ollama, LLMProviderKind::manual}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        RemoteHost::CapabilitySources sources;
        sources.modelsDirectory = models;
        // Replaces the real check of the folder, so a row can state the answer while the test
        // still sees which folder was asked about.
        sources.speakerModelsInstalled = [&](const std::filesystem::path& folder) {
            askedFolders.push_back(folder);
            return row.speakerModels;
        };
        sources.hasKey = [&](LLMProviderKind kind) { return row.keys.contains(kind); };
        const auto capabilities = RemoteHost::capabilities({RemoteJobKind::analyze, RemoteJobKind::transcribe},
                                                           sources);
        EXPECT_EQ(capabilities.accepts,
                  (std::vector<RemoteJobKind>{RemoteJobKind::transcribe, RemoteJobKind::analyze}));
        EXPECT_EQ(capabilities.whisperModels, (std::vector<std::string>{"ggml-base.bin"}));
        EXPECT_EQ(capabilities.speakerModels, row.speakerModels);
        EXPECT_EQ(capabilities.providers, row.providers);
        EXPECT_EQ(askedFolders.back(), models / "speaker-diarization");
    }
}

// The shared secret -------------------------------------------------------------------

TEST_F(RemoteHostTest, SavedSecretsAreTrimmedAndBlankOnesRemoveTheSecret) {
    serve();
    bool saved = false;
    host->setSecret("  new secret \n", [&](bool result) { saved = result; });
    // True as soon as the call returns, before any background work has run, so a second save can
    // already be refused.
    EXPECT_TRUE(host->isSavingSecret());
    harness.settle();
    EXPECT_TRUE(saved);
    EXPECT_FALSE(host->isSavingSecret());
    EXPECT_EQ(keys.networkSecret(), "new secret");
    // The holder of the secret changes in place. A running session reads from it, so a new secret
    // does not need a restart.
    EXPECT_EQ(host->credentials()->current(), SecretRead::value("new secret"));
    EXPECT_TRUE(host->hasSecret());
    // The running session stays and uses the new secret.
    EXPECT_TRUE(host->isServing());

    saved = false;
    // Nothing is left of this text after trimming, so it counts as removing the secret. Serving
    // cannot go on without one and ends without the one-second wait.
    host->setSecret(" \n\t", [&](bool result) { saved = result; });
    harness.settle();
    EXPECT_TRUE(saved);
    EXPECT_FALSE(host->hasSecret());
    EXPECT_EQ(host->credentials()->current(), SecretRead::missing());
    EXPECT_FALSE(keys.networkSecret());
    EXPECT_EQ(host->phase(), ServicePhase::stopped);
    // Accept jobs stays on, and what keeps this computer from serving is said.
    EXPECT_EQ(host->lastError(), KeychainSecretError::missing().what());
    EXPECT_TRUE(host->acceptJobs());

    // Saving one again serves a second later.
    host->setSecret("another secret");
    harness.settle();
    ASSERT_TRUE(harness.elapse(1s));
    EXPECT_TRUE(host->isServing()) << host->lastError().value_or("no error");
}

TEST_F(RemoteHostTest, RemovingTheSecretWithAcceptJobsOffLeavesNoError) {
    keys.saveNetworkSecret("s3cret-s3cret");
    makeHost();
    host->setSecret("");
    harness.settle();
    EXPECT_FALSE(host->hasSecret());
    EXPECT_EQ(host->phase(), ServicePhase::stopped);
    // Nothing was meant to serve, so a missing secret is not an error here. With accept jobs on,
    // the same removal leaves the text about the missing secret.
    EXPECT_FALSE(host->lastError());
}

// Computers that proved the saved secret keep their places when the same
// secret is saved again, and lose them when another one is.
TEST_F(RemoteHostTest, SavingAnotherSecretForgetsTheComputersThatProvedTheOldOne) {
    auto trusted = std::make_shared<RemoteTrustedPeers>(std::make_shared<ManualClock>());
    // Must be set before the host is made, because services() copies the options. The test keeps a
    // reference to the same list and can look into it afterwards.
    serverOptions.trustedPeers = trusted;
    keys.saveNetworkSecret("s3cret-s3cret");
    makeHost();
    ASSERT_TRUE(host->hasSecret());
    // Recorded directly, with no server running: accept jobs is off, so the list must be cleared
    // by the save itself and not by a restart.
    trusted->proved("192.0.2.10");
    struct Step {
        const char* name;
        std::string text;
        bool stillTrusted;
    };
    // The comparison is made after trimming, so blanks around the old secret do not make it a new
    // one.
    const std::vector<Step> steps = {
        {"the same secret", "s3cret-s3cret", true},
        {"the same secret with blanks around it", "  s3cret-s3cret\n", true},
        {"another secret", "an0ther-s3cret", false},
    };
    for (const auto& step : steps) {
        bool saved = false;
        host->setSecret(step.text, [&](bool result) { saved = result; });
        harness.settle();
        ASSERT_TRUE(saved) << step.name;
        EXPECT_EQ(trusted->trusted("192.0.2.10"), step.stillTrusted) << step.name;
    }
}

TEST_F(RemoteHostTest, ASecondSaveWhileOneRunsIsRefused) {
    makeHost();
    // Holds the first save open until elapse(5ms), which gives the second one something to collide
    // with.
    savePause = 5ms;
    std::vector<bool> results;
    host->setSecret("first", [&](bool result) { results.push_back(result); });
    harness.settle();
    host->setSecret("second", [&](bool result) { results.push_back(result); });
    harness.settle();
    // The second save is answered with false while the first still runs. It is not queued, so
    // "second" is never written.
    EXPECT_EQ(results, std::vector<bool>{false});
    ASSERT_TRUE(harness.elapse(5ms));
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    EXPECT_EQ(keys.networkSecret(), "first");
}

TEST_F(RemoteHostTest, ALoadThatBeganBeforeASaveIsDropped) {
    makeHost();
    // Set after the host is made, so that only the load below is slowed down and not the first
    // read at creation.
    readPause = 5ms;
    bool loaded = false;
    host->loadSecret([&] { loaded = true; });
    harness.settle();
    host->setSecret("saved");
    harness.settle();
    ASSERT_TRUE(host->hasSecret());
    // The load read the keyring before "saved" was written and now returns with its outdated
    // answer. Taking it would make the host forget a secret it has just stored, so the result is
    // dropped, but the completion is still called.
    ASSERT_TRUE(harness.elapse(5ms));
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(host->hasSecret());
    EXPECT_EQ(host->credentials()->current(), SecretRead::value("saved"));
}

TEST_F(RemoteHostTest, KeyringFailuresAreShownAndTheOldSecretStays) {
    keys.saveNetworkSecret("old");
    // The keyring holds a secret but cannot be read, so the host reports an error and has no
    // secret to work with.
    keychain.failWith(KeychainStatus::interactionNotAllowed);
    makeHost();
    EXPECT_EQ(host->secretError(), KeychainSecretError::unavailable(KeychainStatus::interactionNotAllowed).what());
    EXPECT_FALSE(host->hasSecret());

    keychain.failWith(0);
    // Reads the keyring again without a restart; success clears the error.
    host->retrySecret();
    harness.settle();
    EXPECT_FALSE(host->secretError());
    EXPECT_TRUE(host->hasSecret());

    keychain.failWith(KeychainStatus::notAvailable);
    bool saved = true;
    // saved starts as true, so the check below proves that the callback ran and reported failure.
    host->setSecret("new", [&](bool result) { saved = result; });
    harness.settle();
    EXPECT_FALSE(saved);
    EXPECT_EQ(host->secretError(),
              "Could not save the shared secret. " +
                  std::string(KeychainSecretError::unavailable(KeychainStatus::notAvailable).what()) +
                  " The previous setting is still in use.");
    EXPECT_TRUE(host->hasSecret());
    // The holder is changed only once the keyring has accepted the new value, so a failed save
    // leaves "old" in use here and in the keyring.
    EXPECT_EQ(host->credentials()->current(), SecretRead::value("old"));
    EXPECT_FALSE(host->isSavingSecret());
}

// The job run here ---------------------------------------------------------------------

TEST_F(RemoteHostTest, TheJobRunHereIsFollowedLoggedAndAnnounced) {
    serve();
    auto manifest = transcribeManifest();
    startRunning(manifest);
    EXPECT_EQ(logged("Remote job Episode 12 for The Show (unnamed controller): accepted"), 1u);
    EXPECT_EQ(logged("Remote job Episode 12 for The Show (unnamed controller): running"), 1u);
    EXPECT_EQ(announced().at("state"), "busy");

    // Progress is asked for every 2 seconds while the job runs.
    driven->report(0.5, "Halfway");
    ASSERT_TRUE(harness.elapse(2s));
    EXPECT_EQ(host->currentJob()->progress, 0.5);
    EXPECT_EQ(host->currentJob()->detail, "Halfway");
    EXPECT_TRUE(waiting(2s));

    driven->release();
    // The job ends on the executor's side first and reaches the host afterwards, so the test waits
    // for the host to let go of it.
    ASSERT_TRUE(harness.settleUntil([&] { return !host->currentJob(); }));
    harness.settle();
    EXPECT_EQ(logged("Remote job Episode 12 for The Show (unnamed controller): succeeded"), 1u);
    EXPECT_EQ(announced().at("state"), "idle");
    // The two-second reads must end with the job; a wait left over would keep asking about
    // nothing.
    EXPECT_FALSE(waiting(2s));
}

TEST_F(RemoteHostTest, AFailedJobLogsItsControllerAndError) {
    serve();
    auto manifest = transcribeManifest();
    manifest.controllerName = "Desk";
    // Replaces the executor's normal result. The text of the exception becomes the job's error and
    // appears in brackets after "failed".
    driven->outcome = [](const std::filesystem::path&) -> RemoteJobResult {
        throw std::runtime_error("The model is missing.");
    };
    startRunning(manifest);
    driven->release();
    ASSERT_TRUE(harness.settleUntil([&] { return !host->currentJob(); }));
    EXPECT_EQ(logged("Remote job Episode 12 for The Show (Desk): failed (The model is missing.)"), 1u);
}

TEST_F(RemoteHostTest, DecliningEndsTheJobOnce) {
    serve();
    startRunning(transcribeManifest());
    // The executor is not released, so it is the decline that ends the run.
    host->decline();
    EXPECT_TRUE(host->declining());
    // A second decline while the first is under way changes nothing, which the single log line
    // confirms.
    host->decline();
    ASSERT_TRUE(harness.settleUntil([&] { return !host->currentJob() && !host->declining(); }));
    EXPECT_EQ(logged("Remote job Episode 12 for The Show (unnamed controller): cancelled (Studio declined the job)"),
              1u);
    EXPECT_EQ(announced().at("state"), "idle");
    EXPECT_EQ(driven->runs(), 1);
}

// Serving restarts when a setting changes, and stops when jobs are no longer
// accepted; neither fails the job it runs for another computer: the job ends
// as cancelled with a reason, which its sender takes as lost and queues again.
TEST_F(RemoteHostTest, AJobUnderWayGoesBackToItsSenderWhenServingStopsOrRestarts) {
    // The reason names the computer as its sender will know it from now on.
    const std::vector<std::tuple<const char*, std::function<void()>, std::string>> rows{
        {"name changed", [this] { host->setName("Studio 2"); }, "Studio 2"},
        {"port changed", [this] { host->setPortSetting(0); }, "Studio"},
        {"accept jobs off", [this] { host->setAcceptJobs(false); }, "Studio"},
    };
    for (const auto& [label, change, name] : rows) {
        SCOPED_TRACE(label);
        // A new executor starts counting at zero, so startRunning() waits for this row's run and
        // not for one left from the row before.
        driven = std::make_shared<DrivenExecutor>();
        // New defaults bring back the name Studio and the default port, so the change made by one
        // row does not carry over.
        defaults = std::make_shared<UserDefaults>();
        serve();
        const auto manifest = transcribeManifest();
        startRunning(manifest);
        const auto before = session();
        const std::string endLine = "Remote job Episode 12 for The Show (unnamed controller): cancelled (" + name +
                                    " stopped serving before the job finished)";
        // The log keeps the lines of earlier rows, and the last two rows end with the same words.
        // The line is therefore expected once more than before, not exactly once.
        const auto endsLogged = logged(endLine);
        change();
        harness.settle();
        // A changed name or port takes effect after this second. With accept jobs off, serving has
        // already ended by now.
        harness.elapse(1s);
        EXPECT_EQ(logged(endLine), endsLogged + 1) << "by a session no longer current";
        const auto jobs = temporary.path() / "remote-jobs";
        // Read from the folder on disk, because the node that ran the job may be gone. This is
        // also what lets a later session answer for the job.
        const auto kept = RemoteJobStore::readStatus(RemoteJobStore::folder(manifest.id, jobs));
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->state, RemoteJobState::cancelled);
        EXPECT_EQ(kept->error, name + " stopped serving before the job finished");
        EXPECT_EQ(driven->runs(), 1);
        if (host->isServing()) {
            // The new session answers the sender's next poll with the job handed back.
            EXPECT_NE(session().generation, before.generation);
            EXPECT_EQ(session().node->status(manifest.id), kept);
        }
        // Serving ends before the folder is deleted. The folder has to go because each row's
        // manifest has the same id, and the next row would find this row's cancelled job.
        host->setAcceptJobs(false);
        harness.settle();
        std::filesystem::remove_all(jobs);
    }
}

TEST_F(RemoteHostTest, AJobItsSenderDropsEndsWithALogLine) {
    serve();
    const auto manifest = transcribeManifest();
    startRunning(manifest);
    // Acts on the node directly, without the host being told. The host has to notice that its job
    // has gone, and gives a different reason from that of a declined job.
    ASSERT_TRUE(session().node->deleteJob(manifest.id));
    ASSERT_TRUE(harness.settleUntil([&] { return !host->currentJob(); }));
    EXPECT_EQ(logged("Remote job Episode 12 for The Show (unnamed controller): cancelled (the computer that sent "
                     "it dropped it)"),
              1u);
}

TEST_F(RemoteHostTest, StoppingWhileAJobRunsClearsIt) {
    serve();
    startRunning(transcribeManifest());
    host->decline();
    host->setAcceptJobs(false);
    // Both are cleared before the call returns, so no one sees a job on a host that is stopping.
    // They are checked again after settling, because late news from the ended session must not
    // bring them back.
    EXPECT_FALSE(host->currentJob());
    EXPECT_FALSE(host->declining());
    harness.settle();
    EXPECT_EQ(host->phase(), ServicePhase::stopped);
    EXPECT_FALSE(host->currentJob());
    EXPECT_FALSE(host->declining());
    EXPECT_EQ(host->announcement(), Announcement::pending());
}

// Two computers -------------------------------------------------------------------------

// Each of two serving hosts pairs with the other by its code over loopback
// TLS and runs a job there through the client its pool makes.
TEST_F(RemoteHostTest, TwoServingComputersPairAndRunAJobOnEachOther) {
    // Set before services() is called, which copies it. It writes the uploaded audio into its
    // result, so each transcript shows which computer's file it was made from.
    executor = RemoteJobExecutor{[](const RemoteJobManifest& manifest, const std::filesystem::path& folder,
                                    const RemoteProgress& progress, std::stop_token) {
        progress(1.0, "Written");
        std::ifstream input(folder / manifest.inputs.at(0));
        std::ofstream(folder / "transcript.json")
            << "heard: " << std::string(std::istreambuf_iterator<char>(input), {});
        return RemoteJobResult{{"transcript.json"}, std::nullopt};
    }};
    keys.saveNetworkSecret("s3cret-s3cret");
    // One installation is enough: both hosts look for models in the fixture's folder, not in their
    // own.
    installModel();
    // Each computer has its own folder and defaults, and its host and pool share those defaults.
    // The keyring, the discovery and the TLS identity are common to both, so the instance ids are
    // what tells the two apart.
    struct Computer {
        std::string name;
        std::filesystem::path folder;
        std::shared_ptr<RemoteHost> host;
        std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
        std::shared_ptr<RemotePool> pool;
    };
    std::vector<Computer> computers{{"Studio", temporary.path() / "studio"}, {"Desk", temporary.path() / "desk"}};
    for (auto& computer : computers) {
        std::filesystem::create_directories(computer.folder);
        auto hostServices = services(computer.folder, computer.name);
        hostServices.defaults = computer.defaults;
        computer.host = RemoteHost::make(hostServices);
        harness.settle();
        // Port 0 leaves the choice of a free port to the system, so the two servers do not compete
        // for one.
        computer.host->serveAtLaunch({"velmarin", "--serve", "0"});
        harness.settle();
        ASSERT_TRUE(computer.host->isServing()) << computer.host->lastError().value_or("");
    }
    for (auto& computer : computers) {
        RemotePool::Environment environment;
        environment.defaults = computer.defaults;
        environment.localInstanceID = computer.host->instanceID();
        // The pool reads the host's one holder of the secret.
        environment.secret = [credentials = computer.host->credentials()] {
            return credentials->current().text().value_or("");
        };
        environment.mainQueue = harness.mainQueue();
        environment.sleeper = harness.sleeper();
        environment.startThread = harness.runInBackground();
        computer.pool = RemotePool::create(std::move(environment));
    }

    for (std::size_t sender = 0; sender < 2; ++sender) {
        // Each round swaps the roles, so both computers act once as sender and once as worker.
        Computer& here = computers[sender];
        Computer& there = computers[1 - sender];
        SCOPED_TRACE(here.name + " sends to " + there.name);
        const auto worker = *there.host->session();
        ASSERT_TRUE(here.pool->addManual("127.0.0.1:" + std::to_string(worker.port)));
        const std::string id = there.host->instanceID().text();
        // An address added by hand is first known by this "manual:" key. Once the refresh has
        // reached the other computer, the pool finds it under the instance id it reported.
        here.pool->refresh("manual:127.0.0.1:" + std::to_string(worker.port));
        harness.settle();
        ASSERT_TRUE(here.pool->instance(id));

        // Has three states: no value until the callback has run, a null pointer for success, and a
        // real exception for failure. That is why one check asks for a value and the next looks
        // inside it.
        std::optional<std::exception_ptr> paired;
        here.pool->pair(id, worker.pairingCode, [&](std::exception_ptr error) { paired = error; });
        ASSERT_TRUE(harness.settleUntil([&] { return paired.has_value(); }));
        ASSERT_FALSE(*paired);
        // Looked up again after pairing, so the client is made from the instance as the pool knows
        // it now.
        const auto client = here.pool->client(*here.pool->instance(id));
        ASSERT_TRUE(client);

        auto manifest = transcribeManifest();
        // The fixture's manifests share one id, so each direction gets a new one.
        manifest.id = Uuid::random();
        manifest.controllerName = here.host->name();
        const auto audio = temporary.path() / ("audio-" + here.name);
        std::ofstream(audio) << "sound of " << here.name;
        ASSERT_EQ(client->submit(manifest), RemoteSubmitOutcome::accepted(manifest.id));
        client->upload(audio, "audio.m4a", manifest.id);
        EXPECT_EQ(client->start(manifest.id).id, manifest.id);
        // The line contains the sender's name, so the two rounds log different lines and each is
        // expected once.
        const std::string ended = "Remote job Episode 12 for The Show (" + here.name + "): succeeded";
        ASSERT_TRUE(harness.settleUntil([&] { return logged(ended) == 1; }));
        EXPECT_EQ(client->job(manifest.id)->state, RemoteJobState::succeeded);

        const auto result = temporary.path() / ("result-" + here.name + ".json");
        client->download("transcript.json", manifest.id, result, 1024);
        std::ifstream read(result);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), "heard: sound of " + here.name);
        EXPECT_TRUE(client->deleteJob(manifest.id));
    }
    // Both pools are released before either host, since each pool reads the secret through its
    // host's holder.
    for (auto& computer : computers) computer.pool.reset();
}

}  // namespace
}  // namespace velmarin::testing
