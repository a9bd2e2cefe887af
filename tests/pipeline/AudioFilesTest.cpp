/*
 * Checks two lookups of AudioFiles: which extension a download gets, and where the kept audio file
 * of an episode lies. The first test feeds link and MIME type pairs from a table straight to
 * fileExtension. The second builds a real audio folder on disk and asks localPath about episodes
 * whose stored state and file name vary, so each refusal can be traced to one changed input.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "feeds/ParsedFeed.h"
#include "pipeline/AudioFiles.h"
#include "store/Episode.h"
#include "store/EpisodeRef.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// The audio fields are set on the Episode after construction because the parsed feed item carries
// just guid, title and link. The state goes in as raw text, the way it is stored.
EpisodeRef episodeWith(const std::string& audioState, std::optional<std::string> fileName) {
    ParsedEpisode item;
    item.guid = "guid-1";
    item.title = "One";
    item.enclosureURL = Url::parse("https://cdn.example.com/one.mp3");
    Episode episode(item, Instant{});
    episode.audioStateRaw = audioState;
    episode.audioFileName = std::move(fileName);
    return EpisodeRef(episode);
}

TEST(AudioFiles, ExtensionComesFromTheLinkThenTheMimeType) {
    struct Row {
        const char* name;
        const char* url;
        std::optional<std::string> mimeType;
        const char* expected;
    };
    // A known extension in the link wins: "a.MP3?token=1" gives mp3 although the MIME type is
    // audio/mp4. Otherwise the first non-empty piece of the MIME type decides, and mp3 is the
    // fallback for anything unknown.
    const Row rows[] = {
        {"capital MP3 in the link", "https://x.example/a.MP3?token=1", "audio/mp4", "mp3"},
        {"m4b kept", "https://x.example/book.m4b", std::nullopt, "m4b"},
        {"aac kept although its MIME type says m4a", "https://x.example/a.aac", "audio/aac", "aac"},
        {"query plays no part", "https://x.example/play?file=a.ogg", "audio/x-m4a", "m4a"},
        {"MIME in capitals with a charset", "https://x.example/stream", "AUDIO/MPEG;charset=utf-8", "mp3"},
        {"MIME after empty pieces", "https://x.example/stream", ";;audio/opus", "opus"},
        {"video MIME type", "https://x.example/stream", "video/mp4", "mp3"},
        {"space before parameters isn't trimmed", "https://x.example/stream", "audio/mp4 ;codecs=mp4a", "mp3"},
        {"no MIME type", "https://x.example/stream.php", std::nullopt, "mp3"},
        {"only separators", "https://x.example/stream", ";;", "mp3"},
        {"wave", "https://x.example/stream", "audio/wave", "wav"},
        {"ogg application type", "https://x.example/stream", "application/ogg", "ogg"},
        {"flac", "https://x.example/stream", "audio/x-flac", "flac"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AudioFiles::fileExtension(*Url::parse(row.url), row.mimeType), row.expected);
    }
}

TEST(AudioFiles, TheKeptFileIsFoundOnlyWhenMarkedDownloadedAndPresent) {
    const TemporaryFolder root("velmarin-audio-");
    const PodcastFolder folder(root.path());
    fs::create_directories(folder.audioDirectory());
    std::ofstream(folder.audioDirectory() / "stem.mp3") << "audio";
    // This file really exists, so the "../outside.mp3" case below gets nullopt because of where
    // the name leads and not because the file is absent.
    std::ofstream(root.path() / "outside.mp3") << "not ours";

    EXPECT_EQ(AudioFiles::localPath(episodeWith("downloaded", "stem.mp3"), folder),
              folder.audioDirectory() / "stem.mp3");
    EXPECT_EQ(AudioFiles::localPath(episodeWith("downloaded", "deleted-by-hand.mp3"), folder), std::nullopt);
    EXPECT_EQ(AudioFiles::localPath(episodeWith("discarded", "stem.mp3"), folder), std::nullopt);
    EXPECT_EQ(AudioFiles::localPath(episodeWith("downloaded", std::nullopt), folder), std::nullopt);
    EXPECT_EQ(AudioFiles::localPath(episodeWith("downloaded", "../outside.mp3"), folder), std::nullopt)
        << "a stored name never leads out of the audio folder";
}

}  // namespace
}  // namespace velmarin
