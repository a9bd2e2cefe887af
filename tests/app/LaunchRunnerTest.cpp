/*
 * Feeds made-up command lines to runLaunchSteps and checks what they leave behind: the selection,
 * the pipeline queues, the player, the library's entries, the presented error and the log lines.
 * The fixture serves two small RSS feeds over loopback, so the feed flags go through a real
 * request and parse. Tests fill the library and set the selection first, because the count, play,
 * share and set-feed steps act on the selected podcast. State stays between runs within one test,
 * so a test that runs the steps repeatedly either resets what it checks or gives each run a
 * podcast of its own.
 */
#include "automation/LaunchRunner.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include "FakePublishSite.h"
#include "ModelTestFixture.h"
#include "kit/LoopbackServer.h"
#include "sharing/Exchange.h"

namespace velmarin::app {
namespace {

using testing::ModelFixture;
using testkit::LoopbackServer;

// Builds a feed of two episodes, with the older one listed first, so "Newer" can only be picked as
// the newest by its date and not by its place in the feed. Title and base go into the XML
// unescaped, so they must hold no markup characters such as an ampersand.
std::string feedXml(const std::string& title, const std::string& base) {
    std::string items;
    for (const auto& [name, day] : {std::pair{"Older", "01"}, std::pair{"Newer", "02"}}) {
        items += std::string("<item><title>") + name + "</title><guid>" + name + "</guid><pubDate>Tue, " + day +
                 " Jan 2024 10:00:00 GMT</pubDate><enclosure url=\"" + base + "/" + name +
                 ".mp3\" type=\"audio/mpeg\" length=\"1\"/></item>";
    }
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + title + "</title>" + items +
           "</channel></rss>";
}

// A model whose library fetches feeds for real, from a loopback server.
class LaunchRunnerTest : public ModelFixture {
protected:
    // The server is a member and so already exists when this body runs, which is why its own
    // address can be written into the feeds it serves. Both feeds carry the same two episodes and
    // differ only in title.
    LaunchRunnerTest() {
        fetchFeedsForReal();
        server_.serve("/feed.xml", LoopbackServer::Response::text(feedXml("Loopback Show", server_.url("")), 200,
                                                                  "application/rss+xml"));
        server_.serve("/other.xml", LoopbackServer::Response::text(feedXml("Other Show", server_.url("")), 200,
                                                                   "application/rss+xml"));
    }

    // Log lines from every call gather in logged_. A test that checks the lines of a second run
    // has to clear it in between.
    void runSteps(std::vector<std::string> arguments) { runLaunchSteps(std::move(arguments), logged_); }

    // Lists running jobs before pending ones, so the result reads the same whether or not a
    // pipeline has already started its first job.
    std::vector<std::string> titles(const EpisodePipeline& pipeline) const {
        std::vector<std::string> titles;
        for (const auto& job : pipeline.runningJobs()) titles.push_back(job.title + " of " + job.podcastTitle);
        for (const auto& job : pipeline.pending()) titles.push_back(job.title + " of " + job.podcastTitle);
        return titles;
    }
    const std::optional<Uuid>& selection() { return model().library().selection.get(); }

