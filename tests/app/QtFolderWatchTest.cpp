#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include <QFileSystemWatcher>
#include <QTest>

#include "AppTestKit.h"
#include "platform/FolderWatch.h"
#include "support/TemporaryFolder.h"

namespace velmarin::app {
namespace {

namespace fs = std::filesystem;

// The watch over a real folder, through the steps a person or the installer
// takes: the folder made under a parent that was missing, files added,
// written and renamed into place, the folder swapped for a staged one (the
// swapped-in folder must be watched in turn), removed and made again, and the
// folder above it renamed away and back.
TEST(QtFolderWatch, SeesTheFolderComeFillBeSwappedAndGo) {
    testing::application();
    TemporaryFolder temp("velmarin-watch-");
    const fs::path models = temp.path() / "models";
    const fs::path folder = models / "speaker-diarization";
    const fs::path staged = models / ".speaker-diarization.staging";
    int changes = 0;
    auto watch = makeQtFolderWatch();
    watch->watch(folder, [&] { ++changes; });

    const struct {
        const char* name;
        std::function<void()> act;
    } steps[] = {
        {"the parent is made", [&] { fs::create_directory(models); }},
        {"the folder is made", [&] { fs::create_directory(folder); }},
        {"a file appears", [&] { std::ofstream(folder / "Embedding.gguf") << "x"; }},
        {"a file is written", [&] { std::ofstream(folder / "Embedding.gguf", std::ios::app) << "more"; }},
        {"a file is renamed into place",
         [&] {
             std::ofstream(folder / ".marker.tmp") << "rev";
             fs::rename(folder / ".marker.tmp", folder / ".marker");
         }},
        {"the folder is swapped",
         [&] {
             fs::create_directory(staged);
             std::ofstream(staged / "Embedding.gguf") << "new";
             fs::rename(folder, models / ".speaker-diarization.previous");
             fs::rename(staged, folder);
         }},
        {"a file appears in the swapped-in folder", [&] { std::ofstream(folder / "FBank.gguf") << "x"; }},
        {"a file in the swapped-in folder is written",
         [&] { std::ofstream(folder / "Embedding.gguf", std::ios::app) << "more"; }},
        {"the folder is removed", [&] { fs::remove_all(folder); }},
        {"the folder is made again", [&] { fs::create_directory(folder); }},
        {"a file appears in it", [&] { std::ofstream(folder / "Segmentation.gguf") << "x"; }},
        {"the folder above is renamed away", [&] { fs::rename(models, temp.path() / "models-old"); }},
        {"the folder above is renamed back", [&] { fs::rename(temp.path() / "models-old", models); }},
        {"a file appears in the folder again", [&] { std::ofstream(folder / "FBank.gguf") << "x"; }},
    };
    for (const auto& step : steps) {
        // What an earlier step still has to report arrives before this one acts.
        QCoreApplication::processEvents();
        const int before = changes;
        step.act();
        // An event wait with a generous bound, not a measure of time.
        EXPECT_TRUE(QTest::qWaitFor([&] { return changes > before; }, 30'000)) << step.name;
    }
}

// The folder above the folder's parent is watched for the parent's rename;
// whatever else comes and goes there (a data folder in a busy /tmp) is not a
// change, or a settling watch would never see the folder settle.
TEST(QtFolderWatch, EntriesBesideTheParentAreNoChange) {
    testing::application();
    TemporaryFolder temp("velmarin-watch-");
    const fs::path folder = temp.path() / "data" / "models";
    fs::create_directories(folder);
    int changes = 0;
    auto watch = makeQtFolderWatch();
    watch->watch(folder, [&] { ++changes; });
    // Sees the noise on an inotify queue of its own, filled by the same call.
    QFileSystemWatcher probe({QString::fromStdString(temp.path().string())});
    int noise = 0;
    QObject::connect(&probe, &QFileSystemWatcher::directoryChanged, [&] { ++noise; });
    QCoreApplication::processEvents();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int before = changes;
        const int heard = noise;
        std::ofstream(temp.path() / ("noise-" + std::to_string(round)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return noise > heard; }, 30'000));
        QCoreApplication::processEvents();
        // An empty file in the folder itself: one change.
        std::ofstream(folder / ("model-" + std::to_string(round)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return changes > before; }, 30'000));
        QCoreApplication::processEvents();
        EXPECT_EQ(changes, before + 1) << "the noise beside the parent counted";
    }
}

}  // namespace
}  // namespace velmarin::app
