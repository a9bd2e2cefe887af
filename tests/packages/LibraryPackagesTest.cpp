#include "analysis/Analysis.h"
#include "kit/TemporaryDirectoryOverride.h"
#include "library/PodcastLibrary.h"
#include "packages/LibraryPackages.h"
#include "packages/PackageError.h"
#include "store/LibraryError.h"
#include "support/CancellationError.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

namespace velmarin {
namespace {

namespace fs = std::filesystem;

const TimePoint created = *parseIsoDate("2026-03-01T10:00:00Z");

ParsedEpisode item(const std::string& guid, const std::string& title) {
    ParsedEpisode episode;
    episode.guid = guid;
    episode.title = title;
    episode.publishedAt = std::chrono::time_point_cast<Instant::duration>(created);
    return episode;
}

// A library with one podcast that has one analyzed episode, and the system's
// temporary folder pointed at a folder of the test's own.
class PodcastLibraryPackagesTest : public ::testing::Test {
protected:
    PodcastLibraryPackagesTest() {
        PodcastLibrary::Options options;
        options.indexPath = temp_.path() / "support" / "library.json";
        options.fixedRoot = temp_.path() / "podcasts";
        options.fetchFeed = [](const Url&, std::stop_token) -> PodcastLibrary::FetchedFeed {
            throw std::runtime_error("no feeds here");
        };
        options.environment = {{"HOME", (temp_.path() / "home").string()},
                               {"VELMARIN_HOME", (temp_.path() / "support").string()}};
        library_ = std::make_unique<PodcastLibrary>(std::move(options));
        ParsedFeed feed;
        feed.title = "Show";
        feed.author = "Ada";
        feed.episodes = {item("one", "One")};
        entry_ = library_->add(feed, *Url::parse("https://example.com/feed.xml"), std::nullopt, std::nullopt, false,
                               false);
        Analysis analysis;
        analysis.episodeKey = "one";
        analysis.createdAt = created;
        analysis.model = "model";
        AnalysisFiles::save(analysis, AnalysisFiles::url(EpisodeKey::fileStem("one"), entry_.folder()));
        library_->store(entry_)->markAnalyzed("one", "print", "model", 1, 2);
    }

    PackageManifest exportTo(const fs::path& destination, std::vector<ExportProgress>* seen = nullptr) {
        return LibraryPackages::exportPackage(*library_, entry_, destination, PackageOptions::everything(),
                                              [seen](const ExportProgress& p) {
                                                  if (seen) seen->push_back(p);
                                              });
    }

    // A package of the same podcast written elsewhere, with settings of its own.
    AnalyzerPackage packageWithSettings() {
        const auto path = temp_.path() / "incoming.velmarin";
        exportTo(path);
        auto config = AnalyzerConfig::standard("Other", std::string("Someone else"));
        config.solutionID = Uuid::random();
        (void)config.save(AnalyzerPackage(path).analyzerPath());
        return AnalyzerPackage(path);
    }

    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& name : system_.names()) {
            if (name.starts_with("velmarin-")) names.push_back(name);
        }
        return names;
    }

    TemporaryFolder temp_{"velmarin-library-packages-"};
    testing::TemporaryDirectoryOverride system_{temp_.path() / "system"};
    std::unique_ptr<PodcastLibrary> library_;
    LibraryEntry entry_;
};

TEST_F(PodcastLibraryPackagesTest, ExportToAFolderReplacesWhatWasThere) {
    const auto destination = temp_.path() / "out" / "Show.velmarin";
    fs::create_directories(destination / "old-stuff");
    std::vector<PodcastLibrary::Operation> checkpoints;
    library_->setCheckpoint([&](PodcastLibrary::Operation operation) { checkpoints.push_back(operation); });
    std::vector<ExportProgress> progress;

    const auto manifest = exportTo(destination, &progress);

    EXPECT_FALSE(fs::exists(destination / "old-stuff"));
    EXPECT_EQ(AnalyzerPackage(destination).manifest(), manifest);
    EXPECT_EQ(manifest.podcastTitle, "Show");
    EXPECT_EQ(manifest.analysisCount, 1);
    EXPECT_EQ(progress, (std::vector<ExportProgress>{ExportProgress::copying(0, 1), ExportProgress::copying(1, 1)}));
    EXPECT_EQ(checkpoints, std::vector<PodcastLibrary::Operation>{PodcastLibrary::Operation::exportPackage});
    // Without "analyzer.json" the podcast's standard settings travel.
    const auto settings = AnalyzerPackage(destination).analyzerConfig();
    EXPECT_EQ(settings.showDescription, "Presented by Ada.");
    EXPECT_EQ(settings.dimensions.size(), AnalyzerConfig::standard("Show").dimensions.size());
}

