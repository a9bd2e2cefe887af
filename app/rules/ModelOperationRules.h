#pragma once

// Qt-free rules of the model's operations on podcasts and episodes: typed
// feed addresses, which podcast stays selected, the order of queued work, the
// texts of alerts and of the quit trace.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/LLMProviderKind.h"
#include "store/EpisodeRef.h"
#include "support/Url.h"
#include "support/Uuid.h"

namespace velmarin::app {

namespace OperationRules {

// A typed feed address as a web address: blanks trimmed, "https://" put in
// front when the text holds no "://" anywhere, then it must parse with a host
// and an http or https scheme (in any letter case). Nothing else changes.
std::optional<Url> normalizedURL(std::string_view text);

// The selection that stays: the current one while `usable` says so, else
// the first candidate that is usable, else none.
std::optional<Uuid> settledSelection(const std::optional<Uuid>& current, const std::vector<Uuid>& candidates,
                                     const std::function<bool(const Uuid&)>& usable);

// The copy-and-paste queue: for each requested key in order, the first listed
// episode with that key; unknown keys drop out, a repeated key repeats.
std::vector<EpisodeRef> requestedEpisodes(const std::vector<EpisodeRef>& listed, const std::vector<std::string>& keys);

// The first `count` of a newest-first list; none for 0 or less.
std::vector<EpisodeRef> newest(std::vector<EpisodeRef> episodes, std::int64_t count);

// Why summaries can't run for a podcast, or none when they can.
std::optional<std::string> summarizeBlocker(LLMProviderKind provider, bool providerReady);

// The results of one episode a user may delete.
enum class EpisodeResult { audio, transcript, diarization, analysis, summary };
// The alert's context when deleting that result fails.
std::string_view removalContext(EpisodeResult result);

// What was attempted on a whole podcast, for the alert's context.
enum class PodcastOperation { openContainer, updateSettings, rename, refresh, remove };
// The context: a fixed text followed directly by the podcast's title.
std::string operationContext(PodcastOperation operation, std::string_view title);

// The quit trace's line when the engine didn't stop in time, with the wait
// written as "20.0 seconds".
std::string stillBusyLine(std::chrono::nanoseconds waited);

}  // namespace OperationRules

}  // namespace velmarin::app
