// One side of the two-namespace discovery test: announces, browses and
// resolves through the real daemon as told on stdin, one command a line, and
// writes what happens to stdout as one JSON object a line.
//
//   announce NAME PORT key=value...   update key=value...   stop
//   browse   resolve NAME   quit
//   lookup NAME: resolves the service by its name alone, without browsing for it
//   host NAME PORT: serves as the network host does, with the secret "s3cret-s3cret"
//   pool: scans with a pool of other computers that knows no address

#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "remote/AvahiServiceDiscovery.h"
#include "remote/DiscoveryBrowsing.h"
#include "remote/DiscoveryError.h"
#include "remote/RemoteHost.h"
#include "remote/RemotePool.h"
#include "remote/ServiceAdvertiser.h"
#include "remote/ServiceBrowser.h"
#include "remote/ServiceResolver.h"
#include "support/Clock.h"
#include "support/MainQueue.h"
#include "support/TemporaryFolder.h"
#include "support/UserDefaults.h"

namespace {

using namespace velmarin;

// This program's main thread: runs posted closures in order until told to end.
class BlockingMainQueue final : public MainQueue {
public:
    // May be called from whichever thread has work for the main one. The lock covers just the push
    // and is released before the wake-up, so the woken thread doesn't run straight into it.
    void post(std::function<void()> closure) override {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(closure));
        }
        changed_.notify_one();
    }
    // Blocks its caller, here main(), and runs the closures one at a time on that thread, so state
    // touched only by closures needs no lock of its own.
    void run() {
        for (;;) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !pending_.empty() || ended_; });
            // The wait ends on work or on end(), so an empty queue here means the end was asked
            // for. Closures still queued at that moment, and those they post in turn, run before
            // this returns.
            if (pending_.empty()) return;
            auto next = std::move(pending_.front());
            pending_.pop_front();
            // Released before the closure runs, because closures call post() and end() themselves
            // ("quit" does), and locking the same mutex again would deadlock.
            lock.unlock();
            next();
        }
    }
    void end() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        // Waking one thread is enough, as main() is the one place that waits in run().
        changed_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> pending_;
    bool ended_ = false;
};

std::mutex outputMutex;

// Without an indent argument dump() stays on one line, and std::endl flushes, so a program reading
// the pipe gets the event at once. The lock keeps lines whole if callbacks emit from different
// threads.
void emit(const nlohmann::json& event) {
    std::lock_guard lock(outputMutex);
    std::cout << event.dump() << std::endl;
}

// Takes the rest of the line, split at white space, so a value can't contain a space. The split is
// at the first equals sign: "a=b=c" gives a the value "b=c", and a bare "flag" gets an empty
// value.
ServiceAdvertiser::Txt readTxt(std::istringstream& words) {
    ServiceAdvertiser::Txt txt;
    std::string word;
    while (words >> word) {
        const auto equals = word.find('=');
        txt[word.substr(0, equals)] = equals == std::string::npos ? "" : word.substr(equals + 1);
    }
    return txt;
}

// With no default case, a compiler can warn when a phase is added and not named here; the last
// return covers a value outside the enumeration.
const char* phaseName(ServicePhase phase) {
    switch (phase) {
    case ServicePhase::stopped: return "stopped";
    case ServicePhase::starting: return "starting";
    case ServicePhase::serving: return "serving";
    case ServicePhase::stopping: return "stopping";
    }
    return "";
}

const char* announcementName(const RemoteHost::Announcement& announcement) {
    switch (announcement.state) {
    case RemoteHost::Announcement::Case::pending: return "pending";
    case RemoteHost::Announcement::Case::visible: return "visible";
    case RemoteHost::Announcement::Case::notVisible: return "notVisible";
    }
    return "";
}

// Used by both "host" and "pool", so two separate peer processes agree on it without exchanging
// anything.
const std::string sharedSecret = "s3cret-s3cret";

