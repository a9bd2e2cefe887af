#include "platform/ImageDiskCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

namespace velmarin::app::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t maxBody = 1024 * 1024;

// Marks a copy as last used `daysAgo` days ago.
void usedDaysAgo(const ImageDiskCache& cache, const std::string& address, int daysAgo) {
    fs::last_write_time(cache.folder() / ImageDiskCache::fileName(address),
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo));
}

TEST(ImageDiskCacheTest, AWrittenCopyReadsBackWithItsValidators) {
    TemporaryFolder temp("velmarin-kept-");
    ImageDiskCache cache(temp.path() / "kept", 10 * maxBody, maxBody);
    EXPECT_FALSE(cache.read("https://example.com/a.png")) << "nothing kept yet";
    ASSERT_TRUE(cache.write("https://example.com/a.png", {"picture\nwith a line break", "\"v1\"", std::nullopt}));
    const auto copy = cache.read("https://example.com/a.png");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->body, "picture\nwith a line break");
    EXPECT_EQ(copy->etag, "\"v1\"");
    EXPECT_EQ(copy->lastModified, std::nullopt);
    EXPECT_FALSE(cache.read("https://example.com/b.png"));

    // What could not go back to the server as a header is not kept.
    ASSERT_TRUE(cache.write("https://example.com/a.png", {"picture", "\"v1\"\r\nX-Injected: 1",
                                                          std::string(ImageDiskCache::maxValidatorBytes + 1, 'a')}));
    const auto refused = cache.read("https://example.com/a.png");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->etag, std::nullopt);
    EXPECT_EQ(refused->lastModified, std::nullopt);
    EXPECT_FALSE(cache.write("https://example.com/big.png", {std::string(maxBody + 1, 'x'), {}, {}}));
}

// A file at a copy's name that is not that copy whole reads as no copy.
TEST(ImageDiskCacheTest, ADamagedCopyReadsAsNone) {
    TemporaryFolder temp("velmarin-kept-");
    ImageDiskCache cache(temp.path(), 10 * maxBody, maxBody);
    const std::string address = "https://example.com/a.png";
    const auto file = temp.path() / ImageDiskCache::fileName(address);
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> damage;
    };
    const Case cases[] = {
        {"cut short", [](const std::string& kept) { return kept.substr(0, kept.size() - 1); }},
        {"a byte of the body changed",
         [](const std::string& kept) {
             auto changed = kept;
             changed.back() = 'X';
             return changed;
         }},
        {"no line before the body", [](const std::string&) { return std::string("picture"); }},
        {"another address's copy",
         [&](const std::string&) {
             ImageDiskCache other(temp.path() / "other", 10 * maxBody, maxBody);
             other.write("https://example.com/b.png", {"picture", {}, {}});
             return readFile(temp.path() / "other" / ImageDiskCache::fileName("https://example.com/b.png"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(cache.write(address, {"picture", "\"v1\"", std::nullopt}));
        ASSERT_TRUE(cache.read(address));
        const auto damaged = c.damage(readFile(file));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        EXPECT_FALSE(cache.read(address));
    }
}

// Past its limit the folder loses the copies used longest ago, never the one
// just written; reading a copy counts as using it.
TEST(ImageDiskCacheTest, TheFolderKeepsToItsLimit) {
    TemporaryFolder temp("velmarin-kept-");
    const std::string body(1000, 'p');
    ImageDiskCache cache(temp.path(), 3500, maxBody);
    for (const char* address : {"a", "b", "c"}) ASSERT_TRUE(cache.write(address, {body, {}, {}}));
    usedDaysAgo(cache, "a", 3);
    usedDaysAgo(cache, "b", 2);
    usedDaysAgo(cache, "c", 1);
    ASSERT_TRUE(cache.read("a"));  // now the latest used

    ASSERT_TRUE(cache.write("d", {body, {}, {}}));
    EXPECT_TRUE(cache.read("a"));
    EXPECT_FALSE(cache.read("b")) << "used longest ago";
    EXPECT_TRUE(cache.read("c"));
    EXPECT_TRUE(cache.read("d"));

    // A copy larger than the whole limit still stays while it is the newest.
    ImageDiskCache small(temp.path() / "small", 100, maxBody);
    ASSERT_TRUE(small.write("e", {body, {}, {}}));
    EXPECT_TRUE(small.read("e"));
}

}  // namespace
}  // namespace velmarin::app::testing
