/*
 * Checks how ExchangeDirectory lists podcasts, fetches a single one and downloads archives,
 * against a loopback server whose answers each test scripts. DirectoryHarness pairs the server
 * with a directory pointed at it; DownloadHarness adds a temporary folder and builds package
 * records whose addresses lead back to that server. Routes have to be in place before the
 * directory is called, and the requests the server kept are read afterwards. Failures are compared
 * as whole ExchangeError values, and the download tests also look at what is left in the folder.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <mutex>
#include <stop_token>

#include "SharingFixtures.h"
#include "kit/LoopbackServer.h"
#include "sharing/Exchange.h"
#include "sharing/ExchangeDirectory.h"
#include "sharing/ExchangeError.h"
#include "support/CancellationError.h"
#include "support/JsonFile.h"
#include "support/Sha256.h"
#include "support/TemporaryFolder.h"

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using testkit::ChunkGate;
using testkit::LoopbackServer;
using Response = LoopbackServer::Response;

Response jsonAnswer(const nlohmann::json& body, int status = 200) {
    return Response::text(body.dump(), status, "application/json");
}

// The page number a catalogue request asks for.
int requestedPage(const LoopbackServer::Request& request) {
    // The 5 skips "page=" itself: "/api/v1/packages?page=12" gives 12. A target without the
    // parameter gives 0, which no expected page number equals.
    const auto at = request.target.find("page=");
    return at == std::string::npos ? 0 : std::stoi(request.target.substr(at + 5));
}

// `server` has to come before `directory`, whose initializer asks the running server for its
// address.
struct DirectoryHarness {
    LoopbackServer server;
    ExchangeDirectory directory{*Url::parse(server.url("/")), std::make_shared<HttpClient>()};

    // Serves `pages` pages, each built by `page(number)`.
    void catalogue(std::function<nlohmann::json(int)> page) {
        // `page` is captured by copy because the handler outlives this call and runs when a
        // request comes in.
        server.route("GET", "/api/v1/packages", [page](const LoopbackServer::Request& request) {
            return jsonAnswer(page(requestedPage(request)));
        });
    }
    // Counts requests of all kinds, so it equals the number of pages fetched only in tests that do
    // nothing but list.
    std::size_t catalogueRequests() const { return server.requests().size(); }
};

// `total` is a fixed 99 that matches none of the listings here: the key has to be present, but how
// far a listing goes depends on `pages` and on empty pages.
nlohmann::json page(std::vector<nlohmann::json> podcasts, int pages, int number) {
    return {{"podcasts", podcasts}, {"total", 99}, {"page", number}, {"pages", pages}};
}

// Runs `call` and returns the ExchangeError it throws. Without one, the test is marked failed and
// the returned value is only a filler, so a match with unreadable() cannot hide the missing error.
template <class Call>
ExchangeError exchangeFailure(Call&& call) {
    try {
        call();
    } catch (const ExchangeError& error) {
        return error;
    }
    ADD_FAILURE() << "no ExchangeError";
    return ExchangeError::unreadable();
}

// Page 1 is fetched even when the site says there are none, and what it lists is kept. With five
// pages announced but nothing from page 2 on, two requests are made and one podcast is listed.
TEST(ExchangeDirectory, ListingStopsAtTheLastPageAnEmptyPageOrPageOneHundred) {
    struct Case {
        const char* name;
        int pagesSaid;
        int emptyFrom;  // pages from this one on list nothing (0: never)
        std::size_t expectedRequests;
    };
    const Case cases[] = {
        {"one page", 1, 0, 1},
        {"zero pages", 0, 0, 1},
        {"three pages", 3, 0, 3},
        {"an empty page ends it", 5, 2, 2},
        {"never more than 100", 500, 0, 100},
    };
    for (const auto& c : cases) {
        DirectoryHarness h;
        h.catalogue([c](int number) {
            if (c.emptyFrom != 0 && number >= c.emptyFrom) return page({}, c.pagesSaid, number);
            return page({sharingtest::podcastJson("p" + std::to_string(number))}, c.pagesSaid, number);
        });
        const auto listed = h.directory.podcasts();
        EXPECT_EQ(h.catalogueRequests(), c.expectedRequests) << c.name;
        const auto requests = h.server.requests();
        // Pages are asked for in order from 1, with none skipped or repeated.
        for (std::size_t i = 0; i < requests.size(); ++i)
            EXPECT_EQ(requestedPage(requests[i]), static_cast<int>(i + 1)) << c.name;
        // A page holds one podcast until the empty one, so `emptyFrom` 2 leaves 2 - 1 = 1;
        // otherwise there is one podcast per request.
        EXPECT_EQ(listed.size(), c.emptyFrom ? std::size_t(c.emptyFrom - 1) : c.expectedRequests) << c.name;
    }
}

// The records built with `true` are the ones that sort last. Arrival order a, b, c, d, b becomes
// b, d, b and then a, c: the grouping is stable across pages, and the repeated slug stays twice.
TEST(ExchangeDirectory, PublicPodcastsComeFirstInArrivalOrderAndNothingIsMerged) {
    DirectoryHarness h;
    h.catalogue([](int number) {
        using sharingtest::podcastJson;
        if (number == 1) return page({podcastJson("a", true), podcastJson("b"), podcastJson("c", true)}, 2, 1);
        return page({podcastJson("d"), podcastJson("b")}, 2, 2);
    });
    std::vector<std::string> slugs;
    for (const auto& podcast : h.directory.podcasts()) slugs.push_back(podcast.slug);
    EXPECT_EQ(slugs, (std::vector<std::string>{"b", "d", "b", "a", "c"}));

    const auto request = h.server.requests().front();
    EXPECT_EQ(request.header("user-agent"), "Velmarin/1.13.2");
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_FALSE(request.header("authorization")) << "the catalogue needs no credential";
}

TEST(ExchangeDirectory, OneBadRecordOnAnyPageFailsTheWholeListing) {
    DirectoryHarness h;
    h.catalogue([](int number) {
        auto podcast = sharingtest::podcastJson("p" + std::to_string(number));
        // Page 3 of 4 lacks a required key. The listing ends there, so page 4 is not requested and
        // the podcasts of pages 1 and 2 are not returned.
        if (number == 3) podcast.erase("summary");
        return page({podcast}, 4, number);
    });
    EXPECT_EQ(exchangeFailure([&] { h.directory.podcasts(); }), ExchangeError::unreadable());
    EXPECT_EQ(h.catalogueRequests(), 3u);

    DirectoryHarness missingKey;
    // `total` and `page` are left out. An empty list on a single page would otherwise be a valid,
    // empty listing.
    missingKey.catalogue([](int) { return nlohmann::json{{"podcasts", nlohmann::json::array()}, {"pages", 1}}; });
    EXPECT_EQ(exchangeFailure([&] { missingKey.directory.podcasts(); }), ExchangeError::unreadable());
}

// A JSON body with an `error` text supplies the message of a refusal; a body without one, such as
// HTML, gives way to a sentence made of the site's display name and the status.
TEST(ExchangeDirectory, RefusalsCarryTheSiteTextOrTheStatus) {
    DirectoryHarness h;
    h.server.serve("/api/v1/packages/closed", jsonAnswer({{"error", "This podcast was withdrawn."}}, 403));
    h.server.serve("/api/v1/packages/broken", Response::text("<html>oops</html>", 500, "text/html"));
    EXPECT_EQ(exchangeFailure([&] { h.directory.podcast("closed"); }),
              ExchangeError::refused(403, "This podcast was withdrawn."));
    EXPECT_EQ(
        exchangeFailure([&] { h.directory.podcast("broken"); }),
        ExchangeError::refused(500, std::string(Exchange::displayName) + " answered 500 (Internal Server Error)."));

    h.server.serve("/api/v1/packages/show", jsonAnswer(sharingtest::podcastJson("show")));
    EXPECT_EQ(h.directory.podcast("show").slug, "show");
    // The status is 200, so broken JSON counts as an unreadable answer and not as a refusal.
    h.server.serve("/api/v1/packages/garbled", Response::text("{\"slug\":", 200, "application/json"));
    EXPECT_EQ(exchangeFailure([&] { h.directory.podcast("garbled"); }), ExchangeError::unreadable());
}

TEST(ExchangeDirectory, ASiteAddressWithAPathKeepsIt) {
    LoopbackServer server;
    server.route("GET", "/base/api/v1/packages", [](const LoopbackServer::Request& request) {
        return jsonAnswer(page({}, 1, requestedPage(request)));
    });
    // The address has no slash at its end, so the API path must be appended with one and must not
    // replace "/base".
    ExchangeDirectory directory(*Url::parse(server.url("/base")), std::make_shared<HttpClient>());
    EXPECT_TRUE(directory.podcasts().empty());
    EXPECT_EQ(server.requests().at(0).target, "/base/api/v1/packages?page=1");
}

TEST(ExchangeDirectory, AClosedPortIsUnreachable) {
    std::string address;
    {
        // The server ends with this block, so the address stays well formed but its port is closed
        // by the time of the request.
        LoopbackServer gone;
        address = gone.url("/");
    }
    ExchangeDirectory directory(*Url::parse(address), std::make_shared<HttpClient>());
    const auto error = exchangeFailure([&] { directory.podcasts(); });
    EXPECT_EQ(error.kind(), ExchangeError::Kind::unreachable);
    EXPECT_FALSE(error.payload().empty());
}

// The title is trimmed, "/" and ":" each become "-", and a title with nothing left falls back to
// "Podcast". The title ".." may stay as it is, because the suffix turns it into an ordinary file
// name.
TEST(ExchangeDirectory, ArchiveNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  ", "Podcast.velmarin.zip"},
        {"\n Show \t", "Show.velmarin.zip"},
        {"A/B: The Show", "A-B- The Show.velmarin.zip"},
        {"..", "...velmarin.zip"},
    };
    for (const auto& [title, expected] : cases) EXPECT_EQ(ExchangeDirectory::archiveName(title), expected) << title;
}

// Collects progress reports under a lock, so the callback may run on another thread. The callback
// holds a pointer to this object, which must outlive the download; the tests read `reports` once
// the call has returned.
struct Download {
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    ExchangeDirectory::Progress progress() {
        return [this](std::int64_t received, std::int64_t expected) {
            std::lock_guard lock(mutex);
            reports.emplace_back(received, expected);
        };
    }
};

struct DownloadHarness : DirectoryHarness {
    TemporaryFolder folder{"velmarin-shared-test-"};
    SharedPodcast podcast = SharedPodcast::fromJson(sharingtest::podcastJson("show"));

    // Builds the record through JSON, as the site would send it, with the given size and digest
    // put over the fixture's. A size of 0 stands for unknown and switches the length check off.
    SharedPackage package(std::int64_t size, std::string sha256, std::string path = "/files/show.zip") {
        auto json = sharingtest::packageJson(7, server.url(path));
        json["size"] = size;
        json["sha256"] = std::move(sha256);
        return SharedPackage::fromJson(json);
    }
    // Counts whatever is in the folder, under any name, so a leftover partial file would show up
    // as well.
    std::size_t filesLeft() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()));
    }
};

std::string upper(std::string text) {
    // std::toupper needs a value in the unsigned char range; passing a negative char is undefined.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Gives the same bytes for the same count, so two calls can be compared. The multiplier is odd, so
// all 256 byte values occur before the pattern repeats; the first three are 0, 239 and 222.
std::string bytes(std::size_t count) {
    std::string data(count, '\0');
    for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<char>((i * 7919) & 0xFF);
    return data;
}

TEST(ExchangeDirectory, DownloadVerifiesAndReportsEveryMebibyteThenTheEnd) {
    DownloadHarness h;
    // 2.5 MiB: two full mebibytes and a half, so the last report comes from the end of the
    // download and not from a boundary.
    const auto archive = bytes(2'621'440);
    Response answer;
    // The pieces are 1,000,000, 1,500,000 and 121,440 bytes, so none ends on a mebibyte. The
    // reports must still land exactly on 1,048,576 and 2,097,152.
    answer.chunks = {archive.substr(0, 1'000'000), archive.substr(1'000'000, 1'500'000), archive.substr(2'500'000)};
    h.server.serve("/files/show.zip", answer);
    std::ofstream(h.folder.path() / "The show.velmarin.zip") << "an older download";

    Download d;
    // The digest is passed in upper case to show that letter case does not matter in the
    // comparison.
    const auto file = h.directory.download(h.package(2'621'440, upper(sha256Hex(archive))), h.podcast, h.folder.path(),
                                           d.progress());
    EXPECT_EQ(file, h.folder.path() / "The show.velmarin.zip");
    EXPECT_EQ(readFile(file), archive) << "the older file is replaced";
    EXPECT_EQ(d.reports, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                             {1'048'576, 2'621'440}, {2'097'152, 2'621'440}, {2'621'440, 2'621'440}}));
    const auto request = h.server.requests().back();
    EXPECT_EQ(request.header("user-agent"), "Velmarin/1.13.2");
    EXPECT_NE(request.header("accept"), "application/json") << "an archive is not asked for as JSON";
}

TEST(ExchangeDirectory, WithoutSizeOrDigestNothingIsCheckedAndTheLengthMayBeUnknown) {
    DownloadHarness h;
    Response chunked;
    chunked.chunks = {"PK", "\x03\x04 small"};  // chunked: no announced length
    h.server.serve("/files/show.zip", chunked);
    Download d;
    // Neither the package nor the answer gives a length, so the expected total is reported as 0.
    // The 2 + 8 bytes stay under a mebibyte, which leaves only the final report.
    const auto file = h.directory.download(h.package(0, ""), h.podcast, h.folder.path(), d.progress());
    EXPECT_EQ(readFile(file), std::string("PK\x03\x04 small"));
    EXPECT_EQ(d.reports, (std::vector<std::pair<std::int64_t, std::int64_t>>{{10, 0}})) << "one report, after closing";

    // This answer announces its length, and that 12 takes the place of the package's unknown size
    // as the expected total.
    h.server.serve("/files/known.zip", Response::text("twelve bytes", 200, "application/zip"));
    Download announced;
    h.directory.download(h.package(0, "", "/files/known.zip"), h.podcast, h.folder.path(), announced.progress());
    EXPECT_EQ(announced.reports, (std::vector<std::pair<std::int64_t, std::int64_t>>{{12, 12}}));
}

TEST(ExchangeDirectory, ADamagedArchiveIsDeleted) {
    const std::string archive = "0123456789";
    struct Case {
        const char* name;
        std::int64_t size;
        std::string sha256;
    };
    // The first two cases fail on length, 10 bytes against 11 and 9. The other two have the right
    // length, so the digest alone has to reject them.
    const Case cases[] = {
        {"one byte short of the size", 11, ""},
        {"longer than the size", 9, ""},
        {"another digest", 10, sha256Hex("something else")},
        {"right size, wrong digest", 10, std::string(64, '0')},
    };
    for (const auto& c : cases) {
        DownloadHarness h;
        h.server.serve("/files/show.zip", Response::text(archive, 200, "application/zip"));
        Download d;
        EXPECT_EQ(exchangeFailure([&] {
                      h.directory.download(h.package(c.size, c.sha256), h.podcast, h.folder.path(), d.progress());
                  }),
                  ExchangeError::damaged())
            << c.name;
        EXPECT_EQ(h.filesLeft(), 0u) << c.name;
    }
}

// 206 is a success status, yet it is refused, since it would bring only a piece of the archive.
// The error text is taken from the body just as for other requests.
TEST(ExchangeDirectory, AnythingButTwoHundredIsRefusedAndWritesNoFile) {
    DownloadHarness h;
    h.server.serve("/files/gone.zip", jsonAnswer({{"error", "This package was withdrawn."}}, 410));
    h.server.serve("/files/partial.zip", Response::text("part", 206, "application/zip"));
    h.server.serve("/files/huge-refusal.zip", Response::text(std::string(200'000, 'x'), 500, "text/plain"));
    // Sits under the name a download would take, so its unchanged content shows that a refusal
    // does not touch an earlier archive.
    std::ofstream(h.folder.path() / "The show.velmarin.zip") << "kept";
    Download d;
    const auto fetch = [&](const char* path) {
        return exchangeFailure(
            [&] { h.directory.download(h.package(0, "", path), h.podcast, h.folder.path(), d.progress()); });
    };
    EXPECT_EQ(fetch("/files/gone.zip"), ExchangeError::refused(410, "This package was withdrawn."));
    EXPECT_EQ(fetch("/files/partial.zip"),
              ExchangeError::refused(206, std::string(Exchange::displayName) + " answered 206 (Partial Content)."));
    EXPECT_EQ(fetch("/files/huge-refusal.zip").status(), 500);
    EXPECT_EQ(readFile(h.folder.path() / "The show.velmarin.zip"), "kept");
    EXPECT_TRUE(d.reports.empty());

    auto unparsable = h.package(0, "");
    // An address that cannot be parsed counts as an unreadable record, not as an unreachable site.
    unparsable.download = "not an address";
    EXPECT_EQ(exchangeFailure([&] { h.directory.download(unparsable, h.podcast, h.folder.path(), d.progress()); }),
              ExchangeError::unreadable());
}

TEST(ExchangeDirectory, CancellingHalfWayLeavesNoFile) {
    DownloadHarness h;
    auto gate = std::make_shared<ChunkGate>();
    Response slow;
    // One chunk is larger than a mebibyte (1,200,000 against 1,048,576), so the first progress
    // report comes before the second chunk is needed.
    slow.chunks = {bytes(1'200'000), bytes(1'200'000)};
    slow.declaredLength = 2'400'000;
    slow.gate = gate;
    // Lets the first chunk through and holds back the second, so the download cannot complete
    // before the stop is noticed.
    gate->release(1);
    h.server.serve("/files/show.zip", slow);

    std::stop_source stop;
    // Stops from inside the progress callback, when part of the archive has already been received;
    // that part must be gone once the exception arrives.
    const auto cancelAtFirstReport = [&](std::int64_t, std::int64_t) { stop.request_stop(); };
    EXPECT_THROW(h.directory.download(h.package(2'400'000, ""), h.podcast, h.folder.path(), cancelAtFirstReport,
                                      stop.get_token()),
                 CancellationError);
    EXPECT_EQ(h.filesLeft(), 0u);
}

}  // namespace
}  // namespace velmarin
