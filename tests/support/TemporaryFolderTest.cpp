#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"
#include "support/Uuid.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

TEST(TemporaryFolder, PrivateFolderNamedByPrefixAndUuidRemovedWithItsContents) {
    TemporaryFolder parent("velmarin-test-");
    fs::path made;
    {
        TemporaryFolder folder("velmarin-export-", parent.path());
        made = folder.path();
        EXPECT_EQ(made.parent_path(), parent.path());
        const auto name = made.filename().string();
        ASSERT_EQ(name.rfind("velmarin-export-", 0), 0u);
        EXPECT_TRUE(Uuid::parse(name.substr(16)).has_value()) << name;

        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700);

        writeFileAtomically(made / "nested" / "file.json", "{}");
    }
    EXPECT_FALSE(fs::exists(made));
}

TEST(TemporaryFolder, MovedOwnershipRemovesOnceAndReleaseKeepsTheFolder) {
    TemporaryFolder parent("velmarin-test-");
    fs::path moved;
    {
        TemporaryFolder first("velmarin-a-", parent.path());
        moved = first.path();
        TemporaryFolder second = std::move(first);
        EXPECT_TRUE(first.path().empty());
        EXPECT_TRUE(fs::exists(moved));
    }
    EXPECT_FALSE(fs::exists(moved));

    fs::path kept;
    {
        TemporaryFolder folder("velmarin-b-", parent.path());
        kept = folder.release();
    }
    EXPECT_TRUE(fs::is_directory(kept));
}

}  // namespace
}  // namespace velmarin
