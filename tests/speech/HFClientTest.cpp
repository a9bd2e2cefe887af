/*
 * Checks the static helpers of HFClient without sending a request: the access token and where it
 * may go, telling markup from JSON, the Retry-After and Link headers, and the offline switch. Most
 * tests walk a table of named cases and print the failing case's name or input. Inputs from
 * outside the call are pinned first: environment variables and the hub address through scoped
 * objects, the time through a ManualClock. An empty optional means absent or unusable throughout,
 * and is kept distinct from an empty string or a zero.
 */
#include "speech/models/HFClient.h"

#include "ModelStoreTestSupport.h"
#include "speech/models/ModelDownloadError.h"
#include "support/Url.h"

#include <gtest/gtest.h>

#include <ctime>

namespace velmarin {
namespace {

using testing::ScopedEnvironment;
using testing::ScopedHub;

HttpResponseHead withHeader(std::string name, std::string value) {
    HttpResponseHead head;
    head.status = 200;
    head.headers.emplace_back(std::move(name), std::move(value));
    return head;
}

// Presence decides, not content: an empty first variable wins over a filled second one and yields
// an empty token. Each case names all three variables, so tokens set in the developer's own shell
// cannot leak into the result.
TEST(HFClient, TokenFromTheFirstVariablePresentEvenWhenEmpty) {
    const struct {
        const char* name;
        std::optional<std::string> hf, hub, api, expected;
    } cases[] = {
        {"none", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"first and third", "first", std::nullopt, "third", "first"},
        {"third only", std::nullopt, std::nullopt, "third", "third"},
        {"empty first", "", "second", std::nullopt, ""},
        {"kept untrimmed", " spaced ", std::nullopt, std::nullopt, " spaced "},
    };
    for (const auto& c : cases) {
        ScopedEnvironment environment(
            {{"HF_TOKEN", c.hf}, {"HUGGING_FACE_HUB_TOKEN", c.hub}, {"HUGGINGFACEHUB_API_TOKEN", c.api}});
        EXPECT_EQ(HFClient::huggingFaceToken(), c.expected) << c.name;
    }
}

TEST(HFClient, TokenGoesOnlyToTheHubItself) {
    ScopedHub hub("https://hub.example");
    ScopedEnvironment token({{"HF_TOKEN", "hf_secret"}});
    const HttpHeaders bearer{{"Authorization", "Bearer hf_secret"}};
    EXPECT_EQ(HFClient::authorizationHeaders(*Url::parse("https://hub.example/api/models/r/n/tree/main")), bearer);
    // Scheme, host and port must all match the hub. The host compares without regard to case, and
    // 443 is the default port of https, so this is the same origin; plain http or port 8443 on the
    // same host gets no token.
    EXPECT_EQ(HFClient::authorizationHeaders(*Url::parse("https://HUB.example:443/x")), bearer);
    EXPECT_TRUE(HFClient::authorizationHeaders(*Url::parse("https://cdn.example/x")).empty());
    EXPECT_TRUE(HFClient::authorizationHeaders(*Url::parse("http://hub.example/x")).empty());
    EXPECT_TRUE(HFClient::authorizationHeaders(*Url::parse("https://hub.example:8443/x")).empty());
    EXPECT_TRUE(HFClient::authorizationHeaders(*Url::parse("/relative")).empty());

    // An empty token still produces a header, while an unset variable produces none. These scopes
    // nest inside the first one and are destroyed in reverse order, the outermost last.
    ScopedEnvironment empty({{"HF_TOKEN", ""}});
    EXPECT_EQ(HFClient::authorizationHeaders(*Url::parse("https://hub.example/x")),
              (HttpHeaders{{"Authorization", "Bearer "}}));
    ScopedEnvironment none({{"HF_TOKEN", std::nullopt}});
    EXPECT_TRUE(HFClient::authorizationHeaders(*Url::parse("https://hub.example/x")).empty());
}

TEST(HFClient, MarkupIsToldFromMachineReadableBodies) {
    const std::string cut = "<html>" + std::string(505, 'a') + "\xC3\xA9";  // 512th byte halves "é"
    const std::string cutOther = "<div>" + std::string(506, 'a') + "\xC3\xA9";
    const struct {
        const char* name;
        std::string body;
        bool html;
    } cases[] = {
        {"upper-case doctype after blanks", "  \n<!DOCTYPE HTML><html>", true},
        {"html tag", "<html><body>", true},
        {"xml declaration", "<?xml version=\"1.0\"?><Error/>", true},
        {"json array", "[{\"type\":\"file\"}]", false},
        {"other tag", "<div>", false},
        {"empty", "", false},
        {"cut character", cut, true},
        {"markup after 512 bytes", std::string(512, ' ') + "<html>", false},
    };
    // The cut character shows that a page start is still recognised when the first 512 bytes are
    // not valid UTF-8. In the last case 512 blanks push the tag just past those bytes, so it no
    // longer counts.
    for (const auto& c : cases) {
        EXPECT_EQ(HFClient::looksLikeHTML(c.body), c.html) << c.name;
    }
}

TEST(HFClient, JsonBodyCheckQuotesTheStartOfAMarkupPage) {
    // Returns the quoted snippet if the body is rejected and nullopt if it passes, so a rejection
    // with an empty quote stays distinguishable from acceptance.
    auto snippet = [](const std::string& body) -> std::optional<std::string> {
        try {
            HFClient::validateJSONResponse(body, "models/x");
        } catch (const ModelDownloadError& error) {
            EXPECT_EQ(error.kind(), ModelDownloadError::Kind::htmlErrorResponse);
            EXPECT_EQ(error.path(), "models/x");
            return error.snippet();
        }
        return std::nullopt;
    };
    // This check is stricter than looksLikeHTML: a heading or paragraph tag is enough to reject
    // the body. Blanks around the page are trimmed from the quote.
    EXPECT_EQ(snippet("\n  <h1>Bad gateway</h1>\n"), "<h1>Bad gateway</h1>");
    const std::string page = "<p>" + std::string(297, 'x');
    EXPECT_EQ(snippet(page), page.substr(0, 100));
    // The quote stops at 100 characters: 3 for the tag and 97 of the 120 letters.
    EXPECT_EQ(snippet("<p>" + std::string(120, 'a') + "\xC3\xA9"), "<p>" + std::string(97, 'a'));
    for (const char* passes : {"[]", "{}", "", "  [1]"}) {
        EXPECT_EQ(snippet(passes), std::nullopt) << passes;
    }
    // Not UTF-8 in its first 512 bytes: only a real page start counts, quoted as nothing.
    EXPECT_EQ(snippet("<html>" + std::string(505, 'a') + "\xC3\xA9"), "");
    // The same length arithmetic, 5 + 506 = 511, splits the last character again, but a div is no
    // page start, so the body passes.
    EXPECT_EQ(snippet("<div>" + std::string(506, 'a') + "\xC3\xA9"), std::nullopt);

    try {
        HFClient::validateJSONResponse("<h1>x</h1>", "dir");
    } catch (const ModelDownloadError& error) {
        EXPECT_STREQ(error.what(),
                     "HuggingFace returned HTML instead of JSON for dir (rate limit or server issue): <h1>x</h1>");
    }
}

// Writes whole seconds in GMT, the form HTTP dates take. The day and month names follow the C
// locale, so the process must not switch to another one.
std::string httpDateAt(std::time_t when) {
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

TEST(HFClient, RetryAfterAsSecondsOrAsAnHttpDate) {
    // The dates are built from the same clock that is passed in, so the differences are exact: now
    // + 10 gives 10, and now - 600 is raised to 0 just as "-3" is.
    const ManualClock clock;
    const std::time_t now = std::chrono::system_clock::to_time_t(clock.now());
    const struct {
        std::string value;
        std::optional<double> seconds;
    } cases[] = {
        {"120", 120.0},
        {"1.5", 1.5},
        {"-3", 0.0},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
        {httpDateAt(now + 10), 10.0},
        {httpDateAt(now - 600), 0.0},
        {"Xyz, 01 Jan 2030 00:00:00 GMT", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HFClient::retryAfter(withHeader("retry-after", c.value), clock), c.seconds) << '"' << c.value << '"';
    }
    HttpResponseHead none;
    EXPECT_EQ(HFClient::retryAfter(none, clock), std::nullopt);
}

// The rel value is split at blanks and compared word by word, so "last next" matches and
// "nextpage" does not. A comma inside the angle brackets belongs to the address. The first entry
// marked next settles the result: if its address does not parse, the later valid p4 is not tried.
TEST(HFClient, NextPageFromTheLinkHeader) {
    const struct {
        const char* header;
        std::optional<std::string> next;
    } cases[] = {
        {"no brackets; rel=next", std::nullopt},
        {"<https://hub.example/p2>; rel=\"prev\"", std::nullopt},
        {"<https://hub.example/p2>; rel=next", "https://hub.example/p2"},
        {"<https://hub.example/p2>; REL=\" next \"", "https://hub.example/p2"},
        {"<https://hub.example/p1>; rel=\"prev\", <https://hub.example/p3>; rel=\"next\"", "https://hub.example/p3"},
        {"<https://hub.example/p3>; rel=\"last next\"", "https://hub.example/p3"},
        {"<https://hub.example/p3>; rel=\"nextpage\"", std::nullopt},
        {"<https://hub.example/a,b>; rel=next", "https://hub.example/a,b"},
        {"<not a url>; rel=next, <https://hub.example/p4>; rel=next", std::nullopt},
        {"<https://hub.example/p2", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto next = HFClient::nextPageURL(withHeader("link", c.header));
        EXPECT_EQ(next ? std::optional<std::string>(next->text()) : std::nullopt, c.next) << c.header;
    }
}

TEST(HFClient, OfflineSwitchIsProcessWide) {
    ScopedHub hub("http://hub.example");
    // Needs the switch off on entry, so a test in the same process that left it on would make this
    // one fail.
    EXPECT_FALSE(HFClient::offlineMode());
    HFClient::setOfflineMode(true);
    EXPECT_TRUE(HFClient::offlineMode());
}

}  // namespace
}  // namespace velmarin
