#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <QVariantMap>

#include "ModelTestFixture.h"
#include "SettingsFakes.h"
#include "analysis/AnthropicProvider.h"
#include "analysis/OllamaProvider.h"
#include "kit/LoopbackServer.h"
#include "model/settings/AISolutionSheetModel.h"
#include "model/speakers/SpeakersController.h"
#include "rules/ModelRules.h"
#include "support/KeychainSecrets.h"

namespace velmarin::app {
namespace {

using testing::ModelFixture;
using testkit::LoopbackServer;
using Response = LoopbackServer::Response;

Response json(const nlohmann::json& body, int status = 200) {
    return Response::text(body.dump(), status, "application/json");
}

Response ollamaModels(const std::vector<std::string>& names) {
    auto list = nlohmann::json::array();
    for (const auto& name : names) list.push_back({{"name", name}});
    return json({{"models", list}});
}

Response openAIModels(const std::vector<std::string>& ids) {
    auto list = nlohmann::json::array();
    for (const auto& id : ids) list.push_back({{"id", id}, {"object", "model"}});
    return json({{"data", list}, {"object", "list"}});
}

class AISolutionSheetTest : public ModelFixture {
protected:
    AISolutionSheetModel& sheet() {
        auto* found = qobject_cast<AISolutionSheetModel*>(model().solutions().sheetObject());
        found->setBaseURLsForTesting({*Url::parse(anthropic_.url("/")), *Url::parse(openAI_.url("/"))});
        return *found;
    }
    AnalysisController& analysis() { return model().analysis(); }
    void readinessSettles() {
        waitFor([&] { return !analysis().providerReadiness->empty(); });
    }
    void listingEnds() {
        waitFor([&] { return !sheet().listing(); });
    }
    void useOllamaAt(const LoopbackServer& server) {
        defaults_->set(OllamaProvider::endpointDefaultsKey, server.url("/"));
    }
    void storeKey(LLMProviderKind kind, const std::string& key) {
        ASSERT_TRUE(model().analysis().keys().set(key, kind));
        analysis().refreshProviderReadiness();
        waitFor([&] { return analysis().isReady(kind); });
    }
    std::optional<std::string> storedKey(LLMProviderKind kind) { return model().analysis().keys().key(kind); }

