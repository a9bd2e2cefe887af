/*
 * Checks how InstanceIdentity::id reads, creates and keeps the UUID stored in a folder's
 * instance-id file. Each test that touches the disk works in its own temporary folder, prepares
 * the file or leaves it out, and then compares the returned value with what is on disk.
 */
#include <gtest/gtest.h>

#include <string>

#include "remote/InstanceIdentity.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

TEST(InstanceIdentity, TheFileLivesInTheGivenFolder) {
    EXPECT_EQ(InstanceIdentity::url("/data/Velmarin"), std::filesystem::path("/data/Velmarin/instance-id"));
}

TEST(InstanceIdentity, AStoredUuidInEitherCaseIsKeptAsWritten) {
    TemporaryFolder temp("velmarin-test-");
    // Lower case with a line end, unlike what id() writes itself, so a rewrite would show up in
    // the byte comparison below.
    const std::string stored = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f\n";
    writeFileAtomically(InstanceIdentity::url(temp.path()), stored);

    const Uuid id = InstanceIdentity::id(temp.path());
    EXPECT_EQ(id.text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(readFile(InstanceIdentity::url(temp.path())), stored);  // not rewritten
}

TEST(InstanceIdentity, AMissingOrDamagedFileIsReplacedByANewUpperCaseUuid) {
    const struct {
        const char* name;
        // Null means that no file is written at all, which differs from a file with empty
        // contents.
        std::optional<std::string> contents;
    } cases[] = {
        {"no file", std::nullopt},
        {"empty file", std::string()},
        {"other text", std::string("not an id")},
        {"uuid with braces", std::string("{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}")},
    };
    // A new folder for each case, or the UUID made for one case would be found by the next.
    for (const auto& c : cases) {
        TemporaryFolder temp("velmarin-test-");
        const auto file = InstanceIdentity::url(temp.path());
        if (c.contents) writeFileAtomically(file, *c.contents);

        const Uuid made = InstanceIdentity::id(temp.path());
        EXPECT_NE(made, Uuid()) << c.name;
        EXPECT_EQ(readFile(file), made.text()) << c.name;  // upper case, no line end
        // The second call must find the file just written, which shows that the new UUID was
        // really kept.
        EXPECT_EQ(InstanceIdentity::id(temp.path()), made) << c.name;
    }
}

TEST(InstanceIdentity, MakesTheMissingFolders) {
    TemporaryFolder temp("velmarin-test-");
    // Neither of the two levels exists yet, so creating just the last one would not be enough.
    const auto folder = temp.path() / "Application Support" / "Velmarin";
    const Uuid made = InstanceIdentity::id(folder);
    EXPECT_EQ(readFile(InstanceIdentity::url(folder)), made.text());
}

TEST(InstanceIdentity, AnUnwritableFolderGivesANewUuidOnEveryCall) {
    TemporaryFolder temp("velmarin-test-");
    // A folder below a plain file can be neither made nor written, even by root.
    writeFileAtomically(temp.path() / "plain", "x");
    const auto folder = temp.path() / "plain" / "Velmarin";

    const Uuid first = InstanceIdentity::id(folder);
    const Uuid second = InstanceIdentity::id(folder);
    EXPECT_NE(first, second);
    // A path that runs through a plain file counts as not found, so exists() returns false here
    // instead of throwing.
    EXPECT_FALSE(std::filesystem::exists(InstanceIdentity::url(folder)));
    EXPECT_EQ(readFile(temp.path() / "plain"), "x");
}

}  // namespace
}  // namespace velmarin
