#include "analysis/APIKeys.h"

#include "analysis/AnthropicProvider.h"
#include "analysis/LLMError.h"
#include "analysis/OllamaProvider.h"
#include "analysis/OpenAIProvider.h"
#include "support/HttpClient.h"
#include "support/InMemoryKeychain.h"
#include "support/UserDefaults.h"

#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

APIKeys::Environment environment(std::map<std::string, std::string> variables) {
    return [variables](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

TEST(APIKeys, ServiceNameFollowsVelmarinHome) {
    EXPECT_EQ(APIKeys(InMemoryKeychain().backend(), environment({})).service(), "com.tovik.Velmarin.api-keys");
    EXPECT_EQ(APIKeys(InMemoryKeychain().backend(), environment({{"VELMARIN_HOME", ""}})).service(),
              "com.tovik.Velmarin.api-keys");
    EXPECT_EQ(APIKeys(InMemoryKeychain().backend(), environment({{"VELMARIN_HOME", "/tmp/dev"}})).service(),
              "com.tovik.Velmarin.api-keys.dev");
}

TEST(APIKeys, DevelopmentHomeDoesNotSeeEverydayKeys) {
    InMemoryKeychain keychain;
    APIKeys everyday(keychain.backend(), environment({}));
    APIKeys development(keychain.backend(), environment({{"VELMARIN_HOME", "/tmp/dev"}}));
    ASSERT_TRUE(everyday.set(" sk-ant-1 ", LLMProviderKind::anthropic));
    EXPECT_TRUE(everyday.hasKey(LLMProviderKind::anthropic));
    EXPECT_FALSE(development.hasKey(LLMProviderKind::anthropic));
    ASSERT_TRUE(development.set("sk-ant-dev", LLMProviderKind::anthropic));
    EXPECT_EQ(development.key(LLMProviderKind::anthropic), "sk-ant-dev");
    EXPECT_EQ(everyday.key(LLMProviderKind::anthropic), "sk-ant-1");
}

TEST(APIKeys, AccountsOfEverySecret) {
    InMemoryKeychain keychain;
    APIKeys keys(keychain.backend(), environment({}));
    const std::string service = "com.tovik.Velmarin.api-keys";
    const auto first = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    const auto second = Uuid::random();

    EXPECT_TRUE(keys.set("o", LLMProviderKind::openAI));
    EXPECT_TRUE(keys.setNetworkSecret("net"));
    EXPECT_TRUE(keys.setSharingToken("share"));
    EXPECT_TRUE(keys.setPublishToken("pub-1", first));
    EXPECT_TRUE(keys.setPublishToken("pub-2", second));
    EXPECT_EQ(keychain.item(service, "openAI")->data, "o");
    EXPECT_EQ(keychain.item(service, "network-shared-secret")->data, "net");
    EXPECT_EQ(keychain.item(service, "exchange-token")->data, "share");
    EXPECT_EQ(keychain.item(service, "publish-token-E621E1F8-C36C-495A-93FC-0C247A3E6E5F")->data, "pub-1");
    EXPECT_EQ(keys.publishToken(first), "pub-1");
    EXPECT_EQ(keys.publishToken(second), "pub-2");
    EXPECT_EQ(keys.networkSecret(), "net");
    EXPECT_EQ(keys.networkSecretState(), SecretRead::value("net"));
    EXPECT_EQ(keys.sharingToken(), "share");

    EXPECT_TRUE(keys.set(std::nullopt, LLMProviderKind::openAI));
    EXPECT_FALSE(keys.hasKey(LLMProviderKind::openAI));
    EXPECT_FALSE(keychain.item(service, "openAI").has_value());
    keys.saveNetworkSecret(std::nullopt);
    EXPECT_EQ(keys.networkSecretState(), SecretRead::missing());
}

TEST(APIKeys, LineBreaksAndNulInsideAreRefused) {
    InMemoryKeychain keychain;
    APIKeys keys(keychain.backend(), environment({}));
    EXPECT_TRUE(keys.set("sk-ok\n", LLMProviderKind::anthropic));  // trimmed, so fine
    EXPECT_FALSE(keys.set("sk-a\r\nX-Evil: 1", LLMProviderKind::anthropic));
    EXPECT_FALSE(keys.setSharingToken(std::string("tok\0en", 6)));
    EXPECT_FALSE(keys.setPublishToken("a\nb", Uuid::random()));
    EXPECT_FALSE(keys.setNetworkSecret("a\rb"));
    EXPECT_THROW(keys.saveNetworkSecret("a\nb"), std::invalid_argument);
    EXPECT_EQ(keys.key(LLMProviderKind::anthropic), "sk-ok");  // the earlier key is kept
    EXPECT_EQ(keychain.count(), 1u);

    // One stored by other means is not handed out.
    KeychainSecrets(keys.service(), keychain.backend()).write("sk-b\nX: 1", "openAI");
    EXPECT_FALSE(keys.key(LLMProviderKind::openAI).has_value());
}

TEST(APIKeys, WritersReportAFailingKeychain) {
    InMemoryKeychain keychain;
    APIKeys keys(keychain.backend(), environment({}));
    keychain.failWith(-25308);
    EXPECT_FALSE(keys.set("sk", LLMProviderKind::anthropic));
    EXPECT_FALSE(keys.setSharingToken("t"));
    try {
        keys.saveNetworkSecret("s");
        FAIL() << "a locked keychain must be reported";
    } catch (const KeychainSecretError& error) {
        EXPECT_EQ(error, KeychainSecretError::unavailable(-25308));
    }
    EXPECT_EQ(keys.networkSecretState(), SecretRead::unavailable(-25308));
    EXPECT_FALSE(keys.networkSecret().has_value());
}

class APIKeysProvider : public ::testing::Test {
protected:
    InMemoryKeychain keychain_;
    APIKeys keys_{keychain_.backend(), environment({})};
    UserDefaults defaults_;
    std::shared_ptr<const HttpClient> http_ = std::make_shared<HttpClient>();
};

TEST_F(APIKeysProvider, MakesTheClientOfEachKind) {
    keys_.set("sk-ant", LLMProviderKind::anthropic);
    keys_.set("sk-oai", LLMProviderKind::openAI);
    defaults_.set("anthropicWorkspaceID", " \n ");

    const auto anthropic = keys_.provider(LLMProviderKind::anthropic, std::nullopt, http_, defaults_);
    ASSERT_EQ(anthropic->kind(), LLMProviderKind::anthropic);
    const auto& claude = dynamic_cast<const AnthropicProvider&>(*anthropic);
    EXPECT_FALSE(claude.workspaceID().has_value());
    EXPECT_EQ(claude.baseURL(), AnthropicProvider::defaultBaseURL());

    defaults_.set("anthropicWorkspaceID", "wrk_1");
    const auto withWorkspace = keys_.provider(LLMProviderKind::anthropic, std::nullopt, http_, defaults_);
    EXPECT_EQ(dynamic_cast<const AnthropicProvider&>(*withWorkspace).workspaceID(), "wrk_1");
    // A client keeps what it was made with.
    EXPECT_FALSE(claude.workspaceID().has_value());

    const auto openAI = keys_.provider(LLMProviderKind::openAI, std::nullopt, http_, defaults_);
    EXPECT_EQ(dynamic_cast<const OpenAIProvider&>(*openAI).baseURL(), OpenAIProvider::defaultBaseURL());

    const auto local = keys_.provider(LLMProviderKind::ollama, std::nullopt, http_, defaults_);
    EXPECT_EQ(dynamic_cast<const OllamaProvider&>(*local).endpoint(), OllamaProvider::defaultEndpoint());
    defaults_.set("ollamaEndpoint", "http://studio.local:11434");
    const auto configured = keys_.provider(LLMProviderKind::ollama, std::nullopt, http_, defaults_);
    EXPECT_EQ(dynamic_cast<const OllamaProvider&>(*configured).endpoint().text(), "http://studio.local:11434");
    const auto given = keys_.provider(LLMProviderKind::ollama, Url::parseAbsolute("http://10.0.0.5:11434"), http_,
                                      defaults_);
    EXPECT_EQ(dynamic_cast<const OllamaProvider&>(*given).endpoint().text(), "http://10.0.0.5:11434");
}

TEST_F(APIKeysProvider, FailuresBeforeAnyRequest) {
    const auto errorOf = [&](LLMProviderKind kind) -> std::optional<LLMError> {
        try {
            keys_.provider(kind, std::nullopt, http_, defaults_);
        } catch (const LLMError& error) {
            return error;
        }
        return std::nullopt;
    };
    EXPECT_EQ(errorOf(LLMProviderKind::anthropic), LLMError::missingAPIKey(LLMProviderKind::anthropic));
    EXPECT_EQ(errorOf(LLMProviderKind::anthropic)->errorDescription(),
              "No Anthropic API key. Add one in Settings › AI Solutions.");
    EXPECT_EQ(errorOf(LLMProviderKind::openAI), LLMError::missingAPIKey(LLMProviderKind::openAI));
    KeychainSecrets(keys_.service(), keychain_.backend()).write("something", "manual");
    EXPECT_EQ(errorOf(LLMProviderKind::manual), LLMError::byHand());
    EXPECT_NO_THROW(keys_.provider(LLMProviderKind::ollama, std::nullopt, http_, defaults_));
}

TEST_F(APIKeysProvider, ALockedKeychainIsNotAMissingKey) {
    keys_.set("sk-ant", LLMProviderKind::anthropic);
    keychain_.failWith(-25308);
    EXPECT_FALSE(keys_.hasKey(LLMProviderKind::anthropic));
    EXPECT_EQ(keys_.keyState(LLMProviderKind::anthropic), SecretRead::unavailable(-25308));
    try {
        keys_.provider(LLMProviderKind::anthropic, std::nullopt, http_, defaults_);
        FAIL() << "no client without the key";
    } catch (const KeychainSecretError& error) {
        EXPECT_STREQ(error.what(),
                     "The keyring could not be accessed (-25308). Unlock your login keyring and try again.");
    } catch (const LLMError& error) {
        FAIL() << "told the user to add a key that is stored: " << error.what();
    }
    // Ollama needs no keychain at all.
    EXPECT_NO_THROW(keys_.provider(LLMProviderKind::ollama, std::nullopt, http_, defaults_));
}

}  // namespace
}  // namespace velmarin
