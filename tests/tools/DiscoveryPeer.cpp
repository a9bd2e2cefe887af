// One side of the two-namespace discovery test: announces, browses and
// resolves through the real daemon as told on stdin, one command a line, and
// writes what happens to stdout as one JSON object a line.
//
//   announce NAME PORT key=value...   update key=value...   stop
//   browse   resolve NAME   quit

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
#include "remote/DiscoveryError.h"
#include "remote/ServiceAdvertiser.h"
#include "remote/ServiceBrowser.h"
#include "remote/ServiceResolver.h"
#include "support/Clock.h"
#include "support/MainQueue.h"

namespace {

using namespace velmarin;

// This program's main thread: runs posted closures in order until told to end.
class BlockingMainQueue final : public MainQueue {
public:
    void post(std::function<void()> closure) override {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(closure));
        }
        changed_.notify_one();
    }
    void run() {
        for (;;) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !pending_.empty() || ended_; });
            if (pending_.empty()) return;
            auto next = std::move(pending_.front());
            pending_.pop_front();
            lock.unlock();
            next();
        }
    }
    void end() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> pending_;
    bool ended_ = false;
};

std::mutex outputMutex;

void emit(const nlohmann::json& event) {
    std::lock_guard lock(outputMutex);
    std::cout << event.dump() << std::endl;
}

ServiceAdvertiser::Txt readTxt(std::istringstream& words) {
    ServiceAdvertiser::Txt txt;
    std::string word;
    while (words >> word) {
        const auto equals = word.find('=');
        txt[word.substr(0, equals)] = equals == std::string::npos ? "" : word.substr(equals + 1);
    }
    return txt;
}

}  // namespace

int main() {
    AvahiServiceDiscovery discovery;
    BlockingMainQueue queue;
    ServiceBrowser browser(discovery, queue);
    std::unique_ptr<ServiceAdvertiser> advertiser;
    SystemSleeper sleeper;

    browser.setOnChange([](const std::vector<DiscoveredService>& services) {
        auto list = nlohmann::json::array();
        for (const auto& service : services) list.push_back({{"name", service.name}, {"txt", service.txt}});
        emit({{"services", list}});
    });
    browser.setObserver([&browser] {
        emit({{"browsing", browser.isBrowsing()},
              {"denied", browser.isDenied()},
              {"lastError", browser.lastError().value_or("")}});
    });

    auto handle = [&](const std::string& line) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        try {
            if (command == "announce") {
                std::string name;
                int port = 0;
                words >> name >> port;
                advertiser = std::make_unique<ServiceAdvertiser>(discovery, name, static_cast<std::uint16_t>(port),
                                                                 readTxt(words));
                advertiser->onRegistration([](const ServiceAdvertiser::Registration& registration) {
                    if (registration.state == ServiceAdvertiser::Registration::Case::registered) {
                        emit({{"registered", registration.name}});
                    } else {
                        emit({{"failed", registration.code}});
                    }
                });
            } else if (command == "update" && advertiser) {
                advertiser->update(readTxt(words));
            } else if (command == "stop" && advertiser) {
                advertiser->stop();
                emit({{"stopped", true}});
            } else if (command == "browse") {
                browser.start();
            } else if (command == "resolve") {
                std::string name;
                words >> name;
                for (const auto& service : browser.services()) {
                    if (service.name != name) continue;
                    const auto host = ServiceResolver::resolve(discovery, service.endpoint, std::chrono::seconds(5),
                                                               sleeper);
                    emit({{"resolved", {{"host", host.host}, {"port", host.port}}}});
                    return;
                }
                emit({{"error", "no such service: " + name}});
            } else if (command == "quit") {
                queue.end();
            } else {
                emit({{"error", "unknown command: " + line}});
            }
        } catch (const std::exception& error) {
            emit({{"error", error.what()}});
        }
    };

    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line)) queue.post([&handle, line] { handle(line); });
        queue.post([&queue] { queue.end(); });
    });
    reader.detach();  // may sit in a read when we end; the process ends anyway
    emit({{"ready", true}});
    queue.run();
    browser.stop();
    advertiser.reset();
    std::cout.flush();
    std::_Exit(0);
}
