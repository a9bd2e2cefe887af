#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/RemoteJobKind.h"
#include "remote/DnsServiceDiscovery.h"
#include "remote/HardwareInfo.h"
#include "remote/RemoteCredentials.h"
#include "remote/RemoteJobExecutor.h"
#include "remote/RemoteJobStatus.h"
#include "remote/RemoteNode.h"
#include "remote/RemoteProtocol.h"
#include "remote/RemoteServer.h"
#include "remote/RemoteStatus.h"
#include "remote/RemoteTLSIdentity.h"
#include "remote/ServiceAdvertiser.h"
#include "remote/ServiceBrowser.h"
#include "remote/ServiceLifecycle.h"
#include "support/Clock.h"
#include "support/KeychainSecrets.h"
#include "support/MainQueue.h"
#include "support/Subscription.h"
#include "support/UserDefaults.h"
#include "support/Uuid.h"

namespace velmarin {

// The network host: how this computer does work for other computers. It keeps
// the four serving settings in the user defaults, runs one serving session at
// a time (job node, HTTP service behind its TLS front, announcement) through a
// ServiceLifecycle, checks that the announcement can be seen, holds the shared
// secret for the server and the pool, and follows the one job run here for
// another computer.
//
// Main thread only (the MainQueue given), except where a member says otherwise.
// State changes are reported through the observer; reading is always current.
// Threads: main thread only, except where a member says otherwise.
class RemoteHost : public std::enable_shared_from_this<RemoteHost> {
public:
    static constexpr std::string_view acceptJobsKey = "remoteAcceptJobs";
    static constexpr std::string_view nameKey = "remoteName";
    static constexpr std::string_view portKey = "remotePort";
    static constexpr std::string_view acceptedKindsKey = "remoteAcceptedKinds";
    static constexpr std::uint16_t defaultPort = remoteDefaultPort;
    static constexpr std::string_view fallbackName = "Velmarin";
    // Service discovery takes a service name of at most one DNS label.
    static constexpr std::size_t maximumNameBytes = 63;
    static constexpr std::string_view jobsFolderName = "remote-jobs";
    // The computers that proved the shared secret in the last day.
    static constexpr std::string_view trustedPeersFileName = "remote-trust.json";

    // Waits the host makes, each on the services' sleeper.
    static constexpr std::chrono::seconds applyDelay{1};
    static constexpr std::chrono::seconds visibilityTimeout{12};
    static constexpr std::chrono::seconds watchInterval{2};

    // What a serving session is started with; equal configurations keep a
    // running session.
    struct Configuration {
        std::string name;
        std::uint16_t port = 0;  // 0: any free port
        bool operator==(const Configuration&) const = default;
    };

    // One running serving session.
    struct Session {
        Uuid generation;
        std::shared_ptr<RemoteNode> node;
        std::shared_ptr<RemoteServer> server;
        std::shared_ptr<ServiceAdvertiser> advertiser;
        std::uint16_t port = 0;   // the TLS port really listened on
        std::string pairingCode;  // what another computer pairs with
        bool operator==(const Session&) const = default;
    };

    // What the user is told about the announcement.
    struct Announcement {
        enum class Case { pending, visible, notVisible };
        Case state = Case::pending;
        std::string message;  // notVisible: why, for the user

        static Announcement pending() { return {}; }
        static Announcement visible() { return {Case::visible, {}}; }
        static Announcement notVisible(std::string message) { return {Case::notVisible, std::move(message)}; }
        bool operator==(const Announcement&) const = default;
    };

    using Lifecycle = ServiceLifecycle<Configuration, Session>;

    // Where the job node's capabilities are read from, afresh at every ask;
    // the functions are called on any thread.
    struct CapabilitySources {
        std::filesystem::path modelsDirectory;  // the whisper model files
        std::function<bool(const std::filesystem::path&)> speakerModelsInstalled;
        std::function<bool(LLMProviderKind)> hasKey;  // a key is stored for the provider
    };

