/*
 * Tests the functions that give the voices of an episode their speakers: automatic guesses by
 * cosine distance, the user's decisions to confirm, reject or rule out, and the display names that
 * follow. The functions change a Diarization in place, and the decisions also add or drop
 * reference voices in the SpeakerRegistry, filed under the episode's stem. Two tests go through
 * real files in a temporary podcast folder, where rescore and repoint work on all stored records.
 * Angles in degrees set the distances: one minus the cosine of the angle between voice and
 * reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "kit/VoiceVectors.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerIdentifier.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace SI = SpeakerIdentifier;

using testing::voiceAt;

GlobalSpeaker referencedSpeakerAt(std::string name, double degrees) {
    // The stem "ref-..." differs from the "ep" used when confirming, so a confirmation adds a
    // reference beside this one and does not replace it.
    return {Uuid::random(), std::move(name), {{voiceAt(degrees), "ref-" + std::to_string(degrees), 30}}, {}};
}

Diarization::Cluster clusterAt(std::string label, double degrees, double duration) {
    return {std::move(label), voiceAt(degrees), duration, std::nullopt, std::nullopt, false, {}};
}

TEST(SpeakerIdentifierTest, CosineDistanceEdges) {
    // Vectors that cannot be compared, being empty, of unequal size or zero, get 1, the distance
    // of unrelated voices, and not an error or NaN. A speaker without references gets the same.
    EXPECT_EQ(SI::cosineDistance({}, {}), 1);
    EXPECT_EQ(SI::cosineDistance({1, 0}, {1, 0, 0}), 1);
    EXPECT_EQ(SI::cosineDistance({0, 0}, {1, 0}), 1);
    // These have length 0.5, so the result shows that length is divided out.
    EXPECT_NEAR(SI::cosineDistance({0.3f, 0.4f}, {0.3f, 0.4f}), 0, 1e-12);
    EXPECT_NEAR(SI::cosineDistance({0.3f, 0.4f}, {-0.3f, -0.4f}), 2, 1e-12);
    EXPECT_EQ(SI::distance(voiceAt(0), GlobalSpeaker{Uuid::random(), "X", {}, {}}), 1);
}

TEST(SpeakerIdentifierTest, ThresholdIsStrict) {
    const auto speaker = referencedSpeakerAt("A", 0);
    SpeakerRegistry registry{1, {speaker}};
    Diarization d;
    d.clusters = {clusterAt("S1", 30, 10)};
    // Computed with the function under test, so it equals the distance inside assign to the last
    // bit; a typed value near 0.134 would not pin the border.
    const double exact = SI::distance(d.clusters[0].embedding, speaker);

    // A distance equal to the threshold is no match. The return value says whether anything in the
    // record changed.
    EXPECT_FALSE(SI::assign(d, registry, exact));
    EXPECT_FALSE(d.clusters[0].globalSpeakerID);

    // The smallest double above the distance is already enough.
    EXPECT_TRUE(SI::assign(d, registry, std::nextafter(exact, 1.0)));
    EXPECT_EQ(d.clusters[0].globalSpeakerID, speaker.id);
    EXPECT_DOUBLE_EQ(*d.clusters[0].identityConfidence, 1 - exact);
    // A second run with the same inputs changes nothing.
    EXPECT_FALSE(SI::assign(d, registry, std::nextafter(exact, 1.0)));
}

TEST(SpeakerIdentifierTest, OneSpeakerPerClusterClosestFirstWithTieBreaks) {
    struct Case {
        const char* name;
        std::vector<Diarization::Cluster> clusters;
        const char* winner;  // the cluster that gets speaker A
    };
    const std::vector<Case> cases = {
        {"nearer voice wins", {clusterAt("S1", 20, 50), clusterAt("S2", 10, 5)}, "S2"},
        {"equal distance: longer voice", {clusterAt("S1", 10, 5), clusterAt("S2", -10, 50)}, "S2"},
        {"equal distance and duration: earlier cluster", {clusterAt("S1", 10, 5), clusterAt("S2", -10, 5)}, "S1"},
    };
    const auto a = referencedSpeakerAt("A", 0);
    SpeakerRegistry registry{1, {a}};
    for (const auto& c : cases) {
        Diarization d;
        d.clusters = c.clusters;
        // All these voices are within 0.3 of A, so the loser goes without a speaker because A is
        // taken, not because it is too far away.
        SI::assign(d, registry, 0.3);
        EXPECT_EQ(d.cluster(c.winner)->globalSpeakerID, a.id) << c.name;
        const auto& other = d.clusters[0].localSpeakerID == c.winner ? d.clusters[1] : d.clusters[0];
        EXPECT_FALSE(other.globalSpeakerID) << c.name;
    }

    // The loser takes its next speaker below the threshold that is still free.
    const auto b = referencedSpeakerAt("B", 60);
    SpeakerRegistry two{1, {b, a}};
    Diarization d;
    d.clusters = {clusterAt("S1", 5, 5), clusterAt("S2", 10, 50)};
    // S1 is nearest to A (5 degrees, about 0.004) and takes it, although S2 speaks longer. S2 is
    // left with B at 50 degrees, about 0.36 and below 0.5. B stands first in the registry, so
    // registry order does not decide.
    SI::assign(d, two, 0.5);
    EXPECT_EQ(d.clusters[0].globalSpeakerID, a.id);
    EXPECT_EQ(d.clusters[1].globalSpeakerID, b.id);
}

TEST(SpeakerIdentifierTest, ConfirmedAndRuledOutSpeakersAreNeverGuessed) {
    const auto a = referencedSpeakerAt("A", 0);
    SpeakerRegistry registry{1, {a}};
    Diarization d;
    d.clusters = {clusterAt("S1", 1, 5), clusterAt("S2", 0, 5), clusterAt("S3", 50, 5)};
    d.clusters[0].ruledOut = {a.id};
    d.clusters[2].confirmed = true;
    d.clusters[2].globalSpeakerID = a.id;
    d.clusters[2].identityConfidence = 1.0;
    const auto confirmedBefore = d.clusters[2];

    SI::assign(d, registry, 0.3);
    // A is ruled out for S1 and already held by the confirmed S3, so even S2, which points exactly
    // at A, gets no guess.
    EXPECT_FALSE(d.clusters[0].globalSpeakerID);
    EXPECT_FALSE(d.clusters[1].globalSpeakerID);
    // Compares the whole cluster. At 50 degrees S3 is beyond the threshold, yet a confirmed voice
    // is not measured again.
    EXPECT_EQ(d.clusters[2], confirmedBefore);
}

TEST(SpeakerIdentifierTest, AnEmptyRegistryClearsGuesses) {
    Diarization d;
    d.clusters = {clusterAt("S1", 0, 5)};
    SpeakerRegistry empty;
    // There is no guess to clear, so nothing changes; the second call finds one and reports it.
    EXPECT_FALSE(SI::assign(d, empty, 0.3));
    d.clusters[0].globalSpeakerID = Uuid::random();
    d.clusters[0].identityConfidence = 0.9;
    EXPECT_TRUE(SI::assign(d, empty, 0.3));
    EXPECT_FALSE(d.clusters[0].globalSpeakerID);
    EXPECT_FALSE(d.clusters[0].identityConfidence);
}

TEST(SpeakerIdentifierTest, ConfirmMovesTheSpeakerAndReplacesTheReferenceOfTheStem) {
    auto a = referencedSpeakerAt("A", 0);
    SpeakerRegistry registry{1, {a}};
    Diarization d;
    d.clusters = {clusterAt("S1", 5, 40), clusterAt("S2", 90, 20)};
    d.clusters[1].ruledOut = {a.id};

    SI::confirm(d, "S1", a.id, registry, "ep");
    // The speaker moves to S2, which had ruled A out; the confirmation also lifts that. S1 loses
    // the speaker, since A can be one voice of the episode.
    SI::confirm(d, "S2", a.id, registry, "ep");
    EXPECT_FALSE(d.clusters[0].globalSpeakerID);
    EXPECT_FALSE(d.clusters[0].confirmed);
    EXPECT_EQ(d.clusters[1].globalSpeakerID, a.id);
    EXPECT_TRUE(d.clusters[1].confirmed);
    EXPECT_EQ(d.clusters[1].identityConfidence, 1.0);
    EXPECT_TRUE(d.clusters[1].ruledOut.empty());
    const auto& refs = registry.speakers[0].references;
    // The original reference plus one for "ep". Its duration is 20, that of S2; the 40 stored for
    // S1 has been replaced.
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[1].stem, "ep");
    EXPECT_EQ(refs[1].duration, 20);

    const auto before = d;
    // An id the registry does not know leaves the record as it was.
    SI::confirm(d, "S1", Uuid::random(), registry, "ep");
    EXPECT_EQ(d, before);
}

TEST(SpeakerIdentifierTest, RejectAndRuleOutDropTheStemReferenceOfAConfirmedVoice) {
    auto a = referencedSpeakerAt("A", 0);
    SpeakerRegistry registry{1, {a}};
    Diarization d;
    d.clusters = {clusterAt("S1", 5, 40), clusterAt("S2", 80, 20)};
    SI::confirm(d, "S1", a.id, registry, "ep");
    SI::ruleOut(d, "S1", a.id, registry, "ep");
    // Repeating the call must not list A twice.
    SI::ruleOut(d, "S1", a.id, registry, "ep");
    EXPECT_EQ(d.clusters[0].ruledOut, std::vector<Uuid>{a.id});
    EXPECT_FALSE(d.clusters[0].confirmed);
    EXPECT_FALSE(d.clusters[0].globalSpeakerID);
    // What remains is the reference A started with; the one learned from "ep" went with the
    // confirmation.
    EXPECT_EQ(registry.speakers[0].references.size(), 1u);

    SI::confirm(d, "S2", a.id, registry, "ep");
    SI::reject(d, "S2", registry, "ep");
    // A rejected voice stays confirmed but has no speaker, which records the decision that it is
    // nobody from the registry and keeps assign away from it.
    EXPECT_TRUE(d.clusters[1].confirmed);
    EXPECT_FALSE(d.clusters[1].globalSpeakerID);
    EXPECT_EQ(registry.speakers[0].references.size(), 1u);
    // 2.0 is far above both distances, so the threshold is not what holds A back.
    EXPECT_FALSE(SI::assign(d, registry, 2.0));  // both voices are decided against A
}

TEST(SpeakerIdentifierTest, DisplayNames) {
    auto a = referencedSpeakerAt("Ana", 0);
    SpeakerRegistry registry{1, {a}};
    Diarization d;
    d.clusters = {clusterAt("S1", 5, 10), clusterAt("S2", 90, 30)};
    d.clusters[0].globalSpeakerID = a.id;
    // The question mark shows a guess that is not confirmed.
    EXPECT_EQ(SI::displayName(d, "S1", registry), "Ana?");
    d.clusters[0].confirmed = true;
    EXPECT_EQ(SI::displayName(d, "S1", registry), "Ana");
    // Without the speaker in the registry the name falls back to a number. S1 is listed first but
    // speaks 10 against the 30 of S2, and so is number 2.
    EXPECT_EQ(SI::displayName(d, "S1", SpeakerRegistry{}), "Speaker 2");
}

TEST(SpeakerIdentifierTest, RescoreAndRepointRewriteOnlyWhatChanged) {
    TemporaryFolder temp("identify-");
    PodcastFolder folder(temp.path());
    const auto a = referencedSpeakerAt("A", 0), b = referencedSpeakerAt("B", 100);
    SpeakerRegistry registry{1, {a, b}};

    Diarization near, far;
    near.clusters = {clusterAt("S1", 3, 10)};
    far.clusters = {clusterAt("S1", 45, 10)};
    // At 45 degrees A would be within 0.3 (about 0.293), so it is the ruling that leaves this
    // record unchanged.
    far.clusters[0].ruledOut = {a.id};
    DiarizationFiles::save(near, DiarizationFiles::url("near", folder));
    DiarizationFiles::save(far, DiarizationFiles::url("far", folder));
    // Not valid JSON. The passes over the folder must skip it and still handle the other records.
    std::ofstream(DiarizationFiles::url("broken", folder)) << "{";

    EXPECT_EQ(SI::rescore(folder, registry, 0.3), 1);
    EXPECT_EQ(DiarizationFiles::load("near", folder)->clusters[0].globalSpeakerID, a.id);
    EXPECT_EQ(SI::rescore(folder, registry, 0.3), 0);

    // Both records count: near holds A as its guess, far holds A among the ruled-out speakers.
    EXPECT_EQ(SI::repoint(folder, a.id, b.id), 2);
    EXPECT_EQ(DiarizationFiles::load("near", folder)->clusters[0].globalSpeakerID, b.id);
    EXPECT_EQ(DiarizationFiles::load("far", folder)->clusters[0].ruledOut, std::vector<Uuid>{b.id});

    // Without a replacement the id is removed: the guess goes together with its confidence, and
    // the ruled-out entry disappears.
    EXPECT_EQ(SI::repoint(folder, b.id, std::nullopt), 2);
    const auto cleared = DiarizationFiles::load("near", folder)->clusters[0];
    EXPECT_FALSE(cleared.globalSpeakerID);
    EXPECT_FALSE(cleared.identityConfidence);
    EXPECT_TRUE(DiarizationFiles::load("far", folder)->clusters[0].ruledOut.empty());
}

TEST(SpeakerIdentifierTest, ConfirmFromARawEmbeddingKeepsTheRegistryReadable) {
    TemporaryFolder temp("identify-");
    PodcastFolder folder(temp.path());
    auto a = referencedSpeakerAt("A", 0);
    SpeakerRegistry registry{1, {a}};
    Diarization d;
    // This vector has length 13, far from a unit voice, and becomes a reference through confirm.
    // The files written from it must still load.
    d.clusters = {{"S1", {12.0f, -5.0f, 0.0f}, 30, std::nullopt, std::nullopt, false, {}}};
    SI::confirm(d, "S1", a.id, registry, "ep");
    registry.save(folder);
    DiarizationFiles::save(d, DiarizationFiles::url("ep", folder));
    const auto loaded = SpeakerRegistry::load(folder);
    ASSERT_EQ(loaded.speakers.size(), 1u);
    // Both references survive the round trip, the original one and the one from "ep".
    EXPECT_EQ(loaded.speakers[0].references.size(), 2u);
    EXPECT_TRUE(DiarizationFiles::load("ep", folder));
}

}  // namespace
}  // namespace velmarin
