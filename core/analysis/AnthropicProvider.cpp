/*
 * Sends one prompt to Anthropic's Messages API as a streamed request and assembles the answer from
 * the events that come back. complete() builds the body and passes the received chunks through a
 * line splitter to handleLine, which folds each event into one StreamState. Once the stream has
 * ended, the stop reason decides between a response and an error. The constructor checks the
 * values that headers() later puts into each request, for completions and for the model list
 * alike.
 */
#include "analysis/AnthropicProvider.h"

#include "analysis/LLMExchange.h"
#include "analysis/LLMHTTP.h"
#include "support/CancellationError.h"
#include "support/Text.h"
#include "support/UserDefaults.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace velmarin {

namespace {

// Enough of a failure reply to find its message; the incident keeps less.
constexpr std::size_t failureBodyLimit = 1 << 20;

// Belongs to a single complete() call and gathers what is spread over many events.
struct StreamState {
    std::string text;
    std::string model;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::optional<std::string> stopReason;
};

// Counts replace earlier ones and are not added up, because the stream reports running totals. An
// output count of 1 at the start and 15 later gives 15, not 16. A count that is missing leaves the
// previous value in place.
void readUsage(const nlohmann::json& usage, StreamState& state) {
    if (auto input = LLMExchange::integer(usage, "input_tokens")) state.inputTokens = *input;
    if (auto output = LLMExchange::integer(usage, "output_tokens")) state.outputTokens = *output;
}

void handleLine(std::string_view line, StreamState& state) {
    // Other lines of the event stream, such as "event:" and blank ones, are skipped; the event
    // type is taken from the JSON itself.
    if (!line.starts_with("data:")) return;
    line.remove_prefix(5);
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return;
    line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
    // Parsing runs with exceptions off, so a malformed line yields a discarded value and is passed
    // over without ending the stream. Event types not handled below are ignored in the same way.
    const auto event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_discarded() || !event.is_object()) return;
    const auto type = LLMExchange::string(event, "type");
    if (!type) return;
    if (*type == "message_start") {
        if (const auto* message = LLMExchange::object(event, "message")) {
            // The name reported by the server replaces the requested one, which complete() put
            // there as a fallback.
            if (auto model = LLMExchange::string(*message, "model")) state.model = std::move(*model);
            if (const auto* usage = LLMExchange::object(*message, "usage")) readUsage(*usage, state);
        }
    } else if (*type == "content_block_delta") {
        if (const auto* delta = LLMExchange::object(event, "delta")) {
            // Only text deltas belong to the answer. Thinking is switched on in the request, and
            // its deltas would otherwise be mixed into the JSON text.
            if (LLMExchange::string(*delta, "type") == "text_delta") {
                if (auto text = LLMExchange::string(*delta, "text")) state.text += *text;
            }
        }
    } else if (*type == "message_delta") {
        if (const auto* delta = LLMExchange::object(event, "delta")) {
            if (auto reason = LLMExchange::string(*delta, "stop_reason")) state.stopReason = std::move(*reason);
        }
        if (const auto* usage = LLMExchange::object(event, "usage")) readUsage(*usage, state);
    } else if (*type == "error") {
        // An error event can arrive after a success status, when part of the text has already been
        // received, so it has to be raised from here.
        std::string message = "stream error";
        if (const auto* error = LLMExchange::object(event, "error")) {
            if (auto text = LLMExchange::string(*error, "message")) message = std::move(*text);
        }
        throw LLMError::http(0, std::move(message));
    }
}

}  // namespace

Url AnthropicProvider::defaultBaseURL() { return *Url::parseAbsolute("https://api.anthropic.com"); }

AnthropicProvider::AnthropicProvider(std::string apiKey, std::optional<std::string> workspaceID, Url baseURL,
                                     std::shared_ptr<const HttpClient> http)
    : apiKey_(std::move(apiKey)), baseURL_(std::move(baseURL)), http_(std::move(http)) {
    if (workspaceID) {
        // A blank workspace ID counts as none, and headers() then leaves its header out.
        auto trimmed = text::trimmed(*workspaceID);
        if (!trimmed.empty()) workspaceID_ = std::move(trimmed);
    }
    // A line break inside a header value would end that header early. Checking here makes a bad
    // key fail at construction, before a request is built. The member is tested because the
    // parameter has been moved from.
    if (!LLMExchange::isHeaderSafe(apiKey_)) {
        throw std::invalid_argument("The Anthropic API key contains a line break. Enter it again in "
                                    "Settings › AI Solutions.");
    }
    if (workspaceID_ && !LLMExchange::isHeaderSafe(*workspaceID_)) {
        throw std::invalid_argument("The Anthropic workspace ID contains a line break. Correct it in "
                                    "Settings › AI Solutions.");
    }
    if (!baseURL_.isHttpOrHttps()) throw std::invalid_argument("The Anthropic address must be http or https.");
}

