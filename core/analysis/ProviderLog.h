#pragma once

#include "analysis/ProviderIncident.h"
#include "support/MainQueue.h"
#include "support/Subscription.h"
#include "support/Uuid.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmarin {

// Failed exchanges with language-model services: the newest in memory for the
// Settings window, all of them as readable text in "logs/providers.log".
// Only reply headers an incident keeps reach the file; request headers (API
// keys) never do.
// Threads: main thread only, except `record`.
class ProviderLog {
public:
    struct Entry {
        Uuid id;
        ProviderIncident incident;
        std::string episode;  // "podcast › episode", may be empty
        std::string action;   // "retry 1 of 3 in 5 s", "not retried", "gave up after 3 retries"

        std::chrono::system_clock::time_point at() const { return incident.at; }
        // The entry as logged: heading, message, kept headers, start of the body.
        std::string text() const;
        // "yyyy-MM-dd HH:mm:ss +hhmm" in the local time zone.
        static std::string stamp(std::chrono::system_clock::time_point time);

        bool operator==(const Entry&) const = default;
    };

    static constexpr std::size_t keep = 50;                // entries in memory
    static constexpr std::uintmax_t rotateAt = 1'048'576;  // bytes; rotated when larger

    // Neither reads nor creates the file.
    ProviderLog(std::filesystem::path filePath, std::shared_ptr<MainQueue> mainQueue);
    ~ProviderLog();
    ProviderLog(const ProviderLog&) = delete;
    ProviderLog& operator=(const ProviderLog&) = delete;

    // Any thread; returns at once. The entry is appended on the main queue.
    void record(ProviderIncident incident, std::string episode, std::string action);

    // Main thread. Never fails: a file that cannot be written loses the entry
    // there, it still shows in `recent`.
    void append(Entry entry);
    void clear();

    const std::vector<Entry>& recent() const noexcept { return recent_; }  // oldest first
    const std::filesystem::path& filePath() const noexcept { return filePath_; }
    bool fileExists() const;

    // Called on the main thread after `recent` changed.
    Subscription subscribe(std::function<void()> observer) { return observers_.add(std::move(observer)); }

private:
    void write(const std::string& text) const;

    std::filesystem::path filePath_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::vector<Entry> recent_;
    Subscribers<> observers_;
    // Posted closures find the log through this; it is emptied when the log goes.
    std::shared_ptr<ProviderLog*> self_;
};

}  // namespace velmarin
