/*
 * Checks what happens to settings, stored analyses and the library's counters when analyses are
 * edited by hand. Work goes in through `analysisEdits()`, which reports back by callback, so the
 * helpers wait for that callback before a test looks at the outcome. The tests then read results
 * from two places: the files in the podcast's folder and the counters in the library model. The
 * settings file on disk matters throughout, since the edits follow it rather than the settings a
 * request or the model's cache holds.
 */
#include <gtest/gtest.h>

#include "ModelTestFixture.h"
#include "analysis/AnalyzeError.h"
#include "feeds/ParsedFeed.h"
#include "transcription/Transcript.h"

namespace velmarin::app {
namespace {

using testing::ModelFixture;

class AnalysisEditsTest : public ModelFixture {
protected:
    // The standard settings plus a dimension of people mentioned, from which
    // the episode's participants are dropped; "Annie" is Ann among the hosts.
    AnalyzerConfig settings(const LibraryEntry& podcast) {
        auto config = AnalyzerConfig::standard(podcast.title);
        AnalyzerDimension::Fields mentioned;
        mentioned.key = "mentioned";
        mentioned.label = "Mentioned";
        mentioned.kind = AnalyzerDimension::Kind::people;
        mentioned.instruction = "people mentioned";
        mentioned.suggestsSpeakers = false;
        // Takes effect against the hosts: with Ann as host, a `mentioned` list of Ann and Bob is
        // stored as Bob alone.
        mentioned.dropsParticipants = true;
        config.dimensions.emplace_back(mentioned);
        return config;
    }
    ManualAnalysis::Request request(const LibraryEntry& podcast, const std::string& key) {
        Transcript transcript;
        transcript.segments = {{0, 1, "Hello"}, {1, 2, "world"}};
        // Built from `settings(podcast)` in memory and not from the settings file, so a test can
        // save different settings to disk and see which of the two an edit obeys.
        return ManualAnalysis::request(settings(podcast), podcast.title, key, "Episode " + key, std::nullopt, "",
                                       transcript, std::nullopt, SpeakerRegistry{});
    }
    WorkResult<Analysis> apply(const LibraryEntry& podcast, const ManualAnalysis::Request& request,
                               const std::string& answer) {
        // Filled by a lambda that captures it by reference, so the wait below has to end before
        // this method returns. The result carries either a value or an error, and the tests check
        // whichever they expect.
        std::optional<WorkResult<Analysis>> result;
        model().analysisEdits().applyManualAnalysis(podcast.id, request, answer,
                                                    [&](WorkResult<Analysis> r) { result = std::move(r); });
        waitFor([&] { return result.has_value(); });
        return std::move(*result);
    }
};

// Order is the point here. `Annie` first becomes `Ann` among the hosts, and only then is `Ann`
// recognised as a participant and taken out of `mentioned`. With the steps swapped, `Annie` would
// match nobody and `mentioned` would keep both names.
TEST_F(AnalysisEditsTest, APastedAnswerGetsAliasesThenDropsParticipantsAndCostsNoTokens) {
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"E", 1}});
    store(podcast)->markTranscribed("E");
    // The settings on disk, not those the request was made with, decide.
    auto onDisk = settings(podcast);
    // An alias entry maps the variant to the name that is kept: `Annie` is replaced by `Ann`.
    onDisk.aliases["hosts"] = {{"Annie", "Ann"}};
    onDisk.save(analyzerFile(podcast));
    const auto asked = request(podcast, "E");

    auto result = apply(podcast, asked,
                        R"({"hosts": ["Annie"], "guests": [], "topics": ["AI"], "mentioned": ["Ann", "Bob"]})");
    ASSERT_TRUE(result.value) << (result.error ? "failed" : "");
    EXPECT_EQ(result.value->valuesFor("hosts"), std::vector<std::string>{"Ann"});
    // Ann is mentioned by her canonical name only once the alias applied.
    EXPECT_EQ(result.value->valuesFor("mentioned"), std::vector<std::string>{"Bob"});

    const auto episode = *store(podcast)->episodeRef("E");
    EXPECT_EQ(episode.analysisState, AnalysisState::done);
    // The episode records the fingerprint of the request that was asked, although the settings on
    // disk differ from it by an alias.
    EXPECT_EQ(episode.promptFingerprint, asked.fingerprint);
    EXPECT_EQ(episode.inputTokens, 0);
    EXPECT_EQ(episode.outputTokens, 0);
    // Reads the file back, because the returned value alone would not show that the participants
    // were dropped before saving.
    const auto stored = AnalysisFiles::load(EpisodeKey::fileStem("E"), podcast.folder());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->valuesFor("mentioned"), std::vector<std::string>{"Bob"});
    // Counted without an index being made for it.
    EXPECT_EQ(model().library().analysisRevision(podcast.id, "E"), 1);
    // `at` throws when the podcast has no version yet, so a counter that was never raised fails
    // the test as well.
    EXPECT_EQ(model().library().analysisCatalogVersions->at(podcast.id), 1);
    EXPECT_FALSE(model().library().analysisIndexes->contains(podcast.id));
}

