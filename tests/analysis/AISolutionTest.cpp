#include "analysis/AISetupHelp.h"
#include "analysis/AISolution.h"
#include "analysis/AISolutionList.h"
#include "analysis/AISolutionModels.h"
#include "support/InvalidNumericValue.h"
#include "support/JsonFile.h"
#include "support/RecordDecodingError.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

Uuid id(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012d", n);
    return *Uuid::parse(text);
}

AnalyzerConfig settings(LLMProviderKind provider, std::string model, std::optional<std::string> effort = {},
                        std::optional<Uuid> solutionID = {}) {
    AnalyzerConfig config = AnalyzerConfig::standard("Show", "");
    config.provider = provider;
    config.model = std::move(model);
    config.effort = std::move(effort);
    config.solutionID = solutionID;
    return config;
}

TEST(AISolution, BlankNamesBecomeTheSuggestedName) {
    struct Row {
        const char* label;
        LLMProviderKind provider;
        std::optional<std::string> effort;
        std::string expected;
    };
    const Row rows[] = {
        {"ollama", LLMProviderKind::ollama, "high", "m1 (local)"},
        {"anthropic with effort", LLMProviderKind::anthropic, "high", "m1 high"},
        {"anthropic empty effort", LLMProviderKind::anthropic, "", "m1"},
        {"openAI without effort", LLMProviderKind::openAI, std::nullopt, "m1"},
        {"manual", LLMProviderKind::manual, std::nullopt, "Copy & Paste with your chatbot"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(AISolution(id(1), " \n\t ", row.provider, "m1", row.effort).name, row.expected) << row.label;
    }
    EXPECT_EQ(AISolution(id(1), "  Mine \n", LLMProviderKind::ollama, "m1").name, "Mine");
}

TEST(AISolution, BuiltInSolution) {
    const auto& builtIn = AISolution::copyAndPaste();
    EXPECT_EQ(builtIn.id.text(), "00000000-0000-0000-0000-00000000C0DE");
    EXPECT_TRUE(builtIn.isBuiltIn());
    EXPECT_FALSE(builtIn.isCommercial());
    EXPECT_EQ(builtIn.name, "Copy & Paste with your chatbot");
    EXPECT_EQ(builtIn.model, "chatbot");
    EXPECT_EQ(builtIn.detail(), "No key needed: you paste each episode into a chatbot");
}

TEST(AISolution, Detail) {
    EXPECT_EQ(AISolution(id(1), "", LLMProviderKind::ollama, "llama", std::nullopt, "http://mini.local:11434").detail(),
              "Ollama (local) \u00B7 llama \u00B7 http://mini.local:11434");
    EXPECT_EQ(AISolution(id(1), "", LLMProviderKind::anthropic, "claude-x", "high", "http://ignored").detail(),
              "Anthropic \u00B7 claude-x \u00B7 high effort");
    EXPECT_EQ(AISolution(id(1), "", LLMProviderKind::openAI, "gpt", "").detail(), "OpenAI \u00B7 gpt");
}

TEST(AISolution, EndpointURLNeedsAHost) {
    const auto with = [](std::optional<std::string> endpoint) {
        return AISolution(id(1), "", LLMProviderKind::ollama, "m", std::nullopt, std::move(endpoint)).endpointURL();
    };
    ASSERT_TRUE(with("http://10.0.0.2:11434"));
    EXPECT_EQ(with("http://10.0.0.2:11434")->host(), "10.0.0.2");
    EXPECT_FALSE(with("mini"));
    EXPECT_FALSE(with("not a url"));
    EXPECT_FALSE(with(std::nullopt));
}

TEST(AISolution, Matches) {
    const auto& builtIn = AISolution::copyAndPaste();
    EXPECT_TRUE(builtIn.matches(settings(LLMProviderKind::manual, "anything", "high")));
    EXPECT_FALSE(builtIn.matches(settings(LLMProviderKind::ollama, "chatbot")));

    const AISolution local(id(1), "", LLMProviderKind::ollama, "llama");
    EXPECT_TRUE(local.matches(settings(LLMProviderKind::ollama, "llama", "max")));
    EXPECT_FALSE(local.matches(settings(LLMProviderKind::ollama, "llama2")));

    const AISolution hosted(id(2), "", LLMProviderKind::anthropic, "claude");
    EXPECT_TRUE(hosted.matches(settings(LLMProviderKind::anthropic, "claude", "")));
    EXPECT_TRUE(hosted.matches(settings(LLMProviderKind::anthropic, "claude")));
    EXPECT_FALSE(hosted.matches(settings(LLMProviderKind::anthropic, "claude", "low")));
    EXPECT_FALSE(hosted.matches(settings(LLMProviderKind::openAI, "claude")));
}

TEST(AISolution, UsingASolution) {
    auto base = settings(LLMProviderKind::ollama, "llama");
    base.maxTranscriptChars = 1234;
    const AISolution hosted(id(2), "", LLMProviderKind::anthropic, "claude", "high");
    const auto applied = usingSolution(base, hosted);
    EXPECT_EQ(applied.provider, LLMProviderKind::anthropic);
    EXPECT_EQ(applied.model, "claude");
    EXPECT_EQ(applied.effort, "high");
    EXPECT_EQ(applied.solutionID, id(2));
    EXPECT_EQ(applied.maxTranscriptChars, 1234);
    EXPECT_EQ(applied.dimensions, base.dimensions);

    const AISolution local(id(3), "", LLMProviderKind::ollama, "qwen", "high");
    EXPECT_EQ(usingSolution(applied, local).effort, std::nullopt);

    const auto manual = usingSolution(settings(LLMProviderKind::manual, "my chat"), AISolution::copyAndPaste());
    EXPECT_EQ(manual.model, "my chat");
    EXPECT_EQ(usingSolution(base, AISolution::copyAndPaste()).model, "chatbot");
}

TEST(AISolution, EqualityAndHashCoverEveryField) {
    const AISolution a(id(1), "A", LLMProviderKind::ollama, "m");
    auto b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<AISolution>{}(a), std::hash<AISolution>{}(b));
    b.endpoint = "";
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<AISolution>{}(a), std::hash<AISolution>{}(b));
}