TEST_F(PodcastLibraryPackagesTest, ExportToAnArchiveHoldsOnePackageFolder) {
    for (const auto* name : {"Show.zip", "Show.velmarin.zip", "Show.ZIP"}) {
        SCOPED_TRACE(name);
        const auto destination = temp_.path() / name;
        std::vector<ExportProgress> progress;

        exportTo(destination, &progress);

        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), ExportProgress::compressing());
        EXPECT_TRUE(leftovers().empty());
        // The staged copy is named after the archive's one package folder.
        const auto opened = AnalyzerPackage::open(destination);
        EXPECT_EQ(opened.package.root().filename(), "Show.velmarin");
        EXPECT_EQ(opened.package.manifest().analysisCount, 1);
        opened.cleanUp();
    }
}

TEST_F(PodcastLibraryPackagesTest, AFailedArchiveExportLeavesNoWorkingFolderAndKeepsTheOldArchive) {
    const auto destination = temp_.path() / "Show.zip";
    exportTo(destination);
    const auto before = readFile(destination);
    // Closed while the package folder is being written in the working folder.
    EXPECT_THROW(LibraryPackages::exportPackage(*library_, entry_, destination, PackageOptions::everything(),
                                                [&](const ExportProgress&) { library_->lifetime().close(entry_.id); }),
                 CancellationError);

    EXPECT_EQ(readFile(destination), before);
    EXPECT_TRUE(leftovers().empty());
}

// The new package is written beside the old one and takes its place only once
// whole: a disk that fills up part way leaves the old package as it was.
TEST_F(PodcastLibraryPackagesTest, AnExportThatFailsLeavesTheOldPackageWhole) {
    const auto out = temp_.path() / "out";
    const auto besides = [&] {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(out)) names.push_back(item.path().filename().string());
        return names;
    };
    for (const auto* name : {"Show.velmarin", "Show.zip"}) {
        SCOPED_TRACE(name);
        const auto destination = out / name;
        exportTo(destination);
        const bool folder = fs::is_directory(destination);
        if (folder) writeFileAtomically(destination / "mine.txt", "old");
        const auto before = folder ? readFile(AnalyzerPackage(destination).manifestPath()) : readFile(destination);

        const auto fullDisk = [](const ExportProgress& progress) {
            if (progress == ExportProgress::copying(1, 1))
                throw fs::filesystem_error("Can't write", std::make_error_code(std::errc::no_space_on_device));
        };
        EXPECT_THROW(
            LibraryPackages::exportPackage(*library_, entry_, destination, PackageOptions::everything(), fullDisk),
            PackageError);
        if (folder) {
            EXPECT_EQ(readFile(destination / "mine.txt"), "old");
            EXPECT_EQ(readFile(AnalyzerPackage(destination).manifestPath()), before);
            EXPECT_EQ(AnalyzerPackage(destination).manifest().analysisCount, 1);
        } else {
            EXPECT_EQ(readFile(destination), before);
        }
        EXPECT_EQ(besides(), std::vector<std::string>{name}) << "nothing of the failed export stays beside it";

        exportTo(destination);
        EXPECT_FALSE(fs::exists(destination / "mine.txt")) << "a whole new package replaces the old one";
        EXPECT_EQ(besides(), std::vector<std::string>{name});
        EXPECT_TRUE(leftovers().empty());
        fs::remove_all(destination);
    }
}

