/*
 * Exercises ReviewCandidates::build, which turns a voice, the participant lists of episodes, the
 * diarization records and the speaker registry into two lists, named and others. Small helpers
 * make voices and records whose stems and episode keys fit together, and summary flattens a
 * candidate list into short strings, so one comparison checks order, counts and flags. Voices are
 * unit directions given in degrees, so an expected match is the cosine of the angle between
 * centroid and speaker. The last test checks a Candidate on its own, without build.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kit/VoiceVectors.h"
#include "speakers/ReviewCandidates.h"

namespace velmarin {
namespace {

using testing::speakerAt;
using testing::voiceAt;

using Candidate = ReviewCandidates::Candidate;
using Participants = std::map<std::string, std::vector<std::string>>;

// The "key-" prefix ties the test data together: participant maps are keyed by "key-a", record
// maps by the bare stem "a", and both have to lead back to the same sighting.
SpeakerSighting sighting(std::string stem, std::string localSpeakerID = "S1") {
    return {stem, "key-" + stem, std::move(localSpeakerID), 10, 0.9};
}

ReviewVoice unnamedVoice(std::vector<SpeakerSighting> sightings, std::vector<float> centroid = voiceAt(0)) {
    // The anchor is taken before the sightings are moved into the result; read afterwards, the
    // list could already be empty. With no sightings the anchor is an empty string.
    auto anchor = sightings.empty() ? std::string() : sightings.front().id();
    return {ReviewVoice::Kind::unnamed(anchor), std::move(sightings), std::move(centroid)};
}

Diarization candidateRecord(std::string stem, std::vector<Diarization::Cluster> clusters) {
    Diarization d;
    // Must be built like the key in sighting, or record and sighting would name different
    // episodes.
    d.episodeKey = "key-" + stem;
    d.clusters = std::move(clusters);
    return d;
}

Diarization::Cluster candidateCluster(std::string id, std::optional<Uuid> who, bool confirmed) {
    // A confidence goes with a speaker: without who, both stay empty. All clusters share the
    // direction 0, so label, speaker and confirmed flag are what tells them apart.
    return {std::move(id), voiceAt(0), 10, who, who ? std::optional<double>(0.8) : std::nullopt, confirmed, {}};
}

// name:episodes, "+" for a registry speaker, "*" for the current guess.
std::vector<std::string> summary(const std::vector<Candidate>& candidates) {
    std::vector<std::string> result;
    for (const auto& c : candidates)
        result.push_back(c.name + ":" + std::to_string(c.episodes) + (c.isNew() ? "" : "+") + (c.isCurrent ? "*" : ""));
    return result;
}

// Against a centroid at 0 degrees Ann matches with 1, Dee with about 0.87 and Bob with 0.5, while
// Cy and Eve have no voice to compare. The registry order differs from that ranking, so a list
// left unsorted would show.
struct Fixture {
    GlobalSpeaker ann = speakerAt("Ann Lee", 0), bob = speakerAt("Bob", 60), cy = speakerAt("Cy", std::nullopt),
                  dee = speakerAt("Dee", 30), eve = speakerAt("Eve", std::nullopt);
    SpeakerRegistry registry{1, {ann, bob, cy, dee, eve}};
};

TEST(ReviewCandidatesTest, WithoutAnalysesOnlyTheGuessAndTheRegistry) {
    Fixture f;
    const auto unnamed = ReviewCandidates::build(unnamedVoice({sighting("a"), sighting("b")}), {}, {}, f.registry);
    EXPECT_TRUE(unnamed.named.empty());
    // Matched speakers by match, then those without a match by name.
    EXPECT_EQ(summary(unnamed.others), (std::vector<std::string>{"Ann Lee:0+", "Dee:0+", "Bob:0+", "Cy:0+", "Eve:0+"}));

    const ReviewVoice guessed{ReviewVoice::Kind::guessed(f.bob.id), {sighting("a")}, voiceAt(0)};
    const auto withGuess = ReviewCandidates::build(guessed, {}, {}, f.registry);
    // The guess is listed although no episode names it, and it leaves the others list, so nobody
    // is offered twice.
    EXPECT_EQ(summary(withGuess.named), std::vector<std::string>{"Bob:0+*"});
    EXPECT_NEAR(*withGuess.named[0].match, 0.5, 1e-6);
    EXPECT_EQ(summary(withGuess.others), (std::vector<std::string>{"Ann Lee:0+", "Dee:0+", "Cy:0+", "Eve:0+"}));

    // A guess whose speaker has left the registry proposes nobody in its place.
    const ReviewVoice stale{ReviewVoice::Kind::guessed(Uuid::random()), {sighting("a")}, voiceAt(0)};
    EXPECT_TRUE(ReviewCandidates::build(stale, {}, {}, f.registry).named.empty());
}

TEST(ReviewCandidatesTest, ParticipantsAreCountedOncePerSighting) {
    Fixture f;
    const auto voice = unnamedVoice({sighting("a"), sighting("b"), sighting("c")});
    const struct {
        const char* name;
        Participants participants;
        std::vector<std::string> named;
    } cases[] = {
        {"listed twice in one episode", {{"key-a", {"Zoe", "Zoe"}}}, {"Zoe:1"}},
        {"listed in three episodes", {{"key-a", {"Zoe"}}, {"key-b", {"Zoe"}}, {"key-c", {"Zoe"}}}, {"Zoe:3"}},
        {"spellings of one person count together, as first written",
         {{"key-a", {"  zoë  smith\n"}}, {"key-b", {"ZOE SMITH"}}},
         {"zoë  smith:2"}},
        {"a registry speaker's spelling wins", {{"key-a", {"ann  lee"}}, {"key-b", {"ANN LÉE"}}}, {"Ann Lee:2+"}},
        {"blank names are no one", {{"key-a", {"", " \t "}}}, {}},
        {"more episodes first, then file-browser order",
         {{"key-a", {"zed", "Speaker 10", "Speaker 9", "bob"}}, {"key-b", {"zed"}}},
         {"zed:2", "Bob:1+", "Speaker 9:1", "Speaker 10:1"}},
        {"an episode key not among the sightings is ignored", {{"key-x", {"Zoe"}}}, {}},
    };
    // In the ordering case zed leads with two episodes. The rest have one each and sort without
    // regard to case and with numbers by value, so "Speaker 9" precedes "Speaker 10". In the
    // spelling case outer blanks go, while the inner double space stays as first written.
    for (const auto& c : cases)
        EXPECT_EQ(summary(ReviewCandidates::build(voice, c.participants, {}, f.registry).named), c.named) << c.name;
}

TEST(ReviewCandidatesTest, NamesOfOtherVoicesInTheEpisodeAreTaken) {
    Fixture f;
    const std::map<std::string, Diarization> records = {
        // In episode a, Bob is confirmed as another voice and Dee guessed as another; Ann is this voice.
        {"a", candidateRecord("a", {candidateCluster("S1", f.ann.id, false), candidateCluster("S2", f.bob.id, true),
                                    candidateCluster("S3", f.dee.id, false)})},
        {"b", candidateRecord("b", {candidateCluster("S1", std::nullopt, false)})},
    };
    const Participants participants = {{"key-a", {"Ann Lee", "Bob", "dee", "Zoe"}},
                                       {"key-b", {"Bob", "Dee", "Ann Lee"}}};
    const auto voice = unnamedVoice({sighting("a"), sighting("b")});
    const auto candidates = ReviewCandidates::build(voice, participants, records, f.registry);
    // Ann counts in both episodes, since the cluster holding her in a is this voice's own S1. Bob
    // and Dee belong to S2 and S3 there, so a gives them nothing and b gives one each; a mere
    // guess takes a name just as a confirmation does. Zoe has her one from a.
    EXPECT_EQ(summary(candidates.named), (std::vector<std::string>{"Ann Lee:2+", "Bob:1+", "Dee:1+", "Zoe:1"}));
    EXPECT_EQ(summary(candidates.others), (std::vector<std::string>{"Cy:0+", "Eve:0+"}));
}

TEST(ReviewCandidatesTest, CurrentGuessComesFirstOnceWithTheEpisodesThatNameIt) {
    Fixture f;
    const ReviewVoice voice{ReviewVoice::Kind::guessed(f.dee.id), {sighting("a"), sighting("b")}, voiceAt(0)};
    const Participants participants = {{"key-a", {"Zoe", "Zoe", "DEE"}}, {"key-b", {"Zoe", "Bob", "dee"}}};
    const auto candidates = ReviewCandidates::build(voice, participants, {}, f.registry);
    // Zoe appears twice in key-a but counts once there, plus once in key-b, which makes 2. "DEE"
    // and "dee" are added to the guessed registry speaker and do not form a second entry.
    EXPECT_EQ(summary(candidates.named), (std::vector<std::string>{"Dee:2+*", "Zoe:2", "Bob:1+"}));
    EXPECT_EQ(summary(candidates.others), (std::vector<std::string>{"Ann Lee:0+", "Cy:0+", "Eve:0+"}));
    const auto& current = candidates.named[0];
    EXPECT_EQ(current.speakerID, f.dee.id);
    EXPECT_NEAR(*current.match, std::cos(30 * M_PI / 180), 1e-6);
    // Zoe is not in the registry, so there is no voice to compare with.
    EXPECT_FALSE(candidates.named[1].match);
}

TEST(ReviewCandidatesTest, EmptyCentroidGivesNoMatches) {
    Fixture f;
    const auto candidates = ReviewCandidates::build(unnamedVoice({sighting("a")}, {}), {{"key-a", {"Bob"}}}, {},
                                                    f.registry);
    ASSERT_EQ(summary(candidates.named), std::vector<std::string>{"Bob:1+"});
    EXPECT_FALSE(candidates.named[0].match);
    // Without matches the order is by name alone: Cy now precedes Dee, who would come ahead of him
    // if her match were known.
    EXPECT_EQ(summary(candidates.others), (std::vector<std::string>{"Ann Lee:0+", "Cy:0+", "Dee:0+", "Eve:0+"}));
    for (const auto& c : candidates.others) EXPECT_FALSE(c.matchText()) << c.name;
}

TEST(ReviewCandidatesTest, EqualMatchesAreOrderedByName) {
    // The cosine of 10 and of -10 degrees is the same, so all three tie and the name has to
    // decide. The registry lists them in another order.
    GlobalSpeaker zed = speakerAt("zed", 10), amy = speakerAt("Amy", -10), bo = speakerAt("bo", 10);
    SpeakerRegistry registry{1, {zed, amy, bo}};
    const auto candidates = ReviewCandidates::build(unnamedVoice({sighting("a")}), {}, {}, registry);
    EXPECT_EQ(summary(candidates.others), (std::vector<std::string>{"Amy:0+", "bo:0+", "zed:0+"}));
}

TEST(ReviewCandidatesTest, CandidateIdentityAndMatchText) {
    const Uuid id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    const Candidate known{"Ann", id, 0, 0.5, false};
    EXPECT_EQ(known.id(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_FALSE(known.isNew());
    const Candidate fresh{"Ann", std::nullopt, 1, std::nullopt, false};
    // The prefix keeps a new person apart from a registry speaker of the same name, whose id is
    // the UUID in upper case.
    EXPECT_EQ(fresh.id(), "new:Ann");
    EXPECT_TRUE(fresh.isNew());
    EXPECT_FALSE(fresh.matchText());

    const struct {
        double match;
        const char* text;
    } cases[] = {{0.99, "99%"}, {0.57, "56%"}, {0.29, "28%"}, {-0.2, "0%"}, {1.2, "100%"}, {1, "100%"}, {0, "0%"}};
    // The percentage is cut, not rounded: 0.57 * 100 is slightly below 57 in floating point and
    // gives "56%", and 0.29 gives "28%" the same way. Values outside 0 to 1 are clamped first.
    for (const auto& c : cases) EXPECT_EQ((Candidate{"X", id, 0, c.match, false}.matchText()), c.text) << c.match;
}

}  // namespace
}  // namespace velmarin
