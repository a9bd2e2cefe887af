/*
 * Drives LLMRetry against a scripted provider, so that waits, retries and final failures can be
 * checked without a network or real time. A script lists what successive requests meet, either an
 * exception or an answer, and completeWithRetry works through it. The sleeper keeps the requested
 * waits, while Recorded keeps what the two callbacks were told. Comparing these with the number of
 * requests the provider saw shows whether a failure was retried, given up on or passed straight
 * through.
 */
#include "analysis/LLMRetry.h"

#include "analysis/LLMError.h"
#include "kit/ScriptedProvider.h"
#include "support/CancellationError.h"
#include "support/Clock.h"
#include "support/HttpClient.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

using namespace std::chrono;
using testing::ScriptedProvider;

// Collects what one or more calls report, in order of arrival. Both callbacks capture this, so the
// object must stay alive and in place until the call that uses them has ended.
struct Recorded {
    std::vector<std::string> actions;
    std::vector<ProviderIncident> incidents;
    std::vector<std::string> details;

    LLMRetry::Incidents incidentCallback() {
        return [this](const ProviderIncident& incident, const std::string& episode, const std::string& action) {
            // Every test that uses this callback must pass exactly this episode label to
            // completeWithRetry, or the check fails here.
            EXPECT_EQ(episode, "Show › Pilot");
            incidents.push_back(incident);
            actions.push_back(action);
        };
    }
    LLMRetry::Report reportCallback() {
        return [this](std::optional<double> fraction, std::optional<std::string> detail) {
            // A retry notice carries text only. A fraction would suggest measurable progress,
            // which a wait does not have.
            EXPECT_FALSE(fraction.has_value());
            details.push_back(detail.value_or(""));
        };
    }
};

LLMRequest retryRequest() {
    LLMRequest request;
    request.model = "claude-opus-5";
    return request;
}

const LLMResponse kAnswer{"{}", "claude-opus-5", 10, 2, "end_turn"};

// Builds the failure as an exception_ptr, the form in which both the script and shortReason take
// it. The message and retryAfter also go into the incident, since the tests read the message back
// from there.
std::exception_ptr httpFailure(int status, std::string message, std::optional<double> retryAfter = std::nullopt) {
    ProviderIncident incident;
    incident.status = status;
    // This has to be a copy made before the move below, because the error and its incident each
    // need the text.
    incident.message = message;
    incident.retryAfter = retryAfter;
    return std::make_exception_ptr(LLMError::http(status, std::move(message), incident));
}

// The expectations below rely on these defaults being 5, 20 and 60 seconds, which is also where
// "of 3" in the texts comes from.
std::vector<std::chrono::seconds> delays() { return LLMRetry::defaultRetryDelays; }

// Pins the two places where the format changes. Below 1000 the number is written out, and from
// 10000 on only whole thousands remain. In between there is one decimal, which is rounded: 9999 is
// 9.999 thousand and so becomes "10.0k", while 10000 gives "10k".
TEST(LLMRetry, TokenCounts) {
    EXPECT_EQ(LLMRetry::tokens(0), "0");
    EXPECT_EQ(LLMRetry::tokens(750), "750");
    EXPECT_EQ(LLMRetry::tokens(999), "999");
    EXPECT_EQ(LLMRetry::tokens(1000), "1.0k");
    EXPECT_EQ(LLMRetry::tokens(6000), "6.0k");
    EXPECT_EQ(LLMRetry::tokens(9999), "10.0k");
    EXPECT_EQ(LLMRetry::tokens(10000), "10k");
    EXPECT_EQ(LLMRetry::tokens(123456), "123k");
}

TEST(LLMRetry, ShortReasons) {
    EXPECT_EQ(LLMRetry::shortReason(httpFailure(429, "slow")), "HTTP 429");
    // Status 0 means there is no HTTP status to show, so the message itself is the reason, cut to
    // 40 characters: 50 go in and 40 come out.
    EXPECT_EQ(LLMRetry::shortReason(std::make_exception_ptr(LLMError::http(0, std::string(50, 'o')))),
              std::string(40, 'o'));
    EXPECT_EQ(LLMRetry::shortReason(std::make_exception_ptr(HttpError(HttpError::Kind::timedOut, "x"))), "timed out");
    EXPECT_EQ(LLMRetry::shortReason(std::make_exception_ptr(HttpError(HttpError::Kind::connectionLost, "x"))),
              "connection lost");
    EXPECT_EQ(LLMRetry::shortReason(std::make_exception_ptr(HttpError(HttpError::Kind::cannotConnect, "x"))),
              "network error");
    // The same limit of 40 characters applies here, which is why the sentence stops inside a word.
    EXPECT_EQ(LLMRetry::shortReason(std::make_exception_ptr(LLMError::refused())),
              "The model declined to analyze this episo");
}

