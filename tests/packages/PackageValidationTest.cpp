/*
 * Runs PackageValidation against real folders on disk in three roles: copying a package,
 * validating its contents, and inspecting a podcast folder as a destination. The larger tests are
 * tables whose rows damage or prepare a fresh temporary folder and state the outcome, with one
 * loop running them all. Refusals are compared as PackageError values through packageErrorOf, so
 * an exception of another type escapes it and fails the test. The key and the stem derived from it
 * are shared, because the tests find the fixture's transcript and analysis files by that stem.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <functional>

#include <nlohmann/json.hpp>

#include "PackageFixture.h"
#include "packages/PackageError.h"
#include "packages/PackageUtterances.h"
#include "packages/PackageValidation.h"
#include "support/CancellationError.h"
#include "support/InvalidNumericValue.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using testing::writePackage;
using testing::writeText;

const std::string key = "https://example.com/1.mp3";
// Must stay below key: constants in one source file are initialised in order of definition, and
// this one reads key.
const std::string stem = EpisodeKey::fileStem(key);

// The package error a call throws, or none.
std::optional<PackageError> packageErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const PackageError& error) {
        // Only package errors become values; cancellation or file system errors pass through, so a
        // test cannot mistake them for a refusal or for success.
        return error;
    }
    return std::nullopt;
}

TEST(PackageValidationTest, StemTest) {
    EXPECT_TRUE(PackageValidation::isStem(stem));
    EXPECT_TRUE(PackageValidation::isStem("0123456789abcdef0123"));
    // A stem is exactly twenty lower-case hex digits. The rejected texts are empty, upper-case, 19
    // or 21 digits long, or have a wrong last character. The one ending in é is also 20 bytes long
    // in UTF-8 (18 digits plus two bytes), so a length check alone would let it through.
    for (const char* text : {"", "0123456789ABCDEF0123", "0123456789abcdef012", "0123456789abcdef01234",
                             "0123456789abcdef012g", "0123456789abcdef012.", "0123456789abcdef01é"}) {
        EXPECT_FALSE(PackageValidation::isStem(text)) << text;
    }
}

TEST(PackageValidationTest, CopyRefusesWhatAPackageMustNotHold) {
    // The expected error depends on the kind of entry, not only on its name. Unknown names give
    // unexpectedEntry, a folder or pipe under an accepted file name gives irregularEntry, and a
    // plain file where a folder belongs gives linkedEntry, the same as a symbolic link.
    const struct {
        const char* name;
        // The second folder lies beside the package, so a row can aim links beyond it. The
        // hard-link row leaves the analysis file in place and only gives it a second name out
        // there, which is enough for a refusal.
        std::function<void(const fs::path& package, const fs::path& outside)> damage;
        std::optional<PackageError> expected;  // none: copied
    } cases[] = {
        {"a plain package", [](auto&, auto&) {}, std::nullopt},
        {"no manifest", [](auto& p, auto&) { fs::remove(p / "manifest.json"); }, PackageError::notAPackage()},
        {"linked manifest",
         [](auto& p, auto& o) {
             // The manifest keeps its contents and stays readable through the link, so the refusal
             // can only come from the link itself.
             fs::rename(p / "manifest.json", o / "manifest.json");
             fs::create_symlink(o / "manifest.json", p / "manifest.json");
         },
         PackageError::invalidContents(PackageError::linkedEntry)},
        {"unknown top-level file", [](auto& p, auto&) { writeText(p / "notes.txt", "x"); },
         PackageError::invalidContents(PackageError::unexpectedEntry)},
        {"unknown top-level folder", [](auto& p, auto&) { fs::create_directory(p / "audio"); },
         PackageError::invalidContents(PackageError::unexpectedEntry)},
        {"text file among transcripts", [](auto& p, auto&) { writeText(p / "transcripts" / "readme.txt", "x"); },
         PackageError::invalidContents(PackageError::unexpectedEntry)},
        {"upper-case stem", [](auto& p, auto&) { writeText(p / "transcripts" / "0123456789ABCDEF0123.json", "{}"); },
         PackageError::invalidContents(PackageError::unexpectedEntry)},
        {"19-digit stem", [](auto& p, auto&) { writeText(p / "analysis" / "0123456789abcdef012.json", "{}"); },
         PackageError::invalidContents(PackageError::unexpectedEntry)},
        {"21-digit stem", [](auto& p, auto&) { writeText(p / "analysis" / "0123456789abcdef01234.json", "{}"); },
         PackageError::invalidContents(PackageError::unexpectedEntry)},
        {"a file named like a folder", [](auto& p, auto&) { writeText(p / "utterances", "x"); },
         PackageError::invalidContents(PackageError::linkedEntry)},
        {"a folder named like a file", [](auto& p, auto&) { fs::create_directory(p / "artwork.jpg"); },
         PackageError::invalidContents(PackageError::irregularEntry)},
        {"a folder among transcripts",
         [](auto& p, auto&) { fs::create_directory(p / "transcripts" / ("0123456789abcdef0123.json")); },
         PackageError::invalidContents(PackageError::irregularEntry)},
        {"a hard-linked analysis",
         [](auto& p, auto& o) { fs::create_hard_link(p / "analysis" / (stem + ".json"), o / "twin.json"); },
         PackageError::invalidContents(PackageError::irregularEntry)},
        {"a named pipe", [](auto& p, auto&) { ASSERT_EQ(::mkfifo((p / "artwork.jpg").c_str(), 0600), 0); },
         PackageError::invalidContents(PackageError::irregularEntry)},
        {"a linked transcript",
         [](auto& p, auto& o) {
             writeText(o / "secret", "outside");
             // The fixture's own transcript has to go first, since creating a symbolic link fails
             // when the name is taken.
             fs::remove(p / "transcripts" / (stem + ".json"));
             fs::create_symlink(o / "secret", p / "transcripts" / (stem + ".json"));
         },
         PackageError::invalidContents(PackageError::linkedEntry)},
        {"a linked folder",
         [](auto& p, auto& o) {
             fs::create_directory(o / "elsewhere");
             // The fixture writes no diarization folder, so the name is free for the link. The
             // name itself is accepted: the error is linkedEntry, whereas the unknown folder audio
             // gives unexpectedEntry.
             fs::create_directory_symlink(o / "elsewhere", p / "diarization");
         },
         PackageError::invalidContents(PackageError::linkedEntry)},
        {"a link among speaker pictures",
         [](auto& p, auto& o) {
             fs::create_directory(p / "speakers");
             // Speaker pictures are left out of a copy, yet their folder is still inspected: a
             // link or a nested folder there refuses the whole package.
             fs::create_symlink(o, p / "speakers" / "ada.png");
         },
         PackageError::invalidContents(PackageError::linkedEntry)},
        {"a folder among speaker pictures", [](auto& p, auto&) { fs::create_directories(p / "speakers" / "nested"); },
         PackageError::invalidContents(PackageError::irregularEntry)},
    };
    for (const auto& c : cases) {
        // Each row gets its own folder, so damage from one row cannot reach the next.
        TemporaryFolder temp("val-");
        const auto source = temp.path() / "Talk.velmarin";
        fs::create_directory(temp.path() / "outside");
        writePackage(source);
        // Runs after the package and the outside folder exist, because the rows rename, remove and
        // link entries in both.
        c.damage(source, temp.path() / "outside");
        const auto copy = temp.path() / "copy";
        // One comparison covers both outcomes: an empty optional equals nullopt only when the copy
        // threw no package error.
        EXPECT_EQ(packageErrorOf([&] { PackageValidation::copy(source, copy); }), c.expected) << c.name;
        if (!c.expected) {
            // Compares the lists of relative paths, not the bytes; file contents are compared in
            // the test on left-out files below.
            EXPECT_EQ(testing::treeOf(copy), testing::treeOf(source)) << c.name;
        }
    }
}

TEST(PackageValidationTest, CopyRefusesALinkedOrMissingPackageFolder) {
    TemporaryFolder temp("val-");
    writePackage(temp.path() / "real.velmarin");
    fs::create_directory_symlink(temp.path() / "real.velmarin", temp.path() / "link.velmarin");
    // With a trailing slash the system resolves the link and sees a plain folder, so that spelling
    // needs its own case. A missing folder is reported with the same error as a linked one.
    for (const char* name : {"link.velmarin", "link.velmarin/", "missing.velmarin"}) {
        EXPECT_EQ(packageErrorOf([&] { PackageValidation::copy(temp.path() / name, temp.path() / "copy"); }),
                  PackageError::invalidContents(PackageError::linkedPackageFolder))
            << name;
        // A refusal must not leave an empty destination behind. The three names share one
        // destination, so this also shows that the next round starts without it.
        EXPECT_FALSE(fs::exists(temp.path() / "copy"));
    }
}

TEST(PackageValidationTest, CopyLeavesOutFinderFilesAndSpeakerPicturesAndTightensPermissions) {
    TemporaryFolder temp("val-");
    const auto source = temp.path() / "Talk.velmarin";
    writePackage(source);
    // Finder files are skipped silently at the top and inside a known folder, unlike notes.txt in
    // the table above, which refuses the package.
    writeText(source / ".DS_Store", "finder");
    writeText(source / "analysis" / ".DS_Store", "finder");
    writeText(source / "speakers" / "ada.png", "picture");
    writeText(source / "speakers" / ".hidden", "picture");
    // Opens the source to mode 0777, so the checks below fail if the copy takes over the source's
    // permissions.
    fs::permissions(source / "analysis" / (stem + ".json"), fs::perms::all);
    fs::permissions(source / "transcripts", fs::perms::all);

    const auto copy = temp.path() / "copy";
    PackageValidation::copy(source, copy);
    // Listed in the sorted order that treeOf returns, since vectors compare element by element.
    // The speakers folder is still created in the copy, but neither ada.png nor .hidden appears
    // under it.
    const std::vector<std::string> expected = {
        "analysis",    "analysis/" + stem + ".json",   "analyzer.json", "episodes.json", "manifest.json", "speakers",
        "transcripts", "transcripts/" + stem + ".json"};
    EXPECT_EQ(testing::treeOf(copy), expected);
    EXPECT_EQ(readFile(copy / "analysis" / (stem + ".json")), readFile(source / "analysis" / (stem + ".json")));
    // The top folder is checked by itself because the list holds only the entries below it.
    EXPECT_EQ(testing::permissions(copy), 0700u);
    for (const auto& name : expected) {
        // Folders need the execute bit to be entered, hence 0700 for them and 0600 for files.
        const bool folder = fs::is_directory(copy / name);
        EXPECT_EQ(testing::permissions(copy / name), folder ? 0700u : 0600u) << name;
    }
}

TEST(PackageValidationTest, CopyStopsWhenCancelled) {
    TemporaryFolder temp("val-");
    writePackage(temp.path() / "Talk.velmarin");
    std::stop_source stop;
    // Requested before the call, so the result does not depend on how far a copy gets in time.
    stop.request_stop();
    EXPECT_THROW(PackageValidation::copy(temp.path() / "Talk.velmarin", temp.path() / "copy", stop.get_token()),
                 CancellationError);
}

TEST(PackageValidationTest, ValidateReadsEveryDeclaredFileAndRefusesUndeclaredOnes) {
    const struct {
        const char* name;
        std::function<void(const AnalyzerPackage&)> change;
        // A function instead of an expected value, because the failures differ in type: a package
        // error, a file system error, an InvalidNumericValue, or any exception at all. The last
        // two rows write well-formed JSON, so it is the structure or the missing content that must
        // be rejected, not the syntax.
        std::function<void(const AnalyzerPackage&)> check;
    } cases[] = {
        {"a complete package", [](auto&) {}, [](auto& p) { EXPECT_NO_THROW(PackageValidation::validate(p)); }},
        {"an unflagged transcript", [](auto& p) { writeText(p.transcriptPath(EpisodeKey::fileStem("other")), "{}"); },
         [](auto& p) {
             EXPECT_EQ(packageErrorOf([&] { PackageValidation::validate(p); }),
                       PackageError::invalidContents(PackageError::undeclaredFile));
         }},
        {"a flagged transcript missing", [](auto& p) { fs::remove(p.transcriptPath(stem)); },
         [](auto& p) { EXPECT_THROW(PackageValidation::validate(p), fs::filesystem_error); }},
        {"an utterance turn beyond seven days",
         [](auto& p) {
             PackageUtterances file;
             file.episodeKey = key;
             // Seven days are 604800 seconds, so a start of 604801 is just past the limit. The
             // end, 604802, is past it too, and the check below shows that the start is the one
             // reported.
             file.utterances = {{604801, 604802, "S1", std::nullopt, std::nullopt, false, "late"}};
             file.save(p.utterancesPath(stem));
         },
         [](auto& p) {
             try {
                 PackageValidation::validate(p);
                 // Reached only when validation accepts the file; the explicit try block is needed
                 // to read the field from the error.
                 ADD_FAILURE();
             } catch (const InvalidNumericValue& error) {
                 EXPECT_EQ(error.field(), "utterance start");
             }
         }},
        {"unreadable speakers", [](auto& p) { writeText(p.speakersPath(), "[]"); },
         [](auto& p) { EXPECT_ANY_THROW(PackageValidation::validate(p)); }},
        {"unreadable analyzer settings", [](auto& p) { writeText(p.analyzerPath(), "{\"dimensions\": 3}"); },
         [](auto& p) { EXPECT_ANY_THROW(PackageValidation::validate(p)); }},
    };
    for (const auto& c : cases) {
        // The checks print no row name themselves, so the trace supplies it when one fails.
        SCOPED_TRACE(c.name);
        TemporaryFolder temp("val-");
        // Two episodes with different flags, so a complete package is tested with more than one
        // combination. The rows' changes use stem, which belongs to the first.
        const auto package = writePackage(temp.path() / "Talk.velmarin",
                                          {{key, true, true, true, true}, {"plain", false, true}});
        c.change(package);
        c.check(package);
    }
}

TEST(PackageValidationTest, ValidateStopsWhenCancelled) {
    TemporaryFolder temp("val-");
    const auto package = writePackage(temp.path() / "Talk.velmarin");
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(PackageValidation::validate(package, stop.get_token()), CancellationError);
}

TEST(PackageValidationTest, DestinationWithLinksOrSpecialFilesIsRefused) {
    const struct {
        const char* name;
        std::function<void(const fs::path& podcast, const fs::path& outside)> prepare;
        // Absent targets are fine, and so is a link under a name that is not a target, such as
        // audio. Only links and special files at or below the target names lead to a refusal.
        bool refused;
    } cases[] = {
        {"no targets at all", [](auto&, auto&) {}, false},
        {"plain targets",
         [](auto& p, auto&) {
             writeText(p / "analyzer.json", "{}");
             writeText(p / "transcripts" / "a.json", "{}");
             writeText(p / "import-unmatched" / "old" / "b.json", "{}");
         },
         false},
        {"a link inside transcripts",
         [](auto& p, auto& o) {
             // Creating a link does not create its parent folders, so transcripts has to exist
             // first.
             fs::create_directories(p / "transcripts");
             fs::create_symlink(o, p / "transcripts" / "a.json");
         },
         true},
        {"transcripts linked elsewhere", [](auto& p, auto& o) { fs::create_directory_symlink(o, p / "transcripts"); },
         true},
        {"a linked analyzer file",
         [](auto& p, auto& o) {
             // The link leads to an ordinary JSON file, so looking at what it points to would find
             // nothing wrong; the entry itself must be examined.
             writeText(o / "x.json", "{}");
             fs::create_symlink(o / "x.json", p / "analyzer.json");
         },
         true},
        {"a pipe as speakers file", [](auto& p, auto&) { ASSERT_EQ(::mkfifo((p / "speakers.json").c_str(), 0600), 0); },
         true},
        {"a link deep below the side folder",
         [](auto& p, auto& o) {
             // The link sits three levels below import-unmatched, so a check that does not descend
             // recursively would miss it.
             fs::create_directories(p / "import-unmatched" / "a" / "b");
             fs::create_symlink(o, p / "import-unmatched" / "a" / "b" / "c");
         },
         true},
        {"a link outside the targets", [](auto& p, auto& o) { fs::create_directory_symlink(o, p / "audio"); }, false},
    };
    for (const auto& c : cases) {
        TemporaryFolder temp("dest-");
        const auto podcast = temp.path() / "podcast";
        fs::create_directories(podcast);
        fs::create_directories(temp.path() / "outside");
        c.prepare(podcast, temp.path() / "outside");
        const auto error = packageErrorOf([&] { PackageValidation::validateDestination(PodcastFolder(podcast)); });
        if (c.refused) {
            EXPECT_EQ(error, PackageError::invalidContents(PackageError::unsafeDestination)) << c.name;
        } else {
            // The plain rows guard against a check that refuses too much, for example one that
            // demands existing targets.
            EXPECT_FALSE(error) << c.name;
        }
    }
}

TEST(PackageValidationTest, DestinationReachedThroughALinkPassesWhenItsTargetsArePlain) {
    TemporaryFolder temp("dest-");
    const auto real = temp.path() / "real";
    writeText(real / "transcripts" / "a.json", "{}");
    writeText(real / "speakers.json", "{}");
    // The podcast folder itself may be a link, unlike a package folder. Only what lies below it
    // has to be plain, with or without a trailing slash.
    fs::create_directory_symlink(real, temp.path() / "linked");
    EXPECT_NO_THROW(PackageValidation::validateDestination(PodcastFolder(temp.path() / "linked")));
    EXPECT_NO_THROW(PackageValidation::validateDestination(PodcastFolder(temp.path() / "linked/")));
}

}  // namespace
}  // namespace velmarin
