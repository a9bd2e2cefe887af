/*
 * Tests the Ollama client against a loopback server that plays the service, so real HTTP requests
 * are sent and can be inspected afterwards. A test sets the reply for a path, calls the client,
 * then compares the parsed result or the recorded request. Context size and endpoint choice are
 * computed without the server and are checked by tables of edge cases.
 */
#include "analysis/OllamaProvider.h"

#include "FakeLLMService.h"
#include "support/UserDefaults.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

using namespace velmarin::testing;

LLMRequest chatRequest() {
    LLMRequest request;
    request.model = "llama3.1";
    request.systemPrompt = "You analyse episodes.";
    request.userMessage = "Episode title: Pilot";
    request.schemaJSON = R"({"type":"object"})";
    request.effort = "high";  // not used by this service
    request.maxOutputTokens = 4000;
    return request;
}

// Holds the server and one HttpClient shared by the providers of a test. client() makes a new
// provider on each call, so no state of a provider lasts from one request to the next.
class OllamaProviderTest : public ::testing::Test {
protected:
    OllamaProvider client() const { return OllamaProvider(urlOf(server_), http_); }

    LoopbackServer server_;
    std::shared_ptr<const HttpClient> http_ = std::make_shared<HttpClient>();
};

TEST_F(OllamaProviderTest, SendsTheExactRequestWithoutAnyKey) {
    server_.route("POST", "/api/chat", [](const auto&) {
        // The reply names a more exact model than the request did, and the response must report
        // the one from the reply.
        return jsonReply({{"model", "llama3.1:8b"},
                          {"message", {{"role", "assistant"}, {"content", "{}"}}},
                          {"done_reason", "stop"},
                          {"prompt_eval_count", 310},
                          {"eval_count", 12}});
    });
    EXPECT_EQ(client().complete(chatRequest()), (LLMResponse{"{}", "llama3.1:8b", 310, 12, "stop"}));
    const auto sent = server_.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/api/chat");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_FALSE(sent.header("authorization").has_value());
    EXPECT_FALSE(sent.header("x-api-key").has_value());
    // Comparing the whole body also proves that effort is not sent. The schema must arrive as a
    // JSON object and not as a string. The short texts and 4000 output tokens stay under the
    // smallest context, hence 8192.
    EXPECT_EQ(bodyOf(sent), nlohmann::json::parse(R"({
        "model": "llama3.1",
        "stream": false,
        "format": {"type":"object"},
        "options": {"temperature": 0, "num_ctx": 8192},
        "messages": [{"role": "system", "content": "You analyse episodes."},
                     {"role": "user", "content": "Episode title: Pilot"}]
    })"));
    // Needed besides the comparison above, because nlohmann::json treats 0 and 0.0 as equal.
    EXPECT_TRUE(bodyOf(sent).at("options").at("temperature").is_number_integer());
}

// The estimate is a quarter of the prompt's characters plus the output tokens, raised to a
// multiple of 1024 and kept between 8192 and 131072. For example, 8193 becomes 9216. With 7
// characters the quarter counts as 1, and 1 + 8191 still fits into 8192; rounding it up to 2 would
// give 9216.
TEST(OllamaProvider, ContextSize) {
    const auto request = [](std::size_t systemChars, std::size_t userChars, std::int64_t output,
                            const std::string& unit = "a") {
        LLMRequest r;
        // Appends whole units, so the count means characters even when a unit takes two bytes.
        for (std::size_t i = 0; i < systemChars; ++i) r.systemPrompt += unit;
        for (std::size_t i = 0; i < userChars; ++i) r.userMessage += unit;
        r.maxOutputTokens = output;
        return r;
    };
    struct Row {
        const char* name;
        LLMRequest request;
        std::int64_t size;
    };
    const Row rows[] = {
        {"estimate5000", request(1000, 3000, 4000), 8192},
        {"estimate7169", request(0, 0, 7169), 8192},
        {"estimate7170", request(0, 0, 7170), 8192},
        {"estimate8192", request(0, 0, 8192), 8192},
        {"estimate8193", request(0, 0, 8193), 9216},
        {"quarterRoundsDown", request(0, 7, 8191), 8192},
        {"estimate200000", request(0, 0, 200000), 131072},
        // 400 characters of two bytes: 100 tokens, not 200.
        {"charactersNotBytes", request(0, 400, 8092, "é"), 8192},
    };
    for (const auto& row : rows) EXPECT_EQ(OllamaProvider::contextSize(row.request), row.size) << row.name;
}