    LoopbackServer server_;
    std::vector<std::string> logged_;
};

TEST_F(LaunchRunnerTest, StepsRunInTheirOwnOrderWhateverTheCommandLineOrder) {
    const auto first = addPodcast("First");
    const auto second = addPodcast("Second");
    addEpisodes(first, {{"f1", 1}, {"f2", 2}});
    addEpisodes(second, {{"s1", 1}, {"s2", 2}, {"s3", 3}});
    // Starting on First makes a wrong order visible: a count step that ran before the selection
    // step would queue f2 instead of s3.
    model().library().selection.set(first.id);

    // The counts come before "--select" on the command line; the selection still comes first.
    runSteps({"--transcribe-newest", "2", "--download-newest", "1", "--select", second.slug});

    EXPECT_EQ(selection(), second.id);
    EXPECT_EQ(titles(model().pipelines().downloads()), (std::vector<std::string>{"Episode s3 of Second"}));
    // Two newest means s3 and then s2, so the order in the queue counts here as well as the
    // choice.
    EXPECT_EQ(titles(model().pipelines().transcriptions()),
              (std::vector<std::string>{"Episode s3 of Second", "Episode s2 of Second"}));
    EXPECT_TRUE(logged_.empty());
}

TEST_F(LaunchRunnerTest, CountsThatAreNoIntegerOrAFlagAsValueSkipOnlyTheirStep) {
    struct Case {
        std::vector<std::string> arguments;
        std::size_t downloads;
        std::size_t transcriptions;
    };
    // A plus sign and leading zeros are accepted: "+2" queues two, and "007" asks for seven but
    // gets the three episodes there are. A leading space, a decimal point, an empty value and a
    // number one past the signed 64-bit maximum are no counts. Zero and negative numbers queue
    // nothing.
    const Case cases[] = {
        // "--download-newest" takes "--transcribe-newest" as its value, which is no count.
        {{"--download-newest", "--transcribe-newest", "2"}, 0, 2},
        {{"--download-newest", "+2", "--transcribe-newest", "007"}, 2, 3},
        {{"--download-newest", " 1", "--transcribe-newest", "5.0"}, 0, 0},
        {{"--download-newest", "9223372036854775808", "--transcribe-newest", ""}, 0, 0},
        {{"--download-newest", "0", "--transcribe-newest", "-2"}, 0, 0},
        {{"--transcribe-newest", "1", "--transcribe-newest", "3"}, 0, 1},  // the first occurrence counts
        {{"--download-newest"}, 0, 0},
    };
    int round = 0;
    for (const auto& c : cases) {
        // A podcast of its own per case: the pipelines keep what earlier cases queued.
        const auto podcast = addPodcast("Daily" + std::to_string(++round));
        addEpisodes(podcast, {{"d1", 1}, {"d2", 2}, {"d3", 3}});
        model().library().selection.set(podcast.id);
        // Counts this case's jobs at the moment it is called, which is after the steps have run.
        // Matching the end of the text with " of " in front keeps the jobs of earlier cases out.
        const auto before = [&](const EpisodePipeline& pipeline) {
            std::size_t n = 0;
            for (const auto& title : titles(pipeline)) n += title.ends_with(" of " + podcast.title) ? 1 : 0;
            return n;
        };
        runSteps(c.arguments);
        // All cases share the same two expectations, so the arguments are printed to tell which
        // case failed.
        const auto text = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(before(model().pipelines().downloads()), c.downloads) << text;
        EXPECT_EQ(before(model().pipelines().transcriptions()), c.transcriptions) << text;
    }
}

TEST_F(LaunchRunnerTest, NewestEpisodeFlagsNarrowToFinishedWorkBeforeCounting) {
    const auto podcast = addPodcast("Daily");
    // "bare" is the newest of all, so a step that wrongly chose it would show it in place of d5.
    // d4 is left without any transcript and is older than d5, so it isn't reached with a count of
    // one.
    addEpisodes(podcast, {{"d1", 1}, {"d2", 2}, {"d3", 3}, {"d4", 4}, {"d5", 5}, {"bare", 6, false}});
    const auto podcastStore = store(podcast);
    podcastStore->markTranscribed("d1");
    podcastStore->markTranscribed("d2");
    podcastStore->markTranscribed("d3");
    podcastStore->markTranscriptFailed("d5", "broken");
    auto config = AnalyzerConfig::standard(podcast.title);
    config.provider = LLMProviderKind::ollama;  // analyses queue at once, without a cost question
    config.save(analyzerFile(podcast));
    model().library().selection.set(podcast.id);

    runSteps({"--analyze-newest", "2", "--transcribe-newest", "1", "--diarize-newest", "1", "--summarize-newest", "3"});

    // The two newest transcribed episodes, though three newer ones have no transcript.
    EXPECT_EQ(queuedKeys(model().pipelines().analyses()), (std::vector<std::string>{"d3", "d2"}));
    // The newest without a finished transcript is one whose transcription failed; an
    // episode with neither audio nor an address is never chosen.
    EXPECT_EQ(queuedKeys(model().pipelines().transcriptions()), (std::vector<std::string>{"d5"}));
    // d5 is in both queues: having just been queued for transcription doesn't take an episode out
    // of the diarize step's choice.
    EXPECT_EQ(queuedKeys(model().pipelines().diarizations()), (std::vector<std::string>{"d5"}));
    // Nothing is analysed yet: the summaries get an empty list.
    EXPECT_TRUE(queuedKeys(model().pipelines().summaries()).empty());
    // A step left with no episodes to work on is no error.
    EXPECT_FALSE(model().library().presentedError.get());
}

TEST_F(LaunchRunnerTest, PlayNewestPlaysTheNewestOrTheKeyedEpisodeFromItsTimeAndMutesOnlyThen) {
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"d1", 1}, {"d2", 2}, {"d3", 3}});
    model().library().selection.set(podcast.id);
    auto& player = model().playback().player();
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> played;
        double at;
        bool muted;
    };
    // "--play-newest" carries the start time in seconds and is what starts playback; "--play-key"
    // only changes which episode is played. In the last case the key is valid, yet without a start
    // time nothing plays and "--mute" has no effect.
    const Case cases[] = {
        {{"--play-newest", "0"}, "d3", 0, false},
        {{"--mute", "--play-newest", "12.5"}, "d3", 12.5, true},
        {{"--play-newest", "30", "--play-key", "d1"}, "d1", 30, false},
        // Read like the other seconds flags: a plus sign is a number's.
        {{"--play-newest", "+7.5"}, "d3", 7.5, false},
        // No start time: nothing plays and nothing is muted.
        {{"--play-newest", "soon", "--mute"}, std::nullopt, 0, false},
        {{"--play-newest", "1,5", "--mute"}, std::nullopt, 0, false},
        {{"--play-newest", "nan", "--mute"}, std::nullopt, 0, false},
        {{"--play-newest", "inf", "--mute"}, std::nullopt, 0, false},
        {{"--play-newest", " 5", "--mute"}, std::nullopt, 0, false},
        {{"--play-key", "d1", "--mute"}, std::nullopt, 0, false},
    };
    for (const auto& c : cases) {
        const auto text = ::testing::PrintToString(c.arguments);
        player.stop();
        player.setMuted(false);
        // Set on the engine as well, since the expectation below reads this field and must not see
        // a value left by the case before.
        engine_->muted = false;
        runSteps(c.arguments);
        if (c.played) {
            // The episode arrives some time after the steps return, so the player's item has to be
            // waited for.
            waitFor([&] { return player.item() != nullptr; });
        } else {
            // A look-up wrongly started would land through the main queue.
            for (int i = 0; i < 50 && !player.item(); ++i) queue_->runAll();
        }
        EXPECT_EQ(player.item() ? std::optional<std::string>(player.item()->key) : std::nullopt, c.played) << text;
        // For the cases that play nothing, 0 also shows that the 7.5 of the case before them
        // doesn't linger after stop().
        EXPECT_DOUBLE_EQ(player.currentTime.get(), c.at) << text;
        EXPECT_EQ(engine_->muted, c.muted) << text;
    }
}

