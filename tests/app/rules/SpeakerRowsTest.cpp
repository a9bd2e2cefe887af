/*
 * Checks the rows and totals that show who speaks. For one episode, clusters are ranked by
 * duration and joined with the registry's names and the number of turns. Across a podcast folder,
 * the saved diarizations are added up per speaker, and those totals order the list of speakers and
 * fill its texts. The tests build clusters and speakers in memory; just the last one writes files.
 */
#include "rules/SpeakerRows.h"

#include <gtest/gtest.h>

#include <fstream>

#include "speakers/DiarizationFiles.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

GlobalSpeaker named(const std::string& name) {
    GlobalSpeaker speaker;
    speaker.id = Uuid::random();
    speaker.name = name;
    return speaker;
}

// The defaults describe a cluster nobody has matched: no speaker, no confidence, not confirmed.
Diarization::Cluster cluster(const std::string& id, double duration, std::optional<Uuid> speaker = std::nullopt,
                             std::optional<double> confidence = std::nullopt, bool confirmed = false) {
    Diarization::Cluster cluster;
    cluster.localSpeakerID = id;
    cluster.duration = duration;
    cluster.globalSpeakerID = speaker;
    cluster.identityConfidence = confidence;
    cluster.confirmed = confirmed;
    return cluster;
}

TEST(SpeakerRows, EpisodeSpeakersByDurationWithNamesAndMarks) {
    const auto ada = named("Ada");
    const auto bo = named("Bo");
    // An id that is never put in the registry, as if the speaker had been removed.
    const auto gone = Uuid::random();
    SpeakerRegistry registry;
    registry.speakers = {ada, bo};
    Diarization diarization;
    // Listed out of order on purpose: the rows must come by falling duration, and the rank gives
    // the color. The numbers test rounding too: 3725 s is 1:02:05, 59.5 s becomes 1:00, and 0.125
    // becomes 13%.
    diarization.clusters = {
        cluster("s1", 59.5, bo.id, 0.125),
        cluster("s0", 3725, ada.id, 0.9, true),
        cluster("s2", 10, gone, std::nullopt, true),
        cluster("s3", 5, bo.id),
    };
    // Turns are counted per cluster id, so s0 has two and the others one each.
    diarization.segments = {{"s0", 0, 1}, {"s1", 1, 2}, {"s0", 2, 3}, {"s2", 3, 4}, {"s3", 4, 5}};

    const auto rows = SpeakerRows::rows(diarization, registry);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0],
              (SpeakerRows::Row{"s0", "Ada", true, 0, "1:02:05 · 2 turns", "Ada, confirmed by you. Click to change."}));
    EXPECT_EQ(rows[1], (SpeakerRows::Row{"s1", "Bo?", false, 1, "1:00 · 1 turn · 13% match",
                                         "Sounds like Bo (13% match). Click to confirm or correct."}));
    // Confirmed, but the named speaker is gone: the numbered label, the mark stays.
    EXPECT_EQ(rows[2], (SpeakerRows::Row{"s2", "Speaker 3", true, 2, "0:10 · 1 turn",
                                         "Not named yet. Click to say who this is."}));
    // A guess without a confidence: no percentage in the row, 0 in the help.
    EXPECT_EQ(rows[3].detail, "0:05 · 1 turn");
    EXPECT_EQ(rows[3].help, "Sounds like Bo (0% match). Click to confirm or correct.");
}

TEST(SpeakerRows, ColoursRepeatAfterEightAndUnrankedTurnsTakeTheLast) {
    Diarization diarization;
    // Durations fall from 100 to 92, so rank equals i. The ninth voice gets color 0 again, while
    // an id without a cluster gets 7, the last color.
    for (int i = 0; i < 9; ++i) diarization.clusters.push_back(cluster("v" + std::to_string(i), 100.0 - i));
    const auto rows = SpeakerRows::rows(diarization, {});
    ASSERT_EQ(rows.size(), 9u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rows[static_cast<std::size_t>(i)].color, i % 8);
    EXPECT_EQ(SpeakerRows::turnColor(diarization, "v8"), 0);
    EXPECT_EQ(SpeakerRows::turnColor(diarization, "v3"), 3);
    EXPECT_EQ(SpeakerRows::turnColor(diarization, "nobody"), 7);
    EXPECT_EQ(SpeakerRows::turnColor(diarization, ""), 7);
}

