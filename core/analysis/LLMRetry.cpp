/*
 * Sends one request to a provider and repeats it after growing or service-imposed waits while the
 * failure is likely to pass. askAboutEpisode is the outer step: it announces the request, runs
 * completeWithRetry and checks the answer. Inside the loop a failure becomes a ProviderIncident,
 * which supplies the retry-after time and is given to the incident callback, while the progress
 * callback gets a shorter text. Both callbacks may be empty. Time and waiting come from the clock
 * and sleeper passed in, so no state is kept between calls.
 */
#include "analysis/LLMRetry.h"

#include "analysis/LLMError.h"
#include "support/CancellationError.h"
#include "support/Clock.h"
#include "support/HttpClient.h"
#include "support/NumericValidation.h"
#include "support/PointDecimal.h"
#include "support/Text.h"

#include <algorithm>

namespace velmarin::LLMRetry {

std::string tokens(std::int64_t count) {
    if (count < 1000) return std::to_string(count);
    // One decimal below 10000, none from there on: 6000 gives "6.0k" and 12000 gives "12k".
    return fixedDecimal(static_cast<double>(count) / 1000.0, count < 10000 ? 1 : 0) + "k";
}

std::string shortReason(const std::exception_ptr& error) {
    try {
        // The error must not be null. LLMError derives from std::exception, so its handler has to
        // stand before the general one.
        std::rethrow_exception(error);
    } catch (const LLMError& llm) {
        if (llm.errorCase() == LLMError::Case::http) {
            // A streamed failure has status 0 and falls through to its message instead of showing
            // "HTTP 0".
            if (llm.status() != 0) return "HTTP " + std::to_string(llm.status());
            return text::graphemePrefix(llm.message(), 40);
        }
        return text::graphemePrefix(llm.errorDescription(), 40);
    } catch (const HttpError& transport) {
        switch (transport.kind()) {
        case HttpError::Kind::timedOut: return "timed out";
        case HttpError::Kind::connectionLost: return "connection lost";
        default: return "network error";
        }
    } catch (const std::exception& other) {
        return text::graphemePrefix(other.what(), 40);
    } catch (...) {
        return "unknown error";
    }
}

namespace {

// Prefers the incident the error already carries, since that one may hold a retry-after. An http
// error without one gets a new incident with its full message; for other errors control leaves the
// try block and the incident at the end holds just the short reason.
ProviderIncident incidentOf(const std::exception_ptr& error, const LLMProvider& provider, const LLMRequest& request,
                            const Clock& clock) {
    try {
        std::rethrow_exception(error);
    } catch (const LLMError& llm) {
        if (llm.incident()) return *llm.incident();
        if (llm.errorCase() == LLMError::Case::http) {
            ProviderIncident incident;
            incident.at = clock.now();
            incident.provider = provider.kind();
            incident.model = request.model;
            incident.status = llm.status();
            incident.message = llm.message();
            return incident;
        }
    } catch (...) {}
    ProviderIncident incident;
    incident.at = clock.now();
    incident.provider = provider.kind();
    incident.model = request.model;
    incident.message = shortReason(error);
    return incident;
}

}  // namespace

LLMResponse completeWithRetry(const LLMRequest& request, const LLMProvider& provider,
                              const std::vector<std::chrono::seconds>& delays, const std::string& episode,
                              const Incidents& incidents, const Report& report, Sleeper& sleeper, const Clock& clock,
                              std::stop_token stop) {
    const std::string count = std::to_string(delays.size());
    // retried counts the retries already made, so n delays allow at most n + 1 attempts: 5, 20 and
    // 60 seconds give up to four.
    for (std::size_t retried = 0;; ++retried) {
        std::exception_ptr error;
        try {
            return provider.complete(request, stop);
        } catch (...) {
            error = std::current_exception();
        }
        // Comes first so that a cancellation neither creates an incident nor starts a wait.
        if (isCancellation(error)) std::rethrow_exception(error);
        const ProviderIncident incident = incidentOf(error, provider, request, clock);
        if (retried >= delays.size() || !isTransientNetworkFailure(error)) {
            if (incidents) {
                // Delays left over mean the failure was not transient; otherwise the retries are
                // used up.
                incidents(incident, episode,
                          retried < delays.size() ? "not retried" : "gave up after " + count + " retries");
            }
            std::rethrow_exception(error);
        }
        std::chrono::duration<double> wait = delays[retried];
        std::string suffix;
        // The service can lengthen the planned wait but not shorten it. With a planned 5 s, a
        // retry-after of 30 gives 30 s, 1200 is cut to 900 s, and 3 leaves the 5 s.
        if (incident.retryAfter && *incident.retryAfter > wait.count()) {
            wait = std::min(std::chrono::duration<double>(*incident.retryAfter),
                            std::chrono::duration<double>(maxRetryAfter));
            suffix = " (retry-after)";
        }
        const std::string attempt = std::to_string(retried + 1);
        // The fraction is dropped for display alone; a wait of 7.5 s shows as "7" but is slept in
        // full as far as the sleeper's duration type can hold it.
        const std::string seconds = std::to_string(static_cast<std::int64_t>(wait.count()));
        if (incidents)
            incidents(incident, episode, "retry " + attempt + " of " + count + " in " + seconds + " s" + suffix);
        if (report) {
            std::string detail = "Retry " + attempt + " of " + count + " in " + seconds + " s · " + shortReason(error);
            // With a real status the short reason is just "HTTP 429" or the like, so the message
            // is added; at status 0 it would repeat what the reason already shows.
            if (incident.status >= 1 && !incident.message.empty()) {
                detail += " · " + text::graphemePrefix(incident.message, 80);
            }
            report(std::nullopt, detail);
        }
        sleeper.sleep(std::chrono::duration_cast<Sleeper::Duration>(wait), stop);
    }
}

LLMResponse askAboutEpisode(const LLMRequest& request, const LLMProvider& provider,
                            const std::vector<std::chrono::seconds>& delays, std::string_view podcastTitle,
                            std::string_view episodeTitle, const Incidents& incidents, const Report& report,
                            Sleeper& sleeper, const Clock& clock, std::stop_token stop) {
    if (report) {
        // Estimates four characters per token: a message of 20000 and a prompt of 4000 make 24000
        // / 4 = 6000, shown as "~6.0k in".
        const auto characters = static_cast<std::int64_t>(text::graphemeCount(request.userMessage) +
                                                          text::graphemeCount(request.systemPrompt));
        report(std::nullopt, "Asking " + request.model + " \u00B7 ~" + tokens(characters / 4) + " in");
    }
    const std::string episode = std::string(podcastTitle) + " \u203A " + std::string(episodeTitle);
    LLMResponse response = completeWithRetry(request, provider, delays, episode, incidents, report, sleeper, clock,
                                             stop);
    // An answer that arrives after the job was stopped is dropped.
    if (stop.stop_requested()) throw CancellationError();
    // Checked here because the counts come from the service; an answer with a count out of range
    // is not returned.
    NumericValidation::count(response.inputTokens, "provider input tokens", maximumTokenCount);
    NumericValidation::count(response.outputTokens, "provider output tokens", maximumTokenCount);
    return response;
}

}  // namespace velmarin::LLMRetry
