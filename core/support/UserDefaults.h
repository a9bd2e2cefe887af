#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/Subscription.h"

namespace velmarin {

// The user's settings: a flat JSON object of keys to values, in memory or kept
// in a file. Reads and writes may come from any thread. Change callbacks run on
// the thread that made the change, after it is stored, and only when the value
// really changed.
//
// Stored settings are never lost: a file that isn't a JSON object is moved
// aside (".damaged-" + a UUID) before a fresh one is started, and a file that
// can't be read at all is never overwritten (changes then live in memory only).
// Threads: any thread.
class UserDefaults {
public:
    using ChangeCallback = std::function<void(const std::string& key)>;

    // In memory only (tests).
    UserDefaults();
    // Reads the file now; every change rewrites it atomically.
    explicit UserDefaults(std::filesystem::path file);

    ~UserDefaults();

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // "$XDG_CONFIG_HOME/Velmarin/defaults.json" (an absolute XDG_CONFIG_HOME),
    // else "~/.config/Velmarin/defaults.json".
    static std::filesystem::path standardFile();

    // Typed reads give the default when the key is missing or holds another type.
    bool boolValue(std::string_view key, bool fallback = false) const;
    std::int64_t intValue(std::string_view key, std::int64_t fallback = 0) const;
    double doubleValue(std::string_view key, double fallback = 0) const;
    std::string stringValue(std::string_view key, std::string fallback = {}) const;
    std::vector<std::string> stringList(std::string_view key, std::vector<std::string> fallback = {}) const;
    std::optional<nlohmann::json> value(std::string_view key) const;
    bool contains(std::string_view key) const;

    // Throws JsonWriteError for a value that can't be stored faithfully (NaN,
    // infinity, invalid UTF-8); nothing changes then. A failed file write is
    // logged and the value stays in memory.
    void set(std::string_view key, nlohmann::json value);
    void remove(std::string_view key);

    Subscription subscribe(ChangeCallback callback);

    // Why the stored file was not used as it stood (damaged or unreadable), if so.
    std::optional<std::string> loadProblem() const;

private:
    void load();
    void changed(const std::string& key, std::optional<nlohmann::json> value);
    void persist(std::uint64_t generation, const nlohmann::json& snapshot);

    std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;
    // Behind a pointer so that includers need only the JSON declarations.
    std::unique_ptr<nlohmann::json> values_;
    Subscribers<const std::string&> observers_;
    std::uint64_t generation_ = 0;
    bool readOnly_ = false;
    std::optional<std::string> loadProblem_;

    std::mutex writeMutex_;  // orders file writes; never taken under mutex_
    std::uint64_t writtenGeneration_ = 0;
};

}  // namespace velmarin
