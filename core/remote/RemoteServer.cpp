/*
 * Runs the job service as a TLS listener in front of a loopback HTTP server, moving through the
 * phases of State. start claims the starting phase under the mutex, does the slow work in
 * startListening without it, and shares the outcome through a future. stop claims the stopping
 * phase, waits for a start under way and takes the session down. Each claim writes a fresh
 * generation, and an attempt may change the phase afterwards only while its own generation is
 * still in place.
 */
#include "remote/RemoteServer.h"

#include <atomic>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <unistd.h>

#include "remote/RemoteHttpServer.h"
#include "remote/RemoteSecretThrottle.h"
#include "remote/RemoteTLSListener.h"
#include "support/CancellationError.h"
#include "support/Uuid.h"

#include <nlohmann/json.hpp>

namespace velmarin {

namespace {

std::string serverErrorText(RemoteServerError::Case errorCase) {
    switch (errorCase) {
    case RemoteServerError::Case::couldNotListen: return "Couldn't open a port for other Velmarins to reach this one.";
    case RemoteServerError::Case::secretTooShort:
        return "This computer accepts no jobs: its shared secret is shorter than " +
               std::to_string(minimumSharedSecretLength) +
               " characters. Save a longer one in Settings › Network, the same on every computer.";
    }
    return {};
}

}  // namespace

RemoteServerError::RemoteServerError(Case errorCase)
    : std::runtime_error(serverErrorText(errorCase)), case_(errorCase) {}

namespace {

// One running service: the loopback HTTP server, the thread that runs it and
// the TLS front in front of it.
struct Session {
    // Lets a start tell its own session from one begun after it.
    Uuid generation;
    std::shared_ptr<RemoteHttpServer> http;
    std::shared_ptr<RemoteTLSListener> tls;
    std::stop_source requests;  // ends requests still being handled
    std::thread runner;
    // Set once the accept loop has returned, even if it never ran properly; without it the wait in
    // tearDown might not end. Shared, so the thread needs no access to the Session.
    std::shared_ptr<std::atomic<bool>> runnerEnded = std::make_shared<std::atomic<bool>>(false);
    std::uint16_t backendPort = 0;
    std::uint16_t port = 0;

    void run() {
        runner = std::thread([server = http, ended = runnerEnded] {
            server->listen_after_bind();
            *ended = true;
        });
    }

    // The TLS front first, so no new connection arrives while the HTTP server
    // winds down; requests still running see their stop and end.
    void tearDown() noexcept {
        if (tls) tls->stop();
        requests.request_stop();
        // Not joinable when run was never called, and then there is no loop to wait for. Once
        // started, the thread must be joined, since destroying a joinable std::thread ends the
        // program.
        if (runner.joinable()) {
            // A stop before the accept loop runs would be lost.
            while (!http->is_running() && !*runnerEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            http->stop();
            runner.join();
        }
        if (http) http->stopBridges();
    }
};

// A start goes from stopped to starting, then to serving, or back to stopped if it fails. stop
// moves starting or serving to stopping, then to stopped.
enum class Phase { stopped, starting, serving, stopping };

}  // namespace

struct RemoteServer::State {
    std::mutex mutex;
    Phase phase = Phase::stopped;
    Uuid generation;  // of the start or stop under way, or of the running session
    // Callers copy the future under the mutex and wait on the copy without it, so State may drop
    // its own at any time.
    std::shared_future<std::uint16_t> startTask;
    // Separate from the token of the caller of start, so that stop can cancel the attempt as well.
    std::stop_source startStop;
    std::shared_ptr<Session> session;
    std::shared_future<void> stopTask;
    std::optional<std::uint16_t> port;

