/*
 * Serves speaker registries from the model's cache and edits them on disk. registry() answers at
 * once and starts a read when nothing is cached; views learn of the result when the cache tells of
 * its change. rename(), merge() and forget() go through write(), which loads and saves inside one
 * podcast mutation and then drops the cached registry, so the next registry() call reads the saved
 * one. Work lambdas take the folder by value, and the model is used again only in the completion,
 * behind a QPointer.
 */
#include "model/SpeakerNaming.h"

#include <set>

#include <QPointer>

#include "model/AppModel.h"
#include "speakers/SpeakerIdentifier.h"
#include "speakers/SpeakerImages.h"
#include "support/Text.h"

namespace velmarin::app::SpeakerNaming {

namespace {

// Asked for and not answered yet, so a view drawn many times reads the file once.
std::set<Uuid>& reading() {
    // One set for the whole process and without a lock, so only the main thread may touch it.
    static std::set<Uuid> podcasts;
    return podcasts;
}

// One write of the podcast; what it throws goes to the alert under `context`.
void write(AppModel& model, const Uuid& podcast, const char* context, std::function<void(const PodcastFolder&)> change,
           std::function<void()> done) {
    // An unknown podcast is no error here: `done` still runs, before write() returns.
    const auto entry = model.library().entry(podcast);
    if (!entry) {
        if (done) done();
        return;
    }
    QPointer<AppModel> guard(&model);
    model.library().withPodcastMutation<std::exception_ptr>(
        podcast, nullptr,
        [folder = entry->folder(), change = std::move(change)](std::stop_token) -> std::exception_ptr {
            // An exception is carried back as a value, so the completion can hand it to the alert.
            try {
                change(folder);
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        },
        [guard, podcast, context, done = std::move(done)](std::exception_ptr error) {
            if (guard) {
                guard->library().present(error, context);
                // Dropped after a failure too: a change that threw halfway may already have
                // altered the files, and the cached copy would no longer match them.
                guard->speakers().dropRegistry(podcast);
                guard->speakers().speakerImages.change([&](auto& table) { table.erase(podcast); });
                LibraryController::raise(guard->speakers().speakerRevisions, podcast);
            }
            if (done) done();
        });
}

}  // namespace

// The reference points into the cache or at the static empty registry, so use it before the cache
// next changes and don't keep it.
const SpeakerRegistry& registry(AppModel& model, const Uuid& podcast) {
    static const SpeakerRegistry empty;
    const auto& cached = model.speakers().speakerRegistries.get();
    if (const auto found = cached.find(podcast); found != cached.end()) return found->second;
    const auto entry = model.library().entry(podcast);
    if (!entry || reading().contains(podcast)) return empty;
    reading().insert(podcast);
    QPointer<AppModel> guard(&model);
    model.library().withPodcast<std::optional<SpeakerRegistry>>(
        podcast, std::nullopt,
        [folder = entry->folder()](std::stop_token) -> std::optional<SpeakerRegistry> {
            return SpeakerRegistry::load(folder);
        },
        [guard, podcast](std::optional<SpeakerRegistry> loaded) {
            // Erased whatever the outcome, so after a read that gave nothing the next call to
            // registry() can ask again.
            reading().erase(podcast);
            if (!guard || !loaded) return;
            guard->speakers().speakerRegistries.change([&](auto& table) { table[podcast] = std::move(*loaded); });
        });
    return empty;
}

void stats(AppModel& model, const Uuid& podcast, std::function<void(SpeakerRows::Stats)> done) {
    const auto entry = model.library().entry(podcast);
    if (!entry) {
        done({});
        return;
    }
    model.library().withPodcast<SpeakerRows::Stats>(
        podcast, {}, [folder = entry->folder()](std::stop_token) { return SpeakerRows::stats(folder); },
        std::move(done));
}

void rename(AppModel& model, const Uuid& podcast, const Uuid& speaker, const std::string& name,
            std::function<void()> done) {
    const std::string trimmed = text::trimmed(name);
    const auto& current = registry(model, podcast);
    // While the registry isn't cached, `known` is empty; the rename then goes on, and the check
    // against the stored registry decides.
    const auto known = current.speaker(speaker);
    if (trimmed.empty() || (known && known->name == trimmed)) {
        if (done) done();
        return;
    }
    write(
        model, podcast, "Couldn't save the speakers",
        [speaker, trimmed](const PodcastFolder& folder) {
            // Starts from the registry on disk, not the cached one, so that what was saved since
            // the caching isn't overwritten.
            auto stored = SpeakerRegistry::load(folder);
            auto found = stored.speaker(speaker);
            if (!found || found->name == trimmed) return;
            found->name = trimmed;
            stored.update(*found);
            stored.save(folder);
        },
        std::move(done));
}

void merge(AppModel& model, const Uuid& podcast, const Uuid& from, const Uuid& into, std::function<void()> done) {
    if (from == into) {
        if (done) done();
        return;
    }
    write(
        model, podcast, "Couldn't merge the speakers",
        [from, into](const PodcastFolder& folder) {
            // The registry is saved first: if that throws, the episodes' matches and the pictures
            // stay untouched.
            auto stored = SpeakerRegistry::load(folder);
            stored.merge(from, into);
            stored.save(folder);
            SpeakerIdentifier::repoint(folder, from, into);
            SpeakerImages::merge(from, into, folder);
        },
        std::move(done));
}

void forget(AppModel& model, const Uuid& podcast, const Uuid& speaker, std::function<void()> done) {
    write(
        model, podcast, "Couldn't remove the speaker",
        [speaker](const PodcastFolder& folder) {
            auto stored = SpeakerRegistry::load(folder);
            stored.remove(speaker);
            stored.save(folder);
            SpeakerIdentifier::repoint(folder, speaker, std::nullopt);
            SpeakerImages::remove(speaker, folder);
        },
        std::move(done));
}

}  // namespace velmarin::app::SpeakerNaming