// Covers two refusals. Pasting the request's own text back yields an error and leaves no analysis
// file; after the podcast is closed, even a well-formed answer is refused with an `AnalyzeError`.
TEST_F(AnalysisEditsTest, TheRequestItselfOrAGonePodcastIsRefusedAndNothingIsWritten) {
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"E", 1}});
    const auto asked = request(podcast, "E");
    EXPECT_TRUE(apply(podcast, asked, asked.text).error);
    EXPECT_FALSE(AnalysisFiles::load(EpisodeKey::fileStem("E"), podcast.folder()));

    library_->lifetime().close(podcast.id);
    // The answer is proper JSON with a host in it, which leaves the closed podcast as the reason
    // for the refusal.
    const auto refused = apply(podcast, asked, R"({"hosts": ["Ann"]})");
    ASSERT_TRUE(refused.error);
    EXPECT_THROW(std::rethrow_exception(refused.error), AnalyzeError);
    // The revision of an episode reads as 0 until an analysis is written for it.
    EXPECT_EQ(model().library().analysisRevision(podcast.id, "E"), 0);
}

TEST_F(AnalysisEditsTest, RenamingValuesNoAnalysisHoldsStillRecordsTheAlias) {
    const auto podcast = addPodcast("Daily");
    // The model's cache holds other settings than the file.
    auto cached = model().analysis().analyzerConfig(podcast.id);
    cached.showDescription = "only in memory";
    // Puts the altered settings in the model's table only. If the rename saved that cached copy,
    // its description would turn up in the file and the check below would fail.
    model().analysis().analyzerConfigs.change([&](auto& table) { table[podcast.id] = cached; });
    await([&](auto done) { model().analysisEdits().renameValues(podcast.id, "topics", {"A.I."}, "AI", done); });
    const auto saved = AnalyzerConfig::loadFrom(analyzerFile(podcast));
    EXPECT_NE(saved.showDescription, "only in memory");
    // Checks the alias by using it: a `topics` list holding `A.I.` comes back as `AI`.
    EXPECT_EQ(saved.applyAliases({{"topics", {"A.I."}}}).at("topics"), std::vector<std::string>{"AI"});
    // The catalogue version rises to 1 although no stored analysis had the value to rename.
    EXPECT_EQ(model().library().analysisCatalogVersions->at(podcast.id), 1);
    EXPECT_FALSE(model().library().presentedError.get());
}

TEST_F(AnalysisEditsTest, AliasRulesRewriteStoredAnalysesAndBumpTheCatalogueOnce) {
    const auto podcast = addPodcast("Daily");
    for (const std::string key : {"one", "two", "three"}) {
        Analysis analysis;
        analysis.episodeKey = key;
        // `one` already holds the kept name, while `two` and `three` hold the variant that has to
        // be rewritten.
        analysis.values["topics"] = {key == "one" ? "ML" : "Machine learning"};
        AnalysisFiles::save(analysis, AnalysisFiles::url(EpisodeKey::fileStem(key), podcast.folder()));
    }
    // A rule names the kept value first and its variants after it, the reverse of an alias entry.
    // The `Robots` rule matches nothing stored; the `ML` rule turns `Machine learning` into `ML`.
    const std::vector<AliasRule> rules{{"Robots", {"Droids"}}, {"ML", {"Machine learning"}}};
    await([&](auto done) { model().analysisEdits().updateAliasRules(podcast.id, "topics", rules, done); });
    // Two files are rewritten under two rules, yet the version goes up by one, because it counts
    // the edit and not the files.
    EXPECT_EQ(model().library().analysisCatalogVersions->at(podcast.id), 1);
    for (const std::string key : {"one", "two", "three"}) {
        EXPECT_EQ(AnalysisFiles::load(EpisodeKey::fileStem(key), podcast.folder())->valuesFor("topics"),
                  std::vector<std::string>{"ML"});
    }
    // An empty list of rules saves the settings and changes nothing else.
    await([&](auto done) { model().analysisEdits().updateAliasRules(podcast.id, "topics", {}, done); });
    EXPECT_TRUE(AnalyzerConfig::loadFrom(analyzerFile(podcast)).aliasRules("topics").empty());
    // Still 1: without rules no analysis is rewritten, so the catalogue counts as unchanged.
    EXPECT_EQ(model().library().analysisCatalogVersions->at(podcast.id), 1);
}

TEST_F(AnalysisEditsTest, SettingsWithoutDroppingDimensionsDropNothingAndMakeNoIndex) {
    const auto podcast = addPodcast("Daily");
    std::optional<AnalysisIndex::ParticipantDrops> drops;
    model().analysisEdits().participantDrops(podcast.id, AnalyzerConfig::standard("Daily"),
                                             [&](AnalysisIndex::ParticipantDrops d) { drops = d; });
    // Asserted without waiting, so the callback has to run before `participantDrops` returns when
    // the settings have no dimension that drops participants.
    ASSERT_TRUE(drops);
    EXPECT_EQ(*drops, AnalysisIndex::ParticipantDrops{});
    EXPECT_FALSE(model().library().analysisIndexes->contains(podcast.id));
}

}  // namespace
}  // namespace velmarin::app
