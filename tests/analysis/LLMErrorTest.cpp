#include "analysis/LLMError.h"
#include "analysis/LLMHTTP.h"
#include "support/CancellationError.h"
#include "support/HttpClient.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

struct DescribeCase {
    const char* name;
    int status;
    const char* expected;
};

class LLMErrorDescribe : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(LLMErrorDescribe, GivesTheUserTextOfTheStatus) {
    const auto& row = GetParam();
    EXPECT_EQ(LLMError::describe(row.status, "msg"), row.expected);
    EXPECT_EQ(LLMError::http(row.status, "msg").errorDescription(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, LLMErrorDescribe,
    ::testing::Values(
        DescribeCase{"none", 0, "msg"},
        DescribeCase{"unauthorized", 401,
                     "The API key was rejected (HTTP 401): msg Check it in Settings › AI Solutions."},
        DescribeCase{"forbidden", 403, "The API key was rejected (HTTP 403): msg Check it in Settings › AI Solutions."},
        DescribeCase{"billing", 402, "The provider reports a billing problem (HTTP 402): msg"},
        DescribeCase{"notFound", 404, "msg (HTTP 404). If that names the model, pick another in the Analyzer tab."},
        DescribeCase{"tooLarge", 413,
                     "The request was too large (HTTP 413): msg Lower the transcript limit in the "
                     "Analyzer tab."},
        DescribeCase{"rateLimited", 429, "Rate limited (HTTP 429): msg"},
        DescribeCase{"overloaded", 529, "The provider is overloaded (HTTP 529): msg"},
        DescribeCase{"serverLow", 500, "The provider had a server problem (HTTP 500): msg"},
        DescribeCase{"serverHigh", 599, "The provider had a server problem (HTTP 599): msg"},
        DescribeCase{"teapot", 418, "msg (HTTP 418)"}, DescribeCase{"beyondServer", 600, "msg (HTTP 600)"},
        DescribeCase{"badRequest", 400, "msg (HTTP 400)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LLMError, OtherCasesCarryTheirTexts) {
    EXPECT_EQ(LLMError::missingAPIKey(LLMProviderKind::openAI).errorDescription(),
              "No OpenAI API key. Add one in Settings › AI Solutions.");
    EXPECT_EQ(LLMError::badResponse("incomplete: unknown").errorDescription(),
              "Unexpected reply from the provider: incomplete: unknown");
    EXPECT_EQ(LLMError::refused().errorDescription(), "The model declined to analyze this episode.");
    EXPECT_EQ(LLMError::truncated().errorDescription(),
              "The model's answer was cut off; raise the output limit or shorten the transcript.");
    EXPECT_EQ(LLMError::byHand().errorDescription(),
              "This podcast's analyses are done by hand: Analyze an episode and paste the chatbot's "
              "answer.");
    EXPECT_STREQ(LLMError::refused().what(), "The model declined to analyze this episode.");
}

TEST(LLMError, TransientStatuses) {
    for (int status : {408, 409, 425, 429, 500, 529, 599}) {
        EXPECT_TRUE(LLMError::http(status, "x").isTransient()) << status;
    }
    for (int status : {400, 401, 404, 410, 413, 426, 600}) {
        EXPECT_FALSE(LLMError::http(status, "x").isTransient()) << status;
    }
    EXPECT_TRUE(LLMError::http(0, "Service OVERLOADED, try later").isTransient());
    EXPECT_TRUE(LLMError::http(0, "overloaded_error").isTransient());
    EXPECT_FALSE(LLMError::http(0, "stream error").isTransient());
    EXPECT_FALSE(LLMError::truncated().isTransient());
    EXPECT_FALSE(LLMError::badResponse("overloaded").isTransient());
}

TEST(LLMError, TransientNetworkFailureOfOtherErrors) {
    EXPECT_TRUE(isTransientNetworkFailure(std::make_exception_ptr(LLMError::http(503, "down"))));
    EXPECT_FALSE(isTransientNetworkFailure(std::make_exception_ptr(LLMError::refused())));
    EXPECT_FALSE(isTransientNetworkFailure(std::make_exception_ptr(CancellationError())));
    EXPECT_FALSE(isTransientNetworkFailure(std::make_exception_ptr(HttpCancelled())));
    using Kind = HttpError::Kind;
    for (auto kind : {Kind::timedOut, Kind::connectionLost, Kind::cannotConnect, Kind::dnsFailed}) {
        EXPECT_TRUE(isTransientNetworkFailure(std::make_exception_ptr(HttpError(kind, "x"))));
    }
    for (auto kind : {Kind::invalidRequest, Kind::secureConnectionFailed, Kind::tooManyRedirects, Kind::bodyTooLarge,
                      Kind::other}) {
        EXPECT_FALSE(isTransientNetworkFailure(std::make_exception_ptr(HttpError(kind, "x"))));
    }
    EXPECT_FALSE(isTransientNetworkFailure(std::make_exception_ptr(std::runtime_error("json"))));
    EXPECT_FALSE(isTransientNetworkFailure(nullptr));
}

TEST(LLMError, EqualityIgnoresTheIncident) {
    ProviderIncident first;
    first.message = "one";
    ProviderIncident second;
    second.message = "two";
    second.status = 503;
    EXPECT_EQ(LLMError::http(503, "down", first), LLMError::http(503, "down", second));
    EXPECT_EQ(LLMError::http(503, "down", first), LLMError::http(503, "down"));
    EXPECT_NE(LLMError::http(503, "down"), LLMError::http(502, "down"));
    EXPECT_NE(LLMError::http(503, "down"), LLMError::http(503, "up"));
    EXPECT_NE(LLMError::missingAPIKey(LLMProviderKind::openAI), LLMError::missingAPIKey(LLMProviderKind::anthropic));
    EXPECT_NE(LLMError::refused(), LLMError::truncated());
    EXPECT_NE(LLMError::badResponse("a"), LLMError::badResponse("b"));
}

TEST(LLMError, OnlyHttpFailuresCarryAnIncident) {
    ProviderIncident incident;
    incident.status = 500;
    EXPECT_EQ(LLMError::http(500, "x", incident).incident(), incident);
    EXPECT_FALSE(LLMError::http(0, "x").incident().has_value());
    EXPECT_FALSE(LLMError::refused().incident().has_value());
}

struct MessageCase {
    const char* name;
    const char* body;
    std::optional<std::string> expected;
};

class LLMHTTPErrorMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(LLMHTTPErrorMessage, FindsTheServiceMessage) {
    EXPECT_EQ(LLMHTTP::errorMessage(GetParam().body), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LLMHTTPErrorMessage,
    ::testing::Values(
        MessageCase{"errorObject", R"({"error":{"type":"x","message":"inner"},"message":"outer"})", "inner"},
        MessageCase{"errorString", R"({"error":"model not found"})", "model not found"},
        MessageCase{"topLevelMessage", R"({"message":"outer"})", "outer"},
        MessageCase{"errorObjectWithoutMessage", R"({"error":{"type":"x"},"message":"outer"})", std::nullopt},
        MessageCase{"errorObjectNonStringMessage", R"({"error":{"message":5}})", std::nullopt},
        MessageCase{"errorOfOtherType", R"({"error":42,"message":"outer"})", "outer"},
        MessageCase{"array", R"([{"error":"x"}])", std::nullopt}, MessageCase{"plainText", "Bad Gateway", std::nullopt},
        MessageCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LLMHTTP, JsonReadsObjectsOnly) {
    EXPECT_EQ(LLMHTTP::json(R"({"a":1})").at("a"), 1);
    try {
        LLMHTTP::json("[1,2,3]");
        FAIL() << "an array is not an object";
    } catch (const LLMError& error) {
        EXPECT_EQ(error, LLMError::badResponse("[1,2,3]"));
    }
    const std::string prose(300, 'x');
    try {
        LLMHTTP::json(prose);
        FAIL() << "prose is not JSON";
    } catch (const LLMError& error) {
        EXPECT_EQ(error, LLMError::badResponse(std::string(200, 'x')));
    }
}

TEST(LLMHTTP, PrefixTextReplacesBrokenSequences) {
    // "é" is two bytes: cutting after its first byte leaves a replacement mark.
    EXPECT_EQ(LLMHTTP::prefixText("ab\xC3\xA9", 3), "ab\xEF\xBF\xBD");
    EXPECT_EQ(LLMHTTP::prefixText("ab\xC3\xA9", 4), "ab\xC3\xA9");
    EXPECT_EQ(LLMHTTP::prefixText("a\xFF"
                                  "b",
                                  10),
              "a\xEF\xBF\xBD"
              "b");
    // A broken three-byte sequence is one replacement, and the next byte survives.
    EXPECT_EQ(LLMHTTP::prefixText("\xE2\x82"
                                  "A",
                                  10),
              "\xEF\xBF\xBD"
              "A");
    // Overlong forms and surrogates are not text.
    EXPECT_EQ(LLMHTTP::prefixText("\xC0\xAF", 10), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(LLMHTTP::prefixText("\xED\xA0\x80", 10), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(LLMHTTP::prefixText("\xF0\x9F\x98\x80", 10), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace velmarin