TEST_F(LaunchRunnerTest, AddFeedAddsANewPodcastWithTheFeedsTitleAndSelectsIt) {
    const auto earlier = addPodcast("Earlier");
    model().library().selection.set(earlier.id);

    // The download flag stands first here but must still act on the podcast that "--add-feed"
    // brings in. Had it run earlier, it would have looked at "Earlier", which has no episodes.
    runSteps({"--download-newest", "1", "--add-feed", server_.url("/feed.xml")});

    const auto& entries = model().library().entries.get();
    ASSERT_EQ(entries.size(), 2u);
    const LibraryEntry& added = entries.back();
    EXPECT_EQ(added.title, "Loopback Show");
    EXPECT_EQ(selection(), added.id);
    EXPECT_EQ(added.folder().root().parent_path(), temp_.path() / "podcasts");
    const auto snapshot = library_->snapshot(added);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->feedURL, Url::parse(server_.url("/feed.xml")));
    EXPECT_FALSE(snapshot->isPrivateFeed);
    EXPECT_TRUE(snapshot->keepAudio);
    // No default AI solution: the copy-and-paste one, saved.
    EXPECT_EQ(AnalyzerConfig::loadFrom(analyzerFile(added)).provider, LLMProviderKind::manual);
    // The later step acts on the added podcast.
    EXPECT_EQ(titles(model().pipelines().downloads()), (std::vector<std::string>{"Newer of Loopback Show"}));
    EXPECT_FALSE(model().library().presentedError.get());
}

