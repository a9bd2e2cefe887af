#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "library/PodcastLibrary.h"
#include "platform/BackgroundWork.h"
#include "store/PodcastStore.h"

namespace velmarin::app {

// Reads something of one podcast's store off the GUI thread, once when asked
// and again after every change the store commits, and hands each result to
// `done` on the main thread (none when the store can't be read). Results for
// an earlier podcast, or after the reader is gone, are dropped. Main thread only.
template <class R>
class PodcastStoreReader {
public:
    using Read = std::function<R(PodcastStore&)>;
    using Done = std::function<void(std::optional<R>)>;

    PodcastStoreReader(Read read, Done done) : read_(std::move(read)), done_(std::move(done)) {}
    ~PodcastStoreReader() { stop(); }
    PodcastStoreReader(const PodcastStoreReader&) = delete;
    PodcastStoreReader& operator=(const PodcastStoreReader&) = delete;

    // Reads the entry's store now and follows it from then on.
    void read(PodcastLibrary& library, BackgroundWork& work, const LibraryEntry& entry) {
        if (!entry_ || entry_->id != entry.id) stop();
        entry_ = entry;
        struct Result {
            std::shared_ptr<PodcastStore> store;
            std::shared_ptr<Subscription> observer;  // results are copied on their way
            R value;
        };
        std::weak_ptr<int> alive = alive_;
        const std::string key = "store-reader " + std::to_string(reinterpret_cast<std::uintptr_t>(this));
        work.request<Result>(
            key,
            [&library, entry, read = read_, observe = observer(library, work)](std::stop_token) {
                auto store = library.store(entry);
                // Followed before the read: a change committed while the result is on its
                // way to the main thread is read again, not missed.
                auto observer = std::make_shared<Subscription>(store->subscribe(observe));
                R value = read(*store);
                return Result{std::move(store), std::move(observer), std::move(value)};
            },
            [this, alive, id = entry.id](WorkResult<Result> result) {
                if (alive.expired() || !entry_ || entry_->id != id) return;
                if (!result.value) return done_(std::nullopt);
                if (result.value->store != store_) {
                    store_ = std::move(result.value->store);
                    observer_ = std::move(*result.value->observer);
                }
                done_(std::move(result.value->value));
            });
    }

    // Stops following; results still under way are dropped.
    void stop() {
        observer_.reset();
        store_.reset();
        entry_.reset();
        alive_ = std::make_shared<int>(0);
    }

private:
    // Called on the committing thread: only a post back from there.
    PodcastStore::ChangeObserver observer(PodcastLibrary& library, BackgroundWork& work) {
        std::weak_ptr<int> alive = alive_;
        // The queue weakly: a result waiting in it holds the store, which holds this observer.
        std::weak_ptr<MainQueue> queue = work.sharedQueue();
        return [this, alive, queue, &library, &work](const PodcastStoreChange&) {
            if (const auto main = queue.lock()) {
                main->post([this, alive, &library, &work] {
                    if (!alive.expired() && entry_) read(library, work, *entry_);
                });
            }
        };
    }

    Read read_;
    Done done_;
    std::optional<LibraryEntry> entry_;
    std::shared_ptr<PodcastStore> store_;
    Subscription observer_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace velmarin::app
