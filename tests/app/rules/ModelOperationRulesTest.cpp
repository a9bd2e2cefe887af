/*
 * Checks the decisions taken around operations on podcasts and episodes, and the question asked
 * before a paid model runs. The operation rules clean up a typed feed address, settle the
 * selection, pick episodes for a queue, explain why summaries can't run and word alerts and a
 * trace line. The cost tests fill a CostConfirmation by hand and read back its title and message,
 * and derive a key from an analyzer configuration. Two helpers turn keys into stored episodes and
 * back, so that expected lists can be written as plain strings.
 */
#include "rules/CostConfirmation.h"
#include "rules/ModelOperationRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "feeds/ParsedFeed.h"
#include "store/Episode.h"

namespace velmarin::app {
namespace {

using namespace std::chrono_literals;

TEST(ModelOperationRulesTest, TypedFeedAddresses) {
    struct Case {
        const char* name;
        const char* typed;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {"blanks only", " \t\n ", std::nullopt},
        {"empty", "", std::nullopt},
        {"host and path without scheme", "example.com/feed.xml", "https://example.com/feed.xml"},
        {"trimmed on both ends", "  example.com/feed.xml\n", "https://example.com/feed.xml"},
        {"http stays http", "http://example.com/rss", "http://example.com/rss"},
        {"https as typed", "https://example.com/rss?x=1#top", "https://example.com/rss?x=1#top"},
        {"scheme in capitals", "HTTPS://example.com/rss", "HTTPS://example.com/rss"},
        {"ftp refused", "ftp://example.com/feed.xml", std::nullopt},
        {"file refused", "file:///etc/passwd", std::nullopt},
        {"scheme with an empty host", "https:///feed.xml", std::nullopt},
        {"no host at all", "https://", std::nullopt},
        {"scheme-less with :// in the query", "example.com/feed?next=http://other", std::nullopt},
        {"not a URL", "exa mple.com", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto url = OperationRules::normalizedURL(c.typed);
        // Presence is compared first and a mismatch ends the test, so the expected address can be
        // dereferenced below once a URL came back.
        ASSERT_EQ(url.has_value(), c.address.has_value());
        if (url) {
            EXPECT_EQ(url->text(), *c.address);
        }
    }
}

TEST(ModelOperationRulesTest, TheSelectionStaysWhileUsableElseTheFirstUsable) {
    const auto a = Uuid::random();
    const auto b = Uuid::random();
    const auto gone = Uuid::random();
    // Just a and b pass; the third id plays a podcast that can't be used, both as the current
    // selection and as a candidate.
    const auto usable = [&](const Uuid& id) { return id == a || id == b; };
    struct Case {
        const char* name;
        std::optional<Uuid> current;
        std::vector<Uuid> candidates;
        std::optional<Uuid> settled;
    };
    // The current selection is tested before the candidates: b stays although a is listed first.
    // Without a usable selection the first usable candidate is taken, so {gone, b} settles on b
    // and {gone} on nothing.
    const Case cases[] = {
        {"none selected", std::nullopt, {a, b}, a},
        {"a podcast no longer listed", gone, {a, b}, a},
        {"a usable podcast stays", b, {a, b}, b},
        {"an empty library", gone, {}, std::nullopt},
        {"only unusable candidates", std::nullopt, {gone}, std::nullopt},
        {"unusable first candidates are passed over", std::nullopt, {gone, b}, b},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OperationRules::settledSelection(c.current, c.candidates, usable), c.settled);
    }
}

// The guid becomes the episode's key, which the tests compare later. All episodes get the same
// instant, so any order seen in a result comes from the lists and not from dates.
std::vector<EpisodeRef> episodes(const std::vector<std::string>& keys) {
    std::vector<EpisodeRef> list;
    for (const auto& key : keys) {
        ParsedEpisode parsed;
        parsed.guid = key;
        parsed.title = "Episode " + key;
        list.emplace_back(Episode(parsed, Instant{}));
    }
    return list;
}

// Keeps order and repeats, so comparing the keys also catches a reordered or shortened list.
std::vector<std::string> episodeKeysOf(const std::vector<EpisodeRef>& list) {
    std::vector<std::string> keys;
    for (const auto& episode : list) keys.push_back(episode.key);
    return keys;
}

TEST(ModelOperationRulesTest, TheCopyAndPasteQueueFollowsTheRequestedOrder) {
    const auto listed = episodes({"A", "B", "C"});
    struct Case {
        const char* name;
        std::vector<std::string> requested;
        std::vector<std::string> queued;
    };
    // The result follows the requested keys and not the stored list: {"B", "A"} stays in that
    // order although A is stored first. Nothing is removed as a duplicate, so asking for A twice
    // queues it twice.
    const Case cases[] = {
        {"request order, not store order", {"B", "A"}, {"B", "A"}},
        {"unknown keys drop out", {"X", "C", "Y"}, {"C"}},
        {"only unknown keys", {"X"}, {}},
        {"a repeated key repeats", {"A", "A"}, {"A", "A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(episodeKeysOf(OperationRules::requestedEpisodes(listed, c.requested)), c.queued);
    }
}

TEST(ModelOperationRulesTest, TheNewestCountOfANewestFirstList) {
    // The caller must pass the list newest first. The names suggest days, but the episodes share
    // one instant, so the rule can only take them from the front.
    const auto listed = episodes({"day5", "day4", "day3", "day2", "day1"});
    struct Case {
        std::int64_t count;
        std::vector<std::string> kept;
    };
    // Zero and negative counts give an empty list, and 9 stops at the five episodes there are.
    const Case cases[] = {
        {3, {"day5", "day4", "day3"}}, {0, {}}, {-1, {}}, {9, {"day5", "day4", "day3", "day2", "day1"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(episodeKeysOf(OperationRules::newest(listed, c.count)), c.kept);
    }
}

TEST(ModelOperationRulesTest, WhySummariesCantRun) {
    // The provider is looked at before the key: the manual one is refused even with true as second
    // argument. For a provider with a model, false there brings the request for an API key.
    EXPECT_EQ(OperationRules::summarizeBlocker(LLMProviderKind::manual, true),
              "Summaries use the analyzer's model, and Copy & Paste has none: choose a provider in the Analyzer tab");
    EXPECT_EQ(OperationRules::summarizeBlocker(LLMProviderKind::anthropic, false),
              "Add an API key in Settings › AI Solutions first");
    EXPECT_EQ(OperationRules::summarizeBlocker(LLMProviderKind::anthropic, true), std::nullopt);
    EXPECT_EQ(OperationRules::summarizeBlocker(LLMProviderKind::ollama, true), std::nullopt);
}

TEST(ModelOperationRulesTest, AlertContexts) {
    using OperationRules::EpisodeResult;
    using OperationRules::PodcastOperation;
    // Every result has its own wording, compared whole, because the text is fixed per case and not
    // built from the enumerator's name.
    EXPECT_EQ(OperationRules::removalContext(EpisodeResult::audio), "Couldn't delete the audio file");
    EXPECT_EQ(OperationRules::removalContext(EpisodeResult::transcript), "Couldn't delete the transcript");
    EXPECT_EQ(OperationRules::removalContext(EpisodeResult::diarization), "Couldn't delete the diarization");
    EXPECT_EQ(OperationRules::removalContext(EpisodeResult::analysis), "Couldn't delete the analysis");
    EXPECT_EQ(OperationRules::removalContext(EpisodeResult::summary), "Couldn't delete the summary");
    // The podcast's name goes into the sentence as given, without quotes.
    EXPECT_EQ(OperationRules::operationContext(PodcastOperation::openContainer, "Daily"), "Couldn't open Daily");
    EXPECT_EQ(OperationRules::operationContext(PodcastOperation::updateSettings, "Daily"),
              "Couldn't save the settings for Daily");
    EXPECT_EQ(OperationRules::operationContext(PodcastOperation::rename, "Daily"), "Couldn't rename Daily");
    EXPECT_EQ(OperationRules::operationContext(PodcastOperation::refresh, "Daily"), "Couldn't refresh Daily");
    EXPECT_EQ(OperationRules::operationContext(PodcastOperation::remove, "Daily"), "Couldn't remove Daily");
}

TEST(ModelOperationRulesTest, TheQuitTraceWritesTheWaitInSeconds) {
    // The wait may come in any unit that converts to the parameter's type. 1500 ms is written as
    // 1.5, and whole seconds keep one decimal, so 20 s reads "20.0".
    EXPECT_EQ(OperationRules::stillBusyLine(20s), "quit: whisper still busy after 20.0 seconds");
    EXPECT_EQ(OperationRules::stillBusyLine(1500ms), "quit: whisper still busy after 1.5 seconds");
}

TEST(CostConfirmationTest, TheModelKeyJoinsProviderModelAndEffort) {
    auto config = AnalyzerConfig::standard("Daily");
    config.provider = LLMProviderKind::openAI;
    config.model = "gpt-5";
    config.effort = "high";
    EXPECT_EQ(CostConfirmation::keyFor(config), "openAI|gpt-5|high");
    // A missing effort leaves its place empty but keeps the separator, so the key still has three
    // parts.
    config.effort.reset();
    EXPECT_EQ(CostConfirmation::keyFor(config), "openAI|gpt-5|");
    // The same model name under another provider must give another key, or the two would count as
    // one model.
    config.provider = LLMProviderKind::anthropic;
    EXPECT_EQ(CostConfirmation::keyFor(config), "anthropic|gpt-5|");
}

TEST(CostConfirmationTest, TitleByWorkAndEpisodeCount) {
    struct Case {
        CostConfirmation::Work work;
        std::size_t episodes;
        const char* title;
    };
    // A single episode is not counted in the title. Larger numbers are written without a thousands
    // separator, so 1234 stays "1234".
    const Case cases[] = {
        {CostConfirmation::Work::analyze, 1, "Analyze with Claude Opus?"},
        {CostConfirmation::Work::analyze, 2, "Analyze 2 episodes with Claude Opus?"},
        {CostConfirmation::Work::analyze, 1234, "Analyze 1234 episodes with Claude Opus?"},
        {CostConfirmation::Work::summarize, 1, "Summarize with Claude Opus?"},
        {CostConfirmation::Work::summarize, 3, "Summarize 3 episodes with Claude Opus?"},
    };
    for (const auto& c : cases) {
        CostConfirmation question;
        question.work = c.work;
        question.solutionName = "Claude Opus";
        // The title needs just the number of episodes, so one item is repeated as often as the row
        // asks.
        question.episodes.assign(c.episodes, EpisodeItem{"key", "title"});
        EXPECT_EQ(question.title(), c.title);
    }
}

TEST(CostConfirmationTest, TheMessageHoldsTheEstimateOnlyWhenThereIsOne) {
    // The closing explanation is the same in both messages; what changes is the part before it.
    const std::string why = "This model is paid for by the token. Velmarin asks once per session before using it, so "
                            "a model you tried once is never run by accident.";
    CostConfirmation question;
    question.detail = "Anthropic · claude";
    EXPECT_EQ(question.message(), "Anthropic · claude\n\n" + why);
    // The estimate becomes a paragraph of its own between detail and explanation. Without it the
    // blank line around it goes too, so no double gap is left.
    question.estimate = "≈ 1.2 MB of text";
    EXPECT_EQ(question.message(), "Anthropic · claude\n\n≈ 1.2 MB of text\n\n" + why);
}

}  // namespace
}  // namespace velmarin::app