    // Everything the host is built from. The program passes the real
    // services; tests pass fakes.
    struct Services {
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<UserDefaults> defaults;
        std::shared_ptr<DnsServiceDiscovery> discovery;
        std::shared_ptr<Sleeper> sleeper;          // the apply delay, visibility time-out and progress polls
        std::filesystem::path applicationSupport;  // holds "instance-id" and "remote-jobs"
        // The shared secret in the keyring: read (never throws) and save (an
        // empty text deletes; throws with the text for the user). Blocking;
        // called off the main thread.
        std::function<SecretRead()> readSecret;
        std::function<void(const std::string&)> saveSecret;
        // The TLS identity, loaded or made; blocking, off the main thread.
        std::function<RemoteTLSIdentity()> loadIdentity;
        // Makes the executor of a session's job node, reporting failed
        // language-model exchanges to the incidents given.
        std::function<RemoteJobExecutor(LLMRetry::Incidents)> makeExecutor;
        CapabilitySources capabilitySources;
        HardwareInfo hardware;
        std::string computerName;  // the default name; "Velmarin" when empty
        std::string appVersion;
        // Plain log lines.
        std::function<void(const std::string&)> log;
        // Lines for whoever started the program from a terminal; stderr when empty.
        std::function<void(const std::string&)> tell;
        // Runs blocking work off the main thread; a detached thread when empty.
        std::function<void(std::function<void()>)> runInBackground;
        // Passed to the HTTP service (tests shorten or observe it). Without
        // trusted peers of its own, the host's (kept in "remote-trust.json")
        // go to every session.
        RemoteServer::Options serverOptions;
    };

    // Reads the settings and starts reading the secret; does not serve.
    static std::shared_ptr<RemoteHost> make(Services services);
    ~RemoteHost();
    RemoteHost(const RemoteHost&) = delete;
    RemoteHost& operator=(const RemoteHost&) = delete;

    // The kinds stored under "remoteAcceptedKinds"; all three when absent.
    static std::set<RemoteJobKind> storedKinds(const UserDefaults& defaults);
    // The announcement's TXT values, with "state" "busy" or "idle".
    ServiceAdvertiser::Txt txtRecord(bool busy) const;
    // The job node's capabilities for these kinds: the kinds in kind order,
    // the installed whisper models, whether the speaker models are installed
    // (in "speaker-diarization" of the models folder) and the providers that
    // need no key or have one stored.
    static RemoteCapabilities capabilities(const std::set<RemoteJobKind>& kinds, const CapabilitySources& sources);

    // Settings. Each setter stores the value under its key; the first three
    // then schedule an apply, the kinds refresh the announcement. A name of
    // blanks only is refused: nothing is stored or applied.
    bool acceptJobs() const { return acceptJobs_; }
    void setAcceptJobs(bool value);
    const std::string& name() const { return name_; }
    void setName(std::string value);
    std::int64_t portSetting() const { return portSetting_; }
    void setPortSetting(std::int64_t value);
    const std::set<RemoteJobKind>& acceptedKinds() const { return acceptedKinds_; }
    void setAcceptedKinds(std::set<RemoteJobKind> value);

    // Serving.
    ServicePhase phase() const;
    bool isServing() const;
    std::optional<std::string> lastError() const;
    // The running session while serving, with its port and pairing code.
    std::optional<Session> session() const;
    Lifecycle& lifecycle();
    const Announcement& announcement() const { return announcement_; }
    const HardwareInfo& hardware() const { return services_.hardware; }
    const Uuid& instanceID() const { return instanceID_; }

    // Whether a name can be announced: it holds more than blanks and its
    // UTF-8 fits maximumNameBytes.
    static bool isUsableName(std::string_view name);

    // What a start asks the lifecycle for: the name (the default one while
    // the stored one is blank), and the preferred port or else the port
    // setting held to 0...65535.
    Configuration startConfiguration(std::optional<std::uint16_t> preferredPort) const;
    // Starts (or keeps) serving at the preferred port, else the clamped port
    // setting; `done` runs on the main thread once serving or failed.
    void start(std::optional<std::uint16_t> preferredPort, std::function<void()> done = {});
    // Stops serving; accept jobs keeps its value.
    void stop(std::function<void()> done = {});
    // Starts or stops serving to match accept jobs.
    void apply(std::function<void()> done = {});
    // Applies once, a second after the last call.
    void scheduleApply();
    // The launch step: "--serve" [port] serves at that port (else the stored
    // one), otherwise serving starts when accept jobs is on. When "--serve"
    // can't serve, why is told (and logged).
    void serveAtLaunch(const std::vector<std::string>& arguments, std::function<void()> done = {});
    // The port that follows "--serve" when it reads as 0 to 65535; none for
    // anything else (then the stored port applies).
    static std::optional<std::uint16_t> servePort(const std::vector<std::string>& arguments);
    // Whether the arguments ask to serve.
    static bool asksToServe(const std::vector<std::string>& arguments);
    // This computer's name as people know it: the pretty host name, else the
    // host name; empty when neither can be read.
    static std::string computerName();

