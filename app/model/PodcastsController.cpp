/*
 * Carries out whole-podcast operations in the same shape: find the library entry, do the library
 * call as background work, then write the outcome into the observable tables of the library
 * controller. Opening, settings, rename and refresh share guarded, which adds the lease and the
 * completion call. Attaching a feed takes its lease inside its own job, and a preview takes none
 * because it belongs to no podcast yet. Removal is a chain of callbacks whose order matters: mark
 * and close, drain the pipelines, drain the lifetime, drop the caches, delete, then settle the
 * list and selection.
 */
#include "model/PodcastsController.h"

#include "analysis/AnalyzeError.h"
#include "model/LeasedWork.h"
#include "rules/ModelOperationRules.h"

namespace velmarin::app {

using OperationRules::PodcastOperation;

PodcastsController::PodcastsController(Dependencies dependencies, QObject* parent)
    : QObject(parent), library_(dependencies.library), analysis_(dependencies.analysis),
      speakers_(dependencies.speakers), sharing_(dependencies.sharing), pipelines_(dependencies.pipelines),
      work_(dependencies.work), publishWhenQuiet_(std::move(dependencies.publishWhenQuiet)) {}

// R has to be spelled out at the call, since a lambda can't be deduced into a std::function
// parameter. The entry is copied into both callbacks, so an alert raised after a rename or refresh
// carries the title the podcast had when the operation began.
template <class R>
void PodcastsController::guarded(const Uuid& podcast, std::function<R(const LibraryEntry&, std::stop_token)> body,
                                 std::function<void(const LibraryEntry&, WorkResult<R>)> done, Done finished) {
    const auto entry = library_.entry(podcast);
    if (!entry) {
        if (finished) finished();
        return;
    }
    runLeased<R>(
        work_, library_.library().lifetime(), podcast,
        [body = std::move(body), entry = *entry](std::stop_token stop) { return body(entry, stop); },
        [done = std::move(done), entry = *entry,
         finished = std::move(finished)](std::optional<WorkResult<R>> result) mutable {
            // An empty result means the lease was refused: done is skipped, but finished still
            // runs. Cleanup that must happen in either case therefore belongs in finished, as
            // refresh does with its mark.
            if (result) done(entry, std::move(*result));
            if (finished) finished();
        });
}

void PodcastsController::lookUp(const std::string& text, std::function<void(WorkResult<FeedPreview>)> done) {
    const auto url = OperationRules::normalizedURL(text);
    if (!url) {
        // This answer comes before lookUp returns, unlike the one from the background job, so a
        // caller must be ready for its callback to run inside the call.
        done(WorkResult<FeedPreview>{std::nullopt, std::make_exception_ptr(AppError())});
        return;
    }
    PodcastLibrary& library = library_.library();
    work_.run<FeedPreview>(
        [&library, url = *url](std::stop_token stop) {
            auto fetched = library.lookUp(url, stop);
            // The address kept is the one the fetch reports, not the one typed, and setFeed later
            // stores it with the feed.
            return FeedPreview{std::move(fetched.feed), std::move(fetched.feedURL)};
        },
        std::move(done));
}

void PodcastsController::setFeed(const Uuid& podcast, const FeedPreview& preview,
                                 std::function<void(std::exception_ptr)> done) {
    const auto entry = library_.entry(podcast);
    if (!entry) {
        done(std::make_exception_ptr(AnalyzeError::unknownPodcast()));
        return;
    }
    PodcastLibrary& library = library_.library();
    work_.run<FeedRefreshSummary>(
        [&library, entry = *entry, preview](std::stop_token stop) {
            // The library call watches the token handed out by the lifetime, not the outer one, so
            // the lease decides when it has to stop.
            return library.lifetime().run(entry.id, stop, [&](std::stop_token token) {
                return library.setFeed(entry, preview.feedURL, preview.feed, token);
            });
        },
        [this, podcast, done = std::move(done)](WorkResult<FeedRefreshSummary> result) {
            // The early return keeps the last refresh summary and the prompt sizes as they were,
            // and makes sure the value is read only after an error is ruled out.
            if (result.error) return done(result.error);
            library_.lastRefresh.change([&](auto& table) { table[podcast] = *result.value; });
            analysis_.measurePromptSizes(podcast);
            done(nullptr);
        });
}

std::shared_ptr<PodcastContainer> PodcastsController::container(const Uuid& podcast) const {
    // The entry is checked before the table, so a container still cached for a podcast that can't
    // be used isn't handed out.
    if (!library_.entry(podcast)) return nullptr;
    const auto found = library_.containers->find(podcast);
    return found == library_.containers->end() ? nullptr : found->second;
}

void PodcastsController::openContainer(const Uuid& podcast, Done done) {
    // An open container is kept, and done runs at once without any background work.
    if (library_.containers->contains(podcast)) {
        if (done) done();
        return;
    }
    PodcastLibrary& library = library_.library();
    guarded<std::shared_ptr<PodcastContainer>>(
        podcast, [&library](const LibraryEntry& entry, std::stop_token) { return library.container(entry); },
        [this, podcast](const LibraryEntry& entry, WorkResult<std::shared_ptr<PodcastContainer>> result) {
            if (result.error) {
                library_.present(result.error,
                                 OperationRules::operationContext(PodcastOperation::openContainer, entry.title));
                return;
            }
            library_.containers.change([&](auto& table) { table[podcast] = *result.value; });
        },
        std::move(done));
}

void PodcastsController::updateSettings(const Uuid& podcast, std::optional<bool> isPrivateFeed,
                                        std::optional<bool> keepAudio, Done done) {
    PodcastLibrary& library = library_.library();
    guarded<bool>(
        podcast,
        [&library, isPrivateFeed, keepAudio](const LibraryEntry& entry, std::stop_token) {
            library.store(entry)->updateSettings(std::nullopt, isPrivateFeed, keepAudio);
            // The value carries no meaning; it gives the result something to hold, and the outcome
            // is read from the error alone.
            return true;
        },
        [this](const LibraryEntry& entry, WorkResult<bool> result) {
            library_.present(result.error,
                             OperationRules::operationContext(PodcastOperation::updateSettings, entry.title));
        },
        std::move(done));
}

void PodcastsController::rename(const Uuid& podcast, const std::string& title, Done done) {
    PodcastLibrary& library = library_.library();
    guarded<std::vector<LibraryEntry>>(
        podcast,
        [&library, title](const LibraryEntry& entry, std::stop_token stop) {
            library.rename(entry, title, stop);
            // The list is read in the same job, after the rename, so the main thread can replace
            // its entries in one step and needs no second trip to the library.
            return library.entries();
        },
        [this](const LibraryEntry& entry, WorkResult<std::vector<LibraryEntry>> result) {
            if (result.error) {
                library_.present(result.error, OperationRules::operationContext(PodcastOperation::rename, entry.title));
                return;
            }
            library_.entries.set(std::move(*result.value));
        },
        std::move(done));
}

void PodcastsController::refresh(const Uuid& podcast, Done done) {
    if (!library_.entry(podcast) || library_.refreshing->contains(podcast)) {
        if (done) done();
        return;
    }
    // The mark is set before the work is started, so a second call finds it even while the first
    // job is still waiting to run.
    library_.refreshing.change([&](auto& set) { set.insert(podcast); });
    PodcastLibrary& library = library_.library();
    guarded<FeedRefreshSummary>(
        podcast, [&library](const LibraryEntry& entry, std::stop_token stop) { return library.refresh(entry, stop); },
        [this, podcast](const LibraryEntry& entry, WorkResult<FeedRefreshSummary> result) {
            if (result.error) {
                library_.present(result.error,
                                 OperationRules::operationContext(PodcastOperation::refresh, entry.title));
                return;
            }
            // Reached only on success: a failed refresh keeps the previous summary and doesn't ask
            // for publishing.
            library_.lastRefresh.change([&](auto& table) { table[podcast] = *result.value; });
            if (publishWhenQuiet_) publishWhenQuiet_();
        },
        [this, podcast, done = std::move(done)] {
            // Cleared here and not in the result callback, because this one also runs when the
            // lease is refused. Otherwise the mark would stay and later refreshes of the podcast
            // would be dropped.
            library_.refreshing.change([&](auto& set) { set.erase(podcast); });
            if (done) done();
        });
}

void PodcastsController::remove(const Uuid& podcast, bool trashFolder, Done done) {
    const auto entry = library_.entry(podcast);
    if (!entry) {
        if (done) done();
        return;
    }
    library_.removing.change([&](auto& set) { set.insert(podcast); });
    auto lifetime = library_.library().lifetime();
    // Closing comes before draining; a podcast still open could take on new work behind the drain.
    lifetime.close(podcast);
    if (beforeRemoval_) beforeRemoval_(podcast);
    for (const auto& pipeline : pipelines_.pipelines()) pipeline->close(podcast);
    drainPipelines(podcast, 0, [this, entry = *entry, trashFolder, done = std::move(done)]() mutable {
        // No operation of the podcast runs once its lifetime has drained.
        auto lifetime = library_.library().lifetime();
        // Draining waits for running operations, so it is done in background work and the main
        // thread stays free to deliver their results. The job's own result is ignored:
        // finishRemoval follows either way.
        work_.run<bool>(
            [lifetime, podcast = entry.id](std::stop_token) mutable {
                lifetime.drain(podcast);
                return true;
            },
            [this, entry, trashFolder, done = std::move(done)](WorkResult<bool>) mutable {
                finishRemoval(entry, trashFolder, std::move(done));
            });
    });
}

// Walks the pipelines by calling itself from the completion of the one before. With three
// pipelines, next goes 0, 1, 2, and the call with 3 runs drained; with none, drained runs at once.
// The list is fetched again at each step, so the index relies on its order staying the same.
void PodcastsController::drainPipelines(const Uuid& podcast, std::size_t next, Done drained) {
    const auto pipelines = pipelines_.pipelines();
    if (next >= pipelines.size()) return drained();
    // One pipeline after the other, in their fixed order.
    pipelines[next]->cancelAndDrain(podcast, [this, podcast, next, drained = std::move(drained)]() mutable {
        drainPipelines(podcast, next + 1, std::move(drained));
    });
}

// Runs after the drains and before the library deletes anything, so the model's own references to
// the container and indexes are gone by then. A podcast the library ends up keeping starts again
// with empty caches.
void PodcastsController::dropCaches(const Uuid& podcast) {
    library_.containers.change([&](auto& table) { table.erase(podcast); });
    library_.lastRefresh.change([&](auto& table) { table.erase(podcast); });
    library_.transcriptIndexes.change([&](auto& table) { table.erase(podcast); });
    analysis_.dropSettings(podcast);
    library_.analysisIndexes.change([&](auto& table) { table.erase(podcast); });
    speakers_.dropRegistry(podcast);
    speakers_.diarizationIndexes.erase(podcast);
    speakers_.speakerImages.change([&](auto& table) { table.erase(podcast); });
    sharing_.exports.change([&](auto& table) { table.erase(podcast); });
    sharing_.shares.change([&](auto& table) { table.erase(podcast); });

    // These states hold one podcast at a time, so they are cleared only when it is the one being
    // removed; another podcast's queue, review or identification stays.
    if (library_.manualQueue.get() && library_.manualQueue.get()->podcast == podcast) {
        library_.manualQueue.set(std::nullopt);
    }
    if (speakers_.speakerReviewPodcast.get() == podcast) speakers_.speakerReviewPodcast.set(std::nullopt);
    if (speakers_.speakerIdentification.get() && speakers_.speakerIdentification.get()->podcastID == podcast) {
        speakers_.speakerIdentification.set(std::nullopt);
    }
}

void PodcastsController::finishRemoval(const LibraryEntry& entry, bool trashFolder, Done done) {
    dropCaches(entry.id);
    PodcastLibrary& library = library_.library();
    struct Removed {
        std::exception_ptr error;
        std::vector<LibraryEntry> entries;
    };
    work_.run<Removed>(
        [&library, entry, trashFolder](std::stop_token) {
            Removed removed;
            // The error is caught inside the job so that the list can still be read afterwards and
            // both travel back together.
            try {
                library.remove(entry, trashFolder);
            } catch (...) {
                removed.error = std::current_exception();
            }
            removed.entries = library.entries();
            return removed;
        },
        [this, entry, done = std::move(done)](WorkResult<Removed> result) {
            const auto podcast = entry.id;
            auto lifetime = library_.library().lifetime();
            bool reopened = false;
            if (result.value) {
                if (result.value->error) {
                    library_.present(result.value->error,
                                     OperationRules::operationContext(PodcastOperation::remove, entry.title));
                }
                // The fresh list decides whether the podcast was kept, not the error: a removal
                // that failed late but left the podcast unlisted still alerts, yet counts as
                // removed.
                reopened = std::ranges::any_of(result.value->entries,
                                               [&](const LibraryEntry& listed) { return listed.id == podcast; });
                if (reopened) {
                    // The library kept it: it opens again, to be used or removed again.
                    try {
                        // The closed lifetime is forgotten before the podcast is registered anew.
                        // If that throws, registering and reopening go ahead regardless, and the
                        // pipelines closed in remove are opened again.
                        lifetime.forget(podcast);
                    } catch (...) {}
                    lifetime.registerPodcast(podcast);
                    for (const auto& pipeline : pipelines_.pipelines()) pipeline->reopen(podcast);
                }
                library_.entries.set(std::move(result.value->entries));
            }
            if (!reopened && library_.selection.get() == podcast) {
                std::vector<Uuid> ids;
                for (const auto& listed : library_.entries.get()) ids.push_back(listed.id);
                // The candidates come from the list just set. With A removed and B, C left, B is
                // passed over if it is itself being removed, as its lifetime is closed, and C
                // qualifies. The test against the podcast's own id matters when no new list
                // arrived and the old one still names it.
                library_.selection.set(OperationRules::settledSelection(
                    std::nullopt, ids, [&](const Uuid& id) { return id != podcast && lifetime.isOpen(id); }));
            }
            library_.removing.change([&](auto& set) { set.erase(podcast); });
            if (done) done();
        });
}

}  // namespace velmarin::app