    LoopbackServer anthropic_;
    LoopbackServer openAI_;
    LoopbackServer ollama_;
};

TEST_F(AISolutionSheetTest, ANewSheetIntroducesThenSetsUpAKeyedProviderWithoutAKey) {
    readinessSettles();
    auto& s = sheet();
    s.begin();
    EXPECT_TRUE(s.isOpen());
    EXPECT_EQ(s.stage(), "intro");
    EXPECT_EQ(s.provider(), "openAI");

    s.setProvider("anthropic");
    s.startSetup();
    EXPECT_EQ(s.stage(), "setup");
    EXPECT_EQ(s.title(), "Set Up Anthropic");
    EXPECT_TRUE(s.showsPasteRow());
    EXPECT_FALSE(s.showsModelBox());
    EXPECT_FALSE(s.canSave());
    EXPECT_FALSE(s.listing());  // nothing to check before a key is stored
    EXPECT_EQ(s.effort(), "low");
    EXPECT_TRUE(anthropic_.requests().empty());
}

TEST_F(AISolutionSheetTest, ACheckedKeyIsKeptInTheKeyringAndListsTheRecommendation) {
    readinessSettles();
    openAI_.serve("/v1/models", openAIModels({"gpt-5", "gpt-6-luna", "whisper-1", "gpt-6-luna-mini"}));
    auto& s = sheet();
    s.begin();
    s.startSetup();
    s.setKeyDraft("  sk-test-123 \n");
    ASSERT_TRUE(s.canCheckKey());
    s.saveKey();
    waitFor([&] { return !s.models().isEmpty(); });

    EXPECT_EQ(storedKey(LLMProviderKind::openAI), "sk-test-123");
    EXPECT_EQ(openAI_.requests().back().header("authorization"), "Bearer sk-test-123");
    EXPECT_EQ(s.keyDraft(), "");
    EXPECT_EQ(s.models(), (QStringList{"gpt-5", "gpt-6-luna", "gpt-6-luna-mini"}));
    EXPECT_EQ(s.modelName(), "gpt-6-luna-mini");
    waitFor([&] { return s.hasKey(); });
    EXPECT_FALSE(s.showsPasteRow());
    EXPECT_TRUE(s.canSave());
}

// A run on another data folder keeps its secrets apart from the everyday
// ones: what the windows save goes to the keyring's development service.
TEST_F(AISolutionSheetTest, SecretsSavedWhileTheDataFolderIsMovedStayApart) {
    struct Variable {
        explicit Variable(const std::string& value) {
            if (const char* old = std::getenv("VELMARIN_HOME")) previous = old;
            ::setenv("VELMARIN_HOME", value.c_str(), 1);
        }
        ~Variable() {
            if (previous)
                ::setenv("VELMARIN_HOME", previous->c_str(), 1);
            else
                ::unsetenv("VELMARIN_HOME");
        }
        std::optional<std::string> previous;
    };
    const std::string everyday = "com.tovik.Velmarin.api-keys";
    const std::string development = everyday + ".dev";
    Variable moved(support_.string());
    readinessSettles();
    openAI_.serve("/v1/models", openAIModels({"gpt-6-luna"}));
    auto& s = sheet();
    s.begin();
    s.startSetup();
    s.setKeyDraft("sk-trial");
    s.saveKey();
    waitFor([&] { return !s.models().isEmpty(); });
    auto& speakers = model().speakers();
    speakers.saveHubToken(QStringLiteral("hf_trial"));
    waitFor([&] { return speakers.hasHubToken.get(); });

    EXPECT_EQ(keychain_.item(development, "openAI")->data, "sk-trial");
    EXPECT_EQ(keychain_.item(development, "model-hub-token")->data, "hf_trial");
    EXPECT_FALSE(keychain_.item(everyday, "openAI").has_value());
    EXPECT_FALSE(keychain_.item(everyday, "model-hub-token").has_value());
    EXPECT_EQ(keychain_.count(), 2u);
}

TEST_F(AISolutionSheetTest, ABlankOrRefusedKeyKeepsTheDraft) {
    readinessSettles();
    auto& s = sheet();
    s.begin();
    s.startSetup();

    s.setKeyDraft(" \n\t");
    EXPECT_FALSE(s.canCheckKey());
    s.saveKey();  // Return in the field: nothing happens
    queue_->runAll();
    EXPECT_EQ(s.listError(), "");
    EXPECT_EQ(keychain_.count(), 0u);

    keychain_.failWith(KeychainStatus::interactionNotAllowed);
    s.setKeyDraft("sk-refused");
    s.saveKey();
    waitFor([&] { return !s.listError().isEmpty(); });
    EXPECT_EQ(s.listError(), "The keyring refused the key.");
    EXPECT_EQ(s.keyDraft(), "sk-refused");
    EXPECT_TRUE(s.showsPasteRow());
    EXPECT_TRUE(openAI_.requests().empty());
}

TEST_F(AISolutionSheetTest, ProviderRefusalsAndEmptyListsGiveTheirTexts) {
    storeKey(LLMProviderKind::openAI, "sk-bad");
    openAI_.serve("/v1/models", json({{"error", {{"message", "Incorrect API key provided."}}}}, 401));
    auto& s = sheet();
    s.begin();
    s.startSetup();  // a stored key lists at once
    listingEnds();
    EXPECT_TRUE(s.listError().startsWith("The API key was rejected (HTTP 401): Incorrect API key provided."))
        << s.listError().toStdString();
    EXPECT_TRUE(s.models().isEmpty());
    EXPECT_TRUE(s.showsModelBox());  // the model can be typed by hand
    // A refused key stays stored.
    EXPECT_EQ(storedKey(LLMProviderKind::openAI), "sk-bad");

    openAI_.serve("/v1/models", openAIModels({"tts-1", "dall-e-3"}));
    s.listModels();
    listingEnds();
    EXPECT_EQ(s.listError(), "The key works, but lists no models.");

    useOllamaAt(ollama_);
    ollama_.serve("/api/tags", ollamaModels({}));
    s.close();
    s.begin();
    s.setProvider("ollama");
    s.startSetup();
    listingEnds();
    EXPECT_EQ(s.listError(), "Ollama answered, but no models are downloaded yet: `ollama pull` one.");
    EXPECT_FALSE(analysis().ollamaReachable.get());
}

TEST_F(AISolutionSheetTest, AnUnreachableServerSaysSoAndKeepsTheModel) {
    int closedPort = 0;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    auto& s = sheet();
    s.begin();
    s.setProvider("ollama");
    s.startSetup();
    listingEnds();
    s.setModelName("mistral");
    s.setEndpoint(QString::fromStdString("http://127.0.0.1:" + std::to_string(closedPort)));
    s.listModels();
    listingEnds();
    EXPECT_FALSE(s.listError().isEmpty());
    EXPECT_EQ(s.modelName(), "mistral");
    EXPECT_TRUE(s.models().isEmpty());
    EXPECT_TRUE(s.canSave());
}

TEST_F(AISolutionSheetTest, OllamaListsFromTheConfiguredAddressAndSavesNoDefaultEndpoint) {
    useOllamaAt(ollama_);
    ollama_.serve("/api/tags", ollamaModels({"qwen3:8b", "llama3.1:8b"}));
    auto& s = sheet();
    s.begin();
    s.setProvider("ollama");
    s.startSetup();
    s.setEndpoint("");  // an empty field lists from the configured address
    listingEnds();
    EXPECT_EQ(s.models(), (QStringList{"llama3.1:8b", "qwen3:8b"}));
    EXPECT_EQ(s.modelName(), "llama3.1:8b");
    EXPECT_TRUE(analysis().ollamaReachable.get());
    EXPECT_TRUE(s.effortChoices().isEmpty());

    s.setMakeDefault(true);
    s.save();
    EXPECT_FALSE(s.isOpen());
    waitFor([&] { return !model().solutions().isSavingSolutions(); });
    const auto list = analysis().aiSolutions.get();
    ASSERT_EQ(list.added().size(), 1u);
    EXPECT_EQ(list.added()[0].name, "llama3.1:8b (local)");
    EXPECT_EQ(list.added()[0].endpoint, std::nullopt);
    EXPECT_EQ(list.defaultID(), list.added()[0].id);
    const auto written = AISolutionList::load(model().solutions().solutionsFile());
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, list);
}

TEST_F(AISolutionSheetTest, AListingForAnEarlierProviderChoiceIsDropped) {
    readinessSettles();
    useOllamaAt(ollama_);
    auto gate = std::make_shared<testkit::ChunkGate>();
    ollama_.route("GET", "/api/tags", [gate](const auto&) {
        auto response = ollamaModels({"llama3.1"});
        response.chunks = {response.body};
        response.declaredLength = response.body.size();
        response.gate = gate;
        return response;
    });
    auto& s = sheet();
    s.begin();
    s.setProvider("ollama");
    s.startSetup();
    ollama_.waitForRequests(1);

    s.back();
    s.setProvider("anthropic");
    s.startSetup();
    gate->open();
    // The late answer still tells the model the server is there.
    waitFor([&] { return analysis().ollamaReachable.get(); });
    EXPECT_TRUE(s.models().isEmpty());
    EXPECT_EQ(s.modelName(), "");
    EXPECT_EQ(s.listError(), "");
    EXPECT_FALSE(s.listing());
    EXPECT_FALSE(s.showsModelBox());
}

TEST_F(AISolutionSheetTest, EditingKeepsIdPlaceModelAndTheDefaultUnlessAsked) {
    storeKey(LLMProviderKind::anthropic, "sk-ant-1");
    anthropic_.route("GET", "/v1/models", [](const auto&) {
        return json({{"data", {{{"id", "claude-haiku-5"}}, {{"id", "claude-opus-5"}}}}, {"has_more", false}});
    });
    const AISolution first(Uuid::random(), "First", LLMProviderKind::anthropic, "claude-retired", "max");
    const AISolution second(Uuid::random(), "", LLMProviderKind::ollama, "llama3.1");
    analysis().aiSolutions.set(AISolutionList({first, second}, first.id));

    auto& s = sheet();
    s.begin(QString::fromStdString(first.id.text()));
    EXPECT_EQ(s.stage(), "setup");
    EXPECT_EQ(s.title(), "Edit First");
    EXPECT_TRUE(s.makeDefault());
    EXPECT_EQ(s.effort(), "max");
    listingEnds();
    EXPECT_EQ(s.modelName(), "claude-retired");  // no longer listed, still kept
    EXPECT_EQ(s.modelChoices(), (QStringList{"claude-retired", "claude-haiku-5", "claude-opus-5"}));

    s.setProvider("openAI");  // an edited solution keeps its provider
    EXPECT_EQ(s.provider(), "anthropic");
    s.setMakeDefault(false);
    s.setEffort("");
    s.setName("");
    s.save();

    const auto list = analysis().aiSolutions.get();
    ASSERT_EQ(list.added().size(), 2u);
    EXPECT_EQ(list.added()[0].id, first.id);
    EXPECT_EQ(list.added()[0].name, "claude-retired");
    EXPECT_EQ(list.added()[0].effort, std::nullopt);
    EXPECT_EQ(list.defaultID(), first.id);  // switching off doesn't move the default

    // The built-in solution and unknown ids open nothing.
    s.begin(QString::fromStdString(AISolution::copyAndPasteID().text()));
    EXPECT_FALSE(s.isOpen());
    s.begin(QString::fromStdString(Uuid::random().text()));
    EXPECT_FALSE(s.isOpen());
}

TEST_F(AISolutionSheetTest, RemoveKeyEmptiesTheListAndKeepsTheModel) {
    storeKey(LLMProviderKind::openAI, "sk-1");
    openAI_.serve("/v1/models", openAIModels({"gpt-5"}));
    auto& s = sheet();
    s.begin();
    s.startSetup();
    listingEnds();
    ASSERT_EQ(s.modelName(), "gpt-5");
    s.removeKey();
    EXPECT_TRUE(s.models().isEmpty());
    EXPECT_TRUE(s.showsModelBox());
    waitFor([&] { return !s.hasKey(); });
    EXPECT_EQ(storedKey(LLMProviderKind::openAI), std::nullopt);
    EXPECT_TRUE(s.showsPasteRow());
    EXPECT_FALSE(s.canSave());
}

TEST_F(AISolutionSheetTest, TheWorkspaceIdIsStoredAsTyped) {
    auto& s = sheet();
    s.begin();
    s.setWorkspaceID("wrkspc_01");
    EXPECT_EQ(defaults_->stringValue(AnthropicProvider::workspaceDefaultsKey), "wrkspc_01");
}

TEST(AISolutionSheetLaunch, AddSolutionArgumentOpensTheNamedProvidersPage) {
    struct Case {
        std::vector<std::string> arguments;
        bool open;
        QString stage;
        QString provider;
    };
    const Case cases[] = {
        {{"velmarin", "--add-solution", "ollama"}, true, "setup", "ollama"},
        {{"velmarin", "--add-solution", "anthropic"}, true, "setup", "anthropic"},
        {{"velmarin", "--add-solution", "gemini"}, true, "intro", "openAI"},
        {{"velmarin", "--add-solution"}, false, "intro", "openAI"},
        {{"velmarin"}, false, "intro", "openAI"},
    };
    for (const auto& c : cases) {
        testing::ModelFolder folder;
        // Nothing answers there: an Ollama listing fails at once.
        folder.defaults()->set(OllamaProvider::endpointDefaultsKey, "http://127.0.0.1:9");
        AppModel model(folder.services(c.arguments));
        auto* s = qobject_cast<AISolutionSheetModel*>(model.solutions().sheetObject());
        s->beginFromLaunchArguments();
        EXPECT_EQ(s->isOpen(), c.open) << c.arguments.size();
        EXPECT_EQ(s->stage(), c.stage) << c.arguments.size();
        EXPECT_EQ(s->provider(), c.provider) << c.arguments.size();
        s->close();
        model.pipelines().stopAll();
        folder.queue()->runAll();
    }
}

class AISolutionsSectionTest : public ModelFixture {};

TEST_F(AISolutionsSectionTest, MakeDefaultAndRemoveWriteTheList) {
    auto& solutions = model().solutions();
    const AISolution added(Uuid::random(), "Mine", LLMProviderKind::openAI, "gpt-5");
    model().analysis().aiSolutions.set(AISolutionList({added}, added.id));
    const auto builtIn = QString::fromStdString(AISolution::copyAndPasteID().text());
    const auto addedId = QString::fromStdString(added.id.text());

    EXPECT_EQ(solutions.buttons(builtIn), (QVariantMap{{"makeDefault", true}, {"edit", false}, {"remove", false}}));
    solutions.makeDefault(builtIn);
    waitFor([&] { return !solutions.isSavingSolutions(); });
    auto written = AISolutionList::load(solutions.solutionsFile());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->defaultID(), AISolution::copyAndPasteID());