    // Whether wrong secrets guessed from many addresses hold the server's
    // limit full now; RemoteSecretThrottle::guessingText says what it means.
    bool guessing() const { return guessing_; }

    // The shared secret. One holder, read by the server and the pool.
    const std::shared_ptr<RemoteCredentials>& credentials() const { return credentials_; }
    bool hasSecret() const { return hasSecret_; }
    bool isSavingSecret() const { return isSavingSecret_; }
    const std::optional<std::string>& secretError() const { return secretError_; }
    // Rereads the keyring; `done` runs on the main thread afterwards.
    void loadSecret(std::function<void()> done = {});
    // Saves a new secret (trimmed; empty removes it and stops serving);
    // `done` gets true when saved, false while a save runs or on failure.
    void setSecret(const std::string& text, std::function<void(bool)> done = {});
    // The keyring retry: reread, then apply when a secret is held.
    void retrySecret();

    // The job run here for another computer.
    const std::optional<RemoteJobStatus>& currentJob() const { return currentJob_; }
    bool declining() const { return declining_; }
    void decline();

    // Receives the failed language-model exchanges of jobs run here, from
    // any thread; sessions made afterwards use it. Does nothing at first.
    void setIncidents(LLMRetry::Incidents incidents) { incidents_ = std::move(incidents); }

    // Called after any state above changed value.
    Subscription subscribe(std::function<void()> observer);

private:
    // A wait or a background step that can be called off; the work after it
    // runs on the main thread only while it has not been.
    using Task = std::shared_ptr<std::stop_source>;

    explicit RemoteHost(Services services);

    std::string defaultName() const;
    void notify();
    template <class T>
    void assign(T& field, T value);

    void background(std::function<void()> work);
    // Sleeps `delay` off the main thread, then runs `work` there (off the
    // main thread) and the closure it returns on the main thread.
    Task after(Sleeper::Duration delay, std::function<std::function<void()>(std::stop_token)> work);
    static void cancel(Task& task);

    void makeSession(const Configuration& configuration, const Uuid& generation, std::stop_token stop,
                     std::function<void(Lifecycle::Created)> done);
    void buildSession(const Configuration& configuration, const Uuid& generation, std::stop_token stop,
                      std::function<void(Lifecycle::Created)> done);
    void destroySession(const Session& session, std::function<void()> done);

    void lifecycleChanged(ServicePhase phase);
    void registrationChanged(const Uuid& generation, const ServiceAdvertiser::Registration& registration);
    void startVisibilityCheck(const Uuid& generation);
    void stopVisibilityCheck();
    void browseChanged(const Uuid& generation, const std::vector<DiscoveredService>& services);

    void jobChanged(const std::optional<RemoteJobStatus>& status, const Uuid& generation);
    void watch(const std::shared_ptr<RemoteNode>& node, Uuid job, Uuid generation);
    void announceState();
    void finishSave(const std::string& trimmed, std::exception_ptr failure, std::function<void(bool)> done);
    void guessingChanged(bool held, const Uuid& generation);
    void recheckGuessing(const Uuid& generation);
    void log(const std::string& line) const;

    Services services_;
    Uuid instanceID_;
    std::shared_ptr<RemoteCredentials> credentials_;
    std::shared_ptr<Lifecycle> lifecycle_;  // made on first use

    bool acceptJobs_ = false;
    std::string name_;
    std::int64_t portSetting_ = defaultPort;
    std::set<RemoteJobKind> acceptedKinds_;

    Announcement announcement_;
    bool registrationFailed_ = false;  // the announcement is not visible because the daemon said no
    std::unique_ptr<ServiceBrowser> visibilityChecker_;
    Task visibilityTask_;
    Task watcher_;
    Task guessingCheck_;
    bool guessing_ = false;
    std::shared_ptr<RemoteTrustedPeers> trustedPeers_;
    Task pendingApply_;

    int secretRevision_ = 0;
    bool isSavingSecret_ = false;
    bool hasSecret_ = false;
    std::optional<std::string> secretError_;
    std::optional<RemoteJobStatus> currentJob_;
    bool declining_ = false;

    LLMRetry::Incidents incidents_ = [](const ProviderIncident&, const std::string&, const std::string&) {};
    Subscribers<> observers_;
};

}  // namespace velmarin