// Builds a host that keeps to itself: its settings have no file, its other data goes under the
// given folder, and its secret and TLS identity are made here instead of being read from the
// machine.
std::shared_ptr<RemoteHost> makeHost(const std::shared_ptr<DnsServiceDiscovery>& discovery,
                                     const std::shared_ptr<MainQueue>& queue, const std::filesystem::path& folder,
                                     const std::string& name) {
    RemoteHost::Services services;
    services.mainQueue = queue;
    services.defaults = std::make_shared<UserDefaults>();
    // Has to come before make(): the name travels in through the settings, not as an argument.
    services.defaults->set(RemoteHost::nameKey, name);
    services.discovery = discovery;
    services.sleeper = std::make_shared<SystemSleeper>();
    services.applicationSupport = folder;
    services.readSecret = [] { return SecretRead::value(sharedSecret); };
    services.saveSecret = [](const std::string&) {};
    services.loadIdentity = [] { return RemoteTLSIdentity::generate(std::chrono::system_clock::now()); };
    // The test is about discovery, so a job that does reach this host ends in an exception instead
    // of doing work.
    services.makeExecutor = [](const LLMRetry::Incidents&) {
        return RemoteJobExecutor{[](const auto&, const auto&, const auto&, std::stop_token) -> RemoteJobResult {
            throw std::runtime_error("This peer runs no jobs.");
        }};
    };
    services.capabilitySources.modelsDirectory = folder / "models";
    services.hardware = HardwareInfo::current();
    services.appVersion = "1.13.2";
    services.log = [](const std::string& line) { emit({{"log", line}}); };
    return RemoteHost::make(std::move(services));
}

}  // namespace

