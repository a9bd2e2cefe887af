/*
 * Runs the client that greets a publishing site against an HTTP server on the loopback interface.
 * A harness starts the server, aims a target at its address and builds the client; a test sets the
 * reply to the hello path, calls hello and checks the decoded site or the PublishError. The
 * remaining tests need no server: they translate uploader failures into publishing errors and
 * match podcast addresses against a site's list.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kit/LoopbackServer.h"
#include "sharing/ExchangeError.h"
#include "sharing/PublishClient.h"
#include "sharing/PublishError.h"
#include "support/CancellationError.h"

namespace velmarin {
namespace {

using testkit::LoopbackServer;
using Response = LoopbackServer::Response;

// The members depend on their order: target reads the address of the running server, and client is
// built from target.
struct SiteHarness {
    LoopbackServer server;
    PublishTarget target{PublishTarget::stableID(*Url::parse(server.url("/base"))), "Lab Site",
                         *Url::parse(server.url("/base"))};
    PublishClient client{target, "tok-9", std::make_shared<HttpClient>()};

    void answer(Response response) {
        // The response is captured by value because the handler runs after answer has returned.
        // Calling answer again in a test changes what the next hello receives.
        server.route("GET", "/base/api/v1/hello", [response](const LoopbackServer::Request&) { return response; });
    }
    // Returns the error so that a test can compare it as a value. If hello succeeds, the test is
    // marked as failed, and the value returned after that only satisfies the return type.
    // Exceptions of other types are not caught and reach the test.
    PublishError failure() {
        try {
            client.hello();
        } catch (const PublishError& error) {
            return error;
        }
        ADD_FAILURE() << "hello did not fail";
        return PublishError::damaged();
    }
};

Response json(const nlohmann::json& body, int status = 200) {
    return Response::text(body.dump(), status, "application/json");
}

// A greeting needs no more than the protocol. A missing review reads as "manual", so reviewsFirst
// is true; the name stays empty and is not filled in from the target, and the size limit and
// podcast list stay absent.
TEST(PublishClient, AGreetingWithOnlyAProtocolTakesTheDefaults) {
    SiteHarness h;
    h.answer(json({{"protocol", 1}}));
    const auto site = h.client.hello();
    EXPECT_EQ(site.protocolVersion, 1);
    EXPECT_EQ(site.name, "");
    EXPECT_EQ(site.review, "manual");
    EXPECT_TRUE(site.reviewsFirst());
    EXPECT_EQ(site.accepts, PublishSite::Accepts{});
    EXPECT_FALSE(site.maxPackageMB);
    EXPECT_FALSE(site.podcasts);

    const auto request = h.server.requests().at(0);
    EXPECT_EQ(request.path, "/base/api/v1/hello");
    EXPECT_EQ(request.header("authorization"), "Bearer tok-9");
    EXPECT_EQ(request.header("user-agent"), "Velmarin/1.13.2");
    EXPECT_EQ(request.header("accept"), "application/json");
}

TEST(PublishClient, FullGreetingAndProtocolVersions) {
    SiteHarness h;
    // Protocol 0 is accepted like 1, while 2 is refused further down. The accepts object names two
    // of its three flags, and the one left out reads as false, giving {true, false, true}.
    const nlohmann::json full = {{"protocol", 0},       {"name", "Lab"},
                                 {"review", "auto"},    {"accepts", {{"transcripts", true}, {"partial", true}}},
                                 {"maxPackageMB", 200}, {"podcasts", {"https://feeds.example.org/a.xml"}}};
    h.answer(json(full));
    const auto site = h.client.hello();
    EXPECT_FALSE(site.reviewsFirst());
    EXPECT_EQ(site.accepts, (PublishSite::Accepts{true, false, true}));
    EXPECT_EQ(site.maxPackageMB, 200);
    EXPECT_EQ(PublishSite::fromJson(site.toJson()), site);

    // The reply calls itself "Lab", but the error uses the target's name, "Lab Site", which is the
    // one the user knows from the settings.
    h.answer(json({{"protocol", 2}, {"name", "Lab"}}));
    EXPECT_EQ(h.failure(), PublishError::newerProtocol("Lab Site"));
    EXPECT_STREQ(h.failure().what(),
                 "Lab Site speaks a newer protocol than this copy of Velmarin. Update the app to publish there.");
    h.answer(json({{"name", "Lab"}}));
    EXPECT_EQ(h.failure(), PublishError::unreadable("Lab Site"));
    // One address that does not parse makes the entire greeting unreadable; it is not dropped from
    // the list.
    h.answer(json({{"protocol", 1}, {"podcasts", {"not an address"}}}));
    EXPECT_EQ(h.failure(), PublishError::unreadable("Lab Site"));
}

// An error text in a JSON body wins over the status. Without one the status decides: 401 and 403
// blame the token, 404 counts as an unreadable answer, and 500 is quoted with its number and
// phrase. A plain body such as "denied" is not shown to the user.
TEST(PublishClient, RefusalsPreferTheSiteOwnWords) {
    struct Case {
        const char* name;
        Response response;
        PublishError expected;
    };
    const std::vector<Case> cases = {
        {"403 with a reason", json({{"error", "Your token expired."}}, 403),
         PublishError::refused("Your token expired.")},
        {"404 with a reason", json({{"error", "Nope."}}, 404), PublishError::refused("Nope.")},
        {"403 without", Response::text("", 403), PublishError::refused("Lab Site did not accept the token.")},
        {"401 without", Response::text("denied", 401), PublishError::refused("Lab Site did not accept the token.")},
        {"404 without", Response::text("<html/>", 404, "text/html"), PublishError::unreadable("Lab Site")},
        {"500 without", Response::text("oops", 500),
         PublishError::refused("Lab Site answered 500 (Internal Server Error).")},
    };
    for (const auto& c : cases) {
        SiteHarness h;
        h.answer(c.response);
        EXPECT_EQ(h.failure(), c.expected) << c.name;
    }
}

TEST(PublishClient, TransportFailuresNameTheSiteAndCancellationStaysCancellation) {
    // The server is destroyed at the end of the inner block, which leaves a well-formed address
    // where it no longer listens. The address has to be taken out before that.
    std::string gone;
    {
        LoopbackServer closed;
        gone = closed.url("/");
    }
    const PublishTarget target{Uuid::random(), "Lab Site", *Url::parse(gone)};
    const PublishClient client(target, "t", std::make_shared<HttpClient>());
    try {
        client.hello();
        ADD_FAILURE() << "reached a closed port";
    } catch (const PublishError& error) {
        EXPECT_EQ(error.kind(), PublishError::Kind::unreachable);
        // The detail comes from the transport and its wording can vary, so only the prefix is
        // fixed and the rest is taken from the error itself.
        EXPECT_EQ(std::string(error.what()), "Lab Site could not be reached: " + error.detail());
    }
    // The port is closed as well, so this also shows that a stopped call is reported as cancelled
    // and not as an unreachable site.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(client.hello(stop.get_token()), CancellationError);
}

TEST(PublishClient, TheTokenNeverFollowsARedirectToAnotherHost) {
    LoopbackServer elsewhere;
    elsewhere.route("GET", "/hello", [](const LoopbackServer::Request&) { return json({{"protocol", 1}}); });
    SiteHarness h;
    // Status 307 keeps the method, so the second server receives a GET on its own route. The
    // redirect is followed and its greeting accepted; only the authorization header must be gone.
    h.answer(Response::redirect("http://localhost:" + std::to_string(elsewhere.port()) + "/hello", 307));
    h.client.hello();
    // An assertion that stops the test, because the next line indexes the first request.
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    EXPECT_FALSE(elsewhere.requests()[0].header("authorization"));
}

// hello is not called first: the uploader is set up from the client's target and token alone.
TEST(PublishClient, TheUploaderIsAimedAtTheSiteUnderItsName) {
    SiteHarness h;
    const auto exchange = h.client.exchange();
    EXPECT_EQ(exchange.site, h.target.site);
    EXPECT_EQ(exchange.siteName, "Lab Site");
    EXPECT_EQ(exchange.credential, ExchangeCredential::token("tok-9"));
    EXPECT_EQ(exchange.attempts, 3);
    EXPECT_EQ(exchange.pause, std::chrono::seconds(2));
}

// The site's name is passed in because the texts of ExchangeError name the Exchange instead. An
// unreachable error therefore hands over only its detail, "timed out", and the sentence is built
// anew. A changed file becomes a refusal that carries the original text.
TEST(PublishError, UploaderFailuresInPublishingWords) {
    const std::string site = "Lab Site";
    EXPECT_EQ(PublishError::from(ExchangeError::refused(409, "Already there."), site),
              PublishError::refused("Already there."));
    EXPECT_EQ(PublishError::from(ExchangeError::unreachable("timed out"), site),
              PublishError::unreachable(site, "timed out"));
    EXPECT_EQ(PublishError::from(ExchangeError::unreadable(), site), PublishError::unreadable(site));
    EXPECT_EQ(PublishError::from(ExchangeError::fileChanged(), site),
              PublishError::refused("The package changed while it was being sent."));
    EXPECT_EQ(PublishError::from(ExchangeError::damaged(), site), PublishError::damaged());

    EXPECT_STREQ(PublishError::noToken(site).what(), "There is no token for Lab Site. Add it in Settings › Sites.");
    EXPECT_STREQ(PublishError::unreadable(site).what(),
                 "Lab Site answered with something the app could not read. It may not take packages from Velmarin.");
    EXPECT_STREQ(PublishError::notThisPodcast(site).what(), "Lab Site does not take this podcast.");
    EXPECT_STREQ(PublishError::damaged().what(), "The package did not arrive whole. Try again.");
}

// With no list or an empty one a site takes a podcast even if it has no address. Once the list has
// an entry, a podcast without an address is refused.
TEST(PublishSite, WhichPodcastsASiteTakes) {
    PublishSite any;
    EXPECT_TRUE(any.takes(std::nullopt));
    any.podcasts = std::vector<Url>{};
    EXPECT_TRUE(any.takes(std::nullopt)) << "an empty list takes everything";

    PublishSite listing;
    listing.podcasts = {*Url::parse("https://Feeds.Example.org/shows/a%20b/?x=1")};
    EXPECT_FALSE(listing.takes(std::nullopt));
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://user@feeds.example.org:8080/shows/a%20b/?x=1#top", true},
        {"https://FEEDS.example.org/shows/a%20b///?x=1", true},
        {"https://feeds.example.org/shows/a%20b?x=1", true},
        {"https://feeds.example.org/Shows/a%20b?x=1", false},
        {"https://feeds.example.org/shows/a%20b?X=1", false},
        {"https://feeds.example.org/shows/a%20b", false},
        {"https://feeds.example.org/shows/%61%20b?x=1", true},  // escapes in the path are decoded
    };
    for (const auto& [address, expected] : cases) {
        const auto url = Url::parse(address);
        // Without this check an address that failed to parse would be passed as no address, which
        // the listing refuses, and the cases expecting false would pass for the wrong reason.
        ASSERT_TRUE(url) << address;
        EXPECT_EQ(listing.takes(url), expected) << address;
    }
    PublishSite plain;
    plain.podcasts = {*Url::parse("https://feeds.example.org/feed")};
    EXPECT_FALSE(plain.takes(Url::parse("https://feeds.example.org/feed?"))) << "\"?\" against no query";
    EXPECT_EQ(PublishSite::comparable(*Url::parse("https://h.example/")), "h.example");
}

}  // namespace
}  // namespace velmarin