TEST(AISolutionList, BuiltInNeverAddedAndDefaultAlwaysNamesASolution) {
    const AISolutionList empty;
    ASSERT_EQ(empty.solutions().size(), 1u);
    EXPECT_EQ(empty.solutions().front(), AISolution::copyAndPaste());
    EXPECT_EQ(empty.defaultSolution(), AISolution::copyAndPaste());

    const AISolution fake(AISolution::copyAndPasteID(), "Fake", LLMProviderKind::ollama, "m");
    const AISolution real(id(1), "", LLMProviderKind::ollama, "m");
    const AISolutionList list({fake, real}, id(99));
    EXPECT_EQ(list.added(), std::vector<AISolution>{real});
    EXPECT_EQ(list.defaultID(), AISolution::copyAndPasteID());
    EXPECT_EQ(AISolutionList({real}, id(1)).defaultSolution(), real);
}

TEST(AISolutionList, SaveRemoveAndMakeDefault) {
    const AISolution a(id(1), "A", LLMProviderKind::ollama, "a");
    const AISolution b(id(2), "B", LLMProviderKind::ollama, "b");
    AISolutionList list({a, b}, id(1));

    auto before = list;
    list.save(AISolution(AISolution::copyAndPasteID(), "Mine", LLMProviderKind::ollama, "x"));
    EXPECT_EQ(list, before);

    auto edited = a;
    edited.name = "A2";
    list.save(edited);
    EXPECT_EQ(list.added(), (std::vector<AISolution>{edited, b}));

    list.makeDefault(id(42));
    EXPECT_EQ(list.defaultID(), id(1));
    list.makeDefault(AISolution::copyAndPasteID());
    EXPECT_EQ(list.defaultID(), AISolution::copyAndPasteID());
    list.makeDefault(id(1));

    list.remove(AISolution::copyAndPasteID());
    EXPECT_EQ(list.added().size(), 2u);
    list.remove(id(1));
    EXPECT_EQ(list.added(), std::vector<AISolution>{b});
    EXPECT_EQ(list.defaultID(), AISolution::copyAndPasteID());
}

TEST(AISolutionList, SolutionForSettings) {
    const AISolution first(id(1), "First", LLMProviderKind::anthropic, "claude", "high");
    const AISolution second(id(2), "Second", LLMProviderKind::anthropic, "claude", "high");
    const AISolution other(id(3), "Other", LLMProviderKind::anthropic, "other", "high");
    const AISolutionList list({first, second, other});

    EXPECT_EQ(list.solutionFor(settings(LLMProviderKind::anthropic, "claude", "high", id(2))), second);
    EXPECT_EQ(list.solutionFor(settings(LLMProviderKind::anthropic, "claude", "high")), first);
    // The named solution no longer fits the settings: the first that does.
    EXPECT_EQ(list.solutionFor(settings(LLMProviderKind::anthropic, "claude", "high", id(3))), first);
    EXPECT_EQ(list.solutionFor(settings(LLMProviderKind::anthropic, "hand-typed", "high", id(3))), std::nullopt);
    EXPECT_EQ(list.solutionFor(settings(LLMProviderKind::manual, "x")), AISolution::copyAndPaste());
}

