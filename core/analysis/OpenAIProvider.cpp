/*
 * Sends one request to the OpenAI responses interface and gathers the answer text from the nested
 * output list. The constructor checks key and address once, and headers() then builds the
 * authorization for both complete() and listModels(). complete() settles its error cases in order:
 * HTTP status, then an incomplete answer, then a refusal inside the content; text is returned only
 * after all three.
 */
#include "analysis/OpenAIProvider.h"

#include "analysis/LLMExchange.h"
#include "analysis/LLMHTTP.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace velmarin {

Url OpenAIProvider::defaultBaseURL() { return *Url::parseAbsolute("https://api.openai.com"); }

OpenAIProvider::OpenAIProvider(std::string apiKey, Url baseURL, std::shared_ptr<const HttpClient> http)
    : apiKey_(std::move(apiKey)), baseURL_(std::move(baseURL)), http_(std::move(http)) {
    // The key goes into a header value unchanged, where a line break would end the header early.
    // Both checks read the members, as the parameters have been moved from.
    if (!LLMExchange::isHeaderSafe(apiKey_)) {
        throw std::invalid_argument("The OpenAI API key contains a line break. Enter it again in "
                                    "Settings › AI Solutions.");
    }
    if (!baseURL_.isHttpOrHttps()) throw std::invalid_argument("The OpenAI address must be http or https.");
}

HttpHeaders OpenAIProvider::headers() const { return {{"Authorization", "Bearer " + apiKey_}}; }

LLMResponse OpenAIProvider::complete(const LLMRequest& request, std::stop_token stop) const {
    nlohmann::json body{
        {"model", request.model},
        {"instructions", request.systemPrompt},
        {"input", request.userMessage},
        {"max_output_tokens", request.maxOutputTokens},
        {"text",
         {{"format",
           {{"type", "json_schema"},
            {"name", "episode_analysis"},
            {"schema", LLMExchange::schema(request.schemaJSON)},
            {"strict", true}}}}},
    };
    // Without an effort the reasoning field is left out entirely. A value outside effortLevels is
    // sent as "high", so "maximum" would become "high".
    if (request.effort) {
        const bool known = std::find(effortLevels.begin(), effortLevels.end(), *request.effort) != effortLevels.end();
        body["reasoning"] = {{"effort", known ? *request.effort : std::string("high")}};
    }
    const auto reply = http_->send(LLMExchange::request(baseURL_, "v1/responses", headers(), body), stop);
    if (!reply.isSuccess()) throw LLMExchange::failure(reply, reply.body, kind(), request.model, apiKey_);
    const auto json = LLMHTTP::json(reply.body);

    const auto status = LLMExchange::string(json, "status");
    // This comes before the output is read, because an incomplete reply can still hold partial
    // text. Running out of tokens gets its own error; other reasons are named in the badResponse
    // text, with "unknown" when none is given.
    if (status == "incomplete") {
        std::optional<std::string> reason;
        if (const auto* details = LLMExchange::object(json, "incomplete_details")) {
            reason = LLMExchange::string(*details, "reason");
        }
        if (reason == "max_output_tokens") throw LLMError::truncated();
        throw LLMError::badResponse("incomplete: " + reason.value_or("unknown"));
    }

    // Collects the objects of an array field. A missing field or one that is not an array gives an
    // empty list, and a single element that is not an object empties the whole list. The pointers
    // refer into the parsed reply, so that must outlive them.
    const auto objects = [](const nlohmann::json& parent, const char* key) {
        std::vector<const nlohmann::json*> elements;
        const auto list = parent.find(key);
        if (list == parent.end() || !list->is_array()) return elements;
        for (const auto& element : *list) {
            if (!element.is_object()) return std::vector<const nlohmann::json*>{};
            elements.push_back(&element);
        }
        return elements;
    };
    std::string text;
    for (const auto* output : objects(json, "output")) {
        // The output list can also hold items that are not messages, such as reasoning; they add
        // nothing to the text.
        if (LLMExchange::string(*output, "type") != "message") continue;
        for (const auto* part : objects(*output, "content")) {
            const auto type = LLMExchange::string(*part, "type");
            if (type == "output_text") {
                // Pieces are joined without a separator, so JSON split over several parts comes
                // out whole.
                if (auto piece = LLMExchange::string(*part, "text")) text += *piece;
            } else if (type == "refusal") {
                // A refusal discards the text gathered so far, even from earlier messages.
                throw LLMError::refused();
            }
        }
    }
    LLMResponse response;
    response.text = std::move(text);
    // The reply's model name is preferred, as it can be more specific than the one asked for.
    response.model = LLMExchange::string(json, "model").value_or(request.model);
    const auto* usage = LLMExchange::object(json, "usage");
    response.inputTokens = usage ? LLMExchange::integer(*usage, "input_tokens").value_or(0) : 0;
    response.outputTokens = usage ? LLMExchange::integer(*usage, "output_tokens").value_or(0) : 0;
    response.stopReason = status;
    return response;
}

std::vector<std::string> OpenAIProvider::listModels(std::stop_token stop) const {
    const auto reply = http_->send(LLMExchange::request(baseURL_, "v1/models", headers(), std::nullopt), stop);
    if (!reply.isSuccess()) throw LLMExchange::failure(reply, reply.body, kind(), "", apiKey_);
    return LLMExchange::modelList(LLMHTTP::json(reply.body), "data", "id");
}

}  // namespace velmarin
