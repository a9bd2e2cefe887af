// How the three clients fail: failure replies, transport failures, redirects,
// and keys that must not leak into incidents or the provider log.
#include "analysis/AnthropicProvider.h"
#include "analysis/LLMExchange.h"
#include "analysis/OllamaProvider.h"
#include "analysis/OpenAIProvider.h"
#include "analysis/ProviderLog.h"

#include "FakeLLMService.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

using namespace velmarin::testing;

struct Service {
    const char* name;
    const char* method;
    const char* path;
    std::function<std::shared_ptr<const LLMProvider>(const Url&, std::shared_ptr<const HttpClient>)> make;
};

const Service kServices[] = {
    {"anthropic", "POST", "/v1/messages",
     [](const Url& base, auto http) {
         return std::make_shared<AnthropicProvider>("sk-ant-SECRET-1234", std::nullopt, base, http);
     }},
    {"openAI", "POST", "/v1/responses",
     [](const Url& base, auto http) { return std::make_shared<OpenAIProvider>("sk-proj-SECRET-5678", base, http); }},
    {"ollama", "POST", "/api/chat",
     [](const Url& base, auto http) { return std::make_shared<OllamaProvider>(base, http); }},
};

LLMRequest failingRequest() {
    LLMRequest request;
    request.model = "some-model";
    request.systemPrompt = "s";
    request.userMessage = "u";
    request.schemaJSON = "{}";
    request.maxOutputTokens = 100;
    return request;
}

std::string httpDate(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[64];
    return std::string(buffer, std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &utc));
}

TEST(LLMProviderFailure, FailureRepliesOfEveryClient) {
    struct Row {
        const char* name;
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::string description;
        bool transient;
        std::optional<double> minRetryAfter, maxRetryAfter;
    };
    const Row rows[] = {
        {"unauthorized",
         401,
         {},
         R"({"error":{"type":"authentication_error","message":"invalid key"}})",
         "The API key was rejected (HTTP 401): invalid key Check it in Settings › AI Solutions.",
         false,
         std::nullopt,
         std::nullopt},
        {"rateLimitedSeconds",
         429,
         {{"Retry-After", "7"}},
         R"({"error":{"message":"Slow down"}})",
         "Rate limited (HTTP 429): Slow down",
         true,
         7.0,
         7.0},
        {"unavailableUntilADate",
         503,
         {{"Retry-After", httpDate(std::chrono::system_clock::now() + std::chrono::seconds(120))}},
         "upstream connect error",
         "The provider had a server problem (HTTP 503): Service Unavailable",
         true,
         100.0,
         121.0},
        {"teapot",
         418,
         {},
         R"({"message":"short and stout"})",
         "short and stout (HTTP 418)",
         false,
         std::nullopt,
         std::nullopt},
        {"billing",
         402,
         {},
         R"({"error":"credit balance too low"})",
         "The provider reports a billing problem (HTTP 402): credit balance too low",
         false,
         std::nullopt,
         std::nullopt},
    };
    auto http = std::make_shared<HttpClient>();
    for (const auto& service : kServices) {
        for (const auto& row : rows) {
            LoopbackServer server;
            server.route(service.method, service.path, [&](const auto&) {
                auto reply = LoopbackServer::Response::text(row.body, row.status, "application/json");
                reply.headers.insert(reply.headers.end(), row.headers.begin(), row.headers.end());
                return reply;
            });
            const auto error = llmErrorOf([&] { service.make(urlOf(server), http)->complete(failingRequest()); });
            const std::string label = std::string(service.name) + "/" + row.name;
            ASSERT_TRUE(error.has_value()) << label;
            EXPECT_EQ(error->status(), row.status) << label;
            EXPECT_EQ(error->errorDescription(), row.description) << label;
            EXPECT_EQ(isTransientNetworkFailure(std::make_exception_ptr(*error)), row.transient) << label;
            ASSERT_TRUE(error->incident().has_value()) << label;
            EXPECT_EQ(error->incident()->model, "some-model") << label;
            EXPECT_EQ(error->incident()->body, row.body) << label;
            if (row.minRetryAfter) {
                ASSERT_TRUE(error->incident()->retryAfter.has_value()) << label;
                EXPECT_GE(*error->incident()->retryAfter, *row.minRetryAfter) << label;
                EXPECT_LE(*error->incident()->retryAfter, *row.maxRetryAfter) << label;
            } else {
                EXPECT_FALSE(error->incident()->retryAfter.has_value()) << label;
            }
        }
    }
}