class AISolutionFile : public ::testing::Test {
protected:
    TemporaryFolder folder{"velmarin-test-"};
    std::filesystem::path file = folder.path() / "support" / "ai-solutions.json";

    void write(std::string_view text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
};

TEST_F(AISolutionFile, MissingFileReadsAsNone) { EXPECT_EQ(AISolutionList::load(file), std::nullopt); }

TEST_F(AISolutionFile, ReadingFillsDefaultsAndRepairsTheDefault) {
    write("{}");
    EXPECT_EQ(AISolutionList::load(file), AISolutionList());

    write(R"({"version": 7, "default": "00000000-0000-0000-0000-000000000009", "unknown": true,
              "solutions": [{"id": "00000000-0000-0000-0000-00000000c0de", "name": "X", "provider": "ollama", "model": "m"},
                            {"id": "00000000-0000-0000-0000-000000000001", "name": " kept ", "provider": "ollama",
                             "model": "m", "effort": null, "endpoint": "http://h:1"}]})");
    const auto list = AISolutionList::load(file);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->version(), 7);
    ASSERT_EQ(list->added().size(), 1u);
    EXPECT_EQ(list->added()[0].name, " kept ");
    EXPECT_EQ(list->added()[0].endpoint, "http://h:1");
    EXPECT_EQ(list->added()[0].effort, std::nullopt);
    EXPECT_EQ(list->defaultID(), AISolution::copyAndPasteID());

    list->saveTo(file);
    EXPECT_EQ(readJsonFile(file)["version"], 7);
}

TEST_F(AISolutionFile, MalformedFilesFailTheWholeRead) {
    struct Row {
        const char* label;
        const char* text;
    };
    const Row rows[] = {
        {"solution without model",
         R"({"solutions": [{"id": "00000000-0000-0000-0000-000000000001", "name": "n", "provider": "ollama"}]})"},
        {"unknown provider",
         R"({"solutions": [{"id": "00000000-0000-0000-0000-000000000001", "name": "n", "provider": "Ollama", "model": "m"}]})"},
        {"bad id", R"({"solutions": [{"id": "nope", "name": "n", "provider": "ollama", "model": "m"}]})"},
        {"solutions not an array", R"({"solutions": {}})"},
        {"version as text", R"({"version": "1"})"},
        {"default not a UUID", R"({"default": "built-in"})"},
        {"not an object", R"([])"},
    };
    for (const auto& row : rows) {
        write(row.text);
        EXPECT_THROW(AISolutionList::load(file), RecordDecodingError) << row.label;
    }
    write(R"({"version": -1})");
    EXPECT_THROW(AISolutionList::load(file), InvalidNumericValue);
    write("{not json");
    EXPECT_THROW(AISolutionList::load(file), JsonReadError);
}

TEST_F(AISolutionFile, RoundTripWritesSortedKeysAndOnlyPresentOptionals) {
    AISolutionList list({AISolution(id(1), "Claude", LLMProviderKind::anthropic, "claude-haiku-4-5"),
                         AISolution(id(2), "", LLMProviderKind::ollama, "llama", std::nullopt, "http://mini:11434")},
                        id(2));
    list.saveTo(file);
    const auto text = readFile(file);
    EXPECT_LT(text.find("\"default\""), text.find("\"solutions\""));
    EXPECT_LT(text.find("\"solutions\""), text.find("\"version\""));
    const auto stored = readJsonFile(file);
    EXPECT_FALSE(stored["solutions"][0].contains("effort"));
    EXPECT_FALSE(stored["solutions"][0].contains("endpoint"));
    EXPECT_EQ(stored["default"], "00000000-0000-0000-0000-000000000002");
    EXPECT_EQ(stored["version"], 1);
    EXPECT_EQ(AISolutionList::load(file), list);
}

