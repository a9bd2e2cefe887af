/*
 * Runs HFTreeLister::listTree against a loopback HTTP server standing in for the model hub, and
 * checks the files it returns, the requests it sends and the errors it ends with. A test builds a
 * Hub, gives its server canned answers, then calls list(), which goes through the session to that
 * server. Folders lead to further requests and Link headers to further pages, so the recorded
 * request targets show the order of the walk. Failures are caught with failure(), which turns a
 * thrown error into a value whose fields can be compared.
 */
#include "speech/models/HFTreeLister.h"

#include "ModelStoreTestSupport.h"
#include "SpeechLogCapture.h"
#include "kit/LoopbackServer.h"
#include "speech/models/ModelDownloadError.h"
#include "support/InvalidNumericValue.h"
#include "support/Url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace velmarin {
namespace {

using testing::ScopedEnvironment;
using testing::ScopedHub;
using testkit::LoopbackServer;
using Response = LoopbackServer::Response;

// The body is sent as it is, so tests also use this for text that isn't valid JSON but is labelled
// as JSON.
Response json(std::string body, int status = 200) {
    return Response::text(std::move(body), status, "application/json");
}

// Without a link the response has no Link header at all, which is how the last page of a listing
// looks.
Response page(std::string body, std::string link = {}) {
    Response response = json(std::move(body));
    if (!link.empty()) response.headers.emplace_back("Link", std::move(link));
    return response;
}

// Accepts files and folders alike; the bool tells the filter that the path is a folder.
const HFTreeLister::Include everything = [](const std::string&, bool) { return true; };

// Members are initialised in the order declared, and that order matters: the server must exist
// before its address goes to the scope, and the scope must be in place before the session is made.
// Destruction runs the other way round, so the server outlives both.
struct Hub {
    LoopbackServer server;
    ScopedHub scope{server.url("")};
    HubSession session = testing::testSession();

    std::vector<RemoteFile> list(std::string_view startingAt = "", const HFTreeLister::Include& include = everything) {
        // Repository and revision are fixed here, which is why the routes in the tests begin with
        // /api/models/r/n/tree/main; a non-empty startingAt follows as a further path.
        return HFTreeLister::listTree("r/n", "main", startingAt, include, HFTreeLister::fetch(session));
    }
    // Targets keep their query string and come in order of arrival, so two pages of one folder can
    // be told apart.
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& request : server.requests()) out.push_back(request.target);
        return out;
    }
};

TEST(HFTreeLister, WalksPagesAndFoldersDepthFirstInTheHubsOrder) {
    Hub hub;
    // One handler answers both pages of the root, because they share a path and differ only in the
    // query.
    hub.server.route("GET", "/api/models/r/n/tree/main", [&](const LoopbackServer::Request& request) {
        if (request.target.find("cursor=2") != std::string::npos)
            return page(R"([{"type":"file","path":"c.json","size":3}])");
        // Entries that test the reading of one field each. A missing size (b.txt) and a fractional
        // one (2.5) become -1, while 7.0 counts as 7 and 0 stays 0. An oid that isn't a hash is
        // dropped but its file is kept. An entry of another type, without a type, or with a path
        // that isn't text is passed over without an error.
        return page(R"([
            {"type":"file","path":"a.bin","size":10},
            {"type":"directory","path":"d"},
            {"type":"directory","path":"skipped"},
            {"type":"file","path":"b.txt"},
            {"type":"file","path":"excluded.bin","size":1},
            {"type":"file","path":"half.bin","size":2.5},
            {"type":"file","path":"whole.bin","size":7.0,"lfs":{"oid":"not a hash","size":7}},
            {"type":"file","path":"empty.bin","size":0},
            {"type":"link","path":"odd","size":1},
            {"path":"untyped"},
            {"type":"file","path":42}
        ])",
                    "<" + hub.server.url("/api/models/r/n/tree/main?cursor=2") + ">; rel=\"next\"");
    });
    // An oid of 64 hexadecimal digits is accepted, and comes back as the third field of the file.
    hub.server.serve("/api/models/r/n/tree/main/d", page(R"([{"type":"file","path":"d/x.bin","size":5,"lfs":{"oid":")" +
                                                         std::string(64, 'a') + R"(","size":5}}])"));
    hub.server.serve("/api/models/r/n/tree/main/skipped", page("[]"));

    // The filter is asked about folders too. Refusing "skipped" must save its request, which the
    // list of targets below confirms, although the server would have answered it.
    const auto files = hub.list("", [](const std::string& path, bool isDirectory) {
        return isDirectory ? path != "skipped" : path != "excluded.bin";
    });
    // d/x.bin stands between a.bin and b.txt because a folder is walked at the point where it is
    // met, before the rest of its page. The second page's c.json comes last.
    EXPECT_EQ(files, (std::vector<RemoteFile>{{"a.bin", 10},
                                              {"d/x.bin", 5, std::string(64, 'a')},
                                              {"b.txt", -1},
                                              {"half.bin", -1},
                                              {"whole.bin", 7},
                                              {"empty.bin", 0},
                                              {"c.json", 3}}));
    // The folder is requested before the second page, so the next link waits until the entries of
    // the current page are done.
    EXPECT_EQ(hub.targets(), (std::vector<std::string>{"/api/models/r/n/tree/main", "/api/models/r/n/tree/main/d",
                                                       "/api/models/r/n/tree/main?cursor=2"}));
}

