/*
 * Serves a podcast's speaker registry and pictures from caches in the application model and
 * carries out the edits to them. Reads answer at once with what is cached and start at most one
 * background job per podcast to fill a gap; edits run as podcast mutations whose results are read
 * back from disk and put into the caches. The function-local statics are shared by all of this:
 * marks for reads under way, the last registry read, and an edit counter that lets a late read be
 * told from a current one. No lock guards them, so the functions and the completion callbacks have
 * to run on one thread, while the jobs touch only files and what they captured.
 */
#include "model/speakers/SpeakerNaming.h"

#include <cstdint>
#include <map>
#include <set>

#include <QPointer>

#include "feeds/ParsedFeed.h"
#include "model/AppModel.h"
#include "pipeline/DiarizeWorker.h"
#include "rules/ModelRules.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerIdentifier.h"
#include "speakers/SpeakerImages.h"
#include "support/Text.h"

namespace velmarin::app::SpeakerNaming {

namespace {

// Asked for and not answered yet, so a view drawn many times reads the file once.
std::set<Uuid>& reading() {
    // registry() sets the mark; the read's completion clears it, or registryWritten() when an edit
    // overtakes the read.
    static std::set<Uuid> podcasts;
    return podcasts;
}

// The same for the pictures folder.
std::set<Uuid>& listing() {
    static std::set<Uuid> podcasts;
    return podcasts;
}

// The registry last read for each podcast, given while the cached one is read
// again after a write dropped it, so the views do not blink empty meanwhile.
std::map<Uuid, SpeakerRegistry>& lastRead() {
    static std::map<Uuid, SpeakerRegistry> registries;
    return registries;
}

// Raised by every edit, so a read begun before it is not taken for the files after it.
std::map<Uuid, std::uint64_t>& editGenerations() {
    // The first lookup creates a counter at 0, so a podcast never edited compares 0 with 0 and its
    // read is accepted.
    static std::map<Uuid, std::uint64_t> generations;
    return generations;
}

// What one edit of the podcast's speakers needs besides its change.
struct Edit {
    // Only the pointer is copied into the job and its completion, so the text has to outlive both,
    // as a string literal does.
    const char* context;                            // the alert's title when the change fails
    // Null means no re-scoring, and the threshold is then not looked at.
    std::shared_ptr<DiarizationIndex> rescoreWith;  // match every episode again afterwards
    double threshold = 0;
    // Keeps adopt() from raising the podcast's speaker revision.
    bool pictureEdit = false;  // the speakers stay as they are
};

// Carries a job's outcome to its completion. The two errors are kept apart because a change can
// succeed while the re-scoring after it fails, and each has its own alert.
struct Written {
    std::exception_ptr error;
    std::exception_ptr rescoreError;
    // As the edit left them; none when the write could not start.
    std::optional<std::map<Uuid, std::filesystem::path>> pictures;
    // None makes registryWritten() drop the cached registry, so the next registry() call reads it
    // again.
    std::optional<SpeakerRegistry> registry;
};

// Takes in what a write left on disk: the caches are read again from it.
void adopt(AppModel& model, const Uuid& podcast, Written& written, bool speakersChanged) {
    // Empties `written`: the registry and the pictures are moved out of it, so its errors must be
    // presented without relying on these afterwards.
    auto& speakers = model.speakers();
    // A listing under way returns early once registryWritten() has raised the counter, without
    // clearing its mark. Left in place, the mark would stop image() from listing the folder again.
    listing().erase(podcast);
    // The list keeps showing speakers rather than blinking empty while it reads them again.
    registryWritten(model, podcast, std::move(written.registry));
    // A write that could not start lists nothing: the cached list stays.
    if (written.pictures) {
        speakers.speakerImages.change(
            [&](auto& table) { table.insert_or_assign(podcast, std::move(*written.pictures)); });
    }
    // Comes last, so whoever reacts to the new revision finds the caches already renewed.
    if (speakersChanged) LibraryController::raise(speakers.speakerRevisions, podcast);
}

// One write of the podcast; what it throws goes to the alert under the edit's
// context. A re-scoring runs even after a failed change, so episodes never
// keep matches to a speaker the registry no longer has.
void write(AppModel& model, const Uuid& podcast, Edit edit, std::function<void(const PodcastFolder&)> change,
           std::function<void()> done) {
    // For a podcast the library does not hold, nothing is written, but `done` still runs so a
    // waiting caller can go on.
    const auto entry = model.library().entry(podcast);
    if (!entry) {
        if (done) done();
        return;
    }
    // The model may be gone when the job ends. The alerts and caches are then skipped, and `done`
    // is called all the same.
    QPointer<AppModel> guard(&model);
    model.library().withPodcastMutation<Written>(
        podcast, Written{},
        [folder = entry->folder(), edit, change = std::move(change)](std::stop_token stop) {
            Written out;
            try {
                change(folder);
            } catch (...) {
                out.error = std::current_exception();
            }
            if (edit.rescoreWith) {
                try {
                    edit.rescoreWith->refresh(stop);
                    // Loads the registry from disk rather than taking it from the change, so a
                    // change that threw halfway is scored against what was really stored. The
                    // index is refreshed first.
                    edit.rescoreWith->rescore(SpeakerRegistry::load(folder), edit.threshold);
                } catch (...) {
                    out.rescoreError = std::current_exception();
                }
            }
            // Read back even after an error, so the caches follow the files and not what the edit
            // meant to do.
            out.pictures = SpeakerImages::all(folder);
            out.registry = SpeakerRegistry::load(folder);
            return out;
        },
        [guard, podcast, edit, done = std::move(done)](Written written) {
            if (guard) {
                guard->library().present(written.error, edit.context);
                guard->library().present(written.rescoreError, "Couldn't update the speakers of the other episodes");
                // Pictures alone leave every speaker's name and matches as they were.
                adopt(*guard, podcast, written, !edit.pictureEdit);
            }
            if (done) done();
        });
}

// The user's match threshold, read afresh for every re-scoring.
double matchThreshold(AppModel& model) {
    // Runs on the caller's side before the job is queued, so a setting changed later does not
    // reach an edit already waiting.
    return DiarizeWorker::matchThreshold(model.services()->defaults->doubleValue(ModelRules::matchThresholdKey, 0));
}

}  // namespace

// Never waits for the disk: gives the cached registry, else the last one read, else an empty one,
// and starts a read if none is under way. The reference points into shared tables that an edit
// overwrites, so copy what has to last. An empty registry can also mean "not read yet".
const SpeakerRegistry& registry(AppModel& model, const Uuid& podcast) {
    static const SpeakerRegistry empty;
    const auto& cached = model.speakers().speakerRegistries.get();
    if (const auto found = cached.find(podcast); found != cached.end()) return found->second;
    const auto entry = model.library().entry(podcast);
    if (!entry) return empty;
    const auto last = lastRead().find(podcast);
    const SpeakerRegistry& meanwhile = last == lastRead().end() ? empty : last->second;
    if (reading().contains(podcast)) return meanwhile;
    // Marked before the job starts, so a second call made while it runs returns at the test above.
    reading().insert(podcast);
    const auto generation = editGenerations()[podcast];
    QPointer<AppModel> guard(&model);
    model.library().withPodcast<std::optional<SpeakerRegistry>>(
        podcast, std::nullopt,
        [folder = entry->folder()](std::stop_token) -> std::optional<SpeakerRegistry> {
            return SpeakerRegistry::load(folder);
        },
        [guard, podcast, generation](std::optional<SpeakerRegistry> loaded) {
            // Returns without touching the mark, which may belong to a newer read. A read begun at
            // counter 3 that ends after an edit raised it to 4 is thrown away; the edit has
            // cleared the old mark, and a read started since keeps its own.
            if (editGenerations()[podcast] != generation) return;
            // Cleared even when nothing was loaded, so the next call can try again.
            reading().erase(podcast);
            if (!guard || !loaded) return;
            // Copied here before the next line moves the registry into the cache.
            lastRead().insert_or_assign(podcast, *loaded);
            guard->speakers().speakerRegistries.change([&](auto& table) { table[podcast] = std::move(*loaded); });
        });
    return meanwhile;
}

// Keeps one index per podcast, made on first use and shared with the jobs that re-score through
// it. Null for a podcast the library does not hold; the edits then skip the re-scoring.
std::shared_ptr<DiarizationIndex> diarizationIndex(AppModel& model, const Uuid& podcast) {
    const auto entry = model.library().entry(podcast);
    if (!entry) return nullptr;
    auto& indexes = model.speakers().diarizationIndexes;
    auto found = indexes.find(podcast);
    if (found == indexes.end()) {
        found = indexes
                    .emplace(podcast, std::make_shared<DiarizationIndex>(
                                          entry->folder(), model.library().library().lifetime().access(podcast)))
                    .first;
    }
    return found->second;
}

// Takes in a registry just written, or none to have it read again. The counter goes up first,
// which turns away reads still under way, and their mark is cleared here because they will no
// longer do it.
void registryWritten(AppModel& model, const Uuid& podcast, std::optional<SpeakerRegistry> written) {
    ++editGenerations()[podcast];
    reading().erase(podcast);
    if (written) {
        // Both tables get the new registry: a copy here, the original below. That way a later drop
        // of the cached one falls back to this state and not to an older one.
        lastRead().insert_or_assign(podcast, *written);
        model.speakers().speakerRegistries.change(
            [&](auto& table) { table.insert_or_assign(podcast, std::move(*written)); });
    } else {
        model.speakers().dropRegistry(podcast);
    }
    // Names go into every prompt: the analyzer's sizes and cost estimate are measured again.
    model.analysis().measurePromptSizes(podcast);
}

// No value can mean three things: the speaker has no picture, the podcast is unknown, or the
// folder is not listed yet. In the last case the listing fills the cache for all speakers of the
// podcast at once.
std::optional<std::filesystem::path> image(AppModel& model, const Uuid& podcast, const Uuid& speaker) {
    const auto& cached = model.speakers().speakerImages.get();
    if (const auto pictures = cached.find(podcast); pictures != cached.end()) {
        // Once the podcast is listed, a missing speaker is a final answer and starts no new
        // listing.
        const auto found = pictures->second.find(speaker);
        if (found == pictures->second.end()) return std::nullopt;
        return found->second;
    }
    const auto entry = model.library().entry(podcast);
    if (!entry || listing().contains(podcast)) return std::nullopt;
    listing().insert(podcast);
    const auto generation = editGenerations()[podcast];
    QPointer<AppModel> guard(&model);
    model.library().withPodcast<std::optional<std::map<Uuid, std::filesystem::path>>>(
        podcast, std::nullopt,
        [folder = entry->folder()](std::stop_token) -> std::optional<std::map<Uuid, std::filesystem::path>> {
            return SpeakerImages::all(folder);
        },
        [guard, podcast, generation](std::optional<std::map<Uuid, std::filesystem::path>> pictures) {
            // The same test as in registry(): an edit since the start makes this listing out of
            // date.
            if (editGenerations()[podcast] != generation) return;
            listing().erase(podcast);
            // The listing only fills a gap; a table that is there by now is kept.
            if (!guard || !pictures || guard->speakers().speakerImages->contains(podcast)) return;
            guard->speakers().speakerImages.change([&](auto& table) { table[podcast] = std::move(*pictures); });
        });
    return std::nullopt;
}

// Nothing is cached here, so each call reads the folder again. `done` must be set, as it is called
// without a test, and an unknown podcast gets empty stats before this returns.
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

// Names one voice of one episode: `as` wins over `newName`, and with neither the voice is rejected
// as a match. The episode's record, the registry and the other episodes' scores are all brought up
// to date in one job. `done` runs after failures too, so it is no sign of success.
void identify(AppModel& model, const Uuid& podcast, const std::string& key, const std::string& localSpeakerID,
              const std::optional<Uuid>& as, const std::optional<std::string>& newName, std::function<void()> done) {
    const auto entry = model.library().entry(podcast);
    if (!entry) {
        if (done) done();
        return;
    }
    struct Named {
        // Set once the episode's file is saved. The completion goes by it: from then on there is
        // something new on disk to adopt, even if a later step failed.
        bool recordWritten = false;
        std::exception_ptr recordError;
        Written written;
    };
    QPointer<AppModel> guard(&model);
    model.library().withPodcastMutation<Named>(
        podcast, Named{},
        [folder = entry->folder(), key, localSpeakerID, as, newName, index = diarizationIndex(model, podcast),
         threshold = matchThreshold(model)](std::stop_token stop) {
            Named out;
            const std::string stem = EpisodeKey::fileStem(key);
            std::optional<Diarization> diarization;
            try {
                diarization = DiarizationFiles::load(stem, folder);
            } catch (...) {}
            // Nothing to name: no file, or one that can't be read.
            if (!diarization) return out;
            try {
                auto registry = SpeakerRegistry::load(folder);
                std::optional<Uuid> target = as;
                // " Host " is looked up as "Host"; a name of blanks alone leaves no target and
                // ends in the rejection below.
                if (!target && newName) {
                    if (const auto name = text::trimmed(*newName); !name.empty())
                        target = registry.speakerCreatingNamed(name).id;
                }
                if (target) {
                    SpeakerIdentifier::confirm(*diarization, localSpeakerID, *target, registry, stem);
                } else {
                    SpeakerIdentifier::reject(*diarization, localSpeakerID, registry, stem);
                }
                // Saved before the registry: if this throws, the registry on disk is still
                // untouched and the job stops with a record error.
                DiarizationFiles::save(*diarization, DiarizationFiles::url(stem, folder));
                out.recordWritten = true;
                try {
                    registry.save(folder);
                } catch (...) {
                    // Does not end the job. The episode's file is already changed, so the
                    // re-scoring and the reading back still have to follow.
                    out.written.error = std::current_exception();
                }
            } catch (...) {
                out.recordError = std::current_exception();
                return out;
            }
            if (index) {
                try {
                    index->refresh(stop);
                    // Read from disk again, since the registry in memory may be the one that could
                    // not be saved.
                    index->rescore(SpeakerRegistry::load(folder), threshold);
                } catch (...) {
                    out.written.rescoreError = std::current_exception();
                }
            }
            out.written.pictures = SpeakerImages::all(folder);
            out.written.registry = SpeakerRegistry::load(folder);
            return out;
        },
        [guard, podcast, key, done = std::move(done)](Named named) {
            if (guard && named.recordWritten) {
                auto& library = guard->library();
                library.present(named.written.error, "Couldn't save the speakers");
                library.present(named.written.rescoreError, "Couldn't update the speakers of the other episodes");
                // Tells of this episode's changed record; adopt() then raises the revision for the
                // podcast's speakers as a whole.
                LibraryController::raise(library.diarizationRevisions, podcast, key);
                adopt(*guard, podcast, named.written, true);
            } else if (guard) {
                guard->library().present(named.recordError, "Couldn't save the speaker");
            }
            if (done) done();
        });
}

void rename(AppModel& model, const Uuid& podcast, const Uuid& speaker, const std::string& name,
            std::function<void()> done) {
    const std::string trimmed = text::trimmed(name);
    // May be an older registry or an empty one while a read is under way, so this test only saves
    // a needless job. The job checks again against the file.
    const auto& current = registry(model, podcast);
    const auto known = current.speaker(speaker);
    if (trimmed.empty() || (known && known->name == trimmed)) {
        if (done) done();
        return;
    }
    // No index is passed: the speaker keeps its id, so the episodes need no new matching.
    write(
        model, podcast, Edit{"Couldn't save the speakers"},
        [speaker, trimmed](const PodcastFolder& folder) {
            auto stored = SpeakerRegistry::load(folder);
            auto found = stored.speaker(speaker);
            // The speaker may have been removed, or given this name, since the call; the file is
            // then left alone.
            if (!found || found->name == trimmed) return;
            found->name = trimmed;
            stored.update(*found);
            stored.save(folder);
        },
        std::move(done));
}

void merge(AppModel& model, const Uuid& podcast, const Uuid& from, const Uuid& into, std::function<void()> done) {
    // A speaker merged into itself would go through the removal steps below, so this counts as
    // done.
    if (from == into) {
        if (done) done();
        return;
    }
    write(
        model, podcast, Edit{"Couldn't merge the speakers", diarizationIndex(model, podcast), matchThreshold(model)},
        [from, into](const PodcastFolder& folder) {
            auto stored = SpeakerRegistry::load(folder);
            stored.merge(from, into);
            // The registry is saved first. If that throws, neither the episodes' references nor
            // the pictures are moved to a speaker that was not stored as merged.
            stored.save(folder);
            SpeakerIdentifier::repoint(folder, from, into);
            SpeakerImages::merge(from, into, folder);
        },
        std::move(done));
}

void forget(AppModel& model, const Uuid& podcast, const Uuid& speaker, std::function<void()> done) {
    write(
        model, podcast, Edit{"Couldn't remove the speaker", diarizationIndex(model, podcast), matchThreshold(model)},
        [speaker](const PodcastFolder& folder) {
            auto stored = SpeakerRegistry::load(folder);
            stored.remove(speaker);
            stored.save(folder);
            // With no new speaker to point to, the episodes' references to the removed one are
            // cleared.
            SpeakerIdentifier::repoint(folder, speaker, std::nullopt);
            SpeakerImages::remove(speaker, folder);
        },
        std::move(done));
}

void setImage(AppModel& model, const Uuid& podcast, const Uuid& speaker, const std::filesystem::path& source,
              std::function<void()> done) {
    // The source is read inside the job, so the file has to stay in place until `done` runs. No
    // index is passed, as a picture has no part in matching.
    write(
        model, podcast, Edit{"Couldn't use that image", nullptr, 0, true},
        [speaker, source](const PodcastFolder& folder) { SpeakerImages::set(source, speaker, folder); },
        std::move(done));
}

void removeImage(AppModel& model, const Uuid& podcast, const Uuid& speaker, std::function<void()> done) {
    // Like setting a picture, this raises no speaker revision, but adopt() still replaces the
    // cached pictures with a fresh listing.
    write(
        model, podcast, Edit{"Couldn't remove the image", nullptr, 0, true},
        [speaker](const PodcastFolder& folder) { SpeakerImages::remove(speaker, folder); }, std::move(done));
}

}  // namespace velmarin::app::SpeakerNaming
