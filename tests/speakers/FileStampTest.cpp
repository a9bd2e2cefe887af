/*
 * Checks that a stamp taken from a file reports the modification date std::filesystem reports,
 * down to the nanosecond. It sets chosen dates on one temporary file, takes a new stamp after each
 * change and compares; a missing file has to give no stamp.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "speakers/FileStamp.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// Callers compare the stamp's date with dates read by the standard library.
TEST(FileStamp, TheModificationDateIsTheStandardLibrarysOne) {
    TemporaryFolder temp("velmarin-stamp-");
    const auto file = temp.path() / "a.json";
    std::ofstream(file) << "{}";
    using std::chrono::nanoseconds;
    // Dates are built in the file clock's own type, so no conversion can round away the odd
    // nanoseconds the cases add.
    const auto now = fs::file_time_type::clock::now();
    const struct {
        const char* name;
        fs::file_time_type date;
    } cases[] = {
        {"as written", fs::last_write_time(file)},
        {"odd nanoseconds in the past", now - std::chrono::hours(1000) - nanoseconds(123456789)},
        {"before 1970", std::chrono::file_clock::from_sys(
                            std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{1960} / 3 / 4}}) +
                            nanoseconds(5)},
        {"far ahead", now + std::chrono::years(100) + nanoseconds(1)},
    };
    for (const auto& c : cases) {
        fs::last_write_time(file, c.date);
        const auto stamp = FileStamp::of(file);
        ASSERT_TRUE(stamp) << c.name;
        EXPECT_EQ(stamp->modified(), fs::last_write_time(file)) << c.name;
        // The check above compares two readings of the file; this one also needs the file system
        // to have stored the requested date unrounded.
        EXPECT_EQ(stamp->modified(), c.date) << c.name;
    }
    EXPECT_FALSE(FileStamp::of(temp.path() / "missing.json"));
}

}  // namespace
}  // namespace velmarin