    solutions.makeDefault(addedId);
    solutions.remove(addedId);
    waitFor([&] { return !solutions.isSavingSolutions(); });
    written = AISolutionList::load(solutions.solutionsFile());
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->added().empty());
    EXPECT_EQ(written->defaultID(), AISolution::copyAndPasteID());
    const auto rows = solutions.rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].toMap()["isDefault"].toBool());
}

// The GUI thread hands the list over and goes on; the file is written behind it.
TEST_F(AISolutionsSectionTest, TheListIsWrittenOffTheGuiThread) {
    gatedWork_ = std::make_unique<testing::GatedWork>();
    auto& solutions = model().solutions();
    const AISolution added(Uuid::random(), "Mine", LLMProviderKind::openAI, "gpt-5");
    model().analysis().aiSolutions.set(AISolutionList({added}, added.id));
    gatedWork_->close();
    solutions.saveAISolutions();
    EXPECT_TRUE(solutions.isSavingSolutions());
    EXPECT_FALSE(std::filesystem::exists(solutions.solutionsFile()));
    // A later save with another list: the file ends with the newer one.
    solutions.remove(QString::fromStdString(added.id.text()));
    gatedWork_->open();
    waitFor([&] { return !solutions.isSavingSolutions(); });
    const auto written = AISolutionList::load(solutions.solutionsFile());
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->added().empty());
    EXPECT_EQ(*written, model().analysis().aiSolutions.get());
}

TEST_F(AISolutionsSectionTest, PickerShowsHeldValueWithoutWritingAndStoresAChoice) {
    auto& solutions = model().solutions();
    EXPECT_EQ(solutions.analysesAtOnce(), 4);
    EXPECT_FALSE(defaults_->value(ModelRules::cloudAnalysesAtOnceKey));
    defaults_->set(ModelRules::cloudAnalysesAtOnceKey, 0);
    EXPECT_EQ(solutions.analysesAtOnce(), 1);
    defaults_->set(ModelRules::cloudAnalysesAtOnceKey, 9);
    EXPECT_EQ(solutions.analysesAtOnce(), 6);
    solutions.setAnalysesAtOnce(2);
    EXPECT_EQ(defaults_->intValue(ModelRules::cloudAnalysesAtOnceKey), 2);
}

}  // namespace
}  // namespace velmarin::app
