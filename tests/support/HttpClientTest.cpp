/*
 * Drives HttpClient against real HTTP and HTTPS servers on the loopback interface and checks both
 * what the client returns and what the server received. send collects the whole answer, stream
 * hands the head and pieces to callbacks, and download writes to a file; failures arrive as
 * HttpError with a kind. Timing tests run the transfer on a second thread while the test's thread
 * moves a ManualClock, opens a ChunkGate and waits on Arrivals, so no real time-out has to pass.
 * LineSplitter, which turns pieces into lines, is tested alone and on a stream.
 */
#include "support/HttpClient.h"

#include "kit/ExternalTool.h"
#include "kit/LoopbackServer.h"
#include "support/Clock.h"
#include "support/Logger.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace velmarin;
using testkit::ChunkGate;
using testkit::LoopbackServer;
using Kind = HttpError::Kind;

namespace {

HttpRequest get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

// Runs `call` expecting an HttpError and returns its kind.
template <typename Call>
Kind failureKind(Call&& call) {
    // Only HttpError is caught; anything else passes through and fails the calling test.
    try {
        call();
    } catch (const HttpError& error) {
        EXPECT_NE(std::string(error.what()), "");
        return error.kind();
    }
    // ASSERT macros return void and can't be used in a function with a result. The kind returned
    // below is only a filler: the recorded failure fails the test even where Kind::other is
    // expected.
    ADD_FAILURE() << "no HttpError was thrown";
    return Kind::other;
}

// Waits for a call running on another thread; a hang fails instead of blocking the run.
template <typename T>
T finish(std::future<T>& future) {
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the transfer did not end";
        // Returning would not help, because the destructor of a future from std::async waits for
        // its thread and would hang as well.
        std::abort();
    }
    return future.get();
}

// Counts body pieces as the client receives them, so a test can act in step.
class Arrivals {
public:
    void add(std::string_view chunk) {
        std::lock_guard lock(mutex_);
        body_ += chunk;
        ++count_;
        changed_.notify_all();
    }
    void waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The count is checked under the lock before waiting, so pieces that came earlier are not
        // missed. On a time-out ASSERT_TRUE leaves only this method, with the failure recorded.
        ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= count; }));
    }
    // Returns a copy, so the caller can compare it while more pieces arrive.
    std::string body() {
        std::lock_guard lock(mutex_);
        return body_;
    }

private:
    // Guards body_ and count_, which the transfer's thread writes and the test's thread reads.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string body_;
    std::size_t count_ = 0;
};

std::string fileContents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Sets an environment variable for one scope and puts the earlier state back. The environment
// belongs to the whole process, so a value left behind would reach later tests.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        // An unset variable is removed again rather than left empty, since the two can mean
        // different things.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive this object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(HttpClient, AnswersWithStatusLowerCasedHeadersAndBody) {
    LoopbackServer server;
    // Mixed case and a parameter on purpose: mimeType() must reduce this to "application/rss+xml".
    auto feed = LoopbackServer::Response::text("<rss/>", 200, "Application/RSS+XML; charset=UTF-8");
    feed.headers.emplace_back("X-Custom-Thing", "Value As Sent");
    server.serve("/feed.xml", feed);

    HttpClient client(HttpClient::Options{.userAgent = "Velmarin/1.13.2 (Linux podcast client)"});
    auto request = get(server.url("/feed.xml?x=1"));
    request.headers = {{"Accept", "application/rss+xml"}};
    HttpResponse response = client.send(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.isSuccess());
    EXPECT_EQ(response.body, "<rss/>");
    // The name is lower-cased and found in either case, but the value keeps its case.
    EXPECT_EQ(response.header("x-custom-thing"), "Value As Sent");
    EXPECT_EQ(response.header("X-CUSTOM-THING"), "Value As Sent");
    ASSERT_FALSE(response.headers.empty());
    for (const auto& header : response.headers) {
        for (char c : header.first) EXPECT_FALSE(c >= 'A' && c <= 'Z') << header.first;
    }
    EXPECT_EQ(response.mimeType(), "application/rss+xml");
    // "<rss/>" is six bytes long.
    EXPECT_EQ(response.expectedLength(), 6);
    EXPECT_EQ(response.finalUrl, server.url("/feed.xml?x=1"));

    auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    // The route was registered without a query, yet the request line must still carry it.
    EXPECT_EQ(received[0].target, "/feed.xml?x=1");
    EXPECT_EQ(received[0].header("user-agent"), "Velmarin/1.13.2 (Linux podcast client)");
    EXPECT_EQ(received[0].header("accept"), "application/rss+xml");
}