    // The phase alone is not enough: after a stop and a new start it reads starting again, but for
    // another attempt.
    bool isStarting(const Uuid& attempt) const { return phase == Phase::starting && generation == attempt; }
};

nlohmann::json RemoteServer::UploadReceipt::toJson() const { return {{"name", name}, {"bytes", bytes}}; }

RemoteServer::RemoteServer(std::shared_ptr<RemoteNode> node, RemoteTLSIdentity identity,
                           std::shared_ptr<RemoteCredentials> credentials)
    : RemoteServer(std::move(node), std::move(identity), std::move(credentials), Options{}) {}

RemoteServer::RemoteServer(std::shared_ptr<RemoteNode> node, RemoteTLSIdentity identity,
                           std::shared_ptr<RemoteCredentials> credentials, Options options)
    : node_(std::move(node)), identity_(std::move(identity)), credentials_(std::move(credentials)),
      options_(std::move(options)), state_(std::make_shared<State>()) {
    if (!options_.clock) options_.clock = std::make_shared<SystemClock>();
    throttle_ = std::make_shared<RemoteSecretThrottle>(options_.clock, Logger("remote-server"),
                                                       RemoteSecretThrottle::Limits{}, options_.trustedPeers);
    if (options_.onGuessing) throttle_->onGuessing(options_.onGuessing);
    // The front keeps places for the same peers.
    options_.trustedPeers = throttle_->trustedPeers();
}

bool RemoteServer::guessing() const { return throttle_->guessing(); }

// Never less than 1, even for a zero wait; 1.2 s gives 2.
std::int64_t RemoteServer::retryAfterSeconds(std::chrono::nanoseconds wait) {
    // Rounded up: a peer told to come back sooner than its wait is refused again.
    return std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::seconds>(wait).count());
}

// Blocks until the service is down, while node_ and state_, which stop uses, still exist.
RemoteServer::~RemoteServer() { stop(); }

std::optional<std::uint16_t> RemoteServer::port() const {
    std::lock_guard lock(state_->mutex);
    return state_->port;
}

std::optional<std::uint16_t> RemoteServer::backendPort() const {
    std::lock_guard lock(state_->mutex);
    if (state_->phase != Phase::serving || !state_->session) return std::nullopt;
    return state_->session->backendPort;
}

namespace {

// The start task: brings up the HTTP server, then the TLS front, checking
// after every wait that this attempt is still the one wanted.
std::uint16_t startListening(RemoteServer::State& state, RemoteNode& node, const RemoteCredentials& credentials,
                             const RemoteTLSIdentity& identity, const RemoteServer::Options& options,
                             std::uint16_t preferredPort, const Uuid& generation, std::stop_token stop,
                             const std::function<void(httplib::Server&, std::stop_token)>& addRoutes) {
    // Throws once the attempt is cancelled or another claim has replaced it. Called after each
    // step that may take time, so a stop is noticed before more is opened.
    const auto guard = [&] {
        std::lock_guard lock(state.mutex);
        if (stop.stop_requested() || !state.isStarting(generation)) throw CancellationError();
    };
    const auto checkpoint = [&](RemoteServer::StartupPoint point) {
        if (options.startupCheckpoint) options.startupCheckpoint(point, stop);
    };

    std::shared_ptr<Session> pending;
    try {
        guard();
        if (!isLongEnoughSecret(credentials.current().required())) {
            throw RemoteServerError(RemoteServerError::Case::secretTooShort);
        }
        // The node takes no jobs while the service comes up; resumeAccepting undoes this once the
        // TLS listener has its port.
        node.stopAccepting();
        guard();

        auto session = std::make_shared<Session>();
        static_assert(RemoteServer::handlerThreads > RemoteServer::directConnections);
        auto http = std::make_shared<RemoteHttpServer>(
            // A handler for every bridge the front admits, those in trusted peers' places too.
            RemoteHttpServer::Options{
                .headTime = options.requestHeadTime,
                .directConnections = RemoteServer::directConnections,
                .bridgeHandlers = RemoteTLSListener::maximumBridges + RemoteTLSListener::reservedPlaces});
        const auto limit = std::chrono::duration_cast<std::chrono::seconds>(RemoteServer::requestTimeLimit).count();
        http->set_read_timeout(limit);
        http->set_write_timeout(limit);
        // An answer's head and body go out in separate writes; without this the
        // body waits for the peer's delayed acknowledgement.
        http->set_tcp_nodelay(true);
        // httplib takes ownership of the queue and deletes it, hence the plain new.
        http->new_task_queue = [] { return new httplib::ThreadPool(RemoteServer::handlerThreads); };
        session->generation = generation;
        session->http = http;
        // Bridges go to the HTTP server directly, never through its loopback port.
        session->tls = std::make_shared<RemoteTLSListener>(RemoteTLSListener::Options{
            .trusted =
                [peers = options.trustedPeers](const std::string& address) { return peers && peers->trusted(address); },
            .handOff =
                [weak = std::weak_ptr<RemoteHttpServer>(http)](int fd, const std::string& peer) {
                    // The weak pointer keeps the listener from holding the HTTP server alive. If
                    // the server is gone, nobody else takes the descriptor, so it is closed here.
                    if (auto server = weak.lock()) return server->serveBridged(fd, peer);
                    ::close(fd);
                    return false;
                }});
        // Routes are added before the port is bound, so no request can meet a half-filled table.
        // They get the session's token, which tearDown uses to end requests still running.
        addRoutes(*http, session->requests.get_token());
        checkpoint({RemoteServer::StartupPoint::Case::routesReady, 0});
        guard();

        const int bound = http->bind_to_any_port("127.0.0.1");
        if (bound <= 0 || bound > 0xFFFF) throw RemoteServerError(RemoteServerError::Case::couldNotListen);
        session->backendPort = static_cast<std::uint16_t>(bound);
        session->run();
        // Set as soon as the thread runs: from here on a failure must go through tearDown to join
        // it.
        pending = session;

        // The socket already listens; wait until the accept loop runs.
        const auto deadline = std::chrono::steady_clock::now() + RemoteServer::listenTimeLimit;
        while (!http->is_running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::system_error(std::make_error_code(std::errc::timed_out),
                                        "The job interface did not start listening in time");
            }
            // Checked on each turn, so a stop needn't wait for the whole time limit.
            guard();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        guard();

        // A preferred port of 5000 gives the tries 5000 and then 0, by convention any free port; a
        // preferred port of 0 gives a single try.
        std::vector<std::uint16_t> ports;
        if (preferredPort != 0) ports.push_back(preferredPort);
        ports.push_back(0);
        for (std::size_t i = 0; i < ports.size(); ++i) {
            try {
                session->port = session->tls->start(identity, ports[i], session->backendPort, stop);
                break;
            } catch (...) {
                // The failed try is closed before the next. guard comes before the loop goes on,
                // so a cancellation is not mistaken for a busy port, and the last try passes on
                // the listener's own error.
                session->tls->stop();
                guard();
                if (i + 1 == ports.size()) throw;
            }
        }
        checkpoint({RemoteServer::StartupPoint::Case::listenerReady, session->port});
        guard();
        // The result is dropped; the call is made for what it may throw, as the credentials can
        // have changed since the check at the top.
        credentials.current().required();
        node.resumeAccepting();

        std::lock_guard lock(state.mutex);
        // Checked under the same lock that publishes the session. With guard alone, a stop could
        // slip in between and the session would be published after it. A throw here releases the
        // lock before the handler below takes it again.
        if (stop.stop_requested() || !state.isStarting(generation)) throw CancellationError();
        state.phase = Phase::serving;
        state.session = session;
        state.port = session->port;
        state.startTask = {};
        return session->port;
    } catch (...) {
        // The phase goes back to stopped last, so a new start can't begin while this one still
        // holds its ports.
        node.stopAccepting();
        if (pending) pending->tearDown();
        node.shutDown();
        std::lock_guard lock(state.mutex);
        // If stop has taken over, the generation is no longer this one's and the phase is left for
        // stop to set.
        if (state.isStarting(generation)) {
            state.phase = Phase::stopped;
            state.startTask = {};
        }
        throw;
    }
}

}  // namespace

std::uint16_t RemoteServer::start(std::uint16_t preferredPort, std::stop_token stop) {
    if (stop.stop_requested()) throw CancellationError();
    auto& state = *state_;
    std::unique_lock lock(state.mutex);
    switch (state.phase) {
    // A running service keeps its port, whatever preferredPort asks for.
    case Phase::serving: return state.session->port;
    case Phase::starting: {
        // Joining: this caller's cancellation does not reach the start.
        const auto task = state.startTask;
        const Uuid attempt = state.generation;
        lock.unlock();
        // Waits without the mutex, which the start needs in order to finish. If the start failed,
        // its exception is rethrown to this caller too.
        const std::uint16_t port = task.get();
        if (stop.stop_requested()) throw CancellationError();
        lock.lock();
        // The service may have been stopped, or stopped and started again, since the wait ended;
        // the port is good only for the session of that attempt.
        if (state.phase == Phase::serving && state.session->generation == attempt) return port;
        throw CancellationError();
    }
    case Phase::stopping: throw CancellationError();
    case Phase::stopped: break;
    }

    const Uuid attempt = Uuid::random();
    std::promise<std::uint16_t> promise;
    const auto task = promise.get_future().share();
    state.phase = Phase::starting;
    state.generation = attempt;
    state.startTask = task;
    state.startStop = std::stop_source();
    // A copy shares the stop state, and it stays tied to this attempt when a later start puts a
    // new source in State.
    auto startStop = state.startStop;
    lock.unlock();

    {
        // Passes the caller's cancellation on to the start, at once if it was already requested.
        // The callback's destructor waits for a call in progress, so the captured reference stays
        // valid.
        std::stop_callback cancelStart(stop, [&startStop] { startStop.request_stop(); });
        try {
            promise.set_value(startListening(
                state, *node_, *credentials_, identity_, options_, preferredPort, attempt, startStop.get_token(),
                [this](httplib::Server& http, std::stop_token requests) { addRoutes(http, std::move(requests)); }));
        } catch (...) {
            // Stored rather than thrown, so callers that joined wake up with the same error.
            promise.set_exception(std::current_exception());
        }
    }

    std::exception_ptr failure;
    std::uint16_t port = 0;
    try {
        port = task.get();
    } catch (...) {
        failure = std::current_exception();
    }
    const bool cancelled = stop.stop_requested();
    lock.lock();
    const bool servingThis = state.phase == Phase::serving && state.session->generation == attempt;
    lock.unlock();
    if (!failure && !cancelled) {
        if (servingThis) return port;
        // The start succeeded but a stop came before this check, so there is no port to hand out.
        throw CancellationError();
    }
    // A cancelled caller never leaves a running service behind.
    if (servingThis) this->stop();
    if (cancelled) throw CancellationError();
    std::rethrow_exception(failure);
}

// Returns when the service is down, whichever call took it down. The call that claims the stopping
// phase does the work; others wait for its future.
void RemoteServer::stop() {
    auto& state = *state_;
    std::unique_lock lock(state.mutex);
    std::shared_ptr<Session> session;
    std::shared_future<std::uint16_t> startTask;
    switch (state.phase) {
    case Phase::stopped: return;
    case Phase::stopping: {
        const auto task = state.stopTask;
        lock.unlock();
        task.wait();
        return;
    }
    case Phase::serving: session = std::move(state.session); break;
    case Phase::starting:
        startTask = state.startTask;
        // Only asks for the end here. The wait comes after the unlock, because startListening
        // needs the mutex to finish.
        state.startStop.request_stop();
        break;
    }
    state.port.reset();
    const Uuid attempt = Uuid::random();
    std::promise<void> done;
    state.phase = Phase::stopping;
    // The new generation makes the guard of a start under way fail and keeps its error path from
    // touching the phase.
    state.generation = attempt;
    state.stopTask = done.get_future().share();
    state.startTask = {};
    state.session.reset();
    lock.unlock();

    // Jobs are refused first, then connections are closed, and the node is shut down last, when no
    // request can reach it through this session.
    node_->stopAccepting();
    // A cancelled start closes what it opened itself.
    if (startTask.valid()) startTask.wait();
    if (session) session->tearDown();
    node_->shutDown();

    lock.lock();
    // The phase is set before the promise, so a caller woken by it finds the service stopped and
    // can start it again.
    if (state.phase == Phase::stopping && state.generation == attempt) state.phase = Phase::stopped;
    lock.unlock();
    done.set_value();
}

}  // namespace velmarin
