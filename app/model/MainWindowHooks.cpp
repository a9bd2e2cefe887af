/*
 * Builds the callbacks through which the main window loads the library, opens a podcast's
 * container, takes the setup decision and traces which provider keys exist. Library, container and
 * key reads run as work on the model's work queue, and a second callback takes each result to the
 * library controller or the caller. The hooks and the work they start hold references to the model
 * or its parts, so the model must outlive both.
 */
#include "model/MainWindowHooks.h"

#include <map>

#include "analysis/APIKeys.h"
#include "library/SetupChecklist.h"
#include "model/AppModel.h"

#include <nlohmann/json.hpp>

namespace velmarin::app {

namespace {

void loadLibrary(AppModel& model, std::function<void()> done) {
    auto& library = model.library();
    PodcastLibrary& index = library.library();
    model.work().run<std::vector<LibraryEntry>>(
        [&index](std::stop_token) { return index.load(); },
        [&library, done = std::move(done)](WorkResult<std::vector<LibraryEntry>> result) {
            // A failed load leaves the entries as they were and presents the error; the selection
            // check and done still follow, so the caller hears back either way.
            if (result.value) {
                library.entries.set(std::move(*result.value));
            } else {
                library.present(result.error, "Couldn't read the podcast library");
            }
            // The selection stays if its entry is still found. Otherwise the first entry takes
            // over, or none if the list is empty: with entries A and B and a selected C that is
            // gone, A becomes selected.
            const auto& selection = library.selection.get();
            if (!selection || !library.entry(*selection)) {
                const auto& entries = library.entries.get();
                library.selection.set(entries.empty() ? std::nullopt : std::optional<Uuid>(entries.front().id));
            }
            done();
        });
}

void openContainer(AppModel& model, const LibraryEntry& entry) {
    auto& library = model.library();
    PodcastLibrary& index = library.library();
    model.work().run<std::shared_ptr<PodcastContainer>>(
        [&index, entry](std::stop_token) { return index.container(entry); },
        [&library, entry](WorkResult<std::shared_ptr<PodcastContainer>> result) {
            if (!result.value) {
                library.present(result.error, "Couldn't open " + entry.title);
                return;
            }
            // The podcast may have left the library while its container was opening; caching it
            // then would keep a container for an entry that no longer exists.
            if (!library.entry(entry.id)) return;
            library.containers.change([&](auto& cache) { cache[entry.id] = *result.value; });
        });
}

std::string readiness(const std::map<LLMProviderKind, bool>& ready) {
    std::string text = "[";
    for (const auto& [kind, isReady] : ready) {
        // A size of 1 means only the bracket is there, so the first pair gets no comma; an empty
        // map gives "[]".
        if (text.size() > 1) text += ", ";
        text += std::string(rawValue(kind)) + ": " + (isReady ? "true" : "false");
    }
    return text + "]";
}

}  // namespace

MainWindowModel::Hooks standardMainWindowHooks(AppModel& model, std::function<void(const std::string&)> trace,
                                               std::function<void(const QString&)> openWindow) {
    MainWindowModel::Hooks hooks;
    hooks.trace = std::move(trace);
    hooks.openWindow = std::move(openWindow);
    hooks.loadLibrary = [&model](std::function<void()> done) { loadLibrary(model, std::move(done)); };
    hooks.openContainer = [&model](const LibraryEntry& entry) { openContainer(model, entry); };
    hooks.takeSetupDecision = [&model] {
        auto& defaults = *model.services()->defaults;
        // The flag must be read before it is set below, or the first launch would already count as
        // seen.
        const bool seen = defaults.boolValue(SetupChecklist::seenKey, false);
        const bool open = SetupChecklist::shouldOpenOnLaunch(seen, model.setup().setupChecklist());
        defaults.set(SetupChecklist::seenKey, true);
        return open;
    };
    hooks.keysTrace = [&model](std::function<void(std::string)> done) {
        // Both values are copied here so that the work reads no controller state while it runs.
        const KeychainBackend keychain = model.services()->keychain;
        const auto ready = model.analysis().providerReadiness.get();
        model.work().run<std::string>(
            [keychain, ready](std::stop_token) {
                const APIKeys keys(keychain);
                return std::string("keys: anthropic ") + (keys.hasKey(LLMProviderKind::anthropic) ? "true" : "false") +
                       ", openAI " + (keys.hasKey(LLMProviderKind::openAI) ? "true" : "false") + "; ready " +
                       readiness(ready);
            },
            [done = std::move(done)](WorkResult<std::string> result) {
                done(result.value ? *result.value : std::string("keys: unavailable"));
            });
    };
    return hooks;
}

}  // namespace velmarin::app