// A write that fails names a hidden file in the export's working folder: the
// user is told in words which folder could not be written, and what to do.
TEST_F(PodcastLibraryPackagesTest, AFailedWriteNamesTheFolderNotTheWorkingFiles) {
    const auto out = temp_.path() / "out";
    fs::create_directories(out);
    const auto system = temp_.path() / "system";
    struct Case {
        const char* name;
        fs::path destination;
        fs::path workingArea;  // where the export writes before the package is whole
        std::errc error;
        const char* advice;
        bool earlier = false;  // a package from an earlier export lies at the destination
    };
    const Case cases[] = {
        {"full disk, folder", out / "Show.velmarin", out, std::errc::no_space_on_device,
         "Free some space on that disk"},
        {"full disk, archive", out / "Show.zip", system, std::errc::no_space_on_device, "Free some space on that disk"},
        {"no permission, folder", out / "Show.velmarin", out, std::errc::permission_denied,
         "Choose a folder you can write to"},
        {"full disk, over an earlier folder", out / "Show.velmarin", out, std::errc::no_space_on_device,
         "Free some space on that disk", true},
        {"no permission, over an earlier archive", out / "Show.zip", system, std::errc::permission_denied,
         "Choose a folder you can write to", true},
    };
    const std::string kept = "The package that was already there is kept as it was.";
    // An archive's bytes, or a folder's files with theirs.
    const auto contents = [](const fs::path& at) {
        if (fs::is_regular_file(at)) return std::vector<std::string>{readFile(at)};
        std::vector<std::string> files;
        for (const auto& item : fs::recursive_directory_iterator(at))
            if (item.is_regular_file())
                files.push_back(item.path().lexically_relative(at).string() + "=" + readFile(item));
        std::sort(files.begin(), files.end());
        return files;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.earlier) {
            exportTo(c.destination);
            ASSERT_TRUE(fs::exists(c.destination));
        }
        const auto earlierFiles = c.earlier ? contents(c.destination) : std::vector<std::string>{};
        std::string working;
        const auto failing = [&](const ExportProgress& progress) {
            if (progress != ExportProgress::copying(1, 1)) return;
            for (const auto& item : fs::directory_iterator(c.workingArea)) {
                const auto name = item.path().filename().string();
                if (name.starts_with(".") || name.starts_with("velmarin-export-")) working = item.path().string();
            }
            ASSERT_FALSE(working.empty());
            throw fs::filesystem_error("cannot write", fs::path(working) / "episodes.json",
                                       std::make_error_code(c.error));
        };
        try {
            LibraryPackages::exportPackage(*library_, entry_, c.destination, PackageOptions::everything(), failing);
            FAIL() << "the export succeeded";
        } catch (const PackageError& error) {
            EXPECT_EQ(error.kind(), PackageError::Kind::writeFailed);
            const std::string text = error.what();
            EXPECT_NE(text.find("\u201C" + c.workingArea.string() + "\u201D"), std::string::npos) << text;
            EXPECT_NE(text.find(c.advice), std::string::npos) << text;
            EXPECT_EQ(text.find(fs::path(working).filename().string()), std::string::npos) << text;
            EXPECT_EQ(text.find(kept) != std::string::npos, c.earlier) << text;
            if (c.earlier) {
                EXPECT_LT(text.find(kept), text.find(c.advice)) << "what to do comes last: " << text;
            }
        }
        EXPECT_EQ(fs::exists(c.destination), c.earlier);
        if (c.earlier) {
            EXPECT_EQ(contents(c.destination), earlierFiles) << "the earlier package is whole";
            fs::remove_all(c.destination);
        }
        EXPECT_TRUE(leftovers().empty());
    }
}

// The zip writer fails in its own ways, after the package's files were
// gathered: a write the system refuses (here a file size limit, as a full disk
// does it), or an entry it can't take. Each says what happened and what to do
// as the other write failures do, and that an earlier archive is kept.
TEST_F(PodcastLibraryPackagesTest, TheZipWritersFailuresSayAsTheOthersDoThatThePackageThereIsKept) {
    const auto out = temp_.path() / "out";
    fs::create_directories(out);
    const auto destination = out / "Show.velmarin.zip";
    const std::string kept = "The package that was already there is kept as it was.";
    struct Case {
        const char* name;
        bool limitFileSize;  // else a gathered file becomes a link to nowhere
        bool earlier;
    };
    const Case cases[] = {
        {"refused write", true, false},
        {"refused write over an earlier archive", true, true},
        {"entry it can't take over an earlier archive", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.earlier) exportTo(destination);
        const std::string before = c.earlier ? readFile(destination) : std::string();
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        auto* const previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const auto failing = [&](const ExportProgress& progress) {
            if (progress != ExportProgress::compressing()) return;
            if (c.limitFileSize) {
                rlimit tight = saved;
                tight.rlim_cur = 64;
                ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
                return;
            }
            for (const auto& item : fs::recursive_directory_iterator(temp_.path() / "system")) {
                if (!item.is_regular_file() || item.path().filename() != "manifest.json") continue;
                const auto file = item.path();
                fs::remove(file);
                fs::create_symlink(file.parent_path() / "nowhere", file);
                return;
            }
            FAIL() << "no gathered manifest";
        };
        try {
            LibraryPackages::exportPackage(*library_, entry_, destination, PackageOptions::everything(), failing);
            ADD_FAILURE() << "the export succeeded";
        } catch (const PackageError& error) {
            EXPECT_EQ(error.kind(), PackageError::Kind::writeFailed);
            const std::string text = error.what();
            EXPECT_NE(text.find("\u201C" + out.string() + "\u201D"), std::string::npos) << text;
            EXPECT_EQ(text.find(kept) != std::string::npos, c.earlier) << text;
            EXPECT_NE(text.find(", then export again."), std::string::npos) << text;
            if (c.earlier) {
                EXPECT_LT(text.find(kept), text.find(", then export again.")) << "what to do comes last: " << text;
            }
        }
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_EQ(fs::exists(destination), c.earlier);
        if (c.earlier) {
            EXPECT_EQ(readFile(destination), before) << "the earlier archive is whole";
            fs::remove(destination);
        }
        EXPECT_TRUE(leftovers().empty());
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 0) << "nothing stays beside it";
    }
}

