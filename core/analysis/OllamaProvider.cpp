/*
 * Sends one chat request to an Ollama server and maps its JSON reply to an LLMResponse. The
 * endpoint is checked once in the constructor and not changed afterwards, so complete() and
 * listModels() use it without another check. Both go through the same steps: build the request,
 * send it, turn a non-success status into an exception, then read the JSON.
 */
#include "analysis/OllamaProvider.h"

#include "analysis/LLMExchange.h"
#include "analysis/LLMHTTP.h"
#include "support/Text.h"
#include "support/UserDefaults.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace velmarin {

// The optional is dereferenced unchecked, so the literal must remain a valid absolute address.
Url OllamaProvider::defaultEndpoint() { return *Url::parseAbsolute("http://127.0.0.1:11434"); }

OllamaProvider::OllamaProvider(Url endpoint, std::shared_ptr<const HttpClient> http)
    : endpoint_(std::move(endpoint)), http_(std::move(http)) {
    // The check reads the member because the parameter has already been moved from.
    if (!endpoint_.isHttpOrHttps()) {
        throw std::invalid_argument("The Ollama server address must begin with http:// or https://.");
    }
}

Url OllamaProvider::configuredEndpoint(const UserDefaults& defaults) {
    const auto stored = defaults.value(endpointDefaultsKey);
    // A missing or unusable setting falls back quietly instead of throwing, so the result also
    // passes the constructor's scheme check.
    if (!stored || !stored->is_string()) return defaultEndpoint();
    const auto url = Url::parseAbsolute(stored->get<std::string>());
    // "localhost:11434" reads as a scheme and a path: no host, so not used.
    if (!url || url->host().empty() || !url->isHttpOrHttps()) return defaultEndpoint();
    return *url;
}

std::int64_t OllamaProvider::contextSize(const LLMRequest& request) {
    const auto chars = static_cast<std::int64_t>(text::graphemeCount(request.systemPrompt) +
                                                 text::graphemeCount(request.userMessage));
    // A limit of 4,096 tokens with 100,000 characters gives 4,096 + 25,000 = 29,096, which rounds
    // up to 29 * 1,024 = 29,696. An estimate of up to 7,168 takes the floor of 8,192, and a very
    // large one stops at 131,072.
    const std::int64_t estimate = request.maxOutputTokens + chars / 4;
    if (estimate + 1023 < 8192) return 8192;
    return std::min<std::int64_t>((estimate + 1023) / 1024 * 1024, 131072);
}

LLMResponse OllamaProvider::complete(const LLMRequest& request, std::stop_token stop) const {
    const nlohmann::json body{
        {"model", request.model},
        {"stream", false},
        {"format", LLMExchange::schema(request.schemaJSON)},
        {"options", {{"temperature", 0}, {"num_ctx", contextSize(request)}}},
        {"messages", nlohmann::json::array({{{"role", "system"}, {"content", request.systemPrompt}},
                                            {{"role", "user"}, {"content", request.userMessage}}})},
    };
    const auto reply = http_->send(LLMExchange::request(endpoint_, "api/chat", {}, body), stop);
    if (!reply.isSuccess()) throw LLMExchange::failure(reply, reply.body, kind(), request.model, "");
    const auto json = LLMHTTP::json(reply.body);

    LLMResponse response;
    if (const auto* message = LLMExchange::object(json, "message")) {
        response.text = LLMExchange::string(*message, "content").value_or("");
    }
    response.stopReason = LLMExchange::string(json, "done_reason");
    // An answer cut off at the token limit is thrown away here, since its JSON would most likely
    // be incomplete. An absent done_reason does not compare equal and passes.
    if (response.stopReason == "length") throw LLMError::truncated();
    response.model = LLMExchange::string(json, "model").value_or(request.model);
    // Missing counts become zero, so a reply without usage figures still counts as a success.
    response.inputTokens = LLMExchange::integer(json, "prompt_eval_count").value_or(0);
    response.outputTokens = LLMExchange::integer(json, "eval_count").value_or(0);
    return response;
}

std::vector<std::string> OllamaProvider::listModels(std::stop_token stop) const {
    const auto reply = http_->send(LLMExchange::request(endpoint_, "api/tags", {}, std::nullopt), stop);
    if (!reply.isSuccess()) throw LLMExchange::failure(reply, reply.body, kind(), "", "");
    return LLMExchange::modelList(LLMHTTP::json(reply.body), "models", "name");
}

}  // namespace velmarin
