/*
 * Runs OpenAIProvider over real HTTP against a loopback server and checks both directions: the
 * requests it sends, and how reply bodies become an LLMResponse or an LLMError. A fixture test
 * first scripts a route, then calls a freshly built client, then inspects the recorded request or
 * the returned value. The server belongs to the fixture, so requests pile up within one test but
 * not between tests. The last test needs no server, because a bad key is turned down in the
 * constructor.
 */
#include "analysis/OpenAIProvider.h"

#include "FakeLLMService.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

using namespace velmarin::testing;

LLMRequest summaryRequest() {
    LLMRequest request;
    request.model = "gpt-5";
    request.systemPrompt = "You write summaries.";
    request.userMessage = "Episode title: Pilot";
    request.schemaJSON = R"({"type":"object","required":["summary"]})";
    request.maxOutputTokens = 16000;
    return request;
}

// The nested braces become a JSON object because each inner pair starts with a string; the vector
// of parts becomes the "content" array.
nlohmann::json message(std::vector<nlohmann::json> parts) {
    return {{"type", "message"}, {"role", "assistant"}, {"content", parts}};
}

nlohmann::json outputText(const std::string& text) { return {{"type", "output_text"}, {"text", text}}; }

class OpenAIProviderTest : public ::testing::Test {
protected:
    OpenAIProvider client() const { return OpenAIProvider("sk-proj-key", urlOf(server_), http_); }

    // The body is captured by value, since the handler runs after this call has returned.
    // ReadsTheAnswer calls this once per row and relies on the newest handler for the path being
    // the one that answers.
    void reply(nlohmann::json body) {
        server_.route("POST", "/v1/responses", [body](const auto&) { return jsonReply(body); });
    }

    LoopbackServer server_;
    std::shared_ptr<const HttpClient> http_ = std::make_shared<HttpClient>();
};

TEST_F(OpenAIProviderTest, SendsTheExactRequest) {
    reply({{"status", "completed"}, {"output", {message({outputText("{}")})}}});
    client().complete(summaryRequest());
    const auto sent = server_.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/v1/responses");
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-proj-key");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    // Both sides are parsed JSON, so key order and spacing don't matter, but an extra member fails
    // the test. That also pins that a request without an effort carries no "reasoning" member.
    EXPECT_EQ(bodyOf(sent), nlohmann::json::parse(R"({
        "model": "gpt-5",
        "instructions": "You write summaries.",
        "input": "Episode title: Pilot",
        "max_output_tokens": 16000,
        "text": {"format": {"type": "json_schema", "name": "episode_analysis",
                            "schema": {"type":"object","required":["summary"]}, "strict": true}}
    })"));
}

TEST_F(OpenAIProviderTest, EffortAndSchema) {
    // The reply carries no text because this test looks at requests alone; complete() still has to
    // return normally on it.
    reply({{"output", nlohmann::json::array()}});
    struct Row {
        const char* name;
        std::optional<std::string> effort;
        std::optional<std::string> sent;
    };
    // An absent effort sends nothing, while a word outside the known three is raised to "high"
    // instead of being passed on. Matching is case-sensitive, so "Medium" goes out as "high", not
    // "medium".
    const Row rows[] = {{"absent", std::nullopt, std::nullopt}, {"low", "low", "low"},
                        {"medium", "medium", "medium"},         {"high", "high", "high"},
                        {"unknownBecomesHigh", "max", "high"},  {"otherCaseBecomesHigh", "Medium", "high"}};
    for (const auto& row : rows) {
        auto request = summaryRequest();
        request.effort = row.effort;
        client().complete(request);
        // Requests from earlier rows are still in the list, so the latest one is at the back.
        const auto body = bodyOf(server_.requests().back());
        if (row.sent) {
            EXPECT_EQ(body.at("reasoning"), nlohmann::json({{"effort", *row.sent}})) << row.name;
        } else {
            EXPECT_FALSE(body.contains("reasoning")) << row.name;
        }
    }
    auto broken = summaryRequest();
    broken.schemaJSON = "";
    client().complete(broken);
    // The schema member stays present as an empty object, and complete() does not throw.
    EXPECT_EQ(bodyOf(server_.requests().back()).at("text").at("format").at("schema"), nlohmann::json::object());
}

