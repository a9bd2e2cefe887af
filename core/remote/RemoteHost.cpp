/*
 * Lets this computer take jobs from others: it holds the user's settings and the shared secret,
 * and runs a node, a server and a network announcement together as one session. A change of the
 * switch, name or port schedules an apply, which asks the lifecycle to start or stop; the
 * lifecycle calls back into makeSession and destroySession. Slow steps run through background and
 * hand their results to the main queue, where the host's fields change. A session carries a
 * generation, and late callbacks compare it with the current one before they touch state.
 */
#include "remote/RemoteHost.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <thread>

#include "remote/AnnouncedRecord.h"
#include "remote/InstanceIdentity.h"
#include "remote/LocalNetworkPermission.h"
#include "remote/RemotePairing.h"
#include "remote/RemoteProtocol.h"
#include "remote/RemoteSecretThrottle.h"
#include "remote/RemoteTrustedPeers.h"
#include "support/CancellationError.h"
#include "support/ErrorText.h"
#include "transcription/WhisperModelManager.h"

#include <nlohmann/json.hpp>

namespace velmarin {

namespace {

constexpr std::string_view serveArgument = "--serve";

// Text made only of blanks gives an empty string. Otherwise both ends are positions, so the length
// is last - first + 1: for " ab " they are 1 and 2, and two characters are kept.
std::string trimmed(const std::string& text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// As an exception pointer, because the outcome of a session's creation is handed over as a value
// and not thrown.
std::exception_ptr cancellation() { return std::make_exception_ptr(CancellationError()); }

// Without a runner the work gets a detached thread. Nothing joins it, so the closure has to own,
// or hold weakly, whatever it uses.
void spawn(const std::function<void(std::function<void()>)>& runInBackground, std::function<void()> work) {
    if (runInBackground) return runInBackground(std::move(work));
    std::thread(std::move(work)).detach();
}

}  // namespace

// Loading the secret takes a weak pointer to the host, which exists only once a shared pointer
// owns it. That is why the first read is here and not in the constructor.
std::shared_ptr<RemoteHost> RemoteHost::make(Services services) {
    std::shared_ptr<RemoteHost> host(new RemoteHost(std::move(services)));
    // The first read of the secret; serving waits for a later start.
    host->loadSecret();
    return host;
}

// Fields are set directly and not through assign, so nothing is notified or written back. The
// credentials count as missing until the first read of the keyring has come back.
RemoteHost::RemoteHost(Services services)
    : services_(std::move(services)), instanceID_(InstanceIdentity::id(services_.applicationSupport)),
      credentials_(std::make_shared<RemoteCredentials>(SecretRead::missing())) {
    const UserDefaults& defaults = *services_.defaults;
    acceptJobs_ = defaults.boolValue(acceptJobsKey, false);
    const auto storedName = defaults.value(nameKey);
    // A stored name is taken as it is, even a blank or overlong one; startConfiguration checks it
    // before it is used.
    if (storedName && storedName->is_string()) {
        name_ = storedName->get<std::string>();
    } else {
        name_ = defaultName();
    }
    acceptedKinds_ = storedKinds(defaults);
    const std::int64_t port = defaults.intValue(portKey, 0);
    // With nothing stored the port reads as 0, which falls outside the range and gives the
    // default, as 70000 would.
    portSetting_ = port >= 1 && port <= 65535 ? port : defaultPort;
    // One record of peers lasts as long as the host and is handed to each server it builds, so a
    // restart of serving keeps it. setSecret clears this same object.
    trustedPeers_ = services_.serverOptions.trustedPeers;
    if (!trustedPeers_) {
        std::shared_ptr<const Clock> clock = services_.serverOptions.clock;
        if (!clock) clock = std::make_shared<SystemClock>();
        trustedPeers_ = std::make_shared<RemoteTrustedPeers>(clock,
                                                             services_.applicationSupport / trustedPeersFileName);
    }
}

RemoteHost::~RemoteHost() {
    // Timers and polls end with the host; a running session ends with the lifecycle.
    cancel(pendingApply_);
    cancel(visibilityTask_);
    cancel(watcher_);
    cancel(guessingCheck_);
}

// Nothing stored, or something other than an array, means every kind, while a stored empty array
// means none. Entries that are not text or name no known kind are skipped, so an array of unknown
// names also ends up as none. It is given the defaults because the node's capabilities closure
// calls it without a host.
std::set<RemoteJobKind> RemoteHost::storedKinds(const UserDefaults& defaults) {
    const auto stored = defaults.value(acceptedKindsKey);
    if (!stored || !stored->is_array()) return {allRemoteJobKinds.begin(), allRemoteJobKinds.end()};
    std::set<RemoteJobKind> kinds;
    for (const auto& item : *stored) {
        if (!item.is_string()) continue;
        if (const auto kind = remoteJobKind(item.get<std::string>())) kinds.insert(*kind);
    }
    return kinds;
}

// Describes the accepted kinds as they are now; after a change it takes announceState to bring the
// new record to the network.
ServiceAdvertiser::Txt RemoteHost::txtRecord(bool busy) const {
    return announcedRecord({acceptedKinds_.begin(), acceptedKinds_.end()}, instanceID_, remoteProtocolVersion, busy,
                           services_.appVersion);
}

RemoteCapabilities RemoteHost::capabilities(const std::set<RemoteJobKind>& kinds, const CapabilitySources& sources) {
    RemoteCapabilities capabilities;
    // Walks the full list and not the set, so the order of the accepted kinds is that of
    // allRemoteJobKinds.
    for (const RemoteJobKind kind : allRemoteJobKinds) {
        if (kinds.contains(kind)) capabilities.accepts.push_back(kind);
    }
    for (const auto& model : WhisperModelManager::installedModels(sources.modelsDirectory)) {
        capabilities.whisperModels.push_back(model.fileName);
    }
    // Without a probe the speaker models count as not installed.
    capabilities.speakerModels = sources.speakerModelsInstalled &&
                                 sources.speakerModelsInstalled(sources.modelsDirectory / "speaker-diarization");
    for (const LLMProviderKind kind : allLLMProviderKinds) {
        // A provider that needs no key is offered straight away. One that needs a key is offered
        // only if hasKey was given and confirms it.
        if (!needsAPIKey(kind) || (sources.hasKey && sources.hasKey(kind))) capabilities.providers.push_back(kind);
    }
    return capabilities;
}

// Settings ------------------------------------------------------------------

void RemoteHost::setAcceptJobs(bool value) {
    // Assigned before scheduleApply, which reads the field: switching off asks for a stop at once,
    // while switching on starts serving after the delay.
    assign(acceptJobs_, value);
    services_.defaults->set(acceptJobsKey, value);
    scheduleApply();
}

std::string RemoteHost::defaultName() const {
    // A computer's pretty name may be longer than service discovery takes: it
    // is cut at a whole character rather than refused when announced.
    std::string name = services_.computerName;
    if (name.size() > maximumNameBytes) {
        // In UTF-8 the bytes after a character's first have the form 10xxxxxx. Stepping back while
        // the byte at the cut is such a byte puts the cut at the start of a character, so a
        // two-byte letter lying across the limit is dropped whole.
        std::size_t end = maximumNameBytes;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
        // The cut may leave a blank at the end, hence the trimming.
        name = trimmed(name.substr(0, end));
    }
    return isUsableName(name) ? name : std::string(fallbackName);
}

// The limit counts bytes and not characters, and blanks at the ends count too, since the name is
// measured untrimmed.
bool RemoteHost::isUsableName(std::string_view name) {
    return name.size() <= maximumNameBytes && !trimmed(std::string(name)).empty();
}

// An unusable name is dropped without a word: the stored name, the field and a running session
// stay as they were.
void RemoteHost::setName(std::string value) {
    // A blank or too long name can't be announced: service discovery refuses it.
    if (!isUsableName(value)) return;
    // Stored first, because the assignment below moves the text away.
    services_.defaults->set(nameKey, value);
    assign(name_, std::move(value));
    scheduleApply();
}

// Takes the number as given; startConfiguration brings it into the range of a port when a session
// is started.
void RemoteHost::setPortSetting(std::int64_t value) {
    assign(portSetting_, value);
    services_.defaults->set(portKey, value);
    scheduleApply();
}

void RemoteHost::setAcceptedKinds(std::set<RemoteJobKind> value) {
    std::vector<std::string> raw;
    for (const RemoteJobKind kind : value) raw.emplace_back(rawValue(kind));
    // Sorted by raw value, so the stored array does not depend on the order of the enumeration.
    // The values are collected before the set is moved into the field.
    std::sort(raw.begin(), raw.end());
    assign(acceptedKinds_, std::move(value));
    services_.defaults->set(acceptedKindsKey, raw);
    // No restart: the node reads the stored kinds at every ask.
    announceState();
}

// Serving -------------------------------------------------------------------

RemoteHost::Lifecycle& RemoteHost::lifecycle() {
    // Made on first use, as its callbacks need a weak pointer to a host that is already owned.
    // They stay weak because the host owns the lifecycle: a strong pointer back would keep both
    // alive for good.
    if (lifecycle_) return *lifecycle_;
    std::weak_ptr<RemoteHost> weak = weak_from_this();
    lifecycle_ = Lifecycle::make(
        services_.mainQueue,
        [weak](const Configuration& configuration, const Uuid& generation, std::stop_token stop,
               std::function<void(Lifecycle::Created)> done) {
            auto self = weak.lock();
            // A host that has gone makes the start count as cancelled, so the lifecycle still gets
            // its answer.
            if (!self) return done({std::nullopt, cancellation()});
            self->makeSession(configuration, generation, std::move(stop), std::move(done));
        },
        [weak, queue = services_.mainQueue](const Session& session, std::function<void()> done) {
            if (auto self = weak.lock()) return self->destroySession(session, std::move(done));
            // With the host gone the session is ended here: the announcement first, then the
            // server on a plain thread, as the host's runner is out of reach.
            session.advertiser->stop();
            spawn(nullptr, [session, done = std::move(done)] {
                session.server->stop();
                done();
            });
        });
    lifecycle_->setOnChange([weak](ServicePhase phase) {
        if (auto self = weak.lock()) self->lifecycleChanged(phase);
    });
    lifecycle_->setObserver([weak] {
        if (auto self = weak.lock()) self->notify();
    });
    return *lifecycle_;
}

// Before the first request there is no lifecycle, which reads as stopped. Asking for the phase,
// the error or the session does not create one.
ServicePhase RemoteHost::phase() const { return lifecycle_ ? lifecycle_->phase() : ServicePhase::stopped; }

bool RemoteHost::isServing() const { return phase() == ServicePhase::serving; }

std::optional<std::string> RemoteHost::lastError() const { return lifecycle_ ? lifecycle_->lastError() : std::nullopt; }

std::optional<RemoteHost::Session> RemoteHost::session() const {
    return lifecycle_ ? lifecycle_->service() : std::nullopt;
}

// A preferred port, such as one from the command line, wins for this start and is not stored.
// Otherwise the setting is clamped, so the cast to 16 bits cannot wrap: 70000 becomes 65535 and
// not 4464.
RemoteHost::Configuration RemoteHost::startConfiguration(std::optional<std::uint16_t> preferredPort) const {
    Configuration configuration;
    configuration.name = isUsableName(name_) ? name_ : defaultName();
    configuration.port = preferredPort ? *preferredPort
                                       : static_cast<std::uint16_t>(std::clamp<std::int64_t>(portSetting_, 0, 65535));
    return configuration;
}

// The callback says that the request has finished, not that serving began; serveAtLaunch asks
// isServing for that. It is posted, so it runs on the main queue.
void RemoteHost::start(std::optional<std::uint16_t> preferredPort, std::function<void()> done) {
    auto task = lifecycle().requestStart(startConfiguration(preferredPort));
    if (!done) return;
    task->onFinished([queue = services_.mainQueue, done = std::move(done)] { queue->post(done); });
}

// The pending apply is called off first: with accept jobs on, it would start serving again after
// this stop.
void RemoteHost::stop(std::function<void()> done) {
    cancel(pendingApply_);
    auto task = lifecycle().requestStop();
    if (!done) return;
    task->onFinished([queue = services_.mainQueue, done = std::move(done)] { queue->post(done); });
}

// Brings serving into line with the accept jobs switch. Unlike stop, it leaves a pending apply
// alone.
void RemoteHost::apply(std::function<void()> done) {
    if (acceptJobs_) return start(std::nullopt, std::move(done));
    auto task = lifecycle().requestStop();
    if (!done) return;
    task->onFinished([queue = services_.mainQueue, done = std::move(done)] { queue->post(done); });
}

// Each call replaces the apply still waiting, so several quick changes, such as a name being
// typed, end in one apply with the last values.
void RemoteHost::scheduleApply() {
    cancel(pendingApply_);
    // Only a serving session that should stay up waits out the delay.
    if (!acceptJobs_ || !isServing()) lifecycle().requestStop();
    std::weak_ptr<RemoteHost> weak = weak_from_this();
    pendingApply_ = after(applyDelay, [weak](std::stop_token) -> std::function<void()> {
        return [weak] {
            if (auto self = weak.lock()) self->apply();
        };
    });
}

// The argument starts serving for this run even with accept jobs off, and leaves the stored switch
// unchanged. A failed start is logged and told to the user, since nobody may be looking at the
// settings then.
void RemoteHost::serveAtLaunch(const std::vector<std::string>& arguments, std::function<void()> done) {
    if (asksToServe(arguments)) {
        std::weak_ptr<RemoteHost> weak = weak_from_this();
        return start(servePort(arguments), [weak, done = std::move(done)] {
            if (auto self = weak.lock(); self && !self->isServing()) {
                const std::string line = "Not serving: " + self->lastError().value_or("serving did not start.");
                self->log(line);
                if (self->services_.tell) {
                    self->services_.tell(line);
                } else {
                    std::fprintf(stderr, "%s\n", line.c_str());
                }
            }
            if (done) done();
        });
    }
    if (acceptJobs_) return start(std::nullopt, std::move(done));
    // With nothing to start the caller is told all the same, on a later turn as in the other
    // cases.
    if (done) services_.mainQueue->post(std::move(done));
}

bool RemoteHost::asksToServe(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), serveArgument) != arguments.end();
}