TEST_F(LaunchRunnerTest, AddFeedOfAFeedInTheLibrarySelectsItAndAddsNothing) {
    const auto other = addPodcast("Other");
    ParsedFeed feed;
    feed.title = "Loopback Show";
    // This goes into the library behind the model's back, so the model's entries are set from it
    // below; otherwise the two would disagree before the steps even run.
    const auto existing = library_->add(feed, *Url::parse(server_.url("/feed.xml")), std::nullopt, std::nullopt, false,
                                        true);
    model().library().entries.set(library_->entries());
    model().library().selection.set(other.id);
    // A copy, so that the later comparison is with the state from before the run.
    const auto before = model().library().entries.get();
    // Whether the file exists at this point doesn't matter, only that the run neither creates nor
    // removes it.
    const auto analyzerBefore = std::filesystem::exists(analyzerFile(existing));

    runSteps({"--add-feed", server_.url("/feed.xml"), "--select", other.slug});

    EXPECT_EQ(selection(), existing.id);  // not the one "--select" chose
    EXPECT_EQ(model().library().entries.get(), before);
    EXPECT_EQ(library_->entries().size(), 2u);
    EXPECT_EQ(std::filesystem::exists(analyzerFile(existing)), analyzerBefore);
}

TEST_F(LaunchRunnerTest, AnAddressThatCantBeReadShowsTheAlertAndLaterStepsStillRun) {
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"d1", 1}, {"d2", 2}});
    // Three ways to fail: text that is no address, a scheme other than the web's, and a path the
    // server has no feed for.
    for (const std::string& address :
         std::vector<std::string>{"not a web address", "ftp://example.com/feed.xml", server_.url("/missing.xml")}) {
        // The error stays until it is reset, so without this the second and third address would
        // pass on the first one's alert.
        model().library().presentedError.set(std::nullopt);
        model().library().selection.set(podcast.id);
        runSteps({"--add-feed", address, "--download-newest", "1"});
        const auto& error = model().library().presentedError.get();
        ASSERT_TRUE(error) << address;
        EXPECT_EQ(error->context, "Couldn't add the feed from the command line") << address;
        EXPECT_FALSE(error->message.empty());
        EXPECT_EQ(selection(), podcast.id);
        EXPECT_EQ(model().library().entries.get().size(), 1u);
        // The queue isn't emptied between addresses, yet it still holds d2 just once after the
        // third round: asking again for an episode already queued adds no second job.
        EXPECT_EQ(titles(model().pipelines().downloads()), (std::vector<std::string>{"Episode d2 of Daily"}))
            << address;
    }
}