TEST(LLMRetry, RetriesTransientFailuresAfterTheDelays) {
    // Mixes an HTTP failure with a transport failure to show that both count as transient and
    // share one retry counter.
    ScriptedProvider provider({httpFailure(529, "Overloaded"),
                               std::make_exception_ptr(HttpError(HttpError::Kind::timedOut, "timed out")), kAnswer});
    ManualClock clock;
    RecordingSleeper sleeper(&clock);
    Recorded recorded;
    const auto answer = LLMRetry::completeWithRetry(retryRequest(), provider, delays(), "Show › Pilot",
                                                    recorded.incidentCallback(), recorded.reportCallback(), sleeper,
                                                    clock);
    EXPECT_EQ(answer, kAnswer);
    EXPECT_EQ(recorded.actions, (std::vector<std::string>{"retry 1 of 3 in 5 s", "retry 2 of 3 in 20 s"}));
    // The HTTP failure adds its message after the status, whereas the transport failure shows its
    // short reason just once.
    EXPECT_EQ(recorded.details, (std::vector<std::string>{"Retry 1 of 3 in 5 s · HTTP 529 · Overloaded",
                                                          "Retry 2 of 3 in 20 s · timed out"}));
    EXPECT_EQ(sleeper.sleeps(), (std::vector<Sleeper::Duration>{5s, 20s}));
    // A transport failure gets an incident made here: no status, the short reason.
    EXPECT_EQ(recorded.incidents[1].status, 0);
    EXPECT_EQ(recorded.incidents[1].message, "timed out");
    // The exception itself holds no model, so the value has to match the one in the request.
    EXPECT_EQ(recorded.incidents[1].model, "claude-opus-5");
    EXPECT_EQ(recorded.incidents[1].provider, LLMProviderKind::anthropic);
    // One first attempt plus two retries.
    EXPECT_EQ(provider.requests().size(), 3u);
}

// The wait is the larger of the planned delay and the server's retry-after, with the latter capped
// at 900 seconds. Here 42.5 beats 5, 3600 beats 20 but is cut to 900, and 1.0 loses to 60. The
// action is marked "(retry-after)" only when the server's value won.
TEST(LLMRetry, RetryAfterLongerThanTheDelayIsHonouredUpToFifteenMinutes) {
    ScriptedProvider provider({httpFailure(429, "Rate limited", 42.5), httpFailure(429, "Rate limited", 3600),
                               httpFailure(429, "Rate limited", 1.0), kAnswer});
    ManualClock clock;
    RecordingSleeper sleeper(&clock);
    Recorded recorded;
    LLMRetry::completeWithRetry(retryRequest(), provider, delays(), "Show › Pilot", recorded.incidentCallback(),
                                recorded.reportCallback(), sleeper, clock);
    EXPECT_EQ(recorded.actions,
              (std::vector<std::string>{"retry 1 of 3 in 42 s (retry-after)", "retry 2 of 3 in 900 s (retry-after)",
                                        "retry 3 of 3 in 60 s"}));
    // The texts show 42 whole seconds, but the wait itself keeps the half second.
    EXPECT_EQ(sleeper.sleeps(),
              (std::vector<Sleeper::Duration>{duration_cast<Sleeper::Duration>(duration<double>(42.5)), 900s, 60s}));
    EXPECT_EQ(recorded.details[0], "Retry 1 of 3 in 42 s · HTTP 429 · Rate limited");
    EXPECT_EQ(recorded.details[1], "Retry 2 of 3 in 900 s · HTTP 429 · Rate limited");
}

TEST(LLMRetry, TheDetailShowsTheFirstEightyCharactersOfTheMessage) {
    // The tail begins at character 81, so a limit that is one too long would let its "T" into the
    // detail.
    const std::string message = std::string(80, 'm') + "TAIL";
    ScriptedProvider provider({httpFailure(503, message), kAnswer});
    ManualClock clock;
    RecordingSleeper sleeper(&clock);
    Recorded recorded;
    LLMRetry::completeWithRetry(retryRequest(), provider, delays(), "Show › Pilot", recorded.incidentCallback(),
                                recorded.reportCallback(), sleeper, clock);
    EXPECT_EQ(recorded.details, std::vector<std::string>{"Retry 1 of 3 in 5 s · HTTP 503 · " + std::string(80, 'm')});
    EXPECT_EQ(recorded.incidents[0].message, message) << "the incident keeps the whole message";
}

