/*
 * Checks that a revision taken from a file before some work can tell afterwards whether the file
 * was changed in the meantime. The comparison goes by content, so a rewrite with the same bytes
 * passes, while creating or deleting the file counts as a change. A file that can't be read raises
 * a filesystem error, kept apart from a conflict.
 */
#include <gtest/gtest.h>

#include <functional>

#include "store/PodcastFileRevision.h"
#include "support/JsonFile.h"
#include "support/Sha256.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

TEST(PodcastFileRevision, DetectsEveryChangeButAByteIdenticalRewrite) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> before;  // null: the file doesn't exist
        std::function<void(const fs::path&)> meanwhile;
        bool conflicts;
    } cases[] = {
        {"still missing", nullptr, [](const fs::path&) {}, false},
        {"created, even empty", nullptr, [](const fs::path& f) { writeFileAtomically(f, ""); }, true},
        {"empty file deleted", [](const fs::path& f) { writeFileAtomically(f, ""); },
         [](const fs::path& f) { fs::remove(f); }, true},
        {"content changed", [](const fs::path& f) { writeFileAtomically(f, R"({"version": 2})"); },
         [](const fs::path& f) { writeFileAtomically(f, R"({"version": 3})"); }, true},
        {"rewritten with the same bytes", [](const fs::path& f) { writeFileAtomically(f, R"({"version": 2})"); },
         [](const fs::path& f) { writeFileAtomically(f, R"({"version": 2})"); }, false},
        {"untouched", [](const fs::path& f) { writeFileAtomically(f, "x"); }, [](const fs::path&) {}, false},
    };
    TemporaryFolder temp("velmarin-test-");
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own name, episode-0.json, episode-1.json and so on, so what one case
        // leaves behind can't be the starting state of the next.
        const auto file = temp.path() / ("episode-" + std::to_string(index++) + ".json");
        // A null function tests as false and must be skipped, since calling it would throw.
        if (c.before) c.before(file);
        // Has to be taken after the setup and before the change, because it records the state that
        // validate() compares with.
        const PodcastFileRevision revision(file);
        c.meanwhile(file);
        if (c.conflicts) {
            EXPECT_THROW(revision.validate(), PodcastMutationConflict);
        } else {
            EXPECT_NO_THROW(revision.validate());
        }
    }
}

TEST(PodcastFileRevision, DigestIsOfTheWholeFileAndAbsentForAMissingOne) {
    TemporaryFolder temp("velmarin-test-");
    const auto file = temp.path() / "transcript.json";
    // A missing file has no digest, whereas an existing one has a digest whatever it holds. That
    // keeps creation and deletion detectable.
    EXPECT_FALSE(PodcastFileRevision(file).digest().has_value());
    writeFileAtomically(file, "");
    EXPECT_EQ(PodcastFileRevision(file).digest(), sha256(""));
    EXPECT_EQ(PodcastFileRevision(file), PodcastFileRevision(file));
    // other.json is never created, so the two differ in path and in digest.
    EXPECT_NE(PodcastFileRevision(file), PodcastFileRevision(temp.path() / "other.json"));
}

TEST(PodcastFileRevision, AnUnreadableFileIsAReadErrorNotAConflict) {
    TemporaryFolder temp("velmarin-test-");
    const auto file = temp.path() / "analysis.json";
    fs::create_directories(file);  // exists but can't be read as a file
    EXPECT_THROW(PodcastFileRevision{file}, fs::filesystem_error);

    const auto later = temp.path() / "summary.json";
    writeFileAtomically(later, "{}");
    const PodcastFileRevision revision(later);
    // The file must go first, as a directory can't be created over it. The revision was taken
    // while the file was readable, so the error comes from the new read in validate().
    fs::remove(later);
    fs::create_directories(later);
    EXPECT_THROW(revision.validate(), fs::filesystem_error);
}

TEST(PodcastMutationConflict, TellsTheUserTheNewerResultWasKept) {
    // The full text is compared, so a change of wording has to be made here too.
    EXPECT_STREQ(PodcastMutationConflict().what(),
                 "This episode changed while processing was running. The newer result was kept. Run the job again to "
                 "replace it.");
}

}  // namespace
}  // namespace velmarin