// A 404 or 503 is an answer, not an exception: its body stays readable, and callers have to look
// at the status themselves.
TEST(HttpClient, ErrorStatusesPassThroughAsStatuses) {
    LoopbackServer server;
    server.serve("/gone", LoopbackServer::Response::text("{\"error\":\"nope\"}", 404, "application/json"));
    server.serve("/busy", LoopbackServer::Response::text("", 503));
    HttpClient client;

    HttpResponse missing = client.send(get(server.url("/gone")));
    EXPECT_EQ(missing.status, 404);
    EXPECT_FALSE(missing.isSuccess());
    EXPECT_EQ(missing.body, "{\"error\":\"nope\"}");

    HttpResponse busy = client.send(get(server.url("/busy")));
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.body, "");
}

TEST(HttpClient, SendsBodiesAndMethods) {
    LoopbackServer server;
    // Echoing the method before the body lets one comparison prove that both arrived.
    auto echo = [](const LoopbackServer::Request& request) {
        return LoopbackServer::Response::text(request.method + ":" + request.body);
    };
    server.route("POST", "/v1/messages", echo);
    server.route("PUT", "/v1/jobs/7/inputs/audio", echo);
    server.route("DELETE", "/v1/jobs/7", echo);
    HttpClient client;

    auto post = get(server.url("/v1/messages"));
    post.method = "POST";
    post.body = R"({"model":"m"})";
    post.headers = {{"Content-Type", "application/json"}};
    EXPECT_EQ(client.send(post).body, R"(POST:{"model":"m"})");
    EXPECT_EQ(server.requests().back().header("content-type"), "application/json");
    // An Expect header would ask the server for an interim reply before the body is sent.
    EXPECT_FALSE(server.requests().back().header("expect").has_value());

    TemporaryFolder folder("velmarin-http-test-");
    const auto file = folder.path() / "input.bin";
    // The length is given because the data starts with a null byte, which would otherwise make the
    // string empty: 1 null, 6 letters and 1 high byte make 8. The temporary stream closes at the
    // end of the statement, so the file is complete before it is sent.
    std::ofstream(file, std::ios::binary) << std::string("\0binary\xff", 8);
    auto put = get(server.url("/v1/jobs/7/inputs/audio"));
    put.method = "PUT";
    put.bodyFile = file;
    EXPECT_EQ(client.send(put).body, "PUT:" + std::string("\0binary\xff", 8));

    auto remove = get(server.url("/v1/jobs/7"));
    remove.method = "DELETE";
    EXPECT_EQ(client.send(remove).body, "DELETE:");

    // A body file that can't be opened is reported as a file error, apart from the network kinds.
    auto missingFile = put;
    missingFile.bodyFile = folder.path() / "absent.bin";
    EXPECT_EQ(failureKind([&] { client.send(missingFile); }), Kind::fileError);
}

TEST(HttpClient, FollowsRedirectsAndReportsTheFinalAddress) {
    LoopbackServer server;
    server.serve("/old", LoopbackServer::Response::redirect("/middle", 301));
    // A relative target: resolved against /middle it becomes /new, with the query kept.
    server.serve("/middle", LoopbackServer::Response::redirect("new?page=2", 307));
    server.serve("/new", LoopbackServer::Response::text("arrived"));
    server.route("POST", "/form",
                 [](const LoopbackServer::Request&) { return LoopbackServer::Response::redirect("/result", 303); });
    server.serve("/result", LoopbackServer::Response::text("result"));
    server.serve("/loop", LoopbackServer::Response::redirect("/loop", 302));
    HttpClient client;

    HttpResponse response = client.send(get(server.url("/old")));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "arrived");
    EXPECT_EQ(response.finalUrl, server.url("/new?page=2"));

    auto form = get(server.url("/form"));
    form.method = "POST";
    form.body = "a=1";
    HttpResponse afterPost = client.send(form);
    EXPECT_EQ(afterPost.body, "result");
    // A 303 answer turns the POST into a GET, and the form body must not be sent along.
    EXPECT_EQ(server.requests().back().method, "GET");
    EXPECT_EQ(server.requests().back().body, "");

    // The address redirects to itself, so only the client's own limit can end the chain.
    EXPECT_EQ(failureKind([&] { client.send(get(server.url("/loop"))); }), Kind::tooManyRedirects);

    // With following turned off, the 301 is returned as it is, and the final address stays the one
    // asked for.
    auto notFollowed = get(server.url("/old"));
    notFollowed.followRedirects = false;
    HttpResponse redirect = client.send(notFollowed);
    EXPECT_EQ(redirect.status, 301);
    EXPECT_EQ(redirect.header("location"), "/middle");
    EXPECT_EQ(redirect.finalUrl, server.url("/old"));
}

