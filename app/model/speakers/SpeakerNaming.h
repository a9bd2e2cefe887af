#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "rules/SpeakerRows.h"
#include "speakers/DiarizationIndex.h"
#include "speakers/SpeakerRegistry.h"
#include "support/Uuid.h"

namespace velmarin::app {

class AppModel;

// The named speakers of a podcast as the model keeps them: the registry read
// on first use and cached, their statistics, and renaming, merging and
// forgetting them, each as one write of the podcast. Failures go to the main
// window's alert. Main thread only.
namespace SpeakerNaming {

// The cached registry; while it is read again after a write, the one read
// before; while it is read for the first time (or for a podcast that can't be
// used) an empty one. Reading it ends with the cache changed.
const SpeakerRegistry& registry(AppModel& model, const Uuid& podcast);

// The podcast's index of diarizations, made on first use; none for a podcast
// that is not in the library.
std::shared_ptr<DiarizationIndex> diarizationIndex(AppModel& model, const Uuid& podcast);

// After a write of the podcast made outside these edits: the registry it left
// (none when the write could not start) becomes the cached one, and reads
// begun before the write are not taken for the files after it.
void registryWritten(AppModel& model, const Uuid& podcast, std::optional<SpeakerRegistry> written);

// The speaker's picture from the cached listing of the podcast's pictures.
// The first question lists the folder off the GUI thread and answers none
// until the listing is in.
std::optional<std::filesystem::path> image(AppModel& model, const Uuid& podcast, const Uuid& speaker);

// Every diarization file read off the GUI thread; empty for a podcast that
// can't be used.
void stats(AppModel& model, const Uuid& podcast, std::function<void(SpeakerRows::Stats)> done);

// Names one voice of an episode: as the registry's speaker `as`, else as a
// speaker of the typed name (made when the registry has none), else as nobody,
// which keeps it from being matched again. The episode's record, then the
// registry, are written and every other episode is matched again; nothing
// happens for an episode without a readable record. `done` runs on the main
// thread whatever came of it.
void identify(AppModel& model, const Uuid& podcast, const std::string& key, const std::string& localSpeakerID,
              const std::optional<Uuid>& as, const std::optional<std::string>& newName,
              std::function<void()> done = {});

// Trimmed; an empty or unchanged name, or an unknown speaker, changes nothing.
void rename(AppModel& model, const Uuid& podcast, const Uuid& speaker, const std::string& name,
            std::function<void()> done = {});
// `from` is folded into `into`: its matches in every episode and its picture
// move over; then every episode is matched again against the registry.
void merge(AppModel& model, const Uuid& podcast, const Uuid& from, const Uuid& into, std::function<void()> done = {});
// Its episodes show numbered speakers again, or another speaker whose voice
// is close enough once every episode is matched again.
void forget(AppModel& model, const Uuid& podcast, const Uuid& speaker, std::function<void()> done = {});

// Keeps a scaled copy of the picture at `source` as the speaker's picture; a
// file that is no picture we can read shows "Couldn't use that image".
void setImage(AppModel& model, const Uuid& podcast, const Uuid& speaker, const std::filesystem::path& source,
              std::function<void()> done = {});
void removeImage(AppModel& model, const Uuid& podcast, const Uuid& speaker, std::function<void()> done = {});

}  // namespace SpeakerNaming

}  // namespace velmarin::app
