#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <fstream>

#include "model/TemporaryLeftovers.h"
#include "packages/AnalyzerPackage.h"
#include "support/FileDescriptor.h"
#include "support/StaleTemporaries.h"
#include "support/TemporaryFolder.h"
#include "support/Uuid.h"

namespace velmarin::app {
namespace {

namespace fs = std::filesystem;

// What a crash or a kill leaves in the temporary folder goes at the next
// start; what a running Velmarin still uses, what is younger than an hour
// (just made, its lock not yet taken) and what is not ours stays.
TEST(TemporaryLeftovers, AStartRemovesWhatEndedRunsLeftAndNothingElse) {
    TemporaryFolder temporary("velmarin-test-");
    const fs::path folder = temporary.path();
    const auto now = std::chrono::system_clock::now() + std::chrono::hours(3);
    const auto age = [&](const fs::path& path, std::chrono::minutes minutes = std::chrono::minutes(120)) {
        fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::hours(3) - minutes);
        return path;
    };
    const auto file = [&](const std::string& name) {
        std::ofstream(folder / name) << "bytes";
        return age(folder / name);
    };
    const auto package = [&](const std::string& name) {
        fs::create_directories(folder / name / "inner");
        std::ofstream(folder / name / "The Show.velmarin.zip") << "zip";
        return age(folder / name);
    };
    const auto id = [] { return Uuid::random().text(); };

    const std::vector<fs::path> leftovers = {
        file("velmarin-" + id() + ".download"), file("velmarin-" + id() + ".m4a"),  file("velmarin-" + id() + ".opus"),
        package("velmarin-share-" + id()),      package("velmarin-export-" + id()), package("velmarin-import-" + id()),
        package("velmarin-package-" + id()),
    };

    // A share under way in another running Velmarin holds its folder.
    const auto held = StaleTemporaries::makeFolder(folder, "velmarin-share-");
    std::ofstream(held.path / "The Show.velmarin.zip") << "zip";
    age(held.path);
    // An export and an import under way hold their working folders.
    const TemporaryFolder exporting(AnalyzerPackage::exportFolderPrefix, folder);
    const TemporaryFolder importing(AnalyzerPackage::importFolderPrefix, folder);
    for (const auto* working : {&exporting, &importing}) {
        std::ofstream(working->path() / "manifest.json") << "{}";
        age(working->path());
    }
    // A transcription under way holds its audio.
    const auto heldAudio = file("velmarin-" + id() + ".mp3");
    const FileDescriptor holder(::open(heldAudio.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
    // Someone else's folder behind a link named like ours.
    const auto elsewhere = package("elsewhere");
    const auto link = folder / ("velmarin-share-" + id());
    fs::create_directory_symlink(elsewhere, link);

    const std::vector<fs::path> kept = {
        held.path,
        exporting.path(),
        importing.path(),
        heldAudio,
        age(package("velmarin-share-" + id()), std::chrono::minutes(50)),
        package("velmarin-share-not-a-uuid"),
        package("velmarin-" + id()),
        file("velmarin-share-" + id()),  // a file, where ours are folders
        file("velmarin-" + id() + ".txt"),
        file("velmarin-" + id() + ".m4a.part"),
        file("other-" + id() + ".mp3"),
        elsewhere,
        link,
    };

    EXPECT_EQ(removeTemporaryLeftovers(folder, now), static_cast<int>(leftovers.size()));
    for (const auto& gone : leftovers) EXPECT_FALSE(fs::exists(gone)) << gone;
    for (const auto& stays : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(stays))) << stays;
    EXPECT_TRUE(fs::exists(elsewhere / "The Show.velmarin.zip"));
    EXPECT_TRUE(fs::exists(held.path / "The Show.velmarin.zip"));
}

}  // namespace
}  // namespace velmarin::app