TEST(HttpClient, OnlyHttpAndHttpsAreFetchedAlsoAfterRedirects) {
    LoopbackServer server;
    server.serve("/to-file", LoopbackServer::Response::redirect("file:///etc/passwd"));
    server.serve("/to-ftp", LoopbackServer::Response::redirect("ftp://127.0.0.1/x"));
    server.serve("/to-nowhere", LoopbackServer::Response::redirect("http://exa mple/"));
    HttpClient client;

    EXPECT_EQ(failureKind([&] { client.send(get(server.url("/to-file"))); }), Kind::unsupportedScheme);
    EXPECT_EQ(failureKind([&] { client.send(get(server.url("/to-ftp"))); }), Kind::unsupportedScheme);
    // The space in the host makes the target unusable. Coming from a server it counts as other,
    // whereas a malformed address from the caller is an invalidRequest, as checked below.
    EXPECT_EQ(failureKind([&] { client.send(get(server.url("/to-nowhere"))); }), Kind::other);
    // One request for each redirecting path, so none of the refused targets led to another one
    // here.
    EXPECT_EQ(server.requests().size(), 3u);

    EXPECT_EQ(failureKind([&] { client.send(get("file:///etc/passwd")); }), Kind::unsupportedScheme);
    EXPECT_EQ(failureKind([&] { client.send(get("gopher://127.0.0.1/")); }), Kind::unsupportedScheme);
    EXPECT_EQ(failureKind([&] { client.send(get("not a url")); }), Kind::invalidRequest);
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST(HttpClient, SecretHeadersNeverFollowARedirectToAnotherOrigin) {
    LoopbackServer origin;
    LoopbackServer other;
    other.serve("/landing", LoopbackServer::Response::text("landed"));
    origin.serve("/landing", LoopbackServer::Response::text("landed"));
    origin.serve("/same", LoopbackServer::Response::redirect("/landing"));
    origin.serve("/other-port", LoopbackServer::Response::redirect(other.url("/landing")));
    // Same server and same port, but a different host name: origins are compared by name, not by
    // the address the name leads to.
    origin.serve("/other-host",
                 LoopbackServer::Response::redirect("http://localhost:" + std::to_string(origin.port()) + "/landing"));
    HttpClient client;

    struct Row {
        const char* name;
        std::string path;
        // A reference to the server where the redirect ends, which for two of the rows is the one
        // it started from.
        LoopbackServer& landingServer;
        bool keepsSecrets;
    };
    const std::vector<Row> rows = {
        {"same origin", "/same", origin, true},
        {"another port", "/other-port", other, false},
        {"another host name", "/other-host", origin, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto request = get(origin.url(row.path));
        request.headers = {{"Authorization", "Bearer s3cret"},
                           {"x-api-key", "key-123"},
                           {"Cookie", "session=1"},
                           {"X-Auth-Token", "tok"},
                           {"Accept", "text/plain"}};
        EXPECT_EQ(client.send(request).body, "landed");
        // The landing request is the last one recorded, after the redirecting request when both go
        // to the same server.
        const auto landing = row.landingServer.requests().back();
        EXPECT_EQ(landing.path, "/landing");
        // Accept survives in every row, which shows that the client drops the secret headers and
        // not simply all of them.
        EXPECT_EQ(landing.header("accept"), "text/plain");
        EXPECT_EQ(landing.header("authorization").has_value(), row.keepsSecrets);
        EXPECT_EQ(landing.header("x-api-key").has_value(), row.keepsSecrets);
        EXPECT_EQ(landing.header("cookie").has_value(), row.keepsSecrets);
        EXPECT_EQ(landing.header("x-auth-token").has_value(), row.keepsSecrets);
    }
}

TEST(HttpClient, RefusesHeadersThatCouldSplitTheRequest) {
    LoopbackServer server;
    server.serve("/", LoopbackServer::Response::text("ok"));
    HttpClient client;

    // CR, LF and null are each tried in a value, and a space, a colon and emptiness in a name. The
    // explicit length keeps the null byte inside the string.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"X-Value", "a\r\nInjected: yes"},
        {"X-Value", "a\nb"},
        {"X-Value", "a\rb"},
        {"X-Value", std::string("a\0b", 3)},
        {"Bad Name", "v"},
        {"Bad:Name", "v"},
        {"", "v"},
    };
    for (const auto& [name, value] : rows) {
        SCOPED_TRACE(name + "=" + value);
        auto request = get(server.url("/"));
        request.headers = {{name, value}};
        EXPECT_EQ(failureKind([&] { client.send(request); }), Kind::invalidRequest);
    }
    auto badMethod = get(server.url("/"));
    badMethod.method = "GET /x HTTP/1.1\r\n";
    EXPECT_EQ(failureKind([&] { client.send(badMethod); }), Kind::invalidRequest);
    // Each refusal has to come before anything is sent.
    EXPECT_TRUE(server.requests().empty());

    // failureKind hides the message, so this case catches the error itself to check that the
    // refused value isn't quoted in it.
    try {
        auto request = get(server.url("/"));
        request.headers = {{"Authorization", "Bearer s3cret\r\n"}};
        client.send(request);
        FAIL() << "accepted a line break";
    } catch (const HttpError& error) {
        EXPECT_EQ(std::string(error.what()).find("s3cret"), std::string::npos);
    }
}

TEST(HttpClient, StopsBodiesOverTheLimit) {
    LoopbackServer server;
    server.serve("/exact", LoopbackServer::Response::text(std::string(1000, 'x')));
    LoopbackServer::Response chunked;
    chunked.chunks = {std::string(600, 'a'), std::string(600, 'b')};
    server.serve("/chunked", chunked);
    HttpClient client;

    auto request = get(server.url("/exact"));
    request.maxBodyBytes = 1000;
    EXPECT_EQ(client.send(request).body.size(), 1000u);
    // The limit is inclusive: 1000 bytes pass at 1000 and fail at 999.
    request.maxBodyBytes = 999;
    EXPECT_EQ(failureKind([&] { client.send(request); }), Kind::bodyTooLarge);

    // Without a length announced the limit still holds while the bytes arrive.
    auto unannounced = get(server.url("/chunked"));
    // The pieces add up to 1200 bytes, so the limit is crossed inside the second one, after 600
    // were accepted.
    unannounced.maxBodyBytes = 1000;
    EXPECT_EQ(failureKind([&] { client.send(unannounced); }), Kind::bodyTooLarge);
    unannounced.maxBodyBytes = 1200;
    EXPECT_EQ(client.send(unannounced).body.size(), 1200u);
}

TEST(HttpClient, IdleTimeOutIsAboutSilenceNotTotalTime) {
    LoopbackServer server;
    auto gate = std::make_shared<ChunkGate>();
    LoopbackServer::Response slow;
    slow.chunks = {"a", "b", "c", "d", "e"};
    slow.gate = gate;
    server.serve("/slow", slow);

    ManualClock clock;
    // The client measures silence on this clock, so time moves only when the test advances it.
    HttpClient client(HttpClient::Options{.clock = &clock});
    auto request = get(server.url("/slow"));
    request.idleTimeout = std::chrono::seconds(30);

    // Five pieces 20 s apart: 100 s in all, never 30 s of silence.
    Arrivals arrivals;
    auto transfer = std::async(std::launch::async, [&] {
        return client.stream(request, {}, [&](std::string_view chunk) { arrivals.add(chunk); });
    });
    for (std::size_t piece = 1; piece <= 5; ++piece) {
        clock.advance(std::chrono::seconds(20));
        gate->release();
        // Each piece has to arrive before the clock moves again. Without this wait two steps could
        // fall into one silence, and 40 s would exceed the 30 s limit.
        arrivals.waitFor(piece);
    }
    EXPECT_EQ(finish(transfer).status, 200);
    EXPECT_EQ(arrivals.body(), "abcde");
}

TEST(HttpClient, IdleTimeOutEndsASilentTransfer) {
    LoopbackServer server;
    auto gate = std::make_shared<ChunkGate>();
    LoopbackServer::Response stalled;
    stalled.chunks = {"first"};
    stalled.gate = gate;
    // The connection stays open after the only piece, so the transfer can neither finish nor be
    // reported as lost.
    stalled.stallAtEnd = true;
    server.serve("/stalled", stalled);

    ManualClock clock;
    HttpClient client(HttpClient::Options{.clock = &clock});
    auto request = get(server.url("/stalled"));
    request.idleTimeout = std::chrono::seconds(30);

    Arrivals arrivals;
    auto transfer = std::async(std::launch::async, [&] {
        return failureKind([&] { client.stream(request, {}, [&](std::string_view c) { arrivals.add(c); }); });
    });
    gate->release();
    // The silence has to be counted from a piece that was received, not from the start of the
    // request.
    arrivals.waitFor(1);
    clock.advance(std::chrono::seconds(29));
    // At 29 s the transfer must still be running; a wait of zero only looks at its state. The next
    // step brings the silence to 31 s, past the limit.
    EXPECT_EQ(transfer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(finish(transfer), Kind::timedOut);
    gate->open();
}

TEST(HttpClient, StoppingTheTokenCancelsPromptly) {
    LoopbackServer server;
    auto gate = std::make_shared<ChunkGate>();
    LoopbackServer::Response stalled;
    stalled.chunks = {"first"};
    stalled.gate = gate;
    stalled.stallAtEnd = true;
    server.serve("/stalled", stalled);
    HttpClient client;

    auto request = get(server.url("/stalled"));
    // An idle limit of an hour rules out the time-out as the reason why the transfer ends.
    request.idleTimeout = std::chrono::hours(1);
    std::stop_source stop;
    Arrivals arrivals;
    // The exception itself is returned, not a kind, so that it can be checked both with
    // isCancellation and by its exact type.
    auto transfer = std::async(std::launch::async, [&]() -> std::exception_ptr {
        try {
            client.stream(
                request, {}, [&](std::string_view c) { arrivals.add(c); }, stop.get_token());
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    });
    gate->release();
    arrivals.waitFor(1);
    stop.request_stop();
    std::exception_ptr error = finish(transfer);
    // Must be an ASSERT, since rethrowing a null pointer below is undefined.
    ASSERT_TRUE(error);
    EXPECT_TRUE(isCancellation(error));
    EXPECT_THROW(std::rethrow_exception(error), HttpCancelled);
    gate->open();

    // Already stopped: nothing is sent.
    const auto before = server.requests().size();
    EXPECT_THROW(client.send(get(server.url("/stalled")), stop.get_token()), HttpCancelled);
    EXPECT_EQ(server.requests().size(), before);
}

TEST(HttpClient, ConnectionClosedMidBodyIsAFailure) {
    LoopbackServer server;
    LoopbackServer::Response cut;
    cut.chunks = {"only ten b"};
    // Ten bytes are sent where 100 are announced, so the end of the connection can't pass for the
    // end of the body.
    cut.declaredLength = 100;
    server.serve("/cut", cut);
    HttpClient client;
    TemporaryFolder folder("velmarin-http-test-");

    const Kind kind = failureKind([&] { client.send(get(server.url("/cut"))); });
    EXPECT_EQ(kind, Kind::connectionLost);
    const auto file = folder.path() / "partial.download";
    EXPECT_EQ(failureKind([&] { client.download(get(server.url("/cut")), file); }), Kind::connectionLost);
    // A failed download leaves no partial file at the target path.
    EXPECT_FALSE(std::filesystem::exists(file));

    HttpError lost(Kind::connectionLost, "x");
    EXPECT_TRUE(lost.isTransientNetworkFailure());
    EXPECT_FALSE(HttpError(Kind::bodyTooLarge, "x").isTransientNetworkFailure());
}

TEST(HttpClient, UnreachableServerCannotConnect) {
    int port = 0;
    {
        // The server is opened only to obtain a port number; once the scope closes it, nothing is
        // expected to listen there.
        LoopbackServer closed;
        port = closed.port();
    }
    HttpClient client;
    const Kind kind = failureKind([&] { client.send(get("http://127.0.0.1:" + std::to_string(port) + "/")); });
    EXPECT_EQ(kind, Kind::cannotConnect);
}

TEST(HttpClient, StreamsTheFinalResponseInPieces) {
    LoopbackServer server;
    LoopbackServer::Response events;
    // The cuts fall between a line's break and the empty line after it, and in the middle of the
    // word "type", so no piece lines up with an event.
    events.chunks = {"data: {\"type\":\"a\"}\r\n", "\ndata: {\"ty", "pe\":\"b\"}\n\n"};
    events.headers = {{"Content-Type", "text/event-stream"}};
    server.serve("/events", events);
    server.serve("/go", LoopbackServer::Response::redirect("/events", 302));
    HttpClient client;

    std::vector<HttpResponseHead> heads;
    std::vector<std::string> lines;
    std::vector<std::string> order;
    LineSplitter splitter;
    HttpResponseHead head = client.stream(
        get(server.url("/go")),
        [&](const HttpResponseHead& h) {
            heads.push_back(h);
            order.push_back("head");
        },
        [&](std::string_view chunk) {
            order.push_back("chunk");
            splitter.feed(chunk, [&](std::string_view line) { lines.emplace_back(line); });
        });
    // Hands out a last line that has no break; here the text ends with one, so nothing is added to
    // the four lines.
    splitter.finish([&](std::string_view line) { lines.emplace_back(line); });

    // The redirect's own head is not reported, only that of the answer which carries the body.
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].status, 200);
    EXPECT_EQ(heads[0].mimeType(), "text/event-stream");
    EXPECT_EQ(order.front(), "head");
    EXPECT_EQ(head.finalUrl, server.url("/events"));
    EXPECT_EQ(lines, (std::vector<std::string>{"data: {\"type\":\"a\"}", "", "data: {\"type\":\"b\"}", ""}));

    // A failing callback ends the transfer with its own error.
    EXPECT_THROW(
        client.stream(get(server.url("/events")), {}, [](std::string_view) { throw std::logic_error("stop reading"); }),
        std::logic_error);

    // No body at all still reports the head.
    server.serve("/empty", LoopbackServer::Response::text("", 204));
    // A 204 has no body, so the head callback must not depend on a first piece arriving.
    int headCalls = 0;
    client.stream(get(server.url("/empty")),
                  [&](const HttpResponseHead& h) {
                      ++headCalls;
                      EXPECT_EQ(h.status, 204);
                  },
                  {});
    EXPECT_EQ(headCalls, 1);
}

TEST(LineSplitter, JoinsLinesAcrossPieces) {
    struct Row {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
    };
    const std::vector<Row> rows = {
        {"crlf split between pieces", {"a\r", "\nb\n"}, {"a", "b"}},
        {"last line without break", {"x\ny"}, {"x", "y"}},
        {"empty lines kept", {"\n\n"}, {"", ""}},
        {"one byte at a time", {"d", "a", "t", "a", "\n"}, {"data"}},
        {"nothing", {}, {}},
    };
    // In the first row the carriage return ends one piece and the line feed starts the next, so
    // "a" must come out once, without the CR and without an empty line after it. In the second row
    // "y" appears only through finish.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LineSplitter splitter;
        std::vector<std::string> lines;
        for (const auto& piece : row.pieces) splitter.feed(piece, [&](std::string_view l) { lines.emplace_back(l); });
        splitter.finish([&](std::string_view l) { lines.emplace_back(l); });
        EXPECT_EQ(lines, row.lines);
    }
}