std::optional<std::string> AnthropicProvider::configuredWorkspaceID(const UserDefaults& defaults) {
    const auto stored = defaults.value(workspaceDefaultsKey);
    // A stored value of another type counts as not configured; get<std::string>() would throw on
    // it.
    if (!stored || !stored->is_string()) return std::nullopt;
    auto trimmed = text::trimmed(stored->get<std::string>());
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

HttpHeaders AnthropicProvider::headers() const {
    HttpHeaders headers{
        {"x-api-key", apiKey_}, {"anthropic-version", std::string(apiVersion)}, {"anthropic-beta", std::string(betas)}};
    if (workspaceID_) headers.emplace_back("anthropic-workspace-id", *workspaceID_);
    return headers;
}

LLMResponse AnthropicProvider::complete(const LLMRequest& request, std::stop_token stop) const {
    nlohmann::json outputConfig{
        {"format", {{"type", "json_schema"}, {"schema", LLMExchange::schema(request.schemaJSON)}}}};
    // An effort outside effortLevels is left out of the request without an error.
    if (request.effort && std::find(effortLevels.begin(), effortLevels.end(), *request.effort) != effortLevels.end()) {
        outputConfig["effort"] = *request.effort;
    }
    const nlohmann::json body{
        {"model", request.model},
        {"max_tokens", request.maxOutputTokens},
        {"stream", true},
        {"thinking", {{"type", "adaptive"}}},
        {"fallbacks", "default"},
        {"output_config", outputConfig},
        {"system", request.systemPrompt},
        {"messages", nlohmann::json::array({{{"role", "user"}, {"content", request.userMessage}}})},
    };

    StreamState state;
    state.model = request.model;
    // Chunks may end anywhere, even inside a JSON text, so lines are put together across chunks
    // before they are parsed.
    LineSplitter lines;
    bool failed = false;
    std::string failureBody;
    const auto onLine = [&](std::string_view line) {
        // Cancellation is also checked for each line, so lines still waiting in a received chunk
        // are not processed after a stop request.
        if (stop.stop_requested()) throw CancellationError();
        handleLine(line, state);
    };
    // The head callback sets failed, and the chunk callback relies on it to tell an event stream
    // from an error body.
    const auto head = http_->stream(
        LLMExchange::request(baseURL_, "v1/messages", headers(), body),
        [&](const HttpResponseHead& responseHead) { failed = !responseHead.isSuccess(); },
        [&](std::string_view chunk) {
            if (failed) {
                // Read to the end; keep what is needed for the incident.
                const auto room = failureBodyLimit - std::min(failureBody.size(), failureBodyLimit);
                // Appends only what still fits. With 1048570 bytes held and a chunk of 100, room
                // is 6 and six bytes are added; later chunks add nothing but are still consumed.
                failureBody.append(chunk.substr(0, std::min(room, chunk.size())));
                return;
            }
            lines.feed(chunk, onLine);
        },
        stop);
    // Comes before the stop reason tests, since a failed reply fed no lines and left the state at
    // its starting values.
    if (!head.isSuccess()) {
        throw LLMExchange::failure(head, failureBody, kind(), request.model, apiKey_);
    }
    // Must precede the stop reason tests, because a last line handed over here can still set the
    // reason.
    lines.finish(onLine);

    // Text received so far is given up in both cases: a refusal is no answer, and output cut at
    // the token limit may be incomplete JSON. A stream without a stop reason still returns a
    // response, with that field unset.
    if (state.stopReason == "refusal") throw LLMError::refused();
    if (state.stopReason == "max_tokens") throw LLMError::truncated();
    return LLMResponse{std::move(state.text), std::move(state.model), state.inputTokens, state.outputTokens,
                       std::move(state.stopReason)};
}

std::vector<std::string> AnthropicProvider::listModels(std::stop_token stop) const {
    // Makes a single request for up to 100 entries and does not ask for a further page.
    const auto reply = http_->send(
        LLMExchange::request(baseURL_, "v1/models", headers(), std::nullopt, {{"limit", "100"}}), stop);
    if (!reply.isSuccess()) throw LLMExchange::failure(reply, reply.body, kind(), "", apiKey_);
    return LLMExchange::modelList(LLMHTTP::json(reply.body), "data", "id");
}

}  // namespace velmarin