TEST(AISolutionListMigration, OneSolutionPerDistinctSetUp) {
    const Url local = *Url::parseAbsolute("http://127.0.0.1:11434");
    const std::vector<AnalyzerConfig> configs{
        settings(LLMProviderKind::anthropic, "A", "high"), settings(LLMProviderKind::anthropic, "A", "high"),
        settings(LLMProviderKind::anthropic, "A", "low"), settings(LLMProviderKind::ollama, "B", "high"),
        settings(LLMProviderKind::manual, "chat")};

    const auto list = AISolutionList::migrated(configs, std::nullopt, local);
    ASSERT_EQ(list.added().size(), 3u);
    EXPECT_EQ(list.added()[0].name, "A high");
    EXPECT_EQ(list.added()[1].name, "A low");
    EXPECT_EQ(list.added()[2].name, "B (local)");
    EXPECT_EQ(list.added()[2].effort, std::nullopt);
    EXPECT_EQ(list.added()[2].endpoint, std::nullopt);
    EXPECT_NE(list.added()[0].id, list.added()[1].id);
    EXPECT_EQ(list.defaultID(), AISolution::copyAndPasteID());

    EXPECT_EQ(AISolutionList::migrated(configs, local, local).added()[2].endpoint, std::nullopt);
    const auto other = Url::parseAbsolute("http://studio.local:11434");
    EXPECT_EQ(AISolutionList::migrated(configs, other, local).added()[2].endpoint, "http://studio.local:11434");
}

TEST(AISolutionModels, ForAnalysis) {
    EXPECT_EQ(AISolutionModels::forAnalysis({"gpt-b", "Text-EMBEDDING-3", "gpt-a", "tts-1", "gpt-b", "Gpt-c"},
                                            LLMProviderKind::openAI),
              (std::vector<std::string>{"Gpt-c", "gpt-a", "gpt-b"}));
    EXPECT_EQ(AISolutionModels::forAnalysis({"z", "embedding", "a", "z"}, LLMProviderKind::anthropic),
              (std::vector<std::string>{"a", "embedding", "z"}));
}

TEST(AISolutionModels, Recommended) {
    EXPECT_EQ(AISolutionModels::recommended({"claude-haiku-9", "claude-opus-5", "claude-haiku-10", "claude-Haiku-2"},
                                            LLMProviderKind::anthropic),
              "claude-haiku-10");
    EXPECT_EQ(AISolutionModels::recommended({"opus", "sonnet"}, LLMProviderKind::anthropic), "opus");
    EXPECT_EQ(AISolutionModels::recommended({"llama-haiku", "qwen"}, LLMProviderKind::ollama), "llama-haiku");
    EXPECT_EQ(AISolutionModels::recommended({"gpt-x", "luna-2", "luna-11"}, LLMProviderKind::openAI), "luna-11");
    EXPECT_EQ(AISolutionModels::recommended({}, LLMProviderKind::openAI), std::nullopt);
    EXPECT_EQ(AISolutionModels::recommendedEffort, "low");
}

TEST(AISetupHelp, TextsPerProvider) {
    const auto anthropic = AISetupHelp::prompt(LLMProviderKind::anthropic, "ignored");
    EXPECT_EQ(anthropic.rfind("I want to use the Anthropic API from a Linux app called Velmarin", 0), 0u);
    EXPECT_NE(anthropic.find("a Claude Pro or Max subscription"), std::string::npos);
    EXPECT_NE(anthropic.find("workspace ID"), std::string::npos);
    EXPECT_EQ(anthropic.find("ignored"), std::string::npos);

    const auto openAI = AISetupHelp::prompt(LLMProviderKind::openAI);
    EXPECT_NE(openAI.find("a ChatGPT Plus or Pro subscription"), std::string::npos);
    EXPECT_EQ(openAI.find("workspace ID"), std::string::npos);

    EXPECT_NE(AISetupHelp::prompt(LLMProviderKind::ollama, "ThinkPad X1, i7, 16 GB")
                  .find("My computer: ThinkPad X1, i7, 16 GB. Walk"),
              std::string::npos);
    EXPECT_NE(AISetupHelp::prompt(LLMProviderKind::ollama)
                  .find("My computer: [model, processor, and memory, from the system's About page]. Walk"),
              std::string::npos);
    EXPECT_EQ(AISetupHelp::prompt(LLMProviderKind::manual, "x").rfind("A Linux app called Velmarin will give me", 0),
              0u);
}

// A person on Linux never reads the original platform's words.
TEST(AISetupHelp, NoPlatformWordsOfAnotherSystem) {
    for (const auto kind :
         {LLMProviderKind::anthropic, LLMProviderKind::openAI, LLMProviderKind::ollama, LLMProviderKind::manual}) {
        for (const auto& hardware : {std::optional<std::string>{}, std::optional<std::string>{"Desktop, Ryzen 7"}}) {
            const auto text = AISetupHelp::prompt(kind, hardware);
            for (const char* word : {"Mac", "macOS", "Finder", "Keychain", "Terminal", "About This"}) {
                EXPECT_EQ(text.find(word), std::string::npos) << rawValue(kind) << " says " << word;
            }
        }
    }
}

}  // namespace
}  // namespace velmarin