TEST(HFTreeLister, StopsWhenAPageLeadsBackToItself) {
    Hub hub;
    // Both folders link to themselves as their next page. The unquoted rel=next must be understood
    // just like the quoted form in the test above.
    hub.server.serve("/api/models/r/n/tree/main/sub",
                     page(R"([{"type":"file","path":"sub/a","size":1}])",
                          "<" + hub.server.url("/api/models/r/n/tree/main/sub") + ">; rel=next"));
    hub.server.serve("/api/models/r/n/tree/main",
                     page(R"([{"type":"directory","path":"sub"}])",
                          "<" + hub.server.url("/api/models/r/n/tree/main") + ">; rel=next"));
    testing::SpeechLogCapture log;
    ::testing::internal::CaptureStderr();
    // The entries of a page that repeats are still kept; only the paging stops, and no error is
    // raised.
    EXPECT_EQ(hub.list(), (std::vector<RemoteFile>{{"sub/a", 1}}));
    ::testing::internal::GetCapturedStderr();
    // One request for the root and one for sub. Following either link again would go on without
    // end.
    EXPECT_EQ(hub.server.requests().size(), 2u);
    // The warning for sub comes first, since sub is finished while the root's entries are still
    // being walked. The root has an empty path and is therefore named "repo root".
    EXPECT_EQ(log.messages(LogLevel::warning),
              (std::vector<std::string>{
                  "Pagination cursor for sub repeats " + hub.server.url("/api/models/r/n/tree/main/sub") +
                      "; stopping after 1 page(s).",
                  "Pagination cursor for repo root repeats " + hub.server.url("/api/models/r/n/tree/main") +
                      "; stopping after 1 page(s).",
              }));
}

// Returns a copy of the expected error, or nullopt if the body didn't throw. An exception of
// another type is recorded as a test failure and gives nullopt as well, so callers must check the
// result before they use it.
template <class Error>
std::optional<Error> failure(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected error: " << other.what();
    }
    return std::nullopt;
}

TEST(HFTreeLister, FailuresEndTheWholeListing) {
    // The three blank characters in front check that HTML is recognised behind leading white
    // space. The expected excerpt, substr(3, 100), starts after them and is 100 characters long;
    // the 200 letters make the page longer than that, so the limit really applies.
    const std::string htmlPage = "\n  <!DOCTYPE html><html><head><title>401</title></head><body>" +
                                 std::string(200, 'x');
    // An empty text means that only the kind is compared. The same HTML page appears with status
    // 200 and 401 and gives different kinds, so a refused access is recognised by its status
    // before the body is looked at.
    const struct {
        const char* name;
        Response root;  // of the folder listed, "d", or of the repository root for the first row
        Response folder;
        ModelDownloadError::Kind kind;
        std::string text;
    } cases[] = {
        {"429 on the root", json("{}", 429), json("[]"), ModelDownloadError::Kind::rateLimited,
         "Hugging Face rate limit encountered: Rate limited while listing files (HTTP 429)"},
        {"503 in a folder", page(R"([{"type":"directory","path":"d/e"}])"), json("[]", 503),
         ModelDownloadError::Kind::rateLimited,
         "Hugging Face rate limit encountered: Rate limited while listing files in d/e (HTTP 503)"},
        {"404 with a JSON object", json(R"({"error":"Repository not found"})", 404), json("[]"),
         ModelDownloadError::Kind::invalidResponse, "Received an invalid response from Hugging Face."},
        {"HTML instead of JSON", Response::text(htmlPage, 200, "text/html"), json("[]"),
         ModelDownloadError::Kind::htmlErrorResponse,
         "HuggingFace returned HTML instead of JSON for d (rate limit or server issue): " + htmlPage.substr(3, 100)},
        // A gated repository: the person has to accept its conditions and send a token.
        {"401 with a page", Response::text(htmlPage, 401, "text/html"), json("[]"),
         ModelDownloadError::Kind::accessDenied,
         "The model hub refused access to r/n (HTTP 401): accept the model's conditions on the hub and send an "
         "access token with the request."},
        {"403 in a folder", page(R"([{"type":"directory","path":"d/e"}])"), json(R"({"error":"gated"})", 403),
         ModelDownloadError::Kind::accessDenied, ""},
        {"array of numbers", json("[1,2]"), json("[]"), ModelDownloadError::Kind::invalidResponse, ""},
        {"climbing out", json(R"([{"type":"file","path":"../evil","size":1}])"), json("[]"),
         ModelDownloadError::Kind::invalidResponse, ""},
        {"absolute name", json(R"([{"type":"file","path":"/etc/passwd","size":1}])"), json("[]"),
         ModelDownloadError::Kind::invalidResponse, ""},
        {"empty component", json(R"([{"type":"file","path":"d//x","size":1}])"), json("[]"),
         ModelDownloadError::Kind::invalidResponse, ""},
        {"folder listing itself", page(R"([{"type":"directory","path":"d/e"}])"),
         json(R"([{"type":"directory","path":"d/e"}])"), ModelDownloadError::Kind::invalidResponse, ""},
    };
    for (const auto& c : cases) {
        Hub hub;
        // The first row is recognised by its address, so it has to stay first and c has to stay a
        // reference; a copy would never match.
        const bool fromRoot = &c == &cases[0];
        hub.server.serve(fromRoot ? "/api/models/r/n/tree/main" : "/api/models/r/n/tree/main/d", c.root);
        // Requested only in rows whose first answer lists d/e. In the last row d/e lists itself,
        // which must be refused, or the walk would go down into it again and again.
        hub.server.serve("/api/models/r/n/tree/main/d/e", c.folder);
        const auto error = failure<ModelDownloadError>([&] { hub.list(fromRoot ? "" : "d"); });
        // Stops the test here, because the lines below dereference the error.
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), c.kind) << c.name;
        if (!c.text.empty()) {
            EXPECT_EQ(error->what(), c.text) << c.name;
        }
    }
}

