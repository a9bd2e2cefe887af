/*
 * Checks the built-in list of models against a fixed table and the name, address and equality
 * rules built on it. File names tie everything together: lookup takes the full name, display drops
 * its ends, and the download address finishes with it. The repository base is shared by the whole
 * process, so a test that changes it has to put it back.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "transcription/WhisperModelCatalog.h"

namespace velmarin {
namespace {

TEST(WhisperModelCatalog, OffersSevenModelsInDisplayOrder) {
    struct Row {
        const char* fileName;
        std::int64_t bytes;
        bool englishOnly;
    };
    // The order is part of the contract. Other tests pick catalogue entries by index, such as 6
    // for the tiny model.
    const Row expected[] = {
        {"ggml-large-v3-turbo.bin", 1'620'000'000, false},
        {"ggml-large-v3-turbo-q5_0.bin", 574'000'000, false},
        {"ggml-large-v3.bin", 3'100'000'000, false},
        {"ggml-medium.en.bin", 1'530'000'000, true},
        {"ggml-small.en.bin", 488'000'000, true},
        {"ggml-base.en.bin", 148'000'000, true},
        {"ggml-tiny.en.bin", 78'000'000, true},
    };
    const auto& all = WhisperModelCatalog::all();
    // Stops the test on a different count, since the loop indexes both lists with the same `i`.
    ASSERT_EQ(all.size(), std::size(expected));
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(expected[i].fileName);
        EXPECT_EQ(all[i].fileName(), expected[i].fileName);
        EXPECT_EQ(all[i].approximateBytes, expected[i].bytes);
        EXPECT_EQ(all[i].isEnglishOnly(), expected[i].englishOnly);
        EXPECT_FALSE(all[i].note.empty());
        EXPECT_EQ(all[i].id(), all[i].name);
    }
    EXPECT_EQ(all[0].note, "Best balance: near large-v3 quality, several times faster. Recommended.");
    EXPECT_EQ(all[6].note, "English only. For smoke tests, not for reading.");
    EXPECT_EQ(WhisperModelCatalog::recommendedName, all[0].name);
}

TEST(WhisperModelCatalog, FindsEntriesOnlyByExactFileName) {
    auto found = WhisperModelCatalog::info("ggml-large-v3.bin");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, WhisperModelCatalog::all()[2]);
    // Differences in case, a missing prefix or suffix, and an empty middle all count as misses.
    for (const char* miss : {"ggml-Large-v3.bin", "large-v3", "ggml-large-v3.BIN", "", "ggml-.bin"}) {
        EXPECT_FALSE(WhisperModelCatalog::info(miss).has_value()) << miss;
    }
}

TEST(WhisperModelCatalog, DisplayNameDropsPrefixAndSuffixWhenPresent) {
    // Prefix and suffix are dropped independently and once each: "ggml-x.bin.bin" keeps its inner
    // ".bin", and "ggml-.bin" leaves nothing.
    const std::pair<const char*, const char*> rows[] = {
        {"ggml-medium.en.bin", "medium.en"},
        {"model.bin", "model"},
        {"ggml-custom", "custom"},
        {"ggml-.bin", ""},
        {"plain", "plain"},
        {"ggml-x.bin.bin", "x.bin"},
    };
    for (const auto& [input, output] : rows) {
        EXPECT_EQ(WhisperModelCatalog::displayName(input), output) << input;
    }
    InstalledWhisperModel custom{"ggml-custom.bin", "/models/ggml-custom.bin", 12};
    EXPECT_EQ(custom.displayName(), "custom");
    EXPECT_FALSE(custom.catalogInfo().has_value());
}

TEST(WhisperModelCatalog, DownloadAddressesPointIntoTheRepository) {
    const auto& turboQ5 = WhisperModelCatalog::all()[1];
    EXPECT_TRUE(turboQ5.downloadURL().starts_with("https://"));
    EXPECT_TRUE(turboQ5.downloadURL().ends_with("/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin"));
    EXPECT_EQ(turboQ5.downloadURL().find('?'), std::string::npos);

    WhisperModelCatalog::setRepositoryBaseForTesting("http://127.0.0.1:4321/");
    const std::string overridden = WhisperModelCatalog::all()[6].downloadURL();
    // The address above is already held as a string, so the base can be restored before it is
    // checked.
    WhisperModelCatalog::setRepositoryBaseForTesting("");
    EXPECT_TRUE(overridden.starts_with("http://127.0.0.1:4321/"));
    EXPECT_EQ(overridden.find("//", 8), std::string::npos);
    EXPECT_TRUE(overridden.ends_with("/whisper.cpp/resolve/main/ggml-tiny.en.bin"));
    EXPECT_TRUE(WhisperModelCatalog::all()[6].downloadURL().starts_with("https://"));
}

TEST(WhisperModelCatalog, EqualityAndHashingCoverEveryField) {
    WhisperModelInfo a{"x", 1, "n"};
    // The two added entries each differ from `a` in a single field, so a comparison that ignored
    // size or note would leave fewer than three.
    std::unordered_set<WhisperModelInfo> set{a, WhisperModelInfo{"x", 2, "n"}, WhisperModelInfo{"x", 1, "m"}};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(a));
    std::unordered_set<InstalledWhisperModel> installed{{"ggml-a.bin", "/m/ggml-a.bin", 1},
                                                        {"ggml-a.bin", "/n/ggml-a.bin", 1}};
    EXPECT_EQ(installed.size(), 2u);
}

}  // namespace
}  // namespace velmarin
