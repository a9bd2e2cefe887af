#include "analysis/AnthropicProvider.h"

#include "FakeLLMService.h"
#include "support/CancellationError.h"
#include "support/Clock.h"
#include "support/UserDefaults.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

using namespace velmarin::testing;
using testkit::ChunkGate;

LLMRequest analysisRequest() {
    LLMRequest request;
    request.model = "claude-opus-5";
    request.systemPrompt = "You analyse episodes.";
    request.userMessage = "Episode title: Pilot";
    request.schemaJSON = R"({"type":"object","properties":{"hosts":{"type":"array"}}})";
    request.maxOutputTokens = 16000;
    return request;
}

// A stream reply: the events as a service writes them.
LoopbackServer::Response stream(std::vector<std::string> chunks) {
    LoopbackServer::Response response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    for (auto& chunk : chunks) {
        if (!chunk.empty()) response.chunks.push_back(std::move(chunk));
    }
    return response;
}

const std::string kHappyStream =
    "event: message_start\r\n"
    "data: {\"type\":\"message_start\",\"message\":{\"model\":\"claude-opus-5-20261201\","
    "\"usage\":{\"input_tokens\":25,\"output_tokens\":1}}}\r\n"
    "\r\n"
    ": keep-alive comment\n"
    "event: content_block_start\n"
    "data: {\"type\":\"content_block_start\",\"index\":0}\n"
    "\n"
    "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"Hello, \"}}\n"
    "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"thinking_delta\",\"thinking\":\"hm\"}}\n"
    "data: not json at all\n"
    "data:{\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"text_delta\",\"text\":\"world\"}}\n"
    "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},\"usage\":{\"output_tokens\":42}}\n"
    "\n"
    "event: message_stop\n"
    "data: {\"type\":\"message_stop\"}";  // the last line has no line break

class AnthropicProviderTest : public ::testing::Test {
protected:
    AnthropicProvider client(std::optional<std::string> workspace = std::nullopt) const {
        return AnthropicProvider("sk-ant-key", std::move(workspace), urlOf(server_), http_);
    }

    LoopbackServer server_;
    std::shared_ptr<const HttpClient> http_ = std::make_shared<HttpClient>();
};

TEST_F(AnthropicProviderTest, SendsTheExactRequest) {
    server_.route("POST", "/v1/messages", [](const auto&) { return stream({kHappyStream}); });
    client().complete(analysisRequest());

    const auto sent = server_.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/v1/messages");
    EXPECT_EQ(sent.header("x-api-key"), "sk-ant-key");
    EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(sent.header("anthropic-beta"), "server-side-fallback-2026-07-01");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_FALSE(sent.header("anthropic-workspace-id").has_value());
    EXPECT_FALSE(sent.header("authorization").has_value());
    EXPECT_EQ(bodyOf(sent), nlohmann::json::parse(R"({
        "model": "claude-opus-5",
        "max_tokens": 16000,
        "stream": true,
        "thinking": {"type": "adaptive"},
        "fallbacks": "default",
        "output_config": {"format": {"type": "json_schema",
                                     "schema": {"type":"object","properties":{"hosts":{"type":"array"}}}}},
        "system": "You analyse episodes.",
        "messages": [{"role": "user", "content": "Episode title: Pilot"}]
    })"));
}

TEST_F(AnthropicProviderTest, WorkspaceHeaderOnlyWhenSomethingIsLeftAfterTrimming) {
    server_.route("POST", "/v1/messages", [](const auto&) { return stream({kHappyStream}); });
    client(" \t\n").complete(analysisRequest());
    client("  wrk_42 \n").complete(analysisRequest());
    EXPECT_FALSE(server_.requests().at(0).header("anthropic-workspace-id").has_value());
    EXPECT_EQ(server_.requests().at(1).header("anthropic-workspace-id"), "wrk_42");

    UserDefaults defaults;
    EXPECT_EQ(AnthropicProvider::configuredWorkspaceID(defaults), std::nullopt);
    defaults.set("anthropicWorkspaceID", "   ");
    EXPECT_EQ(AnthropicProvider::configuredWorkspaceID(defaults), std::nullopt);
    defaults.set("anthropicWorkspaceID", " wrk_7\n");
    EXPECT_EQ(AnthropicProvider::configuredWorkspaceID(defaults), "wrk_7");
}