TEST(HFTreeLister, NumbersAndBodiesThatAreNotAListing) {
    Hub hub;
    // Status and content type are those of a good answer, so only the JSON parser can object, and
    // its own exception reaches the caller unchanged.
    hub.server.serve("/api/models/r/n/tree/main/text", json("not json"));
    hub.server.serve("/api/models/r/n/tree/main/overflow", json(R"([{"type":"file","path":"a","size":1e400}])"));
    hub.server.serve("/api/models/r/n/tree/main/negative", json(R"([{"type":"file","path":"a","size":-5}])"));
    // This is 2^64 - 1: it fits an unsigned 64-bit number, so the parser takes it, but not a
    // signed one. The refusal therefore comes when the size is converted.
    hub.server.serve("/api/models/r/n/tree/main/huge",
                     json(R"([{"type":"file","path":"a","size":18446744073709551615}])"));
    EXPECT_THROW(hub.list("text"), nlohmann::json::parse_error);
    EXPECT_THROW(hub.list("overflow"), nlohmann::json::parse_error);
    // A negative size is an error and isn't read as unknown, although -1 stands for an unknown
    // size in the results.
    for (const char* folder : {"negative", "huge"}) {
        const auto error = failure<InvalidNumericValue>([&] { hub.list(folder); });
        ASSERT_TRUE(error) << folder;
        EXPECT_EQ(error->field(), "size");
    }
}

TEST(HFTreeLister, SendsNothingOffline) {
    Hub hub;
    // The switch is static on HFClient, so it applies to the session that the Hub has already
    // made.
    HFClient::setOfflineMode(true);
    const auto error = failure<ModelDownloadError>([&] { hub.list(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ModelDownloadError::Kind::networkDisabled);
    // The operation names the path that would have been requested, without the host.
    EXPECT_EQ(error->operation(), "listTree(/api/models/r/n/tree/main)");
    EXPECT_TRUE(hub.server.requests().empty());
}

TEST(HFTreeLister, SendsTheTokenAndNothingElseOfNote) {
    Hub hub;
    // Set after the Hub has made its session, so the token must be read no earlier than the
    // listing itself.
    ScopedEnvironment token({{"HF_TOKEN", "hf_listing"}});
    hub.server.serve("/api/models/r/n/tree/main", page("[]"));
    // An empty array is a valid listing with no files, not an invalid response.
    EXPECT_TRUE(hub.list().empty());
    ASSERT_EQ(hub.server.requests().size(), 1u);
    EXPECT_EQ(hub.server.requests()[0].header("authorization"), "Bearer hf_listing");
    EXPECT_EQ(hub.server.requests()[0].method, "GET");
}

TEST(HFTreeLister, TokenStaysBehindWhenAPageLinksToAnotherHost) {
    // This second server listens on its own port and plays the other host.
    LoopbackServer elsewhere;
    elsewhere.serve("/page2", page(R"([{"type":"file","path":"b","size":1}])"));
    Hub hub;
    ScopedEnvironment token({{"HF_TOKEN", "hf_listing"}});
    // Another port is another origin, as another host would be.
    hub.server.serve("/api/models/r/n/tree/main",
                     page(R"([{"type":"file","path":"a","size":1}])", "<" + elsewhere.url("/page2") + ">; rel=next"));
    // The foreign link is still followed and its file joins the list; only the token is held back.
    EXPECT_EQ(hub.list(), (std::vector<RemoteFile>{{"a", 1}, {"b", 1}}));
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    // nullopt means that the header is absent, not that it is empty.
    EXPECT_EQ(elsewhere.requests()[0].header("authorization"), std::nullopt);
}

}  // namespace
}  // namespace velmarin
