#pragma once

#include "speech/models/HFClient.h"
#include "speech/models/ModelRegistry.h"

#include "support/Clock.h"
#include "support/HttpClient.h"

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmarin::testing {

// Sets (or, with none, unsets) environment variables for the scope and puts
// back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            apply(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first.c_str(), it->second);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    static void apply(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The model store's process-wide settings pointed at a test hub, and put back
// afterwards: base address, overrides, offline switch and no token.
class ScopedHub {
public:
    explicit ScopedHub(std::optional<std::string> baseURL)
        : environment_({{"HF_TOKEN", std::nullopt},
                        {"HUGGING_FACE_HUB_TOKEN", std::nullopt},
                        {"HUGGINGFACEHUB_API_TOKEN", std::nullopt},
                        {"REGISTRY_URL", std::nullopt},
                        {"MODEL_REGISTRY_URL", std::nullopt}}) {
        ModelRegistry::setBaseURL(std::move(baseURL));
    }
    ~ScopedHub() {
        ModelRegistry::setBaseURL(std::nullopt);
        ModelRegistry::setRepoOverrides({});
        ModelRegistry::setRevisionOverrides({});
        HFClient::setOfflineMode(false);
    }
    ScopedHub(const ScopedHub&) = delete;
    ScopedHub& operator=(const ScopedHub&) = delete;

private:
    ScopedEnvironment environment_;
};

// A hub session of its own: a plain HTTP client and sleepers that take no
// real time (the watchdog's holds every window until released).
inline HubSession testSession(std::shared_ptr<RecordingSleeper> retrySleeper = std::make_shared<RecordingSleeper>(),
                              std::shared_ptr<RecordingSleeper> watchdogSleeper = nullptr) {
    if (!watchdogSleeper) {
        watchdogSleeper = std::make_shared<RecordingSleeper>();
        watchdogSleeper->setHolding(true);
    }
    return HubSession{std::make_shared<const HttpClient>(), std::move(retrySleeper), std::move(watchdogSleeper)};
}

}  // namespace velmarin::testing