TEST_F(AnthropicProviderTest, EffortAndSchemaInTheOutputConfig) {
    server_.route("POST", "/v1/messages", [](const auto&) { return stream({kHappyStream}); });
    struct Row {
        const char* name;
        std::optional<std::string> effort;
        std::optional<std::string> sent;
    };
    const Row rows[] = {{"absent", std::nullopt, std::nullopt},
                        {"low", "low", "low"},
                        {"xhigh", "xhigh", "xhigh"},
                        {"max", "max", "max"},
                        {"otherCase", "XHIGH", std::nullopt},
                        {"unknown", "turbo", std::nullopt}};
    for (const auto& row : rows) {
        auto request = analysisRequest();
        request.effort = row.effort;
        client().complete(request);
        const auto body = bodyOf(server_.requests().back());
        const auto& config = body.at("output_config");
        if (row.sent) {
            EXPECT_EQ(config.at("effort"), *row.sent) << row.name;
        } else {
            EXPECT_FALSE(config.contains("effort")) << row.name;
        }
        EXPECT_EQ(body.at("thinking"), nlohmann::json({{"type", "adaptive"}})) << row.name;
        EXPECT_EQ(body.at("fallbacks"), "default") << row.name;
    }

    auto broken = analysisRequest();
    broken.schemaJSON = "{not json";
    client().complete(broken);
    EXPECT_EQ(bodyOf(server_.requests().back()).at("output_config").at("format").at("schema"),
              nlohmann::json::object());
}

TEST_F(AnthropicProviderTest, ReadsTheStreamHoweverItIsSplit) {
    const LLMResponse expected{"Hello, world", "claude-opus-5-20261201", 25, 42, "end_turn"};
    // Split inside "data:", inside the JSON of a delta, between CR and LF, and one byte at a time.
    std::vector<std::vector<std::string>> splits;
    splits.push_back({kHappyStream});
    const auto at = [&](std::vector<std::size_t> cuts) {
        std::vector<std::string> chunks;
        std::size_t from = 0;
        for (auto cut : cuts) {
            chunks.push_back(kHappyStream.substr(from, cut - from));
            from = cut;
        }
        chunks.push_back(kHappyStream.substr(from));
        return chunks;
    };
    const auto data = kHappyStream.find("data: {\"type\":\"content_block_delta\"");
    const auto crlf = kHappyStream.find("\r\n");
    splits.push_back(at({data + 2, data + 40, kHappyStream.size() - 3}));
    splits.push_back(at({crlf + 1}));
    std::vector<std::string> bytes;
    for (char c : kHappyStream) bytes.emplace_back(1, c);
    splits.push_back(bytes);

    for (std::size_t i = 0; i < splits.size(); ++i) {
        server_.route("POST", "/v1/messages", [&, i](const auto&) { return stream(splits[i]); });
        EXPECT_EQ(client().complete(analysisRequest()), expected) << "split " << i;
    }
}