int main() {
    auto discovery = std::make_shared<AvahiServiceDiscovery>();
    auto queue = std::make_shared<BlockingMainQueue>();
    // Takes the discovery by reference, so the discovery is declared first and must outlive the
    // browser.
    ServiceBrowser browser(*discovery, queue);
    std::unique_ptr<ServiceAdvertiser> advertiser;
    SystemSleeper sleeper;
    const TemporaryFolder folder("velmarin-peer-");
    std::shared_ptr<RemoteHost> host;
    std::shared_ptr<RemotePool> pool;
    // Kept in main() rather than inside the command branches, where they would be released, and
    // their callbacks ended, as soon as the command was done.
    Subscription browserWatch, hostWatch, poolWatch;

    // Two separate reports: this one carries the list of services found, while the subscription
    // below carries the browser's own state and error.
    browser.setOnChange([](const std::vector<DiscoveredService>& services) {
        auto list = nlohmann::json::array();
        for (const auto& service : services) list.push_back({{"name", service.name}, {"txt", service.txt}});
        emit({{"services", list}});
    });
    browserWatch = browser.subscribe([&browser] {
        emit({{"browsing", browser.isBrowsing()},
              {"denied", browser.isDenied()},
              {"lastError", browser.lastError().value_or("")}});
    });

    // Runs on the main thread, since the reader just posts lines to the queue. An exception
    // becomes an "error" line and the peer goes on to the next command; an empty line ends up as
    // an unknown command.
    auto handle = [&](const std::string& line) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        try {
            if (command == "announce") {
                std::string name;
                int port = 0;
                words >> name >> port;
                // readTxt consumes what is left of the stream, so the name and port must already
                // have been read. On a second "announce" the new advertiser is built before the
                // old one is destroyed.
                advertiser = std::make_unique<ServiceAdvertiser>(*discovery, name, static_cast<std::uint16_t>(port),
                                                                 readTxt(words));
                advertiser->onRegistration([](const ServiceAdvertiser::Registration& registration) {
                    if (registration.state == ServiceAdvertiser::Registration::Case::registered) {
                        emit({{"registered", registration.name}});
                    } else {
                        emit({{"failed", registration.code}});
                    }
                });
            } else if (command == "update" && advertiser) {
                // Needs an earlier "announce". Without an advertiser the condition fails and the
                // line is answered as an unknown command, as it is for "stop".
                advertiser->update(readTxt(words));
            } else if (command == "stop" && advertiser) {
                advertiser->stop();
                emit({{"stopped", true}});
            } else if (command == "host") {
                std::string name;
                int port = 0;
                words >> name >> port;
                host = makeHost(discovery, queue, folder.path(), name);
                // Captures the variable and not a copy of the shared_ptr, so the callback doesn't
                // keep the host alive by itself.
                hostWatch = host->subscribe([&host] {
                    const auto session = host->session();
                    emit({{"host",
                           {{"id", host->instanceID().text()},
                            {"phase", phaseName(host->phase())},
                            {"port", session ? session->port : 0},
                            {"announcement", announcementName(host->announcement())},
                            {"notice", host->announcement().message},
                            {"lastError", host->lastError().value_or("")}}}});
                });
                // Shaped like a command line, program name first: port 8080 gives "peer",
                // "--serve", "8080". Called after subscribing, so the changes it sets off are
                // reported.
                host->serveAtLaunch({"peer", "--serve", std::to_string(port)});
            } else if (command == "pool") {
                RemotePool::Environment environment;
                // A new store without a file brings no saved addresses, so the computers listed
                // have to come from discovery.
                environment.defaults = std::make_shared<UserDefaults>();
                // A fresh ID, so a host peer on the other side isn't mistaken for this computer.
                environment.localInstanceID = Uuid::random();
                environment.secret = [] { return sharedSecret; };
                environment.browser = std::make_shared<DiscoveryBrowsing>(discovery, queue,
                                                                          std::make_shared<SystemSleeper>());
                environment.mainQueue = queue;
                pool = RemotePool::create(std::move(environment));
                // Also after every poll pass, which is when a browser's own
                // changes show in the pool's problem text.
                poolWatch = pool->subscribe([&pool] {
                    auto list = nlohmann::json::array();
                    // Missing values are written as "" or 0 so that each object has the same keys.
                    // An entry seen earlier but now failing has "answered" false and its "error"
                    // filled in.
                    for (const auto& entry : pool->instances()) {
                        list.push_back({{"name", entry.name},
                                        {"host", entry.host.value_or("")},
                                        {"port", entry.port.value_or(0)},
                                        {"id", entry.instanceID ? entry.instanceID->text() : ""},
                                        {"service", entry.serviceName.value_or("")},
                                        {"answered", entry.lastSeen.has_value() && !entry.lastError},
                                        {"error", entry.lastError.value_or("")}});
                    }
                    emit({{"pool", list}, {"problem", pool->browseProblem().value_or("")}});
                });
                // Comes after the subscription, so the first pass is reported too.
                pool->setKeepScanning(true);
            } else if (command == "browse") {
                browser.start();
            } else if (command == "resolve") {
                std::string name;
                words >> name;
                // Looks through what browsing has found so far, so "browse" must have run and seen
                // the name before this can succeed.
                for (const auto& service : browser.services()) {
                    if (service.name != name) continue;
                    // Waits for the answer on the main thread, with a limit of five seconds, and
                    // other queued closures wait with it.
                    const auto host = ServiceResolver::resolve(*discovery, service.endpoint, std::chrono::seconds(5),
                                                               sleeper);
                    emit({{"resolved", {{"host", host.host}, {"port", host.port}}}});
                    // Leaves the whole handler after the first match, so the error below is
                    // reached just when no name matched.
                    return;
                }
                emit({{"error", "no such service: " + name}});
            } else if (command == "lookup") {
                std::string name;
                words >> name;
                // Puts the full service name together from its parts, so no earlier "browse" is
                // needed.
                const auto host = ServiceResolver::resolve(
                    *discovery, DnsServiceName{name, ServiceAdvertiser::serviceType, "local"}, std::chrono::seconds(5),
                    sleeper);
                emit({{"resolved", {{"host", host.host}, {"port", host.port}}}});
            } else if (command == "quit") {
                // Lines already queued behind "quit" are still handled, as run() empties the queue
                // before it returns.
                queue->end();
            } else {
                emit({{"error", "unknown command: " + line}});
            }
        } catch (const std::exception& error) {
            emit({{"error", error.what()}});
        }
    };

    // Reading stdin blocks, so it gets its own thread and the main one stays free for callbacks.
    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line)) queue->post([&handle, line] { handle(line); });
        // End of input counts as "quit", so closing the pipe stops the peer.
        queue->post([queue] { queue->end(); });
    });
    reader.detach();  // may sit in a read when we end; the process ends anyway
    // Commands run inside run() below, so their answers come after this line even if they were
    // sent earlier.
    emit({{"ready", true}});
    queue->run();
    // Stopped and withdrawn by hand, because _Exit runs no destructors.
    browser.stop();
    advertiser.reset();
    std::cout.flush();
    // Returning normally would destroy the queue and handler that the detached reader still refers
    // to.
    std::_Exit(0);
}
