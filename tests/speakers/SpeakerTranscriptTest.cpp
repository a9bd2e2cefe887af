/*
 * Checks the names given to speakers and the transcript text built from them. A model name is the
 * registry name if the label's first cluster is matched to a registered speaker, else "Speaker n"
 * by speaking time, else the label itself or "Unknown" for an empty one. The transcript tests
 * combine words with speaker segments and expect one line per turn under those names.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "speakers/SpeakerIdentifier.h"
#include "speakers/SpeakerTranscript.h"

namespace velmarin {
namespace {

// Confidence is set just when a speaker is given, so an unmatched voice has neither.
Diarization::Cluster voice(std::string label, double duration, std::optional<Uuid> speaker = std::nullopt,
                           bool confirmed = false) {
    Diarization::Cluster cluster;
    cluster.localSpeakerID = std::move(label);
    cluster.duration = duration;
    cluster.globalSpeakerID = speaker;
    if (speaker) cluster.identityConfidence = 0.8;
    cluster.confirmed = confirmed;
    return cluster;
}

TEST(SpeakerLabelTest, LabelAndRankBySpeakingTime) {
    Diarization d;
    // S0 and S2 speak equally long: they keep their order in the record.
    d.clusters = {voice("S0", 10), voice("S1", 30), voice("S2", 10)};
    struct Case {
        const char* id;
        const char* label;
        std::optional<std::size_t> rank;
    };
    // The number in a label is the rank plus one: S1 speaks longest and has rank 0, hence "Speaker
    // 1". A label without a cluster keeps its own text and has no rank.
    const Case cases[] = {
        {"S1", "Speaker 1", 0},        {"S0", "Speaker 2", 1},     {"S2", "Speaker 3", 2},
        {"", "Unknown", std::nullopt}, {"S9", "S9", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(d.label(c.id), c.label) << c.id;
        EXPECT_EQ(d.rank(c.id), c.rank) << c.id;
    }
    EXPECT_EQ(Diarization{}.rank("S0"), std::nullopt);
}

TEST(SpeakerLabelTest, ModelNameIsTheBareRegistryName) {
    const GlobalSpeaker ana{Uuid::random(), "Ana Lima", {}, {}};
    const GlobalSpeaker ben{Uuid::random(), "Ben", {}, {}};
    const SpeakerRegistry registry{1, {ana, ben}};
    Diarization d;
    // Durations fall in record order, so a cluster's place here is its rank: "unnamed" is third
    // and becomes "Speaker 3".
    d.clusters = {voice("confirmed", 50, ana.id, true),
                  voice("guessed", 40, ben.id, false),
                  voice("unnamed", 30),
                  voice("gone", 20, Uuid::random(), true),
                  voice("twice", 10),
                  voice("twice", 5, ana.id, true)};
    struct Case {
        const char* id;
        const char* modelName;
    };
    const Case cases[] = {
        {"confirmed", "Ana Lima"}, {"guessed", "Ben"},
        {"unnamed", "Speaker 3"},  {"gone", "Speaker 4"},  // matched to a speaker the registry no longer holds
        {"twice", "Speaker 5"},                            // only the first cluster of a label counts
        {"", "Unknown"},           {"nobody", "nobody"},
    };
    for (const auto& c : cases) EXPECT_EQ(d.modelName(c.id, registry), c.modelName) << c.id;
    // People see the guess marked; a language model reads the bare name.
    EXPECT_EQ(SpeakerIdentifier::displayName(d, "guessed", registry), "Ben?");
    // With an empty registry even a confirmed match falls back to the number by speaking time.
    EXPECT_EQ(d.modelName("confirmed", SpeakerRegistry{}), "Speaker 1");
}

TEST(SpeakerTranscriptTest, OneLinePerTurnWithModelNames) {
    const GlobalSpeaker ana{Uuid::random(), "Ana", {}, {}};
    const SpeakerRegistry registry{1, {ana}};
    Diarization d;
    d.segments = {{"S1", 2, 5}, {"S0", 5, 8}, {"S1", 8, 12}};
    d.clusters = {voice("S0", 3), voice("S1", 7, ana.id, false)};
    Transcript t;
    t.words = {{"Um", 0.0, 0.4, 1},   {"hello", 2.1, 2.5, 1}, {"all.", 2.6, 3.0, 1}, {"Hi", 5.2, 5.6, 1},
               {"Ana.", 5.7, 6.2, 1}, {"So", 8.5, 8.9, 1},    {"today", 9.0, 9.5, 1}};
    // "Um" ends before the first segment starts at 2, so it belongs to nobody. S1 has 7 seconds
    // against 3, which makes S0 "Speaker 2". Ana is only guessed, yet no question mark follows her
    // name, and no newline ends the text.
    EXPECT_EQ(SpeakerTranscript::text(t, d, registry), "Unknown: Um\n"
                                                       "Ana: hello all.\n"
                                                       "Speaker 2: Hi Ana.\n"
                                                       "Ana: So today");
}

TEST(SpeakerTranscriptTest, EdgesOfTheText) {
    const SpeakerRegistry registry;
    Diarization d;
    d.segments = {{"S0", 0, 10}};
    d.clusters = {voice("S0", 10)};

    EXPECT_EQ(SpeakerTranscript::text(Transcript{}, d, registry), "");

    Transcript single;
    // Without words the text comes from the transcript's segments; 0–4 lies within S0's turn.
    single.segments = {{0, 4, "Only one segment."}};
    EXPECT_EQ(SpeakerTranscript::text(single, d, registry), "Speaker 1: Only one segment.");

    // Without speaker segments every turn belongs to nobody; only silences split them.
    Transcript words;
    words.words = {{"one", 0, 1, 1}, {"two", 1.5, 2, 1}, {"three", 4.5, 5, 1}};
    // The pause of 0.5 before "two" keeps the line, the pause of 2.5 before "three" starts a new
    // one.
    EXPECT_EQ(SpeakerTranscript::text(words, Diarization{}, registry), "Unknown: one two\nUnknown: three");
}

}  // namespace
}  // namespace velmarin