TEST(LLMProviderFailure, LongBodyIsCutAtFourThousandBytes) {
    std::string body(3999, 'x');
    body += "\xC3\xA9";
    body += std::string(10'000 - body.size(), 'y');
    auto http = std::make_shared<HttpClient>();
    for (const auto& service : kServices) {
        LoopbackServer server;
        server.route(service.method, service.path,
                     [&](const auto&) { return LoopbackServer::Response::text(body, 500); });
        const auto error = llmErrorOf([&] { service.make(urlOf(server), http)->complete(failingRequest()); });
        ASSERT_TRUE(error && error->incident()) << service.name;
        EXPECT_EQ(error->incident()->body, std::string(3999, 'x') + "\xEF\xBF\xBD") << service.name;
        EXPECT_EQ(error->message(), "Internal Server Error") << service.name;
    }
}

TEST(LLMProviderFailure, ClosedPortIsATransientTransportFailure) {
    Url closed = [] {
        LoopbackServer server;
        return urlOf(server);
    }();
    auto http = std::make_shared<HttpClient>();
    for (const auto& service : kServices) {
        const auto error = thrownBy([&] { service.make(closed, http)->complete(failingRequest()); });
        ASSERT_TRUE(error) << service.name;
        try {
            std::rethrow_exception(error);
        } catch (const HttpError& transport) {
            EXPECT_EQ(transport.kind(), HttpError::Kind::cannotConnect) << service.name;
        } catch (...) {
            ADD_FAILURE() << service.name << ": not a transport failure";
        }
        EXPECT_TRUE(isTransientNetworkFailure(error)) << service.name;
        EXPECT_TRUE(thrownBy([&] { service.make(closed, http)->listModels(); })) << service.name;
    }
}

TEST(LLMProviderFailure, RedirectsAreNotFollowed) {
    auto http = std::make_shared<HttpClient>();
    for (const auto& service : kServices) {
        LoopbackServer elsewhere;
        LoopbackServer server;
        server.route(service.method, service.path,
                     [&](const auto&) { return LoopbackServer::Response::redirect(elsewhere.url(service.path), 307); });
        const auto error = llmErrorOf([&] { service.make(urlOf(server), http)->complete(failingRequest()); });
        ASSERT_TRUE(error.has_value()) << service.name;
        EXPECT_EQ(error->status(), 307) << service.name;
        EXPECT_TRUE(elsewhere.requests().empty()) << service.name;
    }
}

TEST(LLMExchange, RequestsWaitTenMinutesOfSilenceAndFollowNoRedirect) {
    const auto base = *Url::parseAbsolute("https://api.example.com");
    const auto post = LLMExchange::request(base, "v1/messages", {{"x-api-key", "k"}}, nlohmann::json{{"a", 1}});
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.url, "https://api.example.com/v1/messages");
    EXPECT_EQ(post.headers, (HttpHeaders{{"x-api-key", "k"}, {"Content-Type", "application/json"}}));
    EXPECT_EQ(post.body, R"({"a":1})");
    EXPECT_EQ(post.idleTimeout, std::chrono::seconds(600));
    EXPECT_FALSE(post.followRedirects);
    const auto get = LLMExchange::request(base, "v1/models", {}, std::nullopt, {{"limit", "100"}});
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.url, "https://api.example.com/v1/models?limit=100");
    EXPECT_TRUE(get.body.empty());
    EXPECT_EQ(get.idleTimeout, std::chrono::seconds(600));
    EXPECT_FALSE(get.followRedirects);
}

TEST(LLMProviderFailure, ARejectedKeyStaysOutOfTheIncidentAndTheLog) {
    auto http = std::make_shared<HttpClient>();
    TemporaryFolder folder("velmarin-provider-failure-test-");
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    ProviderLog log(folder.path() / "logs" / "providers.log", queue);
    const std::pair<const Service*, std::string> keyed[] = {{&kServices[0], "sk-ant-SECRET-1234"},
                                                            {&kServices[1], "sk-proj-SECRET-5678"}};
    for (const auto& [service, key] : keyed) {
        LoopbackServer server;
        server.route(service->method, service->path, [&](const LoopbackServer::Request& sent) {
            // A service that echoes what it was given.
            EXPECT_TRUE(sent.header("x-api-key") == key || sent.header("authorization") == "Bearer " + key);
            auto reply = jsonReply({{"error", {{"message", "Incorrect API key provided: " + key}}}}, 401);
            reply.headers.emplace_back("X-Request-Id", "req-" + key);
            return reply;
        });
        const auto error = llmErrorOf([&] { service->make(urlOf(server), http)->complete(failingRequest()); });
        ASSERT_TRUE(error && error->incident()) << service->name;
        const auto& incident = *error->incident();
        EXPECT_EQ(incident.message, "Incorrect API key provided: [redacted]") << service->name;
        EXPECT_EQ(incident.body.find(key), std::string::npos) << service->name;
        EXPECT_EQ(incident.headers.at("x-request-id"), "req-[redacted]") << service->name;
        EXPECT_EQ(std::string(error->what()).find(key), std::string::npos) << service->name;
        log.record(incident, "Show › Pilot", "not retried");
        queue->runAll();
        EXPECT_EQ(log.recent().back().text().find(key), std::string::npos) << service->name;
    }
    const std::string file = readFile(log.filePath());
    EXPECT_NE(file.find("HTTP 401"), std::string::npos);
    EXPECT_EQ(file.find("SECRET"), std::string::npos);
}

}  // namespace
}  // namespace velmarin