TEST(HttpClient, DownloadsToAFileWithProgress) {
    LoopbackServer server;
    LoopbackServer::Response audio;
    // 300 + 200 + 500 bytes match the announced 1000, and the different digits would reveal
    // swapped or lost pieces.
    audio.chunks = {std::string(300, '1'), std::string(200, '2'), std::string(500, '3')};
    audio.declaredLength = 1000;
    audio.headers = {{"Content-Type", "audio/mpeg"}};
    server.serve("/episode.mp3", audio);
    LoopbackServer::Response unknownLength;
    unknownLength.chunks = {"ab", "cd"};
    server.serve("/unknown", unknownLength);
    server.serve("/missing.mp3", LoopbackServer::Response::text("no such file", 404));
    HttpClient client;
    TemporaryFolder folder("velmarin-http-test-");

    std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> progress;
    auto record = [&](std::int64_t received, std::optional<std::int64_t> expected) {
        progress.emplace_back(received, expected);
    };
    const auto file = folder.path() / "a.download";
    HttpResponseHead head = client.download(get(server.url("/episode.mp3")), file, record);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.mimeType(), "audio/mpeg");
    EXPECT_EQ(fileContents(file), std::string(300, '1') + std::string(200, '2') + std::string(500, '3'));
    // The mode must be exactly 0600, so other users can't read the download.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), (std::pair<std::int64_t, std::optional<std::int64_t>>{1000, 1000}));
    // Each report must exceed the one before, so repeated totals are not allowed.
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);

    progress.clear();
    // The same path is used again: the four new bytes must replace the thousand old ones, not
    // follow them or overwrite only their start.
    client.download(get(server.url("/unknown")), file, record);
    EXPECT_EQ(fileContents(file), "abcd");
    ASSERT_FALSE(progress.empty());
    // No length was announced, so the expected total stays empty instead of showing a guess.
    for (const auto& [received, expected] : progress) EXPECT_FALSE(expected.has_value());

    HttpResponseHead missing = client.download(get(server.url("/missing.mp3")), file, record);
    // As with send, a 404 doesn't throw, and the error page lands in the file. Callers must check
    // the status before using it.
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(fileContents(file), "no such file");
}

