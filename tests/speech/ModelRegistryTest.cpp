#include "speech/models/ModelRegistry.h"

#include "ModelStoreTestSupport.h"
#include "SpeechLogCapture.h"
#include "support/Url.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

using testing::ScopedEnvironment;
using testing::ScopedHub;

TEST(ModelRegistry, BaseAddressFromAssignmentThenEnvironmentThenDefault) {
    const struct {
        const char* name;
        std::optional<std::string> assigned, registry, modelRegistry;
        std::string expected;
    } cases[] = {
        {"nothing set", std::nullopt, std::nullopt, std::nullopt, "https://huggingface.co"},
        {"second variable", std::nullopt, std::nullopt, "http://mirror.example", "http://mirror.example"},
        {"first variable wins", std::nullopt, "http://first.example", "http://second.example", "http://first.example"},
        {"assignment wins", "http://assigned.example", "http://first.example", "http://second.example",
         "http://assigned.example"},
        {"empty variable counts", std::nullopt, "", "http://second.example", ""},
    };
    for (const auto& c : cases) {
        ScopedHub hub(c.assigned);
        ScopedEnvironment environment({{"REGISTRY_URL", c.registry}, {"MODEL_REGISTRY_URL", c.modelRegistry}});
        EXPECT_EQ(ModelRegistry::baseURL(), c.expected) << c.name;
    }
}

TEST(ModelRegistry, AddressesInsertTheirPartsUnchanged) {
    {
        ScopedHub hub("http://hub.example");
        EXPECT_EQ(ModelRegistry::apiModels("r/n", "tree/main").text(), "http://hub.example/api/models/r/n/tree/main");
        EXPECT_EQ(ModelRegistry::resolveModel("r/n", "config.json", "main").text(),
                  "http://hub.example/r/n/resolve/main/config.json");
    }
    {
        ScopedHub hub("http://hub.example/");
        EXPECT_EQ(ModelRegistry::resolveModel("r/n", "a.bin", "v1").text(), "http://hub.example//r/n/resolve/v1/a.bin");
    }
    {
        ScopedHub hub(std::nullopt);
        ScopedEnvironment environment({{"REGISTRY_URL", ""}});
        EXPECT_EQ(ModelRegistry::apiModels("r/n", "tree/main").text(), "/api/models/r/n/tree/main");
        EXPECT_EQ(ModelRegistry::resolveModel("r/n", "x", "main").text(), "/r/n/resolve/main/x");
    }
    {
        ScopedHub hub("http://hub.example");
        try {
            ModelRegistry::resolveModel("r/n", "a file.bin", "main");
            FAIL() << "an address with a blank parsed";
        } catch (const ModelRegistry::Error& error) {
            EXPECT_EQ(error.text(), "http://hub.example/r/n/resolve/main/a file.bin");
            EXPECT_STREQ(error.what(), "Invalid URL construction: http://hub.example/r/n/resolve/main/a file.bin");
        }
    }
}

TEST(ModelRegistry, OverridesMatchWholePathSegmentsLongestKeyFirst) {
    ScopedHub hub("http://hub.example");
    EXPECT_EQ(ModelRegistry::mapRepoPath("a/b"), "a/b");
    EXPECT_EQ(ModelRegistry::mapRevision("a/b", "main"), "main");

    const struct {
        std::map<std::string, std::string> overrides;
        const char* path;
        const char* mappedPath;
        const char* mappedRevision;
    } cases[] = {
        {{{"a/b", "x/y"}}, "a/b/c", "x/y/c", "x/y"},       {{{"a/b", "x/y"}}, "a/b", "x/y", "x/y"},
        {{{"a/b", "x/y"}}, "a/bc", "a/bc", "default"},     {{{"a", "m"}, {"a/b", "x/y"}}, "a/b/c", "x/y/c", "x/y"},
        {{{"a", "m"}, {"a/b", "x/y"}}, "a/q", "m/q", "m"}, {{{"a", "m"}, {"a/b", "x/y"}}, "a/bc", "m/bc", "m"},
    };
    for (const auto& c : cases) {
        ModelRegistry::setRepoOverrides(c.overrides);
        ModelRegistry::setRevisionOverrides(c.overrides);
        EXPECT_EQ(ModelRegistry::mapRepoPath(c.path), c.mappedPath) << c.path;
        EXPECT_EQ(ModelRegistry::mapRevision(c.path, "default"), c.mappedRevision) << c.path;
    }
    ModelRegistry::setRepoOverrides({{"r/n", "mirror/n"}});
    EXPECT_EQ(ModelRegistry::apiModels("r/n", "tree/main").text(), "http://hub.example/api/models/mirror/n/tree/main");
}

TEST(ModelRegistry, ProxiesFromTheLowerCaseVariablesEachForItsOwnScheme) {
    using Entry = ModelRegistry::ProxyEntry;
    const struct {
        const char* name;
        std::optional<std::string> https, http;
        std::optional<ModelRegistry::ProxySettings> expected;
        std::size_t warnings;
    } cases[] = {
        {"none", std::nullopt, std::nullopt, std::nullopt, 0},
        {"https only", "http://proxy.example:3128", std::nullopt,
         ModelRegistry::ProxySettings{Entry{true, "proxy.example", 3128}, std::nullopt}, 0},
        {"both", "http://secure.example:443", "http://plain.example:8080",
         ModelRegistry::ProxySettings{Entry{true, "secure.example", 443}, Entry{true, "plain.example", 8080}}, 0},
        {"no port", "http://proxy.example", std::nullopt, std::nullopt, 1},
        {"no port on one", "http://proxy.example", "http://plain.example:8080",
         ModelRegistry::ProxySettings{std::nullopt, Entry{true, "plain.example", 8080}}, 1},
        {"no host", "proxy.example:3128", std::nullopt, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        ScopedEnvironment environment(
            {{"https_proxy", c.https}, {"http_proxy", c.http}, {"HTTPS_PROXY", "http://upper.example:1"}});
        testing::SpeechLogCapture log;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ModelRegistry::configureProxySettings(), c.expected) << c.name;
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.messages(LogLevel::warning).size(), c.warnings) << c.name;
    }
}

TEST(ModelRegistry, ProxyCredentialsStayOutOfTheLog) {
    testing::SpeechLogCapture log;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ModelRegistry::parseProxyURL("http://user:s3cret@proxy.example", "HTTPS"));
    const auto accepted = ModelRegistry::parseProxyURL("http://user:s3cret@proxy.example:3128", "HTTP");
    const std::string console = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(accepted && accepted->http);
    EXPECT_EQ(accepted->http->host, "proxy.example");
    EXPECT_EQ(log.messages(LogLevel::warning),
              std::vector<std::string>{"Invalid HTTPS proxy URL: http://proxy.example"});
    EXPECT_EQ(log.messages(LogLevel::info), std::vector<std::string>{"Configured HTTP proxy: proxy.example:3128"});
    EXPECT_EQ(console.find("s3cret"), std::string::npos);
    // An unknown type is no proxy, and not worth a line.
    EXPECT_FALSE(ModelRegistry::parseProxyURL("http://proxy.example:3128", "SOCKS"));
    EXPECT_EQ(log.records().size(), 2u);
}

}  // namespace
}  // namespace velmarin