TEST_F(AnthropicProviderTest, StreamEndings) {
    const std::string start =
        "data: {\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":9}}}\n"
        "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"partial\"}}\n";
    const auto ending = [&](const std::string& reason) {
        return start + "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"" + reason + "\"}}\n";
    };
    struct Row {
        const char* name;
        std::string events;
        std::optional<LLMError> error;
        std::optional<LLMResponse> response;
    };
    const Row rows[] = {
        {"refusal", ending("refusal"), LLMError::refused(), std::nullopt},
        {"maxTokens", ending("max_tokens"), LLMError::truncated(), std::nullopt},
        {"otherReason", ending("pause_turn"), std::nullopt,
         LLMResponse{"partial", "claude-opus-5", 9, 0, "pause_turn"}},
        {"errorEvent",
         start +
             "event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\","
             "\"message\":\"Overloaded\"}}\n" +
             ending("end_turn"),
         LLMError::http(0, "Overloaded"), std::nullopt},
        {"errorEventWithoutObject", start + "data: {\"type\":\"error\"}\n", LLMError::http(0, "stream error"),
         std::nullopt},
        {"nothingReadable", "data: [1,2]\ndata: {\"no\":\"type\"}\nevent: ping\n", std::nullopt,
         LLMResponse{"", "claude-opus-5", 0, 0, std::nullopt}},
        {"empty", "", std::nullopt, LLMResponse{"", "claude-opus-5", 0, 0, std::nullopt}},
    };
    for (const auto& row : rows) {
        server_.route("POST", "/v1/messages", [&](const auto&) { return stream({row.events}); });
        std::optional<LLMResponse> response;
        const auto error = llmErrorOf([&] { response = client().complete(analysisRequest()); });
        EXPECT_EQ(error, row.error) << row.name;
        EXPECT_EQ(response, row.response) << row.name;
        if (error && error->errorCase() == LLMError::Case::http) {
            EXPECT_FALSE(error->incident().has_value()) << row.name;
            EXPECT_EQ(error->isTransient(), error->message() == "Overloaded") << row.name;
        }
    }
}