TEST(HttpClient, ProxyFromTheEnvironmentButNeverForLoopback) {
    LoopbackServer proxy;
    // A client talking to a proxy puts the whole address on the request line, so the route is
    // registered under it. The .example domain is reserved and has no real host, so an answer can
    // only come through the proxy.
    proxy.route("GET", "http://podcasts.example/feed.xml",
                [](const LoopbackServer::Request&) { return LoopbackServer::Response::text("via proxy"); });
    LoopbackServer direct;
    direct.serve("/", LoopbackServer::Response::text("direct"));
    HttpClient client;

    // Both spellings are emptied so that exceptions set on the machine running the tests can't
    // bypass the proxy.
    ScopedEnvironment noProxy("no_proxy", "");
    ScopedEnvironment noProxyUpper("NO_PROXY", "");
    ScopedEnvironment http("http_proxy", proxy.url(""));
    EXPECT_EQ(client.send(get("http://podcasts.example/feed.xml")).body, "via proxy");
    EXPECT_EQ(proxy.requests().back().header("host"), "podcasts.example");

    EXPECT_EQ(client.send(get(direct.url("/"))).body, "direct");
    // Still one request: the loopback fetch went straight to its server although http_proxy was
    // set.
    EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(HttpClient, GivenProxiesReplaceThoseOfTheEnvironment) {
    LoopbackServer given;
    given.route("GET", "http://podcasts.example/feed.xml",
                [](const LoopbackServer::Request&) { return LoopbackServer::Response::text("via the given proxy"); });
    // Answers the same address with another text, so the body tells which proxy was used.
    LoopbackServer named;
    named.route("GET", "http://podcasts.example/feed.xml", [](const LoopbackServer::Request&) {
        return LoopbackServer::Response::text("via the environment's proxy");
    });
    ScopedEnvironment noProxy("no_proxy", "");
    ScopedEnvironment noProxyUpper("NO_PROXY", "");
    ScopedEnvironment http("http_proxy", named.url(""));

    // The proxy is given as host and port without a scheme, unlike the full address in the
    // environment variable.
    HttpClient client(HttpClient::Options{
        .proxies = HttpClient::Options::Proxies{.http = "127.0.0.1:" + std::to_string(given.port()), .https = ""}});
    EXPECT_EQ(client.send(get("http://podcasts.example/feed.xml")).body, "via the given proxy");
    EXPECT_TRUE(named.requests().empty());
}

TEST(HttpClient, LogsNeitherSecretsNorAddresses) {
    auto sink = std::make_shared<CapturingLogSink>();
    // The default sink is shared by the whole process, so it is kept here and put back before the
    // assertions, one of which can leave the test early.
    auto previous = defaultLogSink();
    setDefaultLogSink(sink);
    LoopbackServer server;
    server.serve("/private/tok-987/feed.xml", LoopbackServer::Response::text("ok"));
    HttpClient client;
    auto request = get(server.url("/private/tok-987/feed.xml?key=qs-654"));
    request.headers = {{"Authorization", "Bearer s3cret"}, {"x-api-key", "key-123"}};
    client.send(request);
    setDefaultLogSink(previous);

    const auto lines = sink->records();
    // Without any records the loop below would pass while checking nothing.
    ASSERT_FALSE(lines.empty());
    for (const auto& record : lines) {
        // Two of these travel in headers, one in the path and one in the query.
        for (const char* secret : {"s3cret", "key-123", "tok-987", "qs-654"}) {
            EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
        }
    }
}

TEST(HttpClient, HttpsVerifiesThePeer) {
    TemporaryFolder folder("velmarin-http-test-");
    const auto certificate = folder.path() / "server.pem";
    const auto key = folder.path() / "server.key";
    testkit::runTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                      "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                      key.string(), "-out", certificate.string()});
    LoopbackServer server(LoopbackServer::TlsIdentity{certificate.string(), key.string()});
    server.serve("/hello", LoopbackServer::Response::text("secure"));
    // Makes sure that the server really speaks TLS, as the refusals below would mean little
    // otherwise.
    ASSERT_EQ(server.url("/hello").rfind("https://", 0), 0u);

    // A self-signed certificate is refused unless the caller trusts it.
    EXPECT_EQ(failureKind([&] { HttpClient().send(get(server.url("/hello"))); }), Kind::secureConnectionFailed);
    // The handshake fails before the request is sent, so the server never sees an address or
    // header.
    EXPECT_TRUE(server.requests().empty());

    HttpClient trusting(HttpClient::Options{.certificateAuthorityFile = certificate});
    HttpResponse response = trusting.send(get(server.url("/hello")));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "secure");

    // The same certificate under another name does not match the host.
    auto byName = get("https://localhost:" + std::to_string(server.port()) + "/hello");
    EXPECT_EQ(failureKind([&] { trusting.send(byName); }), Kind::secureConnectionFailed);
}