// An empty delay list is dealt with before the kind of failure matters: even the 400 is reported
// as "gave up after 0 retries", whereas a 401 with delays left is "not retried" in the next test.
// No detail is reported, as there is no wait to announce.
TEST(LLMRetry, WithoutDelaysTheFirstFailureEndsTheCall) {
    const struct {
        const char* name;
        std::exception_ptr failure;
    } cases[] = {
        {"transient", httpFailure(503, "down")},
        {"not transient", httpFailure(400, "bad request")},
        {"transport", std::make_exception_ptr(HttpError(HttpError::Kind::timedOut, "timed out"))},
    };
    for (const auto& c : cases) {
        // The answer in second place would make the call succeed if a retry took place, so the
        // throw and the single request both prove that there was none.
        ScriptedProvider provider({c.failure, kAnswer});
        ManualClock clock;
        RecordingSleeper sleeper(&clock);
        Recorded recorded;
        EXPECT_ANY_THROW(LLMRetry::completeWithRetry(retryRequest(), provider, {}, "Show › Pilot",
                                                     recorded.incidentCallback(), recorded.reportCallback(), sleeper,
                                                     clock))
            << c.name;
        EXPECT_EQ(recorded.actions, std::vector<std::string>{"gave up after 0 retries"}) << c.name;
        EXPECT_TRUE(recorded.details.empty()) << c.name;
        EXPECT_EQ(provider.requests().size(), 1u) << c.name;
    }
}

// Three delays allow four attempts. The error of the last attempt ends the call, and the last
// incident carries its message, here "d" and not "a".
TEST(LLMRetry, GivesUpOrDoesNotRetry) {
    const struct {
        const char* name;
        std::vector<ScriptedProvider::Step> failures;
        std::vector<std::string> actions;
        std::vector<Sleeper::Duration> sleeps;
        const char* lastMessage;
    } cases[] = {
        {"transient every time",
         {httpFailure(500, "a"), httpFailure(500, "b"), httpFailure(500, "c"), httpFailure(500, "d")},
         {"retry 1 of 3 in 5 s", "retry 2 of 3 in 20 s", "retry 3 of 3 in 60 s", "gave up after 3 retries"},
         {5s, 20s, 60s},
         "d"},
        {"not transient", {httpFailure(401, "bad key")}, {"not retried"}, {}, "bad key"},
    };
    for (const auto& c : cases) {
        // These scripts hold failures alone, so the number of requests must equal the number of
        // steps.
        ScriptedProvider provider(c.failures);
        ManualClock clock;
        RecordingSleeper sleeper(&clock);
        Recorded recorded;
        EXPECT_THROW(
            LLMRetry::completeWithRetry(retryRequest(), provider, delays(), "Show › Pilot", recorded.incidentCallback(),
                                        recorded.reportCallback(), sleeper, clock),
            LLMError)
            << c.name;
        EXPECT_EQ(recorded.actions, c.actions) << c.name;
        EXPECT_EQ(sleeper.sleeps(), c.sleeps) << c.name;
        // Must be an ASSERT, since calling back() on an empty vector in the next check would be
        // undefined.
        ASSERT_FALSE(recorded.incidents.empty()) << c.name;
        EXPECT_EQ(recorded.incidents.back().message, c.lastMessage) << c.name;
        EXPECT_EQ(provider.requests().size(), c.failures.size()) << c.name;
    }
}

TEST(LLMRetry, CancellationPassesWithoutAnIncident) {
    ScriptedProvider provider({std::make_exception_ptr(HttpCancelled())});
    ManualClock clock;
    RecordingSleeper sleeper(&clock);
    Recorded recorded;
    // The provider's own cancellation has to come out with its type unchanged and leave no action
    // behind, so that a stop by the user is not logged as a provider problem.
    EXPECT_THROW(LLMRetry::completeWithRetry(retryRequest(), provider, delays(), "Show › Pilot",
                                             recorded.incidentCallback(), recorded.reportCallback(), sleeper, clock),
                 HttpCancelled);
    EXPECT_TRUE(recorded.actions.empty());

    // A stop during the wait ends the wait with a cancellation.
    ScriptedProvider failing({httpFailure(503, "down"), kAnswer});
    std::stop_source stop;
    // Requests the stop from inside the sleep, after the first failure has been handled and before
    // the second request. The scripted answer would be returned if the wait ignored the token.
    sleeper.onSleep([&](Sleeper::Duration) { stop.request_stop(); });
    EXPECT_THROW(
        LLMRetry::completeWithRetry(retryRequest(), failing, delays(), "Show › Pilot", recorded.incidentCallback(),
                                    recorded.reportCallback(), sleeper, clock, stop.get_token()),
        CancellationError);
    EXPECT_EQ(failing.requests().size(), 1u);
}

}  // namespace
}  // namespace velmarin
