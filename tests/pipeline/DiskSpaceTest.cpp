/*
 * Checks the free space rule applied before a download and the recognition of disk-full errors. A
 * fake volume supplies the free byte count, so boundaries can be tested to the byte without
 * filling a disk. ensureRoom adds a fixed margin to the expected size, asks the volume about the
 * nearest existing folder and throws a DownloadError when the space falls short. The later tests
 * cover the message, a volume that gives no answer, and errors wrapped in others.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <system_error>

#include "pipeline/DiskSpace.h"
#include "support/DownloadError.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// A volume with a set amount of free space; remembers what it was asked about.
class FixedVolume final : public VolumeProbe {
public:
    FixedVolume(std::optional<std::int64_t> free, std::optional<std::string> name)
        : free_(free), name_(std::move(name)) {}
    std::optional<std::int64_t> availableBytes(const fs::path& existing) const override {
        asked = existing;
        return free_;
    }
    std::optional<std::string> volumeName(const fs::path&) const override { return name_; }

    // Mutable because the probe's methods are const, yet the call has to leave a trace the test
    // can read.
    mutable fs::path asked;

private:
    std::optional<std::int64_t> free_;
    std::optional<std::string> name_;
};

// Turns the throw into a value, so passing and failing rows share one path; nullopt means there
// was room. The root folder exists, so no search for an ancestor comes into play.
std::optional<DownloadError> checkRoom(std::optional<std::int64_t> expected, std::int64_t free) {
    const FixedVolume volume(free, "Podcasts");
    try {
        DiskSpace::ensureRoom(expected, "/", volume);
        return std::nullopt;
    } catch (const DownloadError& error) {
        return error;
    }
}

TEST(DiskSpace, TheMarginBoundaryPassesAtEqualityAndFailsOneByteBelow) {
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    struct Row {
        const char* name;
        std::optional<std::int64_t> expected;
        std::int64_t free;
        // Holds the byte count the error must report as needed, or nullopt where the check must
        // pass.
        std::optional<std::int64_t> failsNeeding;
    };
    // The margin is 500 × 1024 × 1024 = 524'288'000 bytes. A size of 1'000'000 therefore needs
    // 525'288'000, and having exactly that passes. In the last row size plus margin would overflow
    // int64, so the reported need is capped at the largest value, and the check fails even though
    // the free count equals it.
    const Row rows[] = {
        {"no size, exactly the margin", std::nullopt, 524'288'000, std::nullopt},
        {"no size, one byte less", std::nullopt, 524'287'999, 524'288'000},
        {"size 0 counts as none", 0, 524'287'999, 524'288'000},
        {"size -1 counts as none", -1, 524'288'000, std::nullopt},
        {"size 1 needs one byte more", 1, 524'288'000, 524'288'001},
        {"size plus margin exactly", 1'000'000, 525'288'000, std::nullopt},
        {"near the largest size fails whatever is free", largest - 1000, largest, largest},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto error = checkRoom(row.expected, row.free);
        ASSERT_EQ(error.has_value(), row.failsNeeding.has_value());
        // Rows that pass have no error to inspect; the assertion above has already matched this
        // against the table.
        if (!error) continue;
        EXPECT_EQ(error->kind(), DownloadError::Kind::notEnoughSpace);
        EXPECT_EQ(error->needed(), *row.failsNeeding);
        EXPECT_EQ(error->available(), row.free);
    }
}

TEST(DiskSpace, TheRefusalNamesTheVolumeAndBothCounts) {
    const auto error = checkRoom(100'000'000, 12'300'000);
    ASSERT_TRUE(error);
    // The need is 100'000'000 + 524'288'000 = 624'288'000 bytes, shown as 624.3 MB because the
    // text counts a megabyte as a million bytes.
    EXPECT_STREQ(error->what(),
                 "Not enough disk space on Podcasts: 12.3 MB free, about 624.3 MB needed. Free some space or turn off "
                 "\u201CKeep audio files\u201D for this podcast.");
    const FixedVolume unnamed(1, std::nullopt);
    try {
        DiskSpace::ensureRoom(std::nullopt, "/", unnamed);
        // Without this line a check that wrongly let the download through would end the test
        // quietly.
        FAIL() << "expected a refusal";
    } catch (const DownloadError& refused) {
        // With no volume name the "on ..." part drops out of the sentence. Comparing the start is
        // enough, and "1 byte" also covers the singular.
        EXPECT_EQ(std::string(refused.what()).rfind("Not enough disk space: 1 byte free, about 524.3 MB needed.", 0),
                  0u);
    }
}

TEST(DiskSpace, AVolumeThatWontTellLetsTheDownloadThrough) {
    const FixedVolume silent(std::nullopt, std::nullopt);
    // An unknown amount of free space must not block a download, even for the largest size there
    // is.
    EXPECT_NO_THROW(DiskSpace::ensureRoom(std::numeric_limits<std::int64_t>::max(), "/", silent));
}

TEST(DiskSpace, AFolderNotYetMadeIsMeasuredOnItsNearestExistingAncestor) {
    const TemporaryFolder folder("velmarin-disk-");
    const FixedVolume volume(1'000'000'000, std::nullopt);
    // Neither "podcast" nor "audio" exists yet, so the question has to climb two levels to the
    // temporary folder.
    DiskSpace::ensureRoom(std::nullopt, folder.path() / "podcast" / "audio", volume);
    EXPECT_EQ(volume.asked, folder.path());

    // The real volume of the temporary folder answers with some number.
    const auto free = DiskSpace::available(folder.path() / "missing");
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0);
}

TEST(DiskSpace, DiskFullIsRecognisedAlsoWhenNestedInAnotherError) {
    // Carries the generic category while the second check uses ENOSPC in the system category, so
    // recognition can't depend on one category.
    const auto full = std::make_error_code(std::errc::no_space_on_device);
    EXPECT_TRUE(DiskSpace::isDiskFull(fs::filesystem_error("move", full)));
    EXPECT_TRUE(DiskSpace::isDiskFull(std::system_error(ENOSPC, std::system_category())));
    EXPECT_FALSE(
        DiskSpace::isDiskFull(fs::filesystem_error("move", std::make_error_code(std::errc::permission_denied))));
    // The wording alone doesn't count: without an error code the message proves nothing. A null
    // exception_ptr must also give false instead of being rethrown.
    EXPECT_FALSE(DiskSpace::isDiskFull(std::runtime_error("No space left on device")));
    EXPECT_FALSE(DiskSpace::isDiskFull(std::exception_ptr()));

    std::exception_ptr wrapped;
    try {
        try {
            throw fs::filesystem_error("write", full);
        } catch (...) {
            // throw_with_nested attaches the exception being handled at that moment, so it must be
            // called inside the catch block. The outer error has no code of its own, which forces
            // isDiskFull to look inside it.
            std::throw_with_nested(std::runtime_error("Couldn't store the download"));
        }
    } catch (...) {
        wrapped = std::current_exception();
    }
    EXPECT_TRUE(DiskSpace::isDiskFull(wrapped));
}

}  // namespace
}  // namespace velmarin