TEST(HttpClient, ACallerCheckDecidesTrustAloneOnEveryConnection) {
    TemporaryFolder folder("velmarin-http-test-");
    const auto certificate = folder.path() / "server.pem";
    const auto der = folder.path() / "server.der";
    const auto key = folder.path() / "server.key";
    // Self-signed for another name: no authority and no host name would pass.
    testkit::runTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                      "-days", "1", "-subj", "/CN=elsewhere.example", "-keyout", key.string(), "-out",
                      certificate.string()});
    // The chain reaches the callback as raw DER bytes, so the PEM file is converted for
    // comparison.
    testkit::runTool({"openssl", "x509", "-in", certificate.string(), "-outform", "DER", "-out", der.string()});
    std::ifstream derFile(der, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string expectedLeaf((std::istreambuf_iterator<char>(derFile)), std::istreambuf_iterator<char>());
    LoopbackServer server(LoopbackServer::TlsIdentity{certificate.string(), key.string()});
    server.serve("/hello", LoopbackServer::Response::text("secure"));

    // Guards seen and answer, as the callback need not run on the test's thread.
    std::mutex mutex;
    std::vector<std::vector<std::string>> seen;
    bool answer = true;
    // The first entry of the chain is the server's own certificate, and the returned bool settles
    // whether the connection goes on.
    HttpClient checked(HttpClient::Options{.serverTrust = [&](const std::vector<std::string>& chain) {
        std::scoped_lock lock(mutex);
        seen.push_back(chain);
        return answer;
    }});
    EXPECT_EQ(checked.send(get(server.url("/hello"))).body, "secure");
    EXPECT_EQ(checked.send(get(server.url("/hello"))).body, "secure");
    {
        std::scoped_lock lock(mutex);
        ASSERT_EQ(seen.size(), 2u);  // no resumed session skips the check
        ASSERT_FALSE(seen[0].empty());
        // A plain comparison, so that a failure doesn't print binary data.
        EXPECT_TRUE(seen[0][0] == expectedLeaf);
        // Changed under the lock, which is released before the next send; held any longer, it
        // would block the callback.
        answer = false;
    }
    EXPECT_EQ(failureKind([&] { checked.send(get(server.url("/hello"))); }), Kind::secureConnectionFailed);
    // The refused connection added no request to the two that were accepted.
    EXPECT_EQ(server.requests().size(), 2u);
}
