#pragma once

#include <functional>
#include <string>

#include "rules/SpeakerRows.h"
#include "speakers/SpeakerRegistry.h"
#include "support/Uuid.h"

namespace velmarin::app {

class AppModel;

// The named speakers of a podcast as the model keeps them: the registry read
// on first use and cached, their statistics, and renaming, merging and
// forgetting them, each as one write of the podcast. Failures go to the main
// window's alert. Main thread only.
namespace SpeakerNaming {

// The cached registry; while it is read for the first time (or for a podcast
// that can't be used) an empty one. Reading it ends with the cache changed.
const SpeakerRegistry& registry(AppModel& model, const Uuid& podcast);

// Every diarization file read off the GUI thread; empty for a podcast that
// can't be used.
void stats(AppModel& model, const Uuid& podcast, std::function<void(SpeakerRows::Stats)> done);

// Trimmed; an empty or unchanged name, or an unknown speaker, changes nothing.
void rename(AppModel& model, const Uuid& podcast, const Uuid& speaker, const std::string& name,
            std::function<void()> done = {});
// `from` is folded into `into`: its matches in every episode and its picture move over.
void merge(AppModel& model, const Uuid& podcast, const Uuid& from, const Uuid& into, std::function<void()> done = {});
// Its episodes show numbered speakers again.
void forget(AppModel& model, const Uuid& podcast, const Uuid& speaker, std::function<void()> done = {});

}  // namespace SpeakerNaming

}  // namespace velmarin::app
