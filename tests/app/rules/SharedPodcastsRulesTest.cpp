/*
 * Checks the rules for podcasts that can be downloaded from a catalogue: the line that sums up a
 * package, the split into public and private, when adding is off, and what the download bar shows.
 * The tests start from one small package and one small podcast built by the two helpers, and
 * change just the fields they are about. Expected sizes go through AudioFiles::bytes, so a change
 * in how sizes are written does not break these tests.
 */
#include "rules/SharedPodcastsRules.h"

#include <gtest/gtest.h>

#include "pipeline/AudioFiles.h"

namespace velmarin::app {
namespace {
namespace sharedPodcastsRulesTest {

using namespace sharedpodcasts;

// Fields not set here keep their defaults, and summary() leaves them out: the result is "1
// episodes" and nothing more.
SharedPackage bare() {
    SharedPackage package;
    package.episodes = 1;
    package.download = "https://cdn.example.org/p.zip";
    return package;
}

// Without a third argument the podcast has one downloadable package; pass {} for a podcast with
// none.
SharedPodcast podcast(std::string slug, bool isPrivate, std::vector<SharedPackage> packages = {bare()}) {
    SharedPodcast made;
    made.slug = std::move(slug);
    made.title = "The " + made.slug;
    made.isPrivate = isPrivate;
    made.packages = std::move(packages);
    return made;
}

TEST(SharedPodcastsRules, ASummaryNamesOnlyWhatThePackageHasButAlwaysTheEpisodes) {
    EXPECT_EQ(summary(bare()), "1 episodes");

    auto full = bare();
    full.episodes = 12;
    full.transcripts = 10;
    full.speakers = 3;
    full.dimensions = {{"guests", "Guests", "people"}, {"topics", "Topics", "term"}};
    full.size = 80'000'000;
    full.submitter = "Ann";
    full.analyses = 11;     // never shown
    full.diarizations = 9;  // never shown
    EXPECT_EQ(summary(full), "12 episodes · 10 transcripts · 3 speakers named · 2 dimensions · " +
                                 AudioFiles::bytes(80'000'000) + " · shared by Ann");

    auto empty = bare();
    // Zero episodes are still written, while a size of -1 drops the size part.
    empty.episodes = 0;
    empty.size = -1;
    EXPECT_EQ(summary(empty), "0 episodes");
}

TEST(SharedPodcastsRules, PublicAndPrivatePodcastsKeepTheCataloguesOrderInTheirSections) {
    const auto split = sections({podcast("a", false), podcast("b", true), podcast("c", false), podcast("d", true)});
    std::vector<std::string> publicSlugs;
    std::vector<std::string> privateSlugs;
    for (const auto& item : split.publicPodcasts) publicSlugs.push_back(item.slug);
    for (const auto& item : split.privatePodcasts) privateSlugs.push_back(item.slug);
    EXPECT_EQ(publicSlugs, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(privateSlugs, (std::vector<std::string>{"b", "d"}));
    EXPECT_TRUE(sections({podcast("b", true)}).publicPodcasts.empty());
}

TEST(SharedPodcastsRules, AddIsOffWhileDownloadingAndWithoutADownloadAddress) {
    auto unaddressed = bare();
    unaddressed.download = "not an address";
    struct Case {
        const char* name;
        SharedPodcast podcast;
        bool downloading;
        bool disabled;
    };
    // The last case has a good address in its second package and is still off, because the first
    // package decides.
    const std::vector<Case> cases{
        {"a package to download", podcast("a", false), false, false},
        {"another download runs", podcast("a", false), true, true},
        {"no package", podcast("a", false, {}), false, true},
        {"no address", podcast("a", false, {unaddressed}), false, true},
        {"the first package counts", podcast("a", false, {unaddressed, bare()}), false, true},
    };
    for (const auto& item : cases) EXPECT_EQ(addDisabled(item.podcast, item.downloading), item.disabled) << item.name;
}

TEST(SharedPodcastsRules, TheDownloadBarIsEmptyWhileTheSizeIsUnknown) {
    // With a total of 0 or -1 the fraction stays 0 and the text gives just the bytes received.
    // With a known total, 250 of 1000 gives 0.25.
    EXPECT_EQ(progress(5000, 0), (Progress{0, AudioFiles::bytes(5000)}));
    EXPECT_EQ(progress(5000, -1), (Progress{0, AudioFiles::bytes(5000)}));
    EXPECT_EQ(progress(250, 1000), (Progress{0.25, AudioFiles::bytes(250) + " of " + AudioFiles::bytes(1000)}));
}

}  // namespace sharedPodcastsRulesTest
}  // namespace
}  // namespace velmarin::app