// Takes the word after the argument as the port, and only if the whole word is a number in range:
// "8080" gives 8080, while "80a", "-1", "70000" and an empty word give nothing, and the port
// setting is used. A 0 is passed on as given.
std::optional<std::uint16_t> RemoteHost::servePort(const std::vector<std::string>& arguments) {
    const auto found = std::find(arguments.begin(), arguments.end(), serveArgument);
    if (found == arguments.end() || std::next(found) == arguments.end()) return std::nullopt;
    const std::string& text = *std::next(found);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// Takes the pretty name from the machine's information file if it has a usable one, then the host
// name, and an empty string if both fail.
std::string RemoteHost::computerName() {
    std::ifstream machineInfo("/etc/machine-info");
    std::string line;
    constexpr std::string_view prettyKey = "PRETTY_HOSTNAME=";
    while (std::getline(machineInfo, line)) {
        if (!line.starts_with(prettyKey)) continue;
        std::string value = trimmed(line.substr(prettyKey.size()));
        // Quotes come off only as a matching pair, so "Study" in quotes becomes Study. The size
        // check keeps a single quote character from being taken for both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        if (!value.empty()) return value;
    }
    // The buffer starts zeroed and its last byte is kept from gethostname, so the text is
    // terminated even if a long name is cut.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) return host;
    return {};
}

void RemoteHost::makeSession(const Configuration& configuration, const Uuid& generation, std::stop_token stop,
                             std::function<void(Lifecycle::Created)> done) {
    std::weak_ptr<RemoteHost> weak = weak_from_this();
    // The keyring is read again first, so a secret saved elsewhere counts.
    loadSecret([weak, configuration, generation, stop, done] {
        auto self = weak.lock();
        // Reading the keyring takes time, so the host may have gone or a stop may have been asked
        // for meanwhile.
        if (!self || stop.stop_requested()) return done({std::nullopt, cancellation()});
        try {
            // Called only for its exception: without a usable secret the start ends here with that
            // error, before an identity, node or server is made.
            self->credentials_->current().required();
        } catch (...) {
            return done({std::nullopt, std::current_exception()});
        }
        self->buildSession(configuration, generation, stop, done);
    });
}

// Works in a fixed order: identity, node, server and listening port in the background, then the
// announcement on the main queue. The announcement comes last because it needs the port the server
// got, and other computers should find a server that already answers. The callback may come from a
// background thread or the main queue, depending on where the attempt ends.
void RemoteHost::buildSession(const Configuration& configuration, const Uuid& generation, std::stop_token stop,
                              std::function<void(Lifecycle::Created)> done) {
    std::weak_ptr<RemoteHost> weak = weak_from_this();
    RemoteNode::Configuration nodeConfiguration;
    nodeConfiguration.hello = {instanceID_, configuration.name, services_.appVersion, remoteProtocolVersion};
    nodeConfiguration.jobsRoot = services_.applicationSupport / jobsFolderName;
    nodeConfiguration.hardware = services_.hardware;
    // Holds the defaults and sources and not the host, so the node can ask without reaching into
    // the host's fields or keeping it alive.
    nodeConfiguration.capabilities = [defaults = services_.defaults, sources = services_.capabilitySources] {
        return capabilities(storedKinds(*defaults), sources);
    };
    // One day; the limit below it is half an hour.
    nodeConfiguration.retention = std::chrono::seconds{86'400};
    nodeConfiguration.staleAcceptLimit = std::chrono::seconds{1'800};
    // The shifts turn the figures into bytes: 8 << 20 is 8,388,608, or 8 MiB, and 4 << 30 is 4
    // GiB. The wide type matters, as 4 GiB does not fit into 32 bits.
    nodeConfiguration.uploadLimits.manifestBytes = std::int64_t{8} << 20;
    nodeConfiguration.uploadLimits.metadataBytes = std::int64_t{128} << 20;
    nodeConfiguration.uploadLimits.audioBytes = std::int64_t{4} << 30;
    nodeConfiguration.uploadLimits.jobBytes = std::int64_t{4} << 30;
    nodeConfiguration.uploadLimits.concurrentUploads = 2;

    // Takes along what it needs, since the host's fields belong to the main thread. The
    // credentials are shared and not copied: the server gets the very object in which the host
    // later replaces the secret.
    background([services = services_, credentials = credentials_, incidents = incidents_, trustedPeers = trustedPeers_,
                nodeConfiguration, configuration, generation, stop, weak, done]() mutable {
        std::optional<RemoteTLSIdentity> identity;
        std::shared_ptr<RemoteNode> node;
        std::shared_ptr<RemoteServer> server;
        try {
            identity = services.loadIdentity();
            // The stop is looked at between the slow steps, so a start called off early does not
            // go on to open a port.
            if (stop.stop_requested()) throw CancellationError();
            nodeConfiguration.executor = services.makeExecutor(incidents);
            node = RemoteNode::create(std::move(nodeConfiguration));
            RemoteServer::Options serverOptions = services.serverOptions;
            serverOptions.trustedPeers = trustedPeers;
            // The generation travels with the report, so guessingChanged can drop one from a
            // server that has since been replaced.
            serverOptions.onGuessing = [weak, generation, queue = services.mainQueue](bool held) {
                queue->post([weak, generation, held] {
                    if (auto self = weak.lock()) self->guessingChanged(held, generation);
                });
            };
            server = std::make_shared<RemoteServer>(node, *identity, credentials, std::move(serverOptions));
        } catch (...) {
            // The server has not been started yet, so at most the node needs shutting down.
            if (node) node->shutDown();
            return done({std::nullopt, std::current_exception()});
        }
        node->setOnChange([weak, generation, queue = services.mainQueue](const std::optional<RemoteJobStatus>& status) {
            queue->post([weak, generation, status] {
                if (auto self = weak.lock()) self->jobChanged(status, generation);
            });
        });
        // From here on a failure stops what was started before it is reported.
        auto fail = [server, node, done](std::exception_ptr error) {
            server->stop();
            node->shutDown();
            done({std::nullopt, error});
        };
        std::uint16_t port = 0;
        try {
            if (stop.stop_requested()) throw CancellationError();
            // The port that start returns is the one announced from here on, not the one asked
            // for.
            port = server->start(configuration.port, stop);
            if (stop.stop_requested()) throw CancellationError();
        } catch (...) {
            return fail(std::current_exception());
        }
        services.mainQueue->post(
            [weak, configuration, generation, stop, identity = *identity, node, server, port, fail, done] {
                try {
                    auto self = weak.lock();
                    // The last chance to notice a stop before the computer is announced; the
                    // exception leads to the clean-up below.
                    if (!self || stop.stop_requested()) throw CancellationError();
                    // The secret may have gone while the server started.
                    self->credentials_->current().required();
                    auto advertiser = std::make_shared<ServiceAdvertiser>(
                        *self->services_.discovery, configuration.name, port, self->txtRecord(false));
                    // The pairing code depends on both this installation's id and the fingerprint
                    // of the TLS identity the server uses.
                    const std::string code = RemotePairing(self->instanceID_, identity.fingerprint()).code();
                    done({Session{generation, node, server, advertiser, port, code}, nullptr});
                } catch (...) {
                    auto self = weak.lock();
                    // Stopping the server and node could hold up the main thread, so the clean-up
                    // goes to the background, on a plain thread if the host has gone.
                    spawn(self ? self->services_.runInBackground : nullptr,
                          [fail, error = std::current_exception()] { fail(error); });
                }
            });
    });
}

void RemoteHost::destroySession(const Session& session, std::function<void()> done) {
    // The announcement goes first, so that senders stop finding this computer while its server
    // winds down.
    session.advertiser->stop();
    cancel(guessingCheck_);
    // Cleared by hand, because the check that would have noticed the end of the guessing has just
    // been cancelled.
    assign(guessing_, false);
    // A rename restarts serving: the sender is told the name it knows next.
    background([session, name = startConfiguration(std::nullopt).name, done = std::move(done)] {
        // Serving stops while the app goes on (a restart, accept jobs off, the
        // secret removed): a job under way goes back to its sender, which
        // queues it again, instead of failing there for good. The server's
        // stop then finds the node without a job.
        session.node->handBack(name);
        session.server->stop();
        done();
    });
}

// Announcement and visibility ------------------------------------------------

void RemoteHost::lifecycleChanged(ServicePhase phase) {
    // A change of phase first clears whatever belonged to the session before: the watcher, the
    // visibility check, the job shown and the decline under way. Only then is the new phase looked
    // at, so a stop or a failed start leaves nothing behind.
    cancel(watcher_);
    stopVisibilityCheck();
    registrationFailed_ = false;
    assign(announcement_, Announcement::pending());
    assign(currentJob_, std::optional<RemoteJobStatus>());
    assign(declining_, false);
    const auto& held = lifecycle_->service();
    if (phase != ServicePhase::serving || !held) return;
    const Session session = *held;
    log("Accepting jobs as " + session.advertiser->name() + " on port " + std::to_string(session.port));
    std::weak_ptr<RemoteHost> weak = weak_from_this();
    session.advertiser->onRegistration([weak, generation = session.generation,
                                        queue = services_.mainQueue](const ServiceAdvertiser::Registration& result) {
        queue->post([weak, generation, result] {
            if (auto self = weak.lock()) self->registrationChanged(generation, result);
        });
    });
    startVisibilityCheck(session.generation);
    // A job the node already holds reaches the state and the announcement.
    background([weak, node = session.node, generation = session.generation, queue = services_.mainQueue] {
        // No job is an answer too: jobChanged then shows none and announces the computer as free.
        auto job = node->currentJob();
        queue->post([weak, job, generation] {
            if (auto self = weak.lock()) self->jobChanged(job, generation);
        });
    });
}

// Being registered does not yet count as visible: the announcement stays pending until the browser
// has seen it on the network. A failure replaces it with a message that fits the cause and ends
// the browsing, as there is nothing to find.
void RemoteHost::registrationChanged(const Uuid& generation, const ServiceAdvertiser::Registration& registration) {
    if (!lifecycle_ || !lifecycle_->isCurrent(generation)) return;
    using Case = ServiceAdvertiser::Registration::Case;
    if (registration.state == Case::registered) {
        log("Announced on the network as " + registration.name);
        // The daemon answered after refusing or being away: look again.
        if (registrationFailed_) {
            registrationFailed_ = false;
            assign(announcement_, Announcement::pending());
            startVisibilityCheck(generation);
        }
        return;
    }
    if (registration.state != Case::failed) return;
    log("Announcement failed: dns-sd error " + std::to_string(registration.code));
    registrationFailed_ = true;
    if (LocalNetworkPermission::isDaemonDown(registration.code)) {
        assign(announcement_, Announcement::notVisible(std::string(LocalNetworkPermission::daemonDownHelperHint)));
    } else if (LocalNetworkPermission::isDenied(registration.code)) {
        assign(announcement_, Announcement::notVisible(std::string(LocalNetworkPermission::helperHint)));
    } else {
        assign(announcement_, Announcement::notVisible("Service discovery refused the announcement (dns-sd error " +
                                                       std::to_string(registration.code) + ")."));
    }
    stopVisibilityCheck();
}

// Looks for this computer's own announcement the way another computer would, until it is seen or
// the time is up. An earlier check is stopped first, so there is at most one browser and one
// timer.
void RemoteHost::startVisibilityCheck(const Uuid& generation) {
    stopVisibilityCheck();
    std::weak_ptr<RemoteHost> weak = weak_from_this();
    visibilityChecker_ = std::make_unique<ServiceBrowser>(*services_.discovery, services_.mainQueue);
    visibilityChecker_->setOnChange([weak, generation](const std::vector<DiscoveredService>& services) {
        if (auto self = weak.lock()) self->browseChanged(generation, services);
    });
    visibilityChecker_->start();
    visibilityTask_ = after(visibilityTimeout, [weak, generation](std::stop_token) -> std::function<void()> {
        return [weak, generation] {
            auto self = weak.lock();
            if (!self || !self->lifecycle_->isCurrent(generation)) return;
            // Only a pending state turns into not visible here, so a more exact message from a
            // failed registration is not overwritten.
            if (self->announcement_ == Announcement::pending()) {
                self->assign(self->announcement_,
                             Announcement::notVisible(std::string(LocalNetworkPermission::helperHint)));
                self->log("Not visible on the network after 12 s");
            }
            self->stopVisibilityCheck();
        };
    });
}

// Does nothing when no check is under way, so callers need not ask first.
void RemoteHost::stopVisibilityCheck() {
    cancel(visibilityTask_);
    if (visibilityChecker_) {
        visibilityChecker_->stop();
        visibilityChecker_.reset();
    }
}

void RemoteHost::browseChanged(const Uuid& generation, const std::vector<DiscoveredService>& services) {
    // A report can still arrive after the check has been stopped or the session replaced; it is
    // dropped here.
    if (!lifecycle_ || !lifecycle_->isCurrent(generation) || !visibilityChecker_) return;
    if (announcement_ == Announcement::visible()) return;
    for (const auto& service : services) {
        // Compared by instance id and not by name, since service discovery may rename an
        // announcement whose name is already taken.
        if (service.instanceID() != instanceID_) continue;
        assign(announcement_, Announcement::visible());
        log("Visible on the network");
        // Not from inside the browser's own report: it goes on the next turn.
        std::weak_ptr<RemoteHost> weak = weak_from_this();
        // The timer can go at once, but the browser is stopped a turn later. That turn checks the
        // state again: a new check may have begun meanwhile, with the announcement back to
        // pending, and must not be stopped.
        cancel(visibilityTask_);
        services_.mainQueue->post([weak, generation] {
            auto self = weak.lock();
            if (self && self->lifecycle_->isCurrent(generation) && self->announcement_ == Announcement::visible()) {
                self->stopVisibilityCheck();
            }
        });
        return;
    }
}

// The job run here ------------------------------------------------------------

void RemoteHost::jobChanged(const std::optional<RemoteJobStatus>& status, const Uuid& generation) {
    if (!lifecycle_) return;
    const bool current = lifecycle_->isCurrent(generation);
    // A job ended by serving's own end (accept jobs off, a new port or name)
    // is told by a session no longer current: its end is still logged.
    if (status && (current || isFinished(status->state))) {
        std::string line = "Remote job " + status->title + " for " + status->podcastTitle + " (" +
                           status->controllerName.value_or("unnamed controller") +
                           "): " + std::string(rawValue(status->state));
        if (status->error) line += " (" + *status->error + ")";
        log(line);
    }
    if (!current) return;
    // A finished job counts as none, so the state shows no job and the announcement says this
    // computer is free again.
    const bool ended = !status || isFinished(status->state);
    assign(currentJob_, ended ? std::optional<RemoteJobStatus>() : status);
    if (!currentJob_) assign(declining_, false);
    announceState();
    cancel(watcher_);
    const auto& held = lifecycle_->service();
    // A running job gets a fresh watcher with each report, in place of the one cancelled above;
    // other states need no polling.
    if (status && status->state == RemoteJobState::running && held) {
        watch(held->node, status->id, generation);
    }
}

// Polls a running job so its progress is shown even without a report from the node. Each round
// arranges the next one only if the same job still runs in the current session, so the chain ends
// by itself. The node is asked in the background and the answer is used on the main queue.
void RemoteHost::watch(const std::shared_ptr<RemoteNode>& node, Uuid job, Uuid generation) {
    std::weak_ptr<RemoteHost> weak = weak_from_this();
    // Neither the wait nor what it posts keeps the node: a session that ended
    // meanwhile lets it go, and a closure left unrun holds nothing of it.
    std::weak_ptr<RemoteNode> watched = node;
    watcher_ = after(watchInterval, [weak, watched, job, generation](std::stop_token) -> std::function<void()> {
        const auto asked = watched.lock();
        if (!asked) return {};
        // Also while no request comes: a job whose sender went away is given up.
        asked->sweep();
        auto answer = asked->currentJob();
        return [weak, watched, job, generation, answer] {
            auto self = weak.lock();
            // The job may have ended or given way to another during the wait; such changes are
            // left to jobChanged.
            if (!self || !answer || answer->id != job || answer->state != RemoteJobState::running) return;
            if (!self->lifecycle_->isCurrent(generation)) return;
            const auto running = watched.lock();
            if (!running) return;
            self->assign(self->currentJob_, answer);
            self->watch(running, job, generation);
        };
    });
}

// Has no effect without a session. A new session is first announced as free, and the report of a
// job already held then corrects that through jobChanged.
void RemoteHost::announceState() {
    const auto held = session();
    if (held) held->advertiser->update(txtRecord(currentJob_.has_value()));
}

// Asks the node to give up the job under way. The flag blocks a second request until the node has
// dealt with the first, and the job's id is taken now, so the request names this job and not one
// that follows it.
void RemoteHost::decline() {
    const auto held = session();
    if (!held || !currentJob_ || declining_) return;
    assign(declining_, true);
    std::weak_ptr<RemoteHost> weak = weak_from_this();
    background(
        [weak, node = held->node, job = currentJob_->id, generation = held->generation, queue = services_.mainQueue] {
            node->decline(job);
            queue->post([weak, generation] {
                auto self = weak.lock();
                if (self && self->lifecycle_->isCurrent(generation) && self->declining_)
                    self->assign(self->declining_, false);
            });
        });
}

// The shared secret -------------------------------------------------------------

void RemoteHost::loadSecret(std::function<void()> done) {
    // While a save is under way the keyring is not read, as it might still give the old secret.
    // The callback is posted all the same, because a start waits for it.
    if (isSavingSecret_) {
        if (done) services_.mainQueue->post(std::move(done));
        return;
    }
    // setSecret raises this number. A read begun at 3 is ignored if a save has made it 4 by the
    // time the result arrives, but its callback still runs.
    const int revision = secretRevision_;
    std::weak_ptr<RemoteHost> weak = weak_from_this();
    background([weak, revision, read = services_.readSecret, queue = services_.mainQueue, done = std::move(done)] {
        const SecretRead result = read();
        queue->post([weak, revision, result, done] {
            auto self = weak.lock();
            // A save that began meanwhile decides.
            if (self && self->secretRevision_ == revision) {
                self->credentials_->replace(result);
                self->assign(self->hasSecret_, result.text().has_value());
                std::optional<std::string> error;
                // A keyring that could not be read is told apart from one without a secret: only
                // the first leaves an error to show.
                if (const auto status = result.unavailableStatus()) {
                    error = KeychainSecretError::unavailable(*status).what();
                }
                self->assign(self->secretError_, error);
            }
            if (done) done();
        });
    });
}

// Only one save runs at a time: a second one is refused with false and not queued. Text that is
// empty after trimming means that the secret is to be removed.
void RemoteHost::setSecret(const std::string& text, std::function<void(bool)> done) {
    if (isSavingSecret_) {
        if (done) services_.mainQueue->post([done] { done(false); });
        return;
    }
    assign(isSavingSecret_, true);
    ++secretRevision_;
    std::weak_ptr<RemoteHost> weak = weak_from_this();
    // Compared with the secret in use before the save begins, a missing one counting as empty.
    // Saving the same text again, even with blanks around it, therefore keeps the trusted peers.
    const bool changed = credentials_->current().text().value_or("") != trimmed(text);
    background([weak, value = trimmed(text), save = services_.saveSecret, queue = services_.mainQueue,
                trusted = trustedPeers_, changed, done = std::move(done)] {
        std::exception_ptr failure;
        try {
            // Saved before the peers are cleared: if the keyring refuses, the exception skips the
            // clearing and the old secret keeps its peers.
            save(value);
            // A computer that proved the old secret has not proved this one.
            if (changed) trusted->clear();
        } catch (...) {
            failure = std::current_exception();
        }
        queue->post([weak, value, failure, done] {
            if (auto self = weak.lock()) self->finishSave(value, failure, done);
        });
    });
}

// Reports from a session that is no longer the running one are ignored, so they cannot set the
// flag for its successor.
void RemoteHost::guessingChanged(bool held, const Uuid& generation) {
    const auto running = session();
    if (!running || running->generation != generation) return;
    assign(guessing_, held);
    if (held) recheckGuessing(generation);
}

// The server tells when guessing starts, and notices it has stopped only at a
// later request: a quiet network is looked at again here.
void RemoteHost::recheckGuessing(const Uuid& generation) {
    // Waits one second longer than the quiet time, so that it has fully passed when the server is
    // asked. If the guessing goes on, another check follows, and so on until it has stopped.
    cancel(guessingCheck_);
    std::weak_ptr<RemoteHost> weak = weak_from_this();
    guessingCheck_ = after(RemoteSecretThrottle::guessingQuiet + std::chrono::seconds(1),
                           [weak, generation](std::stop_token) -> std::function<void()> {
                               return [weak, generation] {
                                   auto self = weak.lock();
                                   if (!self) return;
                                   const auto running = self->session();
                                   if (!running || running->generation != generation) return;
                                   const bool held = running->server->guessing();
                                   self->assign(self->guessing_, held);
                                   if (held) self->recheckGuessing(generation);
                               };
                           });
}

// After a failure the credentials are left alone, so a running session goes on with the secret it
// had.
void RemoteHost::finishSave(const std::string& value, std::exception_ptr failure, std::function<void(bool)> done) {
    if (failure) {
        assign(secretError_, std::optional<std::string>("Could not save the shared secret. " +
                                                        errorText(failure, "The keyring refused it.") +
                                                        " The previous setting is still in use."));
        assign(isSavingSecret_, false);
        if (done) done(false);
        return;
    }
    // Takes effect at once for a running server as well, since it holds this same object.
    credentials_->replace(value.empty() ? SecretRead::missing() : SecretRead::value(value));
    assign(hasSecret_, !value.empty());
    assign(secretError_, std::optional<std::string>());
    // Removing the secret stops serving without the usual delay. The saving flag stays set until
    // the stop is done, so no other save can begin in between.
    if (value.empty()) {
        std::weak_ptr<RemoteHost> weak = weak_from_this();
        stop([weak, done] {
            if (auto self = weak.lock()) {
                // Cleared before the apply: while it is set, the start's loadSecret would skip the
                // keyring.
                self->assign(self->isSavingSecret_, false);
                // With accept jobs on, the start that follows fails for want
                // of the secret and says so, instead of seeming to start.
                self->apply();
            }
            if (done) done(true);
        });
        return;
    }
    scheduleApply();
    assign(isSavingSecret_, false);
    if (done) done(true);
}

// Applies only if the new read brought a secret, so a retry that fails again does not ask for a
// start bound to fail.
void RemoteHost::retrySecret() {
    std::weak_ptr<RemoteHost> weak = weak_from_this();
    loadSecret([weak] {
        auto self = weak.lock();
        if (self && self->credentials_->current().text()) self->apply();
    });
}

// Plumbing ----------------------------------------------------------------------

Subscription RemoteHost::subscribe(std::function<void()> observer) { return observers_.add(std::move(observer)); }

void RemoteHost::notify() { observers_.notify(); }

// Observers are told only when the value differs, so a poll that finds nothing new stays silent.
// Both arguments must have the same type, which is why callers write out an empty std::optional of
// the field's type.
template <class T>
void RemoteHost::assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    notify();
}

void RemoteHost::log(const std::string& line) const {
    if (services_.log) services_.log(line);
}

void RemoteHost::background(std::function<void()> work) { spawn(services_.runInBackground, std::move(work)); }

// Works in two stages: after the delay `work` runs on the background thread, and the closure it
// returns then runs on the main queue. An empty closure means there is nothing left to do there.
// The returned task is what cancel needs to call off either stage.
RemoteHost::Task RemoteHost::after(Sleeper::Duration delay,
                                   std::function<std::function<void()>(std::stop_token)> work) {
    auto task = std::make_shared<std::stop_source>();
    background([task, delay, work = std::move(work), sleeper = services_.sleeper, queue = services_.mainQueue] {
        const std::stop_token token = task->get_token();
        std::function<void()> onMain;
        try {
            sleeper->sleep(delay, token);
            // A wait that ended as it was called off does no work.
            if (token.stop_requested()) return;
            onMain = work(token);
        } catch (...) {
            // A cancelled wait ends without effect; so does a failed step.
            return;
        }
        if (!onMain) return;
        // Looked at again on the main queue, so a cancel that comes after the posting still keeps
        // the closure from running.
        queue->post([task, onMain = std::move(onMain)] {
            if (!task->stop_requested()) onMain();
        });
    });
    return task;
}

// Does not wait: a step already running in the background goes on, but what it returns is not run.
// The field is emptied, so cancelling twice does no harm.
void RemoteHost::cancel(Task& task) {
    if (!task) return;
    task->request_stop();
    task.reset();
}

}  // namespace velmarin
