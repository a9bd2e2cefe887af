/*
 * Sets up everything a download or diarization job touches, all below one temporary folder and one
 * loopback server. The constructor opens a library with its paths redirected, adds a podcast whose
 * episodes each stand for one kind of answer, then registers those answers on the server. Tests
 * pick an episode by its guid, run a worker with Reports::callback, and inspect the store through
 * ref and the folders through filesIn.
 */
#pragma once

// A library with one podcast whose episodes link to a loopback server, a
// downloader that lands in a folder of the test's own, and a volume whose free
// space the test sets.

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "kit/LoopbackServer.h"
#include "library/PodcastLibrary.h"
#include "pipeline/DiskSpace.h"
#include "support/AudioDownloader.h"
#include "support/TemporaryFolder.h"

namespace velmarin::testing {

class SettableVolume final : public VolumeProbe {
public:
    std::optional<std::int64_t> availableBytes(const std::filesystem::path&) const override { return free; }
    std::optional<std::string> volumeName(const std::filesystem::path&) const override { return "Podcasts"; }
    // Starts at 2^40 bytes, far more than any test download needs, so space matters just where a
    // test lowers it. An empty value stands for a volume that gives no answer.
    std::optional<std::int64_t> free = std::int64_t{1} << 40;
};

// Collects progress reports in the order they arrive. The lock covers appending from another
// thread; tests read the list without it, so they must wait until the job has ended.
struct Reports {
    using Report = std::pair<std::optional<double>, std::optional<std::string>>;
    std::mutex mutex;
    std::vector<Report> list;

    std::function<void(std::optional<double>, std::optional<std::string>)> callback() {
        // The callback keeps a pointer to this object, so the Reports must outlive every job that
        // was given it.
        return [this](std::optional<double> fraction, std::optional<std::string> detail) {
            std::lock_guard lock(mutex);
            list.emplace_back(fraction, std::move(detail));
        };
    }
};

struct DownloadFixture {
    explicit DownloadFixture(bool keepAudio = true) {
        PodcastLibrary::Options options;
        options.indexPath = folder.path() / "support" / "library.json";
        options.fixedRoot = folder.path() / "podcasts";
        // The podcast is added from a feed built in memory. An attempt to fetch one is an error,
        // which keeps the tests off the network.
        options.fetchFeed = [](const Url&, std::stop_token) -> PodcastLibrary::FetchedFeed {
            throw std::runtime_error("no feeds here");
        };
        // Points the home folders into the temporary folder, so the library doesn't depend on the
        // settings of the user running the tests.
        options.environment = {{"HOME", (folder.path() / "home").string()},
                               {"VELMARIN_HOME", (folder.path() / "support").string()}};
        library = std::make_unique<PodcastLibrary>(std::move(options));
        std::filesystem::create_directories(temporary);

        ParsedFeed feed;
        feed.title = "Night Shift";
        // "plain" has no length and no extension, "sized" announces 3000 bytes, "gone" is refused
        // with 403, and "mpeg" can get its type from the answer alone. "silent", added below, has
        // no link at all.
        feed.episodes = {episode("plain", "/audio/plain", std::nullopt), episode("sized", "/audio/sized.bin", 3000),
                         episode("gone", "/audio/gone.mp3", std::nullopt),
                         episode("mpeg", "/stream?id=7", std::nullopt)};
        ParsedEpisode silent;
        silent.guid = "silent";
        silent.title = "No audio";
        feed.episodes.push_back(silent);
        entry = library->add(feed, *Url::parse("https://example.com/feed.xml"), std::nullopt, std::nullopt, false,
                             keepAudio);
        // The store is looked up through the entry, so the podcast must have been added first.
        store = library->store(entry);

        server.serve("/audio/plain", chunked(4, "audio/mp4"));
        LoopbackServer::Response sized;
        sized.headers = {{"Content-Type", "audio/mp4"}};
        sized.chunks = {std::string(1000, 'a'), std::string(1000, 'b'), std::string(1000, 'c')};
        // Matches both the three chunks of 1000 bytes and the length given in the feed, so
        // progress can be shown as a share of a known total.
        sized.declaredLength = 3000;
        server.serve("/audio/sized.bin", sized);
        server.serve("/audio/gone.mp3", LoopbackServer::Response::text("no", 403));
        server.route("GET", "/stream", [](const LoopbackServer::Request&) {
            return LoopbackServer::Response::text("mpeg audio", 200, "audio/mpeg");
        });
    }

    using LoopbackServer = testkit::LoopbackServer;

    // Each piece is 500 bytes, so four pieces make 2000. No length is declared, which is what
    // makes the downloader report byte counts without a fraction.
    static LoopbackServer::Response chunked(int pieces, const std::string& type) {
        LoopbackServer::Response response;
        response.headers = {{"Content-Type", type}};
        for (int i = 0; i < pieces; ++i) response.chunks.push_back(std::string(500, 'x'));
        return response;
    }

    ParsedEpisode episode(const std::string& guid, const std::string& path, std::optional<std::int64_t> length) {
        ParsedEpisode item;
        item.guid = guid;
        item.title = "Episode " + guid;
        item.enclosureURL = Url::parse(server.url(path));
        item.enclosureLength = length;
        return item;
    }

    // Reads the episode anew on each call, so a ref taken before a job keeps the old values and a
    // new one shows the result. The key must belong to an episode in the store.
    EpisodeRef ref(const std::string& key) { return *store->episodeRef(key); }
    // Counts the direct entries of a folder. A folder that can't be opened, such as an audio
    // folder not made yet, counts as 0, so "no file left" holds whether or not it exists.
    std::size_t filesIn(const std::filesystem::path& path) const {
        std::error_code error;
        std::size_t count = 0;
        for (auto it = std::filesystem::directory_iterator(path, error);
             !error && it != std::filesystem::directory_iterator(); ++it)
            ++count;
        return count;
    }

    // The order of these members matters: temporary is built from folder, and downloader from
    // temporary. Being first, the folder is also destroyed last, after the library, store and
    // downloader that use files in it.
    TemporaryFolder folder{"velmarin-download-"};
    std::filesystem::path temporary = folder.path() / "tmp";
    LoopbackServer server;
    SettableVolume volume;
    AudioDownloader downloader{AudioDownloader::Options{.temporaryDirectory = temporary}};
    std::unique_ptr<PodcastLibrary> library;
    LibraryEntry entry;
    std::shared_ptr<PodcastStore> store;
};

}  // namespace velmarin::testing
