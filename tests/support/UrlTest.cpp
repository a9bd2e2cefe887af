#include "support/Url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmarin;

TEST(Url, ValidAddressesKeepTheirTextExactly) {
    // Episode keys are derived from this text: no case change, no re-encoding.
    const std::vector<std::string> texts = {
        "HTTPS://Example.COM/Feed.XML",
        "https://example.com/a%2fb%7E%41?x=%41&y=%2F#Frag%20ment",
        "https://example.com",
        "http://[::1]:8080/p",
        "https://user:pw@host.example/p",
        "https://cdn.example/ep.mp3?token=A%2B%2b&&=#",
        "https://example.com/./a/../b//c",
        "../relative/a.mp3",
        "a.mp3",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        auto url = Url::parse(text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->text(), text);
    }
}

TEST(Url, RefusesInvalidText) {
    const std::vector<std::string> texts = {
        "",
        "http://exa mple.com/",
        "https://example.com/%zz",
        "https://example.com/%4",
        "http://example.com/ü",
        "http://[::1/",
        "ht tp://x",
        "https://example.com/a b",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Url::parse(text).has_value());
    }
    EXPECT_FALSE(Url::parseAbsolute("a/b.mp3").has_value());
    EXPECT_TRUE(Url::parseAbsolute("https://x/b.mp3").has_value());
}

TEST(Url, ComponentsAsTyped) {
    struct Row {
        std::string text;
        std::string scheme, host;
        std::optional<int> port;
        std::string path;
        std::optional<std::string> query, fragment;
        std::string withoutQuery;
    };
    const std::vector<Row> rows = {
        {"HTTPS://Example.COM:8443/A%20b.mp3?q=1#t", "HTTPS", "Example.COM", 8443, "/A%20b.mp3", "q=1", "t",
         "HTTPS://Example.COM:8443/A%20b.mp3"},
        {"http://[::1]:8080/p", "http", "::1", 8080, "/p", std::nullopt, std::nullopt, "http://[::1]:8080/p"},
        {"https://u:p@host", "https", "host", std::nullopt, "", std::nullopt, std::nullopt, "https://u:p@host"},
        {"https://host:99999/x", "https", "host", std::nullopt, "/x", std::nullopt, std::nullopt,
         "https://host:99999/x"},
        {"https://host/a#frag?not-query", "https", "host", std::nullopt, "/a", std::nullopt, "frag?not-query",
         "https://host/a"},
        {"mailto:someone@example.com", "mailto", "", std::nullopt, "someone@example.com", std::nullopt, std::nullopt,
         "mailto:someone@example.com"},
        {"dir/file.mp3?x", "", "", std::nullopt, "dir/file.mp3", "x", std::nullopt, "dir/file.mp3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto url = Url::parse(row.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->scheme(), row.scheme);
        EXPECT_EQ(url->host(), row.host);
        EXPECT_EQ(url->port(), row.port);
        EXPECT_EQ(url->path(), row.path);
        EXPECT_EQ(url->query(), row.query);
        EXPECT_EQ(url->fragment(), row.fragment);
        EXPECT_EQ(url->withoutQueryAndFragment(), row.withoutQuery);
    }
}

TEST(Url, PathExtensionAndLastComponent) {
    struct Row {
        std::string text;
        std::string last;
        std::string extension;
    };
    const std::vector<Row> rows = {
        {"https://x/a.MP3?f=b.wav", "a.MP3", "MP3"},
        {"https://x/a.tar.gz", "a.tar.gz", "gz"},
        {"https://x/.hidden", ".hidden", ""},
        {"https://x/file.", "file.", ""},
        {"https://x/dir/a.m4a/", "a.m4a", "m4a"},
        {"https://x/", "", ""},
        {"https://x", "", ""},
        {"https://x/a%2Emp3", "a.mp3", "mp3"},
        {"https://x/models/ggml-base.en.bin", "ggml-base.en.bin", "bin"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto url = Url::parse(row.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->lastPathComponent(), row.last);
        EXPECT_EQ(url->pathExtension(), row.extension);
    }
}

TEST(Url, HttpOrHttpsOnly) {
    EXPECT_TRUE(Url::parse("http://x/")->isHttpOrHttps());
    EXPECT_TRUE(Url::parse("HTTPS://x/")->isHttpOrHttps());
    EXPECT_FALSE(Url::parse("ftp://x/")->isHttpOrHttps());
    EXPECT_FALSE(Url::parse("file:///etc/passwd")->isHttpOrHttps());
    EXPECT_FALSE(Url::parse("httpx://x/")->isHttpOrHttps());
    EXPECT_FALSE(Url::parse("/just/a/path")->isHttpOrHttps());
}

TEST(Url, ResolvesReferencesAgainstABase) {
    const auto base = Url::parse("http://a/b/c/d;p?q");
    ASSERT_TRUE(base.has_value());
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"../g", "http://a/b/g"},
        {"../../../g", "http://a/g"},
        {"feed.xml?x=%41", "http://a/b/c/feed.xml?x=%41"},
        {"HTTPS://Other.Example/x/../y", "HTTPS://Other.Example/x/../y"},
    };
    for (const auto& [reference, expected] : rows) {
        SCOPED_TRACE(reference);
        auto resolved = base->resolve(reference);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(resolved->text(), expected);
    }
    EXPECT_FALSE(base->resolve("a b").has_value());
    EXPECT_FALSE(Url::parse("relative/base")->resolve("g").has_value());
}

TEST(Url, BuildsAddressesForServices) {
    EXPECT_EQ(Url::parse("https://api.example.com")->appendingPath("v1/messages").text(),
              "https://api.example.com/v1/messages");
    EXPECT_EQ(Url::parse("http://localhost:11434/")->appendingPath("api/chat").text(),
              "http://localhost:11434/api/chat");
    EXPECT_EQ(Url::parse("https://x/base?k=v#f")->appendingPath("a b/%?#").text(),
              "https://x/base/a%20b/%25%3F%23?k=v#f");

    const auto models = Url::parse("https://api.example.com/v1/models?old=1#top");
    EXPECT_EQ(models->withQueryItems({{"limit", "100"}}).text(), "https://api.example.com/v1/models?limit=100#top");
    EXPECT_EQ(models->withQueryItems({{"q", "a&b=c d"}, {"ü", "+"}}).text(),
              "https://api.example.com/v1/models?q=a%26b%3Dc%20d&%C3%BC=%2B#top");
    EXPECT_EQ(models->withQueryItems({}).text(), "https://api.example.com/v1/models#top");
}

TEST(Url, RedactsUserInfo) {
    EXPECT_EQ(Url::parse("https://user:secret@host.example:8080/p?q")->redactedText(), "https://host.example:8080/p?q");
    EXPECT_EQ(Url::parse("https://host.example/p@x")->redactedText(), "https://host.example/p@x");
    EXPECT_EQ(Url::parse("//token@host/p")->redactedText(), "//host/p");
}

TEST(Url, PercentCoding) {
    EXPECT_EQ(percentEncode("a b/ü~"), "a%20b%2F%C3%BC~");
    EXPECT_EQ(percentEncode("a b/", "/"), "a%20b/");
    EXPECT_EQ(percentDecode("a%20b%2f%zz%4"), "a b/%zz%4");
}
