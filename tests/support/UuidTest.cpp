/*
 * Checks how UUIDs are generated, parsed and written as text. Random ones are judged by their text
 * and by a hash set that exposes repeats, parsed ones by their bytes and by writing them out
 * again.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "support/Uuid.h"

namespace velmarin {
namespace {

TEST(Uuid, RandomIsUpperCaseVersion4AndDistinct) {
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 100; ++i) {
        const auto uuid = Uuid::random();
        const auto text = uuid.text();
        // Stops the test on a wrong length, since fixed positions are indexed below.
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
        // Position 14 opens the third group and holds the version; position 19 opens the fourth,
        // where the variant bits 10 leave 8, 9, A or B.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        EXPECT_TRUE(seen.insert(uuid).second);
    }
}

TEST(Uuid, ReadsEitherCaseAndWritesUpperCase) {
    const auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    const auto upper = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(lower->text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(lower->bytes()[0], 0xE6);
    EXPECT_EQ(lower->bytes()[15], 0x5F);
}

TEST(Uuid, RefusesMalformedText) {
    // The misplaced dash keeps the length at 36, so a length check alone wouldn't catch it.
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"empty", ""},
        {"no dashes", "E621E1F8C36C495A93FC0C247A3E6E5F"},
        {"braces", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"},
        {"dash misplaced", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F"},
        {"non-hex digit", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G"},
        {"too short", "E621E1F8-C36C-495A-93FC-0C247A3E6E5"},
        {"surrounding space", " E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Uuid::parse(c.text), std::nullopt) << c.name;
    }
}

}  // namespace
}  // namespace velmarin
