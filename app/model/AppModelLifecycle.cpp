/*
 * Takes the model from its first library load to quitting, stores playback positions and shows
 * podcast items in the file manager. Disk work goes to work_ or to the library controller's
 * withPodcast, and the callback that follows updates the controllers. Loading is a chain in which
 * each step starts from the callback of the one before: entries, AI solutions, selection, then
 * done. Quitting starts in acceptQuit, which stops the transcriptions before prepareToQuit shuts
 * the transcriber down.
 */
#include "model/AppModel.h"

#include <stdexcept>
#include <utility>

#include <QPointer>

#include "model/QuitSequence.h"
#include "rules/ModelOperationRules.h"

namespace velmarin::app {

void AppModel::trace(const std::string& line) const {
    if (services_.trace) services_.trace(line);
}

void AppModel::loadLibrary(std::function<void()> done) {
    PodcastLibrary& library = *services_.library;
    work_->run<std::vector<LibraryEntry>>(
        [&library](std::stop_token) { return library.load(); },
        [this, done = std::move(done)](WorkResult<std::vector<LibraryEntry>> result) mutable {
            if (result.value) {
                library_->entries.set(std::move(*result.value));
                std::vector<Uuid> podcasts;
                for (const auto& entry : library_->entries.get()) podcasts.push_back(entry.id);
                analysis_->readSettings(podcasts);
            } else {
                library_->present(result.error, "Couldn't read the podcast library");
            }
            // The AI solutions load after a failed read too.
            solutions_->loadAISolutions([this, done = std::move(done)] {
                // The ids are gathered again here because the entries may have changed while the
                // solutions loaded. After a failed read they are whatever the entries already
                // held, and the selection is settled against that.
                std::vector<Uuid> ids;
                for (const auto& entry : library_->entries.get()) ids.push_back(entry.id);
                library_->selection.set(OperationRules::settledSelection(
                    library_->selection.get(), ids,
                    [this](const Uuid& id) { return library_->entry(id).has_value(); }));
                if (done) done();
            });
        });
}

void AppModel::acceptQuit(std::function<void()> reply) {
    trace("quit: stopping transcription");
    pipelines_->transcriptions().stop();
    prepareToQuit(std::move(reply));
}

void AppModel::prepareToQuit(std::function<void()> reply) {
    // The lambda holds its own shared_ptr, so the transcriber outlives the model if the shutdown
    // does.
    QuitSequence{[transcriber = transcriber_](std::stop_token stop) { transcriber->shutDown(stop); }, services_.sleeper,
                 services_.trace, services_.mainQueue, std::move(reply)}
        .start();
}

void AppModel::savePlaybackPosition(const Uuid& podcast, const std::string& key, double seconds) {
    const auto entry = library_->entry(podcast);
    if (!entry) return;
    PodcastLibrary& library = *services_.library;
    library_->withPodcast<bool>(
        podcast, false,
        [&library, entry = *entry, key, seconds](std::stop_token) {
            library.store(entry)->setPlaybackPosition(key, seconds);
            return true;
        },
        [](bool) {});
}

void AppModel::revealPodcastFolder(const Uuid& podcast, const std::optional<std::filesystem::path>& file) {
    const auto entry = library_->entry(podcast);
    if (!entry || !services_.reveal) return;
    library_->withPodcast<std::optional<std::filesystem::path>>(
        podcast, std::nullopt,
        [folder = entry->folder(), file](std::stop_token) -> std::optional<std::filesystem::path> {
            // A folder that can't be made is still shown when it exists.
            try {
                folder.createDirectories();
            } catch (...) {}
            return file.value_or(folder.root());
        },
        [this](std::optional<std::filesystem::path> shown) {
            // The work above returns a path even when the folder can't be created, so an empty one
            // comes from withPodcast itself.
            if (shown) revealInFileManager(*shown);
        });
}

void AppModel::revealInFileManager(const std::filesystem::path& item, bool asked) {
    if (!services_.reveal) return;
    // The alert is reached through the queue of the model that outlives the call.
    QPointer<LibraryController> library(library_);
    // A reveal the person asked for leaves the shared flag alone. Say two exports and then a click
    // all fail to reveal: the first export sets the flag and alerts, the second returns early, and
    // the click alerts again.
    services_.reveal(item, [library, asked, told = unaskedRevealFailed_](const std::string& message) {
        // A desktop without a file manager stays without one: an export tells it once.
        if (!asked && std::exchange(*told, true)) return;
        if (library)
            library->present(std::make_exception_ptr(std::runtime_error(message)),
                             "Couldn't show it in the file manager");
    });
}

}  // namespace velmarin::app