TEST_F(PodcastLibraryPackagesTest, ExportNeverReplacesThePodcastsOwnFiles) {
    const auto root = entry_.folder().root();
    for (const auto& destination : {root, root.parent_path(), root / "analysis", root / "analysis.zip"}) {
        SCOPED_TRACE(destination.string());
        if (destination.extension() == ".zip") writeFileAtomically(destination, "mine");
        try {
            exportTo(destination);
            FAIL() << "exported over the podcast's files";
        } catch (const PackageError& error) {
            EXPECT_EQ(error, PackageError::destinationExists());
        }
        EXPECT_TRUE(fs::exists(AnalysisFiles::url(EpisodeKey::fileStem("one"), entry_.folder())));
        EXPECT_TRUE(fs::exists(entry_.folder().storePath()));
    }
    EXPECT_EQ(readFile(root / "analysis.zip"), "mine");
}

TEST_F(PodcastLibraryPackagesTest, ImportKeepsOrReplacesTheAnalyzerSettingsAsAsked) {
    const auto package = packageWithSettings();
    const auto analyzer = entry_.folder().analyzerPath();
    writeFileAtomically(analyzer, "{damaged");
    std::vector<PodcastLibrary::Operation> checkpoints;
    library_->setCheckpoint([&](PodcastLibrary::Operation operation) { checkpoints.push_back(operation); });

    const auto report = LibraryPackages::importPackage(*library_, package, entry_, false, true, false);
    EXPECT_EQ(report.analysesImported, 1);
    EXPECT_EQ(readFile(analyzer), "{damaged");
    EXPECT_EQ(checkpoints, std::vector<PodcastLibrary::Operation>{PodcastLibrary::Operation::importing});

    LibraryPackages::importPackage(*library_, package, entry_, true, false, false);
    const auto replaced = AnalyzerConfig::loadFrom(analyzer);
    EXPECT_EQ(replaced.showDescription, "Presented by Someone else.");
    EXPECT_EQ(replaced.solutionID, std::nullopt);
    // The podcast's own file, which didn't read, was moved aside rather than lost.
    bool setAside = false;
    for (const auto& file : fs::directory_iterator(entry_.folder().root()))
        setAside = setAside || file.path().filename().string().starts_with("analyzer.json.unreadable-");
    EXPECT_TRUE(setAside);
    EXPECT_TRUE(leftovers().empty());
    // The package passed in is never changed.
    EXPECT_TRUE(AnalyzerConfig::loadFrom(package.analyzerPath()).solutionID.has_value());
}

TEST_F(PodcastLibraryPackagesTest, AFailedImportLeavesThePodcastAsItWas) {
    const auto package = packageWithSettings();
    const auto broken = temp_.path() / "broken.velmarin";
    fs::copy(package.root(), broken, fs::copy_options::recursive);
    fs::remove(AnalyzerPackage(broken).episodesPath());
    const auto analyzer = entry_.folder().analyzerPath();
    (void)AnalyzerConfig::standard("Mine").save(analyzer);
    const auto analysis = AnalysisFiles::url(EpisodeKey::fileStem("one"), entry_.folder());
    const auto settingsBefore = readFile(analyzer);
    const auto analysisBefore = readFile(analysis);
    auto stale = entry_;
    stale.folderPath += "-moved";
    struct Case {
        const char* name;
        AnalyzerPackage package;
        LibraryEntry entry;
        bool closeAtCheckpoint;
    };
    const Case cases[] = {
        {"package that fails staging", AnalyzerPackage(broken), entry_, false},
        {"entry the library doesn't list", package, stale, false},
        {"podcast closing at the checkpoint", package, entry_, true},  // last: it closes the podcast
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.closeAtCheckpoint)
            library_->setCheckpoint([&](PodcastLibrary::Operation) { library_->lifetime().close(entry_.id); });
        EXPECT_ANY_THROW(LibraryPackages::importPackage(*library_, c.package, c.entry, true, true, true));
        EXPECT_EQ(readFile(analyzer), settingsBefore);
        EXPECT_EQ(readFile(analysis), analysisBefore);
        EXPECT_FALSE(fs::exists(entry_.folder().unmatchedImportsDirectory()));
        EXPECT_TRUE(leftovers().empty());
    }
}

}  // namespace
}  // namespace velmarin
