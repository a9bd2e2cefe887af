#include "analysis/AnalyzerIdentity.h"

#include "analysis/PromptAssembler.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmarin {
namespace {

AnalyzerConfig identitySettings(LLMProviderKind provider, std::string model) {
    auto config = AnalyzerConfig::standard("Show");
    config.provider = provider;
    config.model = std::move(model);
    return config;
}

std::string fingerprintOf(const AnalyzerIdentity& identity, LLMProviderKind provider, std::string_view model) {
    return PromptAssembler::fingerprint(identity.prompt(), rawValue(provider), model);
}

TEST(AnalyzerIdentityTest, Standing) {
    const AnalyzerIdentity identity(identitySettings(LLMProviderKind::anthropic, "m2"), "Show");
    const auto byOllama = fingerprintOf(identity, LLMProviderKind::ollama, "m1");
    const auto dated = fingerprintOf(identity, LLMProviderKind::openAI, "gpt-x");
    const auto sameModelManual = fingerprintOf(identity, LLMProviderKind::manual, "m2");
    const auto otherPrompt = PromptAssembler::fingerprint("Older prompt", "anthropic", "m2");
    struct Case {
        const char* name;
        std::optional<std::string> fingerprint;
        std::optional<std::string> model;
        AnalysisStanding expected;
    };
    const Case cases[] = {
        {"no fingerprint", std::nullopt, "m2", AnalysisStanding::oldPrompt},
        {"empty fingerprint", "", "m2", AnalysisStanding::oldPrompt},
        {"current, model absent", identity.fingerprint(), std::nullopt, AnalysisStanding::current},
        {"current, other model recorded", identity.fingerprint(), "whatever", AnalysisStanding::current},
        {"another kind and model", byOllama, "m1", AnalysisStanding::otherModel},
        {"dated model name", dated, "gpt-x-20250514", AnalysisStanding::otherModel},
        {"dated model name with hyphens", dated, "gpt-x-2025-05-14", AnalysisStanding::otherModel},
        {"other model but no recorded name", byOllama, std::nullopt, AnalysisStanding::oldPrompt},
        {"only the kind differs, no recorded name", sameModelManual, "", AnalysisStanding::otherModel},
        {"older prompt", otherPrompt, "m2", AnalysisStanding::oldPrompt},
    };
    for (const auto& c : cases) EXPECT_EQ(identity.standing(c.fingerprint, c.model), c.expected) << c.name;
}

TEST(AnalyzerIdentityTest, CopiesShareOneMemoryAndNewIdentitiesStartEmpty) {
    const AnalyzerIdentity identity(identitySettings(LLMProviderKind::anthropic, "m2"), "Show");
    const auto byOllama = fingerprintOf(identity, LLMProviderKind::ollama, "m1");
    const AnalyzerIdentity copy = identity;

    // Current and missing fingerprints never touch the memory.
    EXPECT_EQ(copy.standing(identity.fingerprint(), "m2"), AnalysisStanding::current);
    EXPECT_EQ(copy.standing(std::nullopt, "m2"), AnalysisStanding::oldPrompt);
    EXPECT_EQ(identity.rememberedStandings(), 0u);

    std::vector<std::thread> threads;
    std::vector<AnalysisStanding> answers(8);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        threads.emplace_back([&, i] { answers[i] = (i % 2 == 0 ? copy : identity).standing(byOllama, "m1"); });
    }
    for (auto& thread : threads) thread.join();
    for (auto answer : answers) EXPECT_EQ(answer, AnalysisStanding::otherModel);
    // One entry per distinct pair, shared by both copies; the model is part of the key.
    EXPECT_EQ(identity.rememberedStandings(), 1u);
    EXPECT_EQ(copy.standing(byOllama, std::nullopt), AnalysisStanding::oldPrompt);
    EXPECT_EQ(identity.rememberedStandings(), 2u);

    const AnalyzerIdentity twin(identitySettings(LLMProviderKind::anthropic, "m2"), "Show");
    EXPECT_EQ(twin, identity);
    EXPECT_EQ(twin.rememberedStandings(), 0u);
}

TEST(AnalyzerIdentityTest, EqualityIgnoresProviderAndModelOnlyThroughTheFingerprint) {
    const AnalyzerIdentity a(identitySettings(LLMProviderKind::anthropic, "m2"), "Show");
    const AnalyzerIdentity b(identitySettings(LLMProviderKind::openAI, "m2"), "Show");
    const AnalyzerIdentity c(identitySettings(LLMProviderKind::anthropic, "m2"), "Other show");
    EXPECT_NE(a, b);  // the fingerprint covers the provider
    EXPECT_NE(a, c);
    EXPECT_EQ(a.model(), "m2");
    EXPECT_EQ(b.provider(), LLMProviderKind::openAI);
}

TEST(AnalyzerIdentityTest, WithoutDate) {
    struct Case {
        const char* model;
        const char* expected;
    };
    const Case cases[] = {
        {"claude-x-20250514", "claude-x"},
        {"gpt-4o-2024-08-06", "gpt-4o"},
        {"m-1-20250514", "m-1"},
        {"m-2025-13-45", "m"},
        {"m-2025051", "m-2025051"},
        {"m-19990101", "m-19990101"},
        {"llama3.1", "llama3.1"},
        {"20250514", "20250514"},
        {"m-20250514x", "m-20250514x"},
        {"m-2025-0514", "m-2025-0514"},
        {"m-\u0662\u0660250514", "m-\u0662\u0660250514"},
    };
    for (const auto& c : cases) EXPECT_EQ(AnalyzerIdentity::withoutDate(c.model), c.expected) << c.model;
}

}  // namespace
}  // namespace velmarin