TEST(SpeakerRows, AllSpeakersOrderTextsAndMergeMenu) {
    auto ten = named("speaker 10");
    auto two = named("Speaker 2");
    auto most = named("Zed");
    auto none = named("Amy");
    SpeakerRows::Stats stats;
    // The values are episodes, confirmed episodes and seconds. Amy gets no entry, which puts her
    // last although her name would sort first.
    stats[most.id] = {12, 3, 3723};
    stats[ten.id] = {1, 0, 59.5};
    stats[two.id] = {1, 1, 3600};
    const auto ordered = SpeakerRows::ordered({ten, none, two, most}, stats);
    std::vector<std::string> names;
    for (const auto& speaker : ordered) names.push_back(speaker.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Zed", "Speaker 2", "speaker 10", "Amy"}));

    EXPECT_EQ(SpeakerRows::statText(stats[most.id]), "12 episodes · 3 confirmed · 1:02:03");
    EXPECT_EQ(SpeakerRows::statText(stats[ten.id]), "1 episode · 1:00");
    EXPECT_EQ(SpeakerRows::statText(stats[two.id]), "1 episode · 1 confirmed · 1:00:00");
    EXPECT_EQ(SpeakerRows::statText(std::nullopt), "0 episodes");
    // One second more than seven days: such a total shows as a dash instead of a time.
    EXPECT_EQ(SpeakerRows::statText(SpeakerRows::Stat{2, 0, 604801}), "2 episodes · —");

    EXPECT_EQ(SpeakerRows::header(0), "Named speakers");
    EXPECT_EQ(SpeakerRows::header(1), "1 named speaker");
    EXPECT_EQ(SpeakerRows::header(4), "4 named speakers");

    // A speaker cannot be merged into itself, so it is left out and the order of the rest is kept.
    // With one speaker in the list nothing remains.
    const auto targets = SpeakerRows::mergeTargets(ordered, two.id);
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0].name, "Zed");
    EXPECT_EQ(targets[1].name, "speaker 10");
    EXPECT_TRUE(SpeakerRows::mergeTargets({most}, most.id).empty());
    const auto pair = SpeakerRows::mergeTargets({most, two}, most.id);
    ASSERT_EQ(pair.size(), 1u);
    EXPECT_EQ(pair[0].id, two.id);
}

TEST(SpeakerRows, StatsCountEveryReadableFileAndSkipTheRest) {
    TemporaryFolder temp("velmarin-speakers-");
    const PodcastFolder folder(temp.path());
    const auto ada = Uuid::random();
    Diarization first;
    // The second cluster has no speaker and must not create an entry, so Ada's stays the only one.
    first.clusters = {cluster("a", 30, ada, 0.8, true), cluster("b", 5)};
    Diarization second;
    second.clusters = {cluster("x", 12.5, ada, 0.6)};
    DiarizationFiles::save(first, DiarizationFiles::url("one", folder));
    DiarizationFiles::save(second, DiarizationFiles::url("two", folder));
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before stats() reads the folder.
    std::ofstream(DiarizationFiles::url("broken", folder)) << "{not json";

    const auto stats = SpeakerRows::stats(folder);
    ASSERT_EQ(stats.size(), 1u);
    // Two episodes, one of them confirmed, and 30 + 12.5 = 42.5 seconds. The unreadable file adds
    // nothing and does not end the count.
    EXPECT_EQ(stats.at(ada), (SpeakerRows::Stat{2, 1, 42.5}));
}

}  // namespace
}  // namespace velmarin