// Incomplete replies are accepted: missing text becomes empty, counts that are missing or not
// integers become 0, and a missing model is replaced by the requested one. Only the reason
// "length" turns a reply into an error, even though it has text.
TEST_F(OllamaProviderTest, ReplyEdges) {
    struct Row {
        const char* name;
        nlohmann::json reply;
        std::optional<LLMError> error;
        std::optional<LLMResponse> response;
    };
    const Row rows[] = {
        {"noMessage",
         {{"prompt_eval_count", 5}, {"eval_count", 2}},
         std::nullopt,
         LLMResponse{"", "llama3.1", 5, 2, std::nullopt}},
        {"lengthIsTruncated",
         {{"message", {{"content", "cut"}}}, {"done_reason", "length"}},
         LLMError::truncated(),
         std::nullopt},
        {"otherReasonKept",
         {{"message", {{"content", "ok"}}}, {"done_reason", "unload"}},
         std::nullopt,
         LLMResponse{"ok", "llama3.1", 0, 0, "unload"}},
        {"countsOfTheWrongType",
         {{"message", {{"content", "ok"}}}, {"prompt_eval_count", "5"}, {"eval_count", 2.5}},
         std::nullopt,
         LLMResponse{"ok", "llama3.1", 0, 0, std::nullopt}},
    };
    for (const auto& row : rows) {
        // Setting the route again replaces the reply of the previous row. The handler refers to
        // row, which lives long enough because the request is made within the same pass.
        server_.route("POST", "/api/chat", [&](const auto&) { return jsonReply(row.reply); });
        std::optional<LLMResponse> response;
        // When the call throws, response stays empty. Checking both values therefore shows that a
        // row ends in exactly one of the two ways.
        const auto error = llmErrorOf([&] { response = client().complete(chatRequest()); });
        EXPECT_EQ(error, row.error) << row.name;
        EXPECT_EQ(response, row.response) << row.name;
    }

    server_.route("POST", "/api/chat", [](const auto&) { return jsonReply({{"error", "model 'x' not found"}}, 404); });
    const auto missing = llmErrorOf([&] { client().complete(chatRequest()); });
    // The checks below dereference the error, so the test has to stop here if there is none.
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->errorDescription(),
              "model 'x' not found (HTTP 404). If that names the model, pick another in the Analyzer tab.");
    EXPECT_EQ(missing->incident()->provider, LLMProviderKind::ollama);
}

TEST_F(OllamaProviderTest, ListsTags) {
    server_.route("GET", "/api/tags", [](const auto&) {
        return jsonReply({{"models", {{{"name", "mistral:7b"}}, {{"name", "llama3.1:8b"}}}}});
    });
    // The server lists mistral first, so this order shows that the names are sorted.
    EXPECT_EQ(client().listModels(), (std::vector<std::string>{"llama3.1:8b", "mistral:7b"}));
    EXPECT_EQ(server_.requests().at(0).target, "/api/tags");
    server_.route("GET", "/api/tags", [](const auto&) { return jsonReply({{"models", {{{"model", "x"}}}}}); });
    // An entry without a name is skipped and does not make the whole list fail.
    EXPECT_TRUE(client().listModels().empty());
}

TEST(OllamaProvider, ConfiguredEndpoint) {
    EXPECT_EQ(OllamaProvider::defaultEndpoint().text(), "http://127.0.0.1:11434");
    struct Row {
        const char* name;
        std::optional<std::string> stored;
        std::string expected;
    };
    // A stored value is used only if it is an absolute http or https URL with a host; otherwise
    // the default takes its place without an error. An accepted value is kept as written,
    // including its path and final slash.
    const Row rows[] = {
        {"missing", std::nullopt, "http://127.0.0.1:11434"},
        {"hostAndPortWithoutScheme", "studio.local:11434", "http://127.0.0.1:11434"},
        {"notAUrl", "not a url", "http://127.0.0.1:11434"},
        {"notTrimmed", " http://studio.local:11434", "http://127.0.0.1:11434"},
        {"otherScheme", "ftp://studio.local:11434", "http://127.0.0.1:11434"},
        {"fileScheme", "file:///var/run/ollama", "http://127.0.0.1:11434"},
        {"emptyHost", "http:///api", "http://127.0.0.1:11434"},
        {"anotherMachine", "http://studio.local:11434", "http://studio.local:11434"},
        {"https", "https://ollama.example.net/base/", "https://ollama.example.net/base/"},
    };
    for (const auto& row : rows) {
        UserDefaults defaults;
        // The first row leaves the key unset, which is a different case from storing an unusable
        // value.
        if (row.stored) defaults.set("ollamaEndpoint", *row.stored);
        EXPECT_EQ(OllamaProvider::configuredEndpoint(defaults).text(), row.expected) << row.name;
    }
    // The constructor does not fall back to the default: a URL with another scheme is refused with
    // an exception.
    EXPECT_THROW(OllamaProvider(*Url::parseAbsolute("ftp://host:11434"), std::make_shared<HttpClient>()),
                 std::invalid_argument);
}

}  // namespace
}  // namespace velmarin