TEST_F(LaunchRunnerTest, SelectAndSetFeedWriteTheirLogLines) {
    const auto podcast = addPodcast("Daily");
    model().library().selection.set(podcast.id);

    // Slugs are compared whole and with case.
    runSteps({"--select", "DAILY"});
    EXPECT_EQ(logged_, (std::vector<std::string>{"--select: no podcast with the slug DAILY"}));
    EXPECT_EQ(selection(), podcast.id);

    logged_.clear();
    runSteps({"--set-feed", server_.url("/other.xml")});
    // The podcast starts without episodes, so both items of the feed count as inserted: 2 new, 0
    // updated, 2 in total.
    EXPECT_EQ(logged_,
              (std::vector<std::string>{
                  "Set the feed: Optional(VelmarinCore.FeedRefreshSummary(inserted: 2, updated: 0, total: 2))"}));
    EXPECT_EQ(library_->snapshot(podcast)->feedURL, Url::parse(server_.url("/other.xml")));
    EXPECT_EQ(selection(), podcast.id);

    logged_.clear();
    // Here "--mute" is taken as the address, and failing to read it gives an alert and no log
    // line.
    runSteps({"--set-feed", "--mute"});  // the value is used as it stands
    ASSERT_TRUE(model().library().presentedError.get());
    EXPECT_EQ(model().library().presentedError.get()->context, "Couldn't set the feed from the command line");
    EXPECT_TRUE(logged_.empty());

    // Without a selection nothing is looked up.
    model().library().presentedError.set(std::nullopt);
    model().library().selection.set(std::nullopt);
    // An unchanged request count proves that no fetch was tried, which a missing alert alone would
    // not.
    const auto requests = server_.requests().size();
    runSteps({"--set-feed", server_.url("/feed.xml")});
    EXPECT_EQ(server_.requests().size(), requests);
    EXPECT_FALSE(model().library().presentedError.get());
}

TEST_F(LaunchRunnerTest, ShareAndPublishFlagsStartTheirRunsForTheSelectionOnly) {
    // One site takes shares, the other is the scripted publish target.
    testing::FakeSite sharingSite;
    testing::FakeSite publishSite;
    // The tokens and the publish target are given in the program's own arguments, not in those
    // passed to runSteps. They are in place before this test first touches the model.
    arguments_ = {
        "velmarin",        "--share-token", "tok-share", "--publish-target", "Fans=" + publishSite.server.url("/fans/"),
        "--publish-token", "tok-publish"};
    defaults_->set(Exchange::siteKey, sharingSite.server.url("/fans/"));
    const auto podcast = addPodcast("Daily");

    // The podcast exists but isn't selected, and being the only one doesn't make it the target.
    runSteps({"--share", "Ann", "--publish"});
    EXPECT_TRUE(model().sharing().shares->empty()) << "nothing is selected";
    EXPECT_TRUE(model().sharing().publishes->empty());

    model().library().selection.set(podcast.id);
    // Both spies are attached before the steps start the runs, so neither ending can be missed.
    QSignalSpy shared(&model().shareRuns(), &ShareRuns::shareEnded);
    QSignalSpy published(&model().publishRuns(), &PublishRuns::runEnded);
    // "--publish" and "--publish-everything" together must give a single run with the wider scope,
    // hence the one note expected from the publish site.
    runSteps({"--publish", "--share", "Ann", "--share-note", "from the runner", "--share-without", "speakers",
              "--publish-everything"});
    waitFor([&] { return shared.count() == 1 && published.count() == 1; });
    EXPECT_EQ(sharingSite.notes(), std::vector<std::string>{"from the runner"});
    const auto announce = sharingSite.server.requests("POST", "/fans/api/v1/submissions").front();
    EXPECT_EQ(nlohmann::json::parse(announce.body).at("submitter"), "Ann");
    EXPECT_EQ(announce.header("authorization"), "Bearer tok-share");
    EXPECT_EQ(publishSite.notes(), std::vector<std::string>{"Every episode (0 with files)"})
        << "once, and for everything";
}

}  // namespace
}  // namespace velmarin::app
