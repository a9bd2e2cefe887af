#pragma once

// Small helpers for the language-model client tests: a fake service on
// 127.0.0.1 and ways to catch what a call throws.
#include "analysis/LLMError.h"
#include "kit/LoopbackServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace velmarin::testing {

using testkit::LoopbackServer;

inline Url urlOf(const LoopbackServer& server) { return *Url::parseAbsolute(server.url("")); }

inline LoopbackServer::Response jsonReply(const nlohmann::json& body, int status = 200) {
    return LoopbackServer::Response::text(body.dump(), status, "application/json");
}

// What `call` threw, or nullptr.
inline std::exception_ptr thrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

inline std::optional<LLMError> llmErrorOf(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const LLMError& llm) {
        return llm;
    } catch (...) {
        return std::nullopt;
    }
}

inline std::optional<LLMError> llmErrorOf(const std::function<void()>& call) { return llmErrorOf(thrownBy(call)); }

inline nlohmann::json bodyOf(const LoopbackServer::Request& request) { return nlohmann::json::parse(request.body); }

}  // namespace velmarin::testing