TEST_F(OpenAIProviderTest, ReadsTheAnswer) {
    struct Row {
        const char* name;
        nlohmann::json reply;
        // Each row sets exactly one of error and response; the other stays empty and is compared
        // too.
        std::optional<LLMError> error;
        std::optional<LLMResponse> response;
    };
    // Text parts are joined across messages without a separator: {"sum and mary":1} give
    // {"summary":1}, and the reasoning item and the annotation part are skipped. A missing model
    // falls back to the requested gpt-5, missing usage to 0. A refusal wins even after some text.
    // Status "incomplete" is a truncation when the reason is max_output_tokens, otherwise a bad
    // response naming the reason, or "unknown" without one; other status words pass through.
    const Row rows[] = {
        {"twoMessagesJoined",
         {{"status", "completed"},
          {"model", "gpt-5-2026-08-07"},
          {"usage", {{"input_tokens", 1200}, {"output_tokens", 80}}},
          {"output",
           {{{"type", "reasoning"}, {"summary", nlohmann::json::array()}},
            message({outputText("{\"sum"), {{"type", "annotation"}}}),
            message({outputText("mary\":1}")})}}},
         std::nullopt,
         LLMResponse{"{\"summary\":1}", "gpt-5-2026-08-07", 1200, 80, "completed"}},
        {"noUsageNoModel",
         {{"output", {message({outputText("x")})}}},
         std::nullopt,
         LLMResponse{"x", "gpt-5", 0, 0, std::nullopt}},
        {"noOutputText", {{"status", "completed"}}, std::nullopt, LLMResponse{"", "gpt-5", 0, 0, "completed"}},
        {"otherStatusWord",
         {{"status", "in_progress"}, {"output", {message({outputText("y")})}}},
         std::nullopt,
         LLMResponse{"y", "gpt-5", 0, 0, "in_progress"}},
        {"refusalAfterText",
         {{"output", {message({outputText("partial"), {{"type", "refusal"}, {"refusal", "no"}}})}}},
         LLMError::refused(),
         std::nullopt},
        {"incompleteAtTheLimit",
         {{"status", "incomplete"},
          {"incomplete_details", {{"reason", "max_output_tokens"}}},
          {"output", {message({outputText("cut")})}}},
         LLMError::truncated(),
         std::nullopt},
        {"incompleteOtherReason",
         {{"status", "incomplete"}, {"incomplete_details", {{"reason", "content_filter"}}}},
         LLMError::badResponse("incomplete: content_filter"),
         std::nullopt},
        {"incompleteWithoutDetails",
         {{"status", "incomplete"}},
         LLMError::badResponse("incomplete: unknown"),
         std::nullopt},
    };
    for (const auto& row : rows) {
        reply(row.reply);
        // Declared inside the loop so that it is empty for each row; when complete() throws, the
        // assignment never happens and the empty value matches the error rows.
        std::optional<LLMResponse> response;
        const auto error = llmErrorOf([&] { response = client().complete(summaryRequest()); });
        EXPECT_EQ(error, row.error) << row.name;
        EXPECT_EQ(response, row.response) << row.name;
    }

    // A body that isn't JSON is reported as a bad response carrying the body's own text.
    server_.route("POST", "/v1/responses", [](const auto&) { return LoopbackServer::Response::text("<html>"); });
    EXPECT_EQ(llmErrorOf([&] { client().complete(summaryRequest()); }), LLMError::badResponse("<html>"));
}

TEST_F(OpenAIProviderTest, ListsModels) {
    server_.route("GET", "/v1/models", [](const auto&) {
        return jsonReply({{"object", "list"}, {"data", {{{"id", "gpt-5"}}, {{"id", "gpt-4.1"}}, {{"owned_by", "x"}}}}});
    });
    // The names come back sorted, not in reply order, and the entry without an "id" is skipped
    // instead of failing the whole list.
    EXPECT_EQ(client().listModels(), (std::vector<std::string>{"gpt-4.1", "gpt-5"}));
    const auto sent = server_.requests().at(0);
    EXPECT_EQ(sent.target, "/v1/models");
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-proj-key");
}

TEST(OpenAIProvider, RefusesKeysThatWouldBreakAHeader) {
    auto http = std::make_shared<HttpClient>();
    EXPECT_EQ(OpenAIProvider::defaultBaseURL().text(), "https://api.openai.com");
    // A line break in the key would end the Authorization header and start a new one, "X: 1", so
    // the constructor throws before there is a client to send anything.
    EXPECT_THROW(OpenAIProvider("sk\nX: 1", OpenAIProvider::defaultBaseURL(), http), std::invalid_argument);
}

}  // namespace
}  // namespace velmarin
