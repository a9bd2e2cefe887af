#pragma once

#include "analysis/LLMProvider.h"
#include "analysis/ProviderIncident.h"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

class Clock;
class Sleeper;

// The retrying exchange that analysis and summary work share: one request,
// retried after the given delays while the failure is transient.
namespace LLMRetry {

// The delays the application gives the analysis and summary workers.
inline const std::vector<std::chrono::seconds> defaultRetryDelays{std::chrono::seconds(5), std::chrono::seconds(20),
                                                                  std::chrono::seconds(60)};
// The largest token count an answer may report.
inline constexpr std::int64_t maximumTokenCount = 1'000'000'000;
// The longest wait a service's retry-after may impose.
inline constexpr std::chrono::seconds maxRetryAfter{900};

// (incident, episode label, action) — called for every failed attempt.
using Incidents = std::function<void(const ProviderIncident&, const std::string& episode, const std::string& action)>;
// (fraction, detail) progress.
using Report = std::function<void(std::optional<double>, std::optional<std::string>)>;

// A token count for people: "750", "6.0k", "12k".
std::string tokens(std::int64_t count);

// "HTTP 429", "timed out", "connection lost", "network error", or the first 40
// characters of the failure's text.
std::string shortReason(const std::exception_ptr& error);

// Returns the answer of the first attempt that succeeds. A cancellation passes
// at once and is never reported; any other failure is reported through
// `incidents` with what was done about it, and the last one is rethrown.
// Waits go through `sleeper` and end when `stop` is stopped.
LLMResponse completeWithRetry(const LLMRequest& request, const LLMProvider& provider,
                              const std::vector<std::chrono::seconds>& delays, const std::string& episode,
                              const Incidents& incidents, const Report& report, Sleeper& sleeper, const Clock& clock,
                              std::stop_token stop = {});

// One request about an episode, as the analysis and summary steps send it:
// reports "Asking <model> · ~<tokens> in" (a quarter of the characters of the
// message and the system prompt), sends with retries under the label
// "<podcast> › <episode>", drops an answer that comes after a stop, and holds
// both token counts to 0…1,000,000,000 (InvalidNumericValue otherwise).
LLMResponse askAboutEpisode(const LLMRequest& request, const LLMProvider& provider,
                            const std::vector<std::chrono::seconds>& delays, std::string_view podcastTitle,
                            std::string_view episodeTitle, const Incidents& incidents, const Report& report,
                            Sleeper& sleeper, const Clock& clock, std::stop_token stop = {});

}  // namespace LLMRetry

}  // namespace velmarin