TEST_F(AnthropicProviderTest, FailureStatusCarriesTheIncident) {
    server_.route("POST", "/v1/messages", [](const auto&) {
        auto reply = jsonReply(
            {{"type", "error"}, {"error", {{"type", "overloaded_error"}, {"message", "Overloaded"}}}}, 529);
        reply.headers.emplace_back("Request-Id", "req_011");
        reply.headers.emplace_back("Retry-After", "12");
        reply.headers.emplace_back("Anthropic-RateLimit-Requests-Remaining", "0");
        reply.headers.emplace_back("X-Should-Retry", "true");
        return reply;
    });
    const auto error = llmErrorOf([&] { client().complete(analysisRequest()); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, LLMError::http(529, "Overloaded"));
    EXPECT_TRUE(error->isTransient());
    ASSERT_TRUE(error->incident().has_value());
    const auto& incident = *error->incident();
    EXPECT_EQ(incident.provider, LLMProviderKind::anthropic);
    EXPECT_EQ(incident.model, "claude-opus-5");
    EXPECT_EQ(incident.status, 529);
    EXPECT_EQ(incident.retryAfter, 12.0);
    EXPECT_EQ(incident.headers, (std::map<std::string, std::string>{{"anthropic-ratelimit-requests-remaining", "0"},
                                                                    {"request-id", "req_011"},
                                                                    {"retry-after", "12"},
                                                                    {"x-should-retry", "true"}}));
    EXPECT_NE(incident.body.find("overloaded_error"), std::string::npos);
}

TEST_F(AnthropicProviderTest, CancelBetweenLinesStopsWithoutAnAnswer) {
    auto gate = std::make_shared<ChunkGate>();
    server_.route("POST", "/v1/messages", [&](const auto&) {
        auto reply = stream({"data: {\"type\":\"message_start\",\"message\":{}}\n",
                             "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\","
                             "\"text\":\"late\"}}\n"});
        reply.gate = gate;
        return reply;
    });
    std::stop_source stop;
    auto call = std::async(std::launch::async,
                           [&] { return thrownBy([&] { client().complete(analysisRequest(), stop.get_token()); }); });
    gate->release();
    gate->waitUntilSent(1);
    stop.request_stop();
    gate->release();
    const auto error = call.get();
    ASSERT_TRUE(error);
    EXPECT_TRUE(isCancellation(error));
    EXPECT_FALSE(isTransientNetworkFailure(error));
    gate->open();
}

TEST_F(AnthropicProviderTest, SilenceNotLengthEndsAStream) {
    // Eight pieces 150 s apart: twenty minutes in all, never ten minutes of
    // silence (with room for the client to fall a few pieces behind).
    ManualClock clock;
    auto http = std::make_shared<HttpClient>(HttpClient::Options{.clock = &clock});
    auto gate = std::make_shared<ChunkGate>();
    std::vector<std::string> pieces;
    for (int i = 0; i < 8; ++i) {
        pieces.push_back("data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"" +
                         std::to_string(i) + "\"}}\n");
    }
    server_.route("POST", "/v1/messages", [&](const auto&) {
        auto reply = stream(pieces);
        reply.gate = gate;
        return reply;
    });
    AnthropicProvider slow("sk-ant-key", std::nullopt, urlOf(server_), http);
    auto call = std::async(std::launch::async, [&] { return slow.complete(analysisRequest()); });
    for (std::size_t piece = 1; piece <= pieces.size(); ++piece) {
        clock.advance(std::chrono::seconds(150));
        gate->release();
        gate->waitUntilSent(piece);
    }
    EXPECT_EQ(call.get().text, "01234567");
}

TEST_F(AnthropicProviderTest, ListsModelsOfOneReply) {
    server_.route("GET", "/v1/models", [](const auto&) {
        return jsonReply({{"data",
                           {{{"id", "claude-sonnet-5"}},
                            {{"type", "model"}},
                            {{"id", "claude-opus-5"}},
                            {{"id", 7}},
                            {{"id", "Claude-Z"}}}},
                          {"has_more", true}});
    });
    EXPECT_EQ(client("wrk").listModels(), (std::vector<std::string>{"Claude-Z", "claude-opus-5", "claude-sonnet-5"}));
    const auto sent = server_.requests().at(0);
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/v1/models?limit=100");
    EXPECT_EQ(sent.header("x-api-key"), "sk-ant-key");
    EXPECT_EQ(sent.header("anthropic-workspace-id"), "wrk");
    EXPECT_TRUE(sent.body.empty());
    EXPECT_EQ(server_.requests().size(), 1u);

    server_.route("GET", "/v1/models", [](const auto&) { return jsonReply({{"data", nlohmann::json::array()}}); });
    EXPECT_TRUE(client().listModels().empty());
    server_.route("GET", "/v1/models", [](const auto&) { return jsonReply({{"data", {"claude-opus-5"}}}); });
    EXPECT_TRUE(client().listModels().empty());
    server_.route("GET", "/v1/models", [](const auto&) { return jsonReply(nlohmann::json::array()); });
    EXPECT_EQ(llmErrorOf([&] { client().listModels(); }), LLMError::badResponse("[]"));
    server_.route("GET", "/v1/models", [](const auto&) { return jsonReply({{"error", "nope"}}, 403); });
    const auto denied = llmErrorOf([&] { client().listModels(); });
    ASSERT_TRUE(denied.has_value());
    EXPECT_EQ(*denied, LLMError::http(403, "nope"));
    EXPECT_EQ(denied->incident()->model, "");
}

TEST(AnthropicProvider, RefusesKeysAndWorkspacesThatWouldBreakAHeader) {
    auto http = std::make_shared<HttpClient>();
    const auto base = AnthropicProvider::defaultBaseURL();
    EXPECT_EQ(base.text(), "https://api.anthropic.com");
    EXPECT_THROW(AnthropicProvider("sk\r\nX-Evil: 1", std::nullopt, base, http), std::invalid_argument);
    EXPECT_THROW(AnthropicProvider(std::string("sk\0x", 4), std::nullopt, base, http), std::invalid_argument);
    EXPECT_THROW(AnthropicProvider("sk", "wrk\nX-Evil: 1", base, http), std::invalid_argument);
    EXPECT_THROW(AnthropicProvider("sk", std::nullopt, *Url::parseAbsolute("file:///tmp/x"), http),
                 std::invalid_argument);
    EXPECT_NO_THROW(AnthropicProvider("sk", " wrk\n", base, http));
}

}  // namespace
}  // namespace velmarin
