/*
 * Checks how a failed provider call is recorded as a ProviderIncident: which headers are kept,
 * where the message comes from, how far the body is cut, how long to wait before a retry, and the
 * one-line summaries. make() is given the status, headers, raw body and current time, and has to
 * produce a record even from a body that isn't JSON or valid UTF-8. The time is passed in, so
 * waits given as dates come out the same on every run.
 */
#include "analysis/ProviderIncident.h"

#include <gtest/gtest.h>

#include <string>

namespace velmarin {
namespace {

using namespace std::chrono;

// Thu, 17 Dec 2026 10:00:00 GMT
const system_clock::time_point kNow = sys_days{2026y / December / 17} + 10h;

TEST(ProviderIncident, KeepsRateLimitAndSupportHeadersInLowerCase) {
    const auto incident = ProviderIncident::make(429,
                                                 {{"Retry-After", "30"},
                                                  {"X-RateLimit-Remaining-Requests", "0"},
                                                  {"anthropic-ratelimit-tokens-reset", "2026-12-17T10:01:00Z"},
                                                  {"Request-Id", "req_1"},
                                                  {"X-Request-Id", "req_2"},
                                                  {"X-Should-Retry", "true"},
                                                  {"Content-Type", "application/json"},
                                                  {"Date", "Thu, 17 Dec 2026 10:00:00 GMT"},
                                                  {"Retry-After-Ms", "30000"},
                                                  {"Set-Cookie", "secret"}},
                                                 R"({"error":{"message":"slow down"}})", LLMProviderKind::anthropic,
                                                 "claude-opus-5", kNow);
    // Comparing the whole map proves that the other headers are dropped, Set-Cookie among them.
    // Retry-After-Ms goes too, so sharing the start of a kept name is not enough.
    const std::map<std::string, std::string> expected{{"anthropic-ratelimit-tokens-reset", "2026-12-17T10:01:00Z"},
                                                      {"request-id", "req_1"},
                                                      {"retry-after", "30"},
                                                      {"x-ratelimit-remaining-requests", "0"},
                                                      {"x-request-id", "req_2"},
                                                      {"x-should-retry", "true"}};
    EXPECT_EQ(incident.headers, expected);
    EXPECT_EQ(incident.retryAfter, 30.0);
    // The message is taken from error.message in the JSON body, while the body itself is kept
    // unchanged.
    EXPECT_EQ(incident.message, "slow down");
    EXPECT_EQ(incident.status, 429);
    EXPECT_EQ(incident.model, "claude-opus-5");
    EXPECT_EQ(incident.provider, LLMProviderKind::anthropic);
    EXPECT_EQ(incident.at, kNow);
    EXPECT_EQ(incident.body, R"({"error":{"message":"slow down"}})");
}

TEST(ProviderIncident, WithoutAServiceMessageTheStatusPhraseIsUsed) {
    const auto incident = ProviderIncident::make(404, {}, "<html>gone</html>", LLMProviderKind::ollama, "", kNow);
    EXPECT_EQ(incident.message, "Not Found");
    EXPECT_EQ(incident.body, "<html>gone</html>");
    // No header means no value, which differs from 0: a header of "0" gives a wait of zero
    // seconds.
    EXPECT_FALSE(incident.retryAfter.has_value());
    EXPECT_EQ(ProviderIncident::make(502, {}, "", LLMProviderKind::ollama, "", kNow).message, "Bad Gateway");
}

TEST(ProviderIncident, BodyIsCutAtFourThousandBytes) {
    const std::string big(10'000, 'a');
    EXPECT_EQ(ProviderIncident::make(500, {}, big, LLMProviderKind::openAI, "m", kNow).body, std::string(4000, 'a'));

    // A two-byte character straddling byte 4000 becomes U+FFFD at the end.
    std::string straddling(3999, 'a');
    // The first byte of é is byte 4000 and its second is byte 4001, so the cut leaves half a
    // character. That half becomes the three-byte U+FFFD, and the stored body ends up 4002 bytes
    // long: the limit applies before the repair.
    straddling += "\xC3\xA9";
    straddling += std::string(100, 'b');
    const auto body = ProviderIncident::make(500, {}, straddling, LLMProviderKind::openAI, "m", kNow).body;
    EXPECT_EQ(body, std::string(3999, 'a') + "\xEF\xBF\xBD");
}

TEST(ProviderIncident, NonUtf8BodyStillMakesAnIncident) {
    // Neither 0xFF nor 0xFE can occur in UTF-8, and each is replaced by its own U+FFFD. The body
    // holds no service message, so the status phrase stands in.
    const auto incident = ProviderIncident::make(503, {}, "\xFF\xFE oops", LLMProviderKind::openAI, "m", kNow);
    EXPECT_EQ(incident.message, "Service Unavailable");
    EXPECT_EQ(incident.body, "\xEF\xBF\xBD\xEF\xBF\xBD oops");
}

struct RetryAfterCase {
    // Becomes part of the generated test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    const char* value;
    std::optional<double> expected;
};

class RetryAfterSeconds : public ::testing::TestWithParam<RetryAfterCase> {};

TEST_P(RetryAfterSeconds, ReadsSecondsOrAnHttpDate) {
    EXPECT_EQ(ProviderIncident::seconds(GetParam().value, kNow), GetParam().expected);
}

// A date is turned into the distance from kNow: 10:01:30 gives 90 seconds, the same moment gives
// 0, and one second earlier gives no value, just as "-3" does. The weekday must fit the date, so
// "Mon" fails for a Thursday, and 31 November is rejected instead of rolling over into December.
// "inf" is turned down although common number parsers accept it.
INSTANTIATE_TEST_SUITE_P(
    Values, RetryAfterSeconds,
    ::testing::Values(RetryAfterCase{"whole", "30", 30.0}, RetryAfterCase{"fraction", "1.5", 1.5},
                      RetryAfterCase{"zero", "0", 0.0}, RetryAfterCase{"negative", "-3", std::nullopt},
                      RetryAfterCase{"padded", " \t12 \t", 12.0},
                      RetryAfterCase{"dateAhead", "Thu, 17 Dec 2026 10:01:30 GMT", 90.0},
                      RetryAfterCase{"dateNow", "Thu, 17 Dec 2026 10:00:00 GMT", 0.0},
                      RetryAfterCase{"datePast", "Thu, 17 Dec 2026 09:59:59 GMT", std::nullopt},
                      RetryAfterCase{"isoDate", "2026-12-17T10:01:30Z", std::nullopt},
                      RetryAfterCase{"wrongWeekday", "Mon, 17 Dec 2026 10:01:30 GMT", std::nullopt},
                      RetryAfterCase{"noSuchDay", "Thu, 31 Nov 2026 10:01:30 GMT", std::nullopt},
                      RetryAfterCase{"words", "soon", std::nullopt}, RetryAfterCase{"infinity", "inf", std::nullopt},
                      RetryAfterCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProviderIncident, RetryAfterDateIsCountedFromNow) {
    // The header name is in lower case here and in mixed case in the first test; both are
    // recognised.
    const auto incident = ProviderIncident::make(503, {{"retry-after", "Thu, 17 Dec 2026 10:01:30 GMT"}}, "",
                                                 LLMProviderKind::anthropic, "m", kNow);
    EXPECT_EQ(incident.retryAfter, 90.0);
}

TEST(ProviderIncident, SummaryLines) {
    ProviderIncident bare;
    bare.provider = LLMProviderKind::ollama;
    bare.message = "could not connect";
    // An empty model and a missing status are left out of the summary, with no stray separators.
    // The header line does say that there was no HTTP status, since it has no message to explain
    // the failure.
    EXPECT_EQ(bare.summary(), "Ollama (local) · could not connect");
    EXPECT_EQ(bare.summaryHeader(), "Ollama (local) · no HTTP status");

    ProviderIncident full = bare;
    full.provider = LLMProviderKind::anthropic;
    full.model = "claude-opus-5";
    // The number is printed as it came, with no status phrase added to it.
    full.status = 529;
    full.message = "Overloaded";
    EXPECT_EQ(full.summary(), "Anthropic · claude-opus-5 · HTTP 529 · Overloaded");
    EXPECT_EQ(full.summaryHeader(), "Anthropic · claude-opus-5 · HTTP 529");
}

}  // namespace
}  // namespace velmarin
