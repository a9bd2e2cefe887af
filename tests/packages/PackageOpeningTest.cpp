/*
 * Drives packages through opening, expansion, zipping and clean-up, and checks what stays on disk
 * and which errors come out. The fixture points TMPDIR at a folder of its own before each test
 * body runs, so a working folder left there shows up in temporaryNames(). Source packages and
 * archives are built in a second folder, then handed to AnalyzerPackage::open or, where package
 * rules would get in the way, straight to PackageArchive::extract. A successful open has to be
 * followed by cleanUp() before the temporary folder is counted.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "PackageFixture.h"
#include "packages/PackageArchive.h"
#include "packages/PackageError.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using testing::writePackage;
using testing::writeText;
using testing::writeZip;
using testing::ZipEntry;

// Points the system's temporary folder at a fresh folder for one test, so the
// staging and expansion folders can be counted.
class PackageOpeningTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string before setenv runs, because the pointer from getenv
        // may stop being valid once the environment changes.
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) oldTmp_ = old;
        ::setenv("TMPDIR", system_.path().c_str(), 1);
    }
    void TearDown() override {
        // An unset variable is not the same as an empty one, so a TMPDIR that was missing before
        // the test is removed again instead of being set to "".
        if (oldTmp_) {
            ::setenv("TMPDIR", oldTmp_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    // Names directly in the system's temporary folder.
    std::vector<std::string> temporaryNames() const {
        // Lists one level only, in whatever order the directory iterator gives. That is enough
        // because the tests compare the result with an empty list or a single name; a test
        // expecting several names would have to sort first.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(system_.path())) names.push_back(entry.path().filename());
        return names;
    }

    // Returns the PackageError that opening raised, or nothing if the package opened. A package
    // that opens is cleaned up at once, so it cannot disturb a later count of temporary folders.
    // Other exception types pass through, which is why the missing-path test has its own try
    // block.
    static std::optional<PackageError> openError(const fs::path& path) {
        try {
            auto opened = AnalyzerPackage::open(path);
            opened.cleanUp();
        } catch (const PackageError& error) {
            return error;
        }
        return std::nullopt;
    }

    // Members outlive TearDown, so TMPDIR no longer names this folder by the time the member is
    // destroyed.
    TemporaryFolder system_{"tmp-"};
    // Holds the inputs apart from system_, so that source packages and archives are not counted as
    // leftovers.
    TemporaryFolder work_{"open-"};
    // Empty means TMPDIR was not set before the test.
    std::optional<std::string> oldTmp_;
};

std::string fileText(const fs::path& path) { return readFile(path); }

// The entries of a fixture package as archive entries below `prefix`.
std::vector<ZipEntry> entriesOf(const fs::path& package, const std::string& prefix) {
    std::vector<ZipEntry> entries;
    for (const auto& name : testing::treeOf(package)) {
        if (fs::is_directory(package / name)) {
            // A trailing slash marks a folder in a zip name: with the prefix "Talk.velmarin/", a
            // folder "analysis" becomes "Talk.velmarin/analysis/". An empty prefix puts the
            // entries at the top of the archive.
            entries.push_back({prefix + name + "/", "", ZipEntry::Kind::folder});
        } else {
            entries.push_back({prefix + name, fileText(package / name)});
        }
    }
    return entries;
}

TEST_F(PackageOpeningTest, OpeningAFolderStagesAPrivateCopyThatCleanUpRemoves) {
    const auto source = work_.path() / "Talk.velmarin";
    writePackage(source);
    // Taken before opening, so it can be compared with both the staged copy and the source after
    // clean-up.
    const auto before = testing::treeOf(source);

    const auto opened = AnalyzerPackage::open(source);
    EXPECT_EQ(opened.source, source);
    ASSERT_TRUE(opened.temporaryDirectory);
    const auto staging = *opened.temporaryDirectory;
    EXPECT_EQ(staging.parent_path(), system_.path());
    const std::string name = staging.filename();
    ASSERT_TRUE(name.starts_with("velmarin-package-"));
    // "velmarin-package-" is 17 characters long, so substr(17) is whatever follows it. The
    // assertion above has to stop the test first, since substr throws on a name shorter than that.
    EXPECT_TRUE(Uuid::parse(name.substr(17)));
    // Parsing alone could accept more than one spelling; comparing with the text written back from
    // the parsed value pins the exact form.
    EXPECT_EQ(name.substr(17), Uuid::parse(name.substr(17))->text()) << "upper-case UUID";
    // Owner-only access: no other account may list or enter the staging folder.
    EXPECT_EQ(testing::permissions(staging), 0700u);
    // The copy sits one level below the staging folder and keeps the name of the source folder.
    EXPECT_EQ(opened.package.root(), staging / "Talk.velmarin");
    EXPECT_EQ(testing::treeOf(opened.package.root()), before);
    EXPECT_EQ(opened.package.manifest().podcastTitle, "Fixture");

    opened.cleanUp();
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(testing::treeOf(source), before);
    // A second call on the same value finds its folder gone and must still pass quietly.
    opened.cleanUp();
    EXPECT_TRUE(temporaryNames().empty());
}

// An opened package's private copy is held while any copy of the opened
// value lives, however long the import sheet stays open; once a crash or a
// kill left it behind, the start-up sweep takes it.
TEST_F(PackageOpeningTest, AStagingFolderIsHeldWhileOpenAndSweptOnceLeftBehind) {
    const auto source = work_.path() / "Talk.velmarin";
    writePackage(source);
    // Handing the sweep a time three hours ahead makes the folder old enough without waiting. The
    // second sweep uses the same time and does remove it, so in the first one it is the hold that
    // protects the folder, not its age.
    const auto later = std::chrono::system_clock::now() + std::chrono::hours(3);
    std::optional<AnalyzerPackage::Opened> opened = AnalyzerPackage::open(source);
    const auto staging = *opened->temporaryDirectory;

    // The copy is made before the first value is dropped, so the hold must be shared between
    // copies and not tied to the original.
    std::optional<AnalyzerPackage::Opened> copy = *opened;
    opened.reset();
    EXPECT_EQ(AnalyzerPackage::removeStaleWorkingFolders(system_.path(), later), 0) << "a copy holds it";
    EXPECT_TRUE(fs::exists(copy->package.manifestPath()));

    // Dropping the last copy without cleanUp() stands in for a crash: the hold ends but the folder
    // stays on disk, as the sweep's count of 1 shows.
    copy.reset();
    EXPECT_EQ(AnalyzerPackage::removeStaleWorkingFolders(system_.path(), later), 1);
    EXPECT_FALSE(fs::exists(staging));
}

TEST_F(PackageOpeningTest, AnArchiveWrittenByZipOpensAndLeavesOnlyTheStagingFolder) {
    const auto folder = work_.path() / "Talk.velmarin";
    writePackage(folder);
    const auto archive = work_.path() / "Talk.velmarin.zip";
    // The target already exists and is no zip archive, so zip() has to replace it for the open
    // below to succeed.
    writeText(archive, "an older archive");
    AnalyzerPackage::zip(folder, archive);

    const auto names = testing::zipNames(archive);
    ASSERT_FALSE(names.empty());
    // All names share one top folder, which is how the package gets its name back on opening.
    for (const auto& name : names) EXPECT_TRUE(name.starts_with("Talk.velmarin/")) << name;

    const auto opened = AnalyzerPackage::open(archive);
    EXPECT_EQ(opened.source, archive);
    EXPECT_EQ(opened.package.root().filename(), "Talk.velmarin");
    EXPECT_EQ(testing::treeOf(opened.package.root()), testing::treeOf(folder));
    // Comparing with a one-element list checks count and name together: the folder used for
    // expansion must be gone while the package is still open.
    EXPECT_EQ(temporaryNames(), std::vector<std::string>{opened.temporaryDirectory->filename()});
    opened.cleanUp();
}

TEST_F(PackageOpeningTest, ArchiveLayouts) {
    const auto folder = work_.path() / "Talk.velmarin";
    writePackage(folder);
    const auto package = entriesOf(folder, "Talk.velmarin/");
    const auto flat = entriesOf(folder, "");
    // The first list is taken by value, so the shared package entries stay unchanged for the other
    // cases.
    const auto plus = [](std::vector<ZipEntry> entries, const std::vector<ZipEntry>& more) {
        entries.insert(entries.end(), more.begin(), more.end());
        return entries;
    };
    // An archive opens when it holds one package, either at the top or in one top-level folder.
    // "__MACOSX" and ".DS_Store" are left out of that judgement, but another hidden file such as
    // ".hidden" counts as a second item and the archive is refused.
    const struct {
        const char* name;
        std::vector<ZipEntry> entries;
        bool opens;
    } cases[] = {
        {"from a file manager",
         plus(package, {{"__MACOSX/", "", ZipEntry::Kind::folder},
                        {"__MACOSX/Talk.velmarin/._manifest.json", "apple double"},
                        {".DS_Store", "finder"}}),
         true},
        {"entries at the top", flat, true},
        {"two package folders", plus(package, entriesOf(folder, "Other.velmarin/")), false},
        {"a folder without manifest", {{"Talk.velmarin/analysis/", "", ZipEntry::Kind::folder}}, false},
        {"a package two levels down", entriesOf(folder, "outer/Talk.velmarin/"), false},
        {"a hidden file beside the package", plus(package, {{".hidden", "x"}}), false},
        {"only file-manager entries", {{"__MACOSX/", "", ZipEntry::Kind::folder}, {".DS_Store", "finder"}}, false},
    };
    for (const auto& c : cases) {
        const auto archive = work_.path() / "layout.zip";
        writeZip(archive, c.entries);
        if (c.opens) {
            const auto opened = AnalyzerPackage::open(archive);
            EXPECT_EQ(opened.package.manifest().podcastTitle, "Fixture") << c.name;
            // A wrapped package keeps its own folder name; a flat one has none to keep and takes
            // that of the expansion folder.
            const std::string copyName = opened.package.root().filename();
            EXPECT_TRUE(copyName == "Talk.velmarin" || copyName.starts_with("velmarin-import-")) << c.name;
            opened.cleanUp();
        } else {
            EXPECT_EQ(openError(archive), PackageError::notAPackage()) << c.name;
        }
        // Counted inside the loop, so a leftover is reported against the layout that caused it.
        EXPECT_TRUE(temporaryNames().empty()) << c.name;
    }
}

TEST_F(PackageOpeningTest, AFlatArchiveIsNamedAfterItsExpansionFolder) {
    const auto folder = work_.path() / "Talk.velmarin";
    writePackage(folder);
    const auto archive = work_.path() / "flat.zip";
    writeZip(archive, entriesOf(folder, ""));
    const auto opened = AnalyzerPackage::open(archive);
    // The name comes from the expansion folder, not from "flat.zip".
    EXPECT_TRUE(opened.package.root().filename().string().starts_with("velmarin-import-"));
    opened.cleanUp();
}

TEST_F(PackageOpeningTest, HostileArchivesAreRefusedBeforeAnythingLeavesTheirFolder) {
    const auto folder = work_.path() / "Talk.velmarin";
    writePackage(folder);
    const auto package = entriesOf(folder, "Talk.velmarin/");
    // Adds one bad entry to a copy of a complete package, so a refusal can only be due to that
    // entry.
    const auto with = [&](ZipEntry extra) {
        auto entries = package;
        entries.push_back(std::move(extra));
        return entries;
    };
    // With the expansion folder directly in system_, "../../escaped.txt" would land in the parent
    // of system_, while "Talk.velmarin/../../escaped.txt" would land in system_ itself. The dot
    // and empty components would not leave the folder, yet they are refused with the same reason.
    const struct {
        const char* name;
        std::vector<ZipEntry> entries;
        const char* reason;
    } cases[] = {
        {"climbing out", with({"../../escaped.txt", "boo"}), "outside the package"},
        {"climbing out from inside", with({"Talk.velmarin/../../escaped.txt", "boo"}), "outside the package"},
        {"an absolute name", with({(work_.path() / "escaped.txt").string(), "boo"}), "outside the package"},
        {"a link", with({"Talk.velmarin/transcripts/x.json", work_.path().string(), ZipEntry::Kind::link}),
         "is a link"},
        {"a dot component", with({"Talk.velmarin/./analysis/x.json", "{}"}), "outside the package"},
        {"an empty component", with({"Talk.velmarin//x.json", "{}"}), "outside the package"},
    };
    for (const auto& c : cases) {
        const auto archive = work_.path() / "hostile.zip";
        writeZip(archive, c.entries);
        const auto error = openError(archive);
        // Stops the test here, because the lines below read through the optional.
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), PackageError::Kind::archiveFailed) << c.name;
        EXPECT_NE(error->reason().find(c.reason), std::string::npos) << c.name << ": " << error->reason();
        // The absolute name would land here, the plain climb in the parent of system_, and the
        // climb from inside would show up in temporaryNames().
        EXPECT_FALSE(fs::exists(work_.path() / "escaped.txt")) << c.name;
        EXPECT_FALSE(fs::exists(system_.path().parent_path() / "escaped.txt")) << c.name;
        EXPECT_TRUE(temporaryNames().empty()) << c.name;
    }
}

// Entries the file system could not hold as named: refused as damaged packages.
TEST_F(PackageOpeningTest, EntriesThatCannotBeWrittenAsNamedAreRefused) {
    // A file and a folder of the same name clash in either order, so the check cannot depend on
    // which entry comes first. The 300-character component is beyond the 255 that common file
    // systems allow.
    const struct {
        const char* name;
        std::vector<ZipEntry> entries;
        std::string nulMarker;  // replaced by a NUL byte in the written archive
        const char* reason;
    } cases[] = {
        {"a file, then a path below it", {{"P/a", "x"}, {"P/a/b", "y"}}, "", "both a file and a folder"},
        {"a path, then a file above it", {{"P/a/b", "y"}, {"P/a", "x"}}, "", "both a file and a folder"},
        {"a folder entry and a file of its name",
         {{"P/a/", "", ZipEntry::Kind::folder}, {"P/a", "x"}},
         "",
         "both a file and a folder"},
        {"a folder holding data", {{"P/d/", "data"}}, "", "a folder that holds data"},
        {"a NUL inside a name", {{"P/aQQb.json", "{}"}}, "QQ", "NUL"},
        {"a name longer than any file system holds", {{"P/" + std::string(300, 'n'), "{}"}}, "", "too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new target for each case, so the final emptiness check speaks for that case alone.
        TemporaryFolder into("into-");
        const auto archive = work_.path() / "odd.zip";
        writeZip(archive, c.entries);
        if (!c.nulMarker.empty()) {
            std::string bytes = readFile(archive);
            // A zip stores each name twice, in the entry's local header and in the central
            // directory, so every match is patched. Only the first Q is overwritten: "P/aQQb.json"
            // becomes "P/a", a NUL, then "Qb.json". The length stays the same, so the archive's
            // offsets and sizes still hold.
            for (auto at = bytes.find(c.nulMarker); at != std::string::npos; at = bytes.find(c.nulMarker, at))
                bytes[at] = '\0';
            writeFileAtomically(archive, bytes);
        }
        try {
            // Calls the extractor directly, since these entries form no package and open() would
            // add checks of its own.
            PackageArchive::extract(archive, into.path());
            ADD_FAILURE() << "expanded";
        } catch (const PackageError& error) {
            EXPECT_EQ(error.kind(), PackageError::Kind::archiveFailed);
            EXPECT_NE(error.reason().find(c.reason), std::string::npos) << error.reason();
        }
        // Holds even where the first entry is fine by itself, as with "P/a" before "P/a/b": a
        // refusal leaves no partial output.
        EXPECT_TRUE(fs::is_empty(into.path()));
    }
}

TEST_F(PackageOpeningTest, ArchiveSizesAreBounded) {
    TemporaryFolder into("into-");
    const auto archive = work_.path() / "big.zip";
    writeZip(
        archive,
        {{"a.bin", std::string(3000, 'a')}, {"b.bin", std::string(3000, 'b')}, {"c/", "", ZipEntry::Kind::folder}});
    // Returns the reason for the refusal, or an empty string if the archive was expanded.
    const auto failure = [&](PackageArchive::Limits limits) -> std::string {
        try {
            PackageArchive::extract(archive, into.path(), limits);
        } catch (const PackageError& error) {
            EXPECT_EQ(error.kind(), PackageError::Kind::archiveFailed);
            return error.reason();
        }
        return "";
    };
    // The limits are the number of entries, the bytes in one entry and the bytes in total. The
    // archive has 3 entries, counting the folder, with at most 3000 bytes in one and 6000 in all,
    // so each of these three calls is exactly one short on a single limit.
    EXPECT_NE(failure({3, 2999, 100000}), "") << "an entry above its bound";
    EXPECT_NE(failure({3, 3000, 5999}), "") << "the whole above its bound";
    EXPECT_NE(failure({2, 3000, 6000}), "") << "too many entries";
    EXPECT_TRUE(fs::is_empty(into.path())) << "refused before anything is written";
    // Limits equal to the real sizes are accepted, so the bounds are inclusive. This call must
    // come after the emptiness check because it fills the folder.
    EXPECT_EQ(failure({3, 3000, 6000}), "");
    EXPECT_EQ(fileText(into.path() / "b.bin"), std::string(3000, 'b'));
    EXPECT_EQ(testing::permissions(into.path() / "b.bin"), 0600u);
}

TEST_F(PackageOpeningTest, FailuresLeaveNoTemporaryFolders) {
    const auto notZip = work_.path() / "notes.zip";
    writeText(notZip, "just some text");
    const auto error = openError(notZip);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), PackageError::Kind::archiveFailed);
    EXPECT_TRUE(std::string(error->what()).starts_with("Couldn't handle the zip archive: ")) << error->what();
    EXPECT_FALSE(error->reason().empty());

    try {
        AnalyzerPackage::open(work_.path() / "nothing-here");
        ADD_FAILURE();
    } catch (const fs::filesystem_error& failure) {
        // A missing path is reported as a file system error, not a PackageError, and the error
        // carries no path.
        EXPECT_EQ(failure.code(), std::errc::no_such_file_or_directory);
        EXPECT_TRUE(failure.path1().empty());
    }

    const auto real = work_.path() / "Talk.velmarin";
    writePackage(real);
    // The link points at a valid package, so the refusal is about the link itself. This has to run
    // before the stray file below makes the real package invalid too.
    fs::create_directory_symlink(real, work_.path() / "Linked.velmarin");
    EXPECT_EQ(openError(work_.path() / "Linked.velmarin"),
              PackageError::invalidContents(PackageError::linkedPackageFolder));

    writeText(real / "transcripts" / (EpisodeKey::fileStem("undeclared") + ".json"), "{}");
    EXPECT_EQ(openError(real), PackageError::invalidContents(PackageError::undeclaredFile));
    // Zipping does not reject the stray file; the same error appears only when the archive is
    // opened.
    AnalyzerPackage::zip(real, work_.path() / "bad.zip");
    EXPECT_EQ(openError(work_.path() / "bad.zip"), PackageError::invalidContents(PackageError::undeclaredFile));

    // One count at the end covers all the failed openings above.
    EXPECT_TRUE(temporaryNames().empty());
}

TEST_F(PackageOpeningTest, CleanUpOfAFolderAlreadyGoneDoesNothing) {
    // Built by hand with a staging folder that was never created.
    const AnalyzerPackage::Opened opened{AnalyzerPackage(work_.path() / "gone" / "Talk.velmarin"), work_.path(),
                                         work_.path() / "gone"};
    opened.cleanUp();
    // Without a staging folder there is nothing to remove, even though package and source both
    // name an existing folder.
    const AnalyzerPackage::Opened without{AnalyzerPackage(work_.path()), work_.path(), std::nullopt};
    without.cleanUp();
    EXPECT_TRUE(fs::exists(work_.path())) << "only the staging folder is ever removed";
}

}  // namespace
}  // namespace velmarin
