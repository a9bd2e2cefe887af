/*
 * Checks how audio is obtained for an episode: from a kept file, as a temporary download, or as a
 * download stored with the podcast. Each test calls the fetch helper on a fixture with its own
 * store, server and volume, then compares the returned paths with the store, the files, the
 * requests and the reports.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <fstream>

#include "DownloadFixture.h"
#include "pipeline/AudioFetch.h"
#include "support/DownloadError.h"
#include "support/FileDescriptor.h"
#include "transcription/Transcribing.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using testing::DownloadFixture;
using testing::Reports;
using Report = Reports::Report;

AudioFetch::Result fetch(DownloadFixture& f, const std::string& key, bool keepAudio, Reports& reports) {
    // The empty stop token never cancels, and the fixture's volume lets a test set the free space.
    return AudioFetch::obtain(f.ref(key), f.entry.folder(), keepAudio, *f.store, f.downloader, reports.callback(), {},
                              f.volume);
}

TEST(AudioFetch, AKeptFileIsUsedInPlaceWithoutAReportOrARequest) {
    for (const bool keepAudio : {false, true}) {
        DownloadFixture f;
        const auto episode = f.ref("plain");
        fs::create_directories(f.entry.folder().audioDirectory());
        std::ofstream(f.entry.folder().audioDirectory() / (episode.fileStem() + ".mp3")) << "kept";
        // The recorded size matches the four bytes just written, and the name matches the file on
        // disk.
        f.store->markDownloaded("plain", episode.fileStem() + ".mp3", 4);
        Reports reports;
        const auto result = fetch(f, "plain", keepAudio, reports);
        EXPECT_EQ(result.url, f.entry.folder().audioDirectory() / (episode.fileStem() + ".mp3"));
        // No temporary path is returned, which tells a kept file apart from a download made for
        // this use only.
        EXPECT_EQ(result.temporary, std::nullopt);
        EXPECT_TRUE(reports.list.empty());
        EXPECT_TRUE(f.server.requests().empty());
    }
}

TEST(AudioFetch, WithoutKeepingTheDownloadIsATemporaryFileNamedByItsType) {
    DownloadFixture f(false);
    // Marked downloaded, but the file has gone: fetched again, store untouched.
    f.store->markDownloaded("mpeg", "gone.mp3", 10);
    Reports reports;
    const auto result = fetch(f, "mpeg", false, reports);
    EXPECT_EQ(result.temporary, result.url);
    EXPECT_EQ(result.url.parent_path(), f.temporary);
    EXPECT_TRUE(result.url.filename().string().starts_with("velmarin-"));
    EXPECT_EQ(result.url.extension(), ".mp3");
    EXPECT_EQ(fs::file_size(result.url), 10u);
    // The stale name stays in the store, since a temporary download is not recorded there.
    EXPECT_EQ(f.ref("mpeg").audioFileName, "gone.mp3");
    EXPECT_EQ(f.filesIn(f.temporary), 1u) << "only the renamed file";
    {
        // Held while in use, against the start-up sweep of another running Velmarin.
        const FileDescriptor other(::open(result.url.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_GE(other.get(), 0);
        // A flock lock belongs to the open file, not to the process, so a second descriptor
        // conflicts even within this test. LOCK_NB makes the attempt fail at once instead of
        // waiting.
        EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
    }

    ASSERT_GE(reports.list.size(), 2u);
    EXPECT_EQ(reports.list.front(), (Report{std::nullopt, "Downloading\u2026"}));
    for (const auto& report : reports.list) EXPECT_EQ(report.first, std::nullopt) << "never a fraction here";
    EXPECT_EQ(reports.list.back().second, "Downloading 10 bytes of 10 bytes");
}

TEST(AudioFetch, KeepingAudioStoresAndMarksBeforeReturning) {
    DownloadFixture f;
    Reports reports;
    const auto result = fetch(f, "sized", true, reports);
    const auto episode = f.ref("sized");
    EXPECT_EQ(episode.audioState, AudioState::downloaded);
    EXPECT_EQ(episode.audioFileName, episode.fileStem() + ".m4a");
    EXPECT_EQ(episode.audioBytes, 3000);
    // By the time the call returns, the store already names the file that the result points to.
    EXPECT_EQ(result.url, f.entry.folder().audioDirectory() / *episode.audioFileName);
    EXPECT_EQ(result.temporary, std::nullopt);
    // Sizes are shown in steps of 1000, so 3000 bytes read as 3 KB.
    EXPECT_EQ(reports.list.back().second, "Downloading 3 KB of 3 KB");
}

TEST(AudioFetch, NoEnclosureAndTooLittleSpaceFailBeforeAnyTransfer) {
    DownloadFixture f;
    Reports reports;
    try {
        fetch(f, "silent", false, reports);
        FAIL();
    } catch (const TranscribeError& error) {
        EXPECT_EQ(error.kind(), TranscribeError::Kind::noAudio);
    }
    // One byte less than the 524288000 required, so the comparison is tested right at its edge.
    f.volume.free = 524'287'999;
    try {
        fetch(f, "plain", false, reports);
        FAIL();
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::notEnoughSpace);
        EXPECT_EQ(error.needed(), 524'288'000) << "no length: the margin alone";
    }
    // Covers both failures above: neither sent a request.
    EXPECT_TRUE(f.server.requests().empty());
    EXPECT_EQ(f.ref("plain").lastError, std::nullopt) << "the fetch records nothing";
}

}  // namespace
}  // namespace velmarin
