/*
 * Answers HTTP requests from a table of handlers and can send a body piece by piece at a pace the
 * test sets. Catch-all routes of the library pass requests to Impl::handle, which records each
 * one, looks up the handler by method and path, and turns its Response into the library's.
 * Records, routes and gates are shared between the test's threads and the library's under one
 * mutex; each ChunkGate has its own. Start-up binds before it spawns the listening thread, and
 * shutdown opens the gates before it stops and joins.
 */
#include "kit/LoopbackServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace velmarin::testkit {

namespace {

// Guards against a test that waits for something that never comes: it fails
// instead of hanging until the test runner's time-out.
constexpr auto deadlockGuard = std::chrono::seconds(30);

std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

// Two kinds of waiter share `changed`: the server in acquire() and the test in waitUntilSent().
// Each change therefore wakes all of them, as waking one could pick the wrong kind.
struct ChunkGate::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::size_t permits = 0;
    std::size_t sent = 0;
    bool open = false;
};

ChunkGate::ChunkGate() : state_(std::make_unique<State>()) {}
ChunkGate::~ChunkGate() = default;

void ChunkGate::release(std::size_t count) {
    std::lock_guard lock(state_->mutex);
    state_->permits += count;
    state_->changed.notify_all();
}

void ChunkGate::open() {
    std::lock_guard lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
}

std::size_t ChunkGate::sent() const {
    std::lock_guard lock(state_->mutex);
    return state_->sent;
}

void ChunkGate::waitUntilSent(std::size_t count) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, deadlockGuard, [&] { return state_->sent >= count; })) {
        throw std::runtime_error("the server never sent the expected pieces");
    }
}

// Spends a permit when there is one, and otherwise passes only because the gate is open. After
// release(2) two calls return at once and a third blocks until another release() or open(). This
// wait has no time limit, unlike waitUntilSent().
bool ChunkGate::acquire() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->open || state_->permits > 0; });
    if (state_->permits > 0) {
        --state_->permits;
        return true;
    }
    return state_->open;
}

void ChunkGate::markSent() {
    std::lock_guard lock(state_->mutex);
    ++state_->sent;
    state_->changed.notify_all();
}

std::optional<std::string> LoopbackServer::Request::header(std::string_view name) const {
    const std::string lower = lowercased(name);
    for (const auto& [key, value] : headers) {
        if (key == lower) return value;
    }
    return std::nullopt;
}

LoopbackServer::Response LoopbackServer::Response::text(std::string body, int status, std::string contentType) {
    Response response;
    response.status = status;
    response.body = std::move(body);
    response.headers.emplace_back("Content-Type", std::move(contentType));
    return response;
}

LoopbackServer::Response LoopbackServer::Response::redirect(std::string location, int status) {
    Response response;
    response.status = status;
    response.headers.emplace_back("Location", std::move(location));
    return response;
}

struct LoopbackServer::Impl {
    // Declared before `server`, since members are initialised in this order and the reference
    // binds to what `owned` holds.
    std::unique_ptr<httplib::Server> owned;
    httplib::Server& server;
    bool tls = false;

    explicit Impl(std::unique_ptr<httplib::Server> made, bool secure)
        : owned(std::move(made)), server(*owned), tls(secure) {}
    void start();
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    std::vector<Request> requests;
    std::vector<std::shared_ptr<ChunkGate>> gates;

    void handle(const httplib::Request& in, httplib::Response& out);
};

