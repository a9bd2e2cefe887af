/*
 * Wires the main window's hooks to the application model, so the window itself can run with some
 * or all of them absent. Most hooks forward a single call, while loading the library chains
 * several steps through callbacks and the key trace runs as a background task. The hooks hold the
 * model by reference, so it has to outlive them.
 */
#include "model/mainwindow/MainWindowHooks.h"

#include <map>

#include "analysis/APIKeys.h"
#include "model/AppModel.h"

#include <nlohmann/json.hpp>

namespace velmarin::app {

namespace {

// Gives text such as "[a: true, b: false]", or "[]" for an empty map. The map is sorted by kind,
// so the order is the same each time.
std::string readiness(const std::map<LLMProviderKind, bool>& ready) {
    std::string text = "[";
    for (const auto& [kind, isReady] : ready) {
        if (text.size() > 1) text += ", ";
        text += std::string(rawValue(kind)) + ": " + (isReady ? "true" : "false");
    }
    return text + "]";
}

}  // namespace

MainWindowModel::Hooks standardMainWindowHooks(AppModel& model, std::function<void(const std::string&)> trace,
                                               std::function<void(const QString&)> openWindow, AfterLoad afterLoad) {
    MainWindowModel::Hooks hooks;
    hooks.trace = std::move(trace);
    hooks.openWindow = std::move(openWindow);
    hooks.loadLibrary = [&model, afterLoad = std::move(afterLoad)](std::function<void()> done) {
        model.loadLibrary([&model, afterLoad, done = std::move(done)] {
            // Serving other computers comes last, once the library is known
            // and the scripted steps have run.
            auto network = [&model, done] { model.startNetworkAtLaunch(done); };
            // The remaining start-up hangs on this callback: if afterLoad never calls it, neither
            // the network step nor done runs.
            if (afterLoad) {
                afterLoad(network);
            } else {
                network();
            }
        });
    };
    hooks.openContainer = [&model](const LibraryEntry& entry) { model.podcasts().openContainer(entry.id); };
    hooks.takeSetupDecision = [&model] { return model.setup().takeLaunchDecision(); };
    hooks.startupUpdateCheck = [&model] { model.updates().startupCheck(); };
    hooks.exportPackage = [&model](const LibraryEntry& entry, const std::filesystem::path& destination) {
        model.exportPackage(entry.id, destination, true);
    };
    hooks.keysTrace = [&model](std::function<void(std::string)> done) {
        const KeychainBackend keychain = model.services()->keychain;
        const auto ready = model.analysis().providerReadiness.get();
        // The keychain and readiness are copied beforehand so that the task does not reach into
        // the model. The line reports whether a key exists, never the key.
        model.work().run<std::string>(
            [keychain, ready](std::stop_token) {
                const APIKeys keys(keychain);
                return std::string("keys: anthropic ") + (keys.hasKey(LLMProviderKind::anthropic) ? "true" : "false") +
                       ", openAI " + (keys.hasKey(LLMProviderKind::openAI) ? "true" : "false") + "; ready " +
                       readiness(ready);
            },
            [done = std::move(done)](WorkResult<std::string> result) {
                // done is called for a failed task too, because start-up waits for this line
                // before it continues.
                done(result.value ? *result.value : std::string("keys: unavailable"));
            });
    };
    return hooks;
}

}  // namespace velmarin::app