void LoopbackServer::Impl::handle(const httplib::Request& in, httplib::Response& out) {
    Request request;
    request.method = in.method;
    request.target = in.target;
    // For "/a?x=1" this gives "/a"; without a query, find() returns npos and substr keeps the
    // whole target.
    request.path = in.target.substr(0, in.target.find('?'));
    for (const auto& [name, value] : in.headers) {
        // cpp-httplib adds these itself; they were not sent.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
        request.headers.emplace_back(lowercased(name), value);
    }
    request.body = in.body;

    // The handler is copied out under the lock and called after its release, so it can itself call
    // requests() or route(), which take the same mutex. The request is already recorded by then,
    // so waitForRequests() can return before the answer is sent.
    Handler handler;
    {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        arrived.notify_all();
        auto found = routes.find({request.method, request.path});
        if (found != routes.end()) handler = found->second;
    }
    Response response = handler ? handler(request) : Response::text("not found", 404);

    out.status = response.status;
    std::string contentType = "application/octet-stream";
    for (const auto& [name, value] : response.headers) {
        // Held back from the other headers because the calls below take the content type as an
        // argument; if several are given, the last one wins.
        if (lowercased(name) == "content-type") {
            contentType = value;
        } else {
            out.set_header(name, value);
        }
    }
    if (response.chunks.empty() && !response.stallAtEnd) {
        out.set_content(response.body, contentType);
        return;
    }

    if (response.gate) {
        std::lock_guard lock(mutex);
        // Kept so that the destructor can open it; a writer still waiting in acquire() would
        // otherwise block the join.
        gates.push_back(response.gate);
    }
    auto chunks = std::make_shared<std::vector<std::string>>(std::move(response.chunks));
    auto gate = response.gate;
    const bool stall = response.stallAtEnd;
    // Shared because the library keeps the callback in a std::function, which may be copied, and
    // calls it again for each piece; all copies must go on from the same position.
    auto next = std::make_shared<std::size_t>(0);

    // Writes the next piece; false ends the response by closing the connection.
    auto writeNext = [chunks, gate, stall, next](httplib::DataSink& sink, bool lengthKnown) -> bool {
        if (*next < chunks->size()) {
            if (gate && !gate->acquire()) return false;
            const std::string& piece = (*chunks)[(*next)++];
            bool written = sink.write(piece.data(), piece.size());
            // Counted once write() has returned, whatever its result, so a client that has gone
            // doesn't leave waitUntilSent() waiting for this piece.
            if (gate) gate->markSent();
            return written;
        }
        if (stall) {
            // Hold the connection silent until told to go on.
            if (gate) gate->acquire();
            return false;
        }
        // With a declared length of 10 and the pieces "abc" and "def", the library asks a third
        // time after 6 bytes and gets false.
        if (lengthKnown) return false;  // fewer bytes than announced: close mid-body
        sink.done();
        return true;
    };

    if (response.declaredLength) {
        out.set_content_provider(
            *response.declaredLength, contentType,
            [writeNext](size_t, size_t, httplib::DataSink& sink) { return writeNext(sink, true); });
    } else {
        out.set_chunked_content_provider(
            contentType, [writeNext](size_t, httplib::DataSink& sink) { return writeNext(sink, false); });
    }
}

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>(std::make_unique<httplib::Server>(), false)) {
    impl_->start();
}

LoopbackServer::LoopbackServer(const TlsIdentity& identity)
    : impl_(std::make_unique<Impl>(
          std::make_unique<httplib::SSLServer>(identity.certificateFile.c_str(), identity.privateKeyFile.c_str()),
          true)) {
    if (!impl_->server.is_valid()) {
        throw std::runtime_error("the loopback server could not load its certificate");
    }
    impl_->start();
}

void LoopbackServer::Impl::start() {
    auto handler = [this](const httplib::Request& in, httplib::Response& out) { handle(in, out); };
    // One request per connection, so the server closes it after the answer and no idle connection
    // holds up the shutdown.
    server.set_keep_alive_max_count(1);
    // The library drops a connection whose handshake or request takes 5 s; on a
    // loaded machine a client can be kept off the processor that long.
    server.set_read_timeout(deadlockGuard);
    server.set_write_timeout(deadlockGuard);
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);
    server.Options(".*", handler);
    // Binding on the caller's thread makes the port known before the constructor returns and lets
    // a failure be thrown to the test.
    port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        throw std::runtime_error("the loopback server could not bind to 127.0.0.1");
    }
    thread = std::thread([this] { server.listen_after_bind(); });
    // A stop() that comes before the accept loop runs would be lost, so the
    // server only counts as started once the loop is running.
    const auto giveUp = std::chrono::steady_clock::now() + deadlockGuard;
    while (!server.is_running()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            throw std::runtime_error("the loopback server did not start");
        }
        std::this_thread::yield();
    }
}

LoopbackServer::~LoopbackServer() {
    {
        // Gates come first: stopping the server doesn't wake a thread blocked in acquire(), and
        // the join below waits for the listening thread, which in turn waits for its workers.
        std::lock_guard lock(impl_->mutex);
        for (auto& gate : impl_->gates) gate->open();
    }
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

int LoopbackServer::port() const { return impl_->port; }

std::string LoopbackServer::url(std::string_view path) const {
    return (impl_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(impl_->port) + std::string(path);
}

void LoopbackServer::route(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    // Replaces an earlier handler for the same method and path; a request that has already copied
    // the old one finishes with it.
    impl_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void LoopbackServer::serve(std::string path, Response response) {
    // Each request gets its own copy of the response, but a gate in it is a shared pointer, so all
    // copies draw on the same permits.
    route("GET", std::move(path), [response](const Request&) { return response; });
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::vector<LoopbackServer::Request> LoopbackServer::requests(std::string_view method, std::string_view prefix) const {
    std::vector<Request> matching;
    // requests() returns a copy, so moving entries out of it leaves the server's record intact.
    for (auto& request : requests()) {
        if (request.method == method && request.path.starts_with(prefix)) matching.push_back(std::move(request));
    }
    return matching;
}

// The count runs from the server's start and includes requests answered 404: after two earlier
// ones, waiting for one more takes 3.
void LoopbackServer::waitForRequests(std::size_t count) const {
    std::unique_lock lock(impl_->mutex);
    if (!impl_->arrived.wait_for(lock, deadlockGuard, [&] { return impl_->requests.size() >= count; })) {
        throw std::runtime_error("the expected requests never arrived");
    }
}

}  // namespace velmarin::testkit
