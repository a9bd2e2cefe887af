/*
 * Checks how the speakers offered for one selected voice are gathered into titled groups: those
 * heard in the episode, then names found by the analysis under their dimension, then the rest of
 * the registry. A speaker placed in one group is left out of the later ones, so the lists depend
 * on each other and are compared whole, flattened by summary(). Voices and registry speakers are
 * built from angles, which makes an expected match the cosine of the angle between them. Passing a
 * null analysis to build() leaves the middle groups out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/SpeakerCandidates.h"
#include "kit/VoiceVectors.h"

namespace velmarin {
namespace {

using testing::speakerAt;
using testing::voiceAt;

using Candidate = SpeakerCandidates::Candidate;
using Kind = AnalyzerDimension::Kind;

// A voice pointing at `degrees`, guessed or confirmed as `who` when given.
Diarization::Cluster voice(std::string id, double duration, double degrees, std::optional<Uuid> who = std::nullopt,
                           bool confirmed = false) {
    // The fixed 0.8 is present exactly when a speaker is. It is not the match the tests expect:
    // Bob at 60 degrees against a voice at 0 gives 0.5.
    return {
        std::move(id), voiceAt(degrees), duration, who, who ? std::optional<double>(0.8) : std::nullopt, confirmed, {}};
}

Diarization episode(std::vector<Diarization::Cluster> clusters) {
    Diarization d;
    d.episodeKey = "key-a";
    d.clusters = std::move(clusters);
    return d;
}

// Only a people dimension with suggestsSpeakers set is asked for names; the defaults give one of
// those.
AnalyzerDimension dimension(std::string key, std::string label, Kind kind = Kind::people, bool suggests = true) {
    return AnalyzerDimension(
        {.key = std::move(key), .label = std::move(label), .kind = kind, .suggestsSpeakers = suggests});
}

// One line per group: "Title: name, …", a candidate marked "(new)" for a new
// name, "*" when current and "!" when confirmed.
std::vector<std::string> summary(const SpeakerCandidates& candidates) {
    std::vector<std::string> lines;
    for (const auto& group : candidates.groups) {
        std::string line = group.title + ":";
        // A line still ending in the title's colon has no candidate yet, which picks the
        // separator. This works as long as no name ends in a colon.
        for (const auto& c : group.candidates)
            line += (line.back() == ':' ? " " : ", ") + c.name + (c.isNew() ? " (new)" : "") +
                    (c.isCurrent ? "*" : "") + (c.isConfirmed ? "!" : "");
        lines.push_back(line);
    }
    return lines;
}

using Lines = std::vector<std::string>;

struct Fixture {
    // Ann, Dee and Bob sit at 0, 30 and 60 degrees. The speakers given nullopt have no reference
    // voice, so they never get a match.
    GlobalSpeaker ann = speakerAt("Ann Lée", 0), bob = speakerAt("Bob", 60), cy = speakerAt("Cy", std::nullopt),
                  dee = speakerAt("Dee", 30), guest10 = speakerAt("Guest 10", std::nullopt),
                  guest9 = speakerAt("guest 9", std::nullopt);
    // Copies the speakers above, ids included, so it must be declared after them. Guest 10 comes
    // before guest 9 here, the reverse of the expected order.
    SpeakerRegistry registry{1, {ann, bob, cy, dee, guest10, guest9}};
};

// In the first case the selected S2 has no speaker, so confirmed Cy leads with only 20 seconds,
// followed by the guesses by length: Bob 50, Dee 30, Ann 10. The "All speakers" group runs from
// the best match down, then lists those without a match by name, ignoring case and reading numbers
// as numbers, so guest 9 precedes Guest 10.
TEST(SpeakerCandidatesTest, VoicesOfTheEpisodeThenEveryoneElse) {
    Fixture f;
    const Uuid gone = Uuid::random();
    const struct {
        const char* name;
        std::vector<Diarization::Cluster> clusters;
        const char* selected;
        Lines expected;
    } cases[] = {
        {"selected guess first, then confirmed, then guesses, longer voices first",
         {voice("S1", 50, 0, f.bob.id), voice("S2", 40, 60), voice("S3", 30, 30, f.dee.id),
          voice("S4", 20, 90, f.cy.id, true), voice("S5", 10, 0, f.ann.id)},
         "S2",
         {"In this episode: Cy, Bob, Dee, Ann Lée", "All speakers: guest 9, Guest 10"}},
        {"the selected voice's guess heads the episode, current but not confirmed",
         {voice("S1", 50, 0, f.bob.id), voice("S2", 40, 60, f.cy.id, true), voice("S3", 30, 30, f.dee.id)},
         "S3",
         {"In this episode: Dee*, Cy, Bob", "All speakers: Ann Lée, guest 9, Guest 10"}},
        {"the selected voice confirmed",
         {voice("S1", 50, 0, f.bob.id), voice("S3", 30, 30, f.dee.id, true)},
         "S3",
         {"In this episode: Dee*!, Bob", "All speakers: Ann Lée, Cy, guest 9, Guest 10"}},
        {"an unknown selection lists the other voices' speakers, none current",
         {voice("S1", 50, 0, f.bob.id), voice("S2", 40, 60, f.cy.id, true)},
         "S9",
         {"In this episode: Cy, Bob", "All speakers: Ann Lée, Dee, guest 9, Guest 10"}},
        {"a speaker held by two voices is listed once",
         {voice("S1", 50, 0, f.bob.id), voice("S2", 40, 60, f.bob.id, true)},
         "S1",
         {"In this episode: Bob*", "All speakers: Ann Lée, Dee, Cy, guest 9, Guest 10"}},
        {"a speaker the registry no longer has contributes nothing",
         {voice("S1", 50, 0, gone, true), voice("S2", 40, 60)},
         "S1",
         {"All speakers: Ann Lée, Dee, Bob, Cy, guest 9, Guest 10"}},
    };
    // Both marks describe the selected voice only. Cy is confirmed on S2 but gets no "!" while S3
    // is selected, and Bob, guessed on the selected S1 and confirmed on S2, shows as "Bob*".
    for (const auto& c : cases) {
        const auto built = SpeakerCandidates::build(episode(c.clusters), c.selected, f.registry, nullptr, {});
        EXPECT_EQ(summary(built), c.expected) << c.name;
    }
}

TEST(SpeakerCandidatesTest, MatchesOfTheSelectedVoice) {
    Fixture f;
    const auto record = episode({voice("S1", 50, 0, f.bob.id), voice("S2", 40, 180)});

    const auto selected = SpeakerCandidates::build(record, "S1", f.registry, nullptr, {});
    ASSERT_EQ(selected.groups.size(), 2u);
    const auto& bob = selected.groups[0].candidates.at(0);
    EXPECT_NEAR(*bob.match, 0.5, 1e-6);
    const auto& everyone = selected.groups[1].candidates;
    // Six registry speakers less Bob, who is already in the episode group.
    ASSERT_EQ(everyone.size(), 5u);
    EXPECT_NEAR(*everyone[0].match, 1, 1e-6);                          // Ann
    EXPECT_NEAR(*everyone[1].match, std::cos(30 * M_PI / 180), 1e-6);  // Dee
    EXPECT_FALSE(everyone[2].match);                                   // Cy has no reference voices

    // A match is not clamped: a voice opposite to Ann's references.
    const auto opposite = SpeakerCandidates::build(record, "S2", f.registry, nullptr, {});
    // The order follows the match, so Ann, first in the list for S1, is looked up by id here.
    const auto& annOpposite = opposite.groups[1].candidates;
    const auto ann = std::find_if(annOpposite.begin(), annOpposite.end(),
                                  [&](const Candidate& c) { return c.speakerID == f.ann.id; });
    // Must be an ASSERT, because the next lines dereference the iterator.
    ASSERT_NE(ann, annOpposite.end());
    EXPECT_NEAR(*ann->match, -1, 1e-6);
    // Only the text is clamped; the stored match stays at -1.
    EXPECT_EQ(ann->matchText(), "0%");

    // Without a selected voice nobody has a match.
    for (const auto& group : SpeakerCandidates::build(record, "S9", f.registry, nullptr, {}).groups)
        for (const auto& c : group.candidates) EXPECT_FALSE(c.match) << c.name;
}

TEST(SpeakerCandidatesTest, NamesFromTheAnalysis) {
    Fixture f;
    // Bob is already a guessed voice of this episode.
    const auto record = episode({voice("S1", 50, 0), voice("S2", 40, 60, f.bob.id)});
    // Topics is not a people dimension and panel does not suggest speakers, so neither adds a
    // group. The guests label is empty, and its group takes the key as title.
    const std::vector<AnalyzerDimension> dimensions = {
        dimension("topics", "Topics", Kind::term),
        dimension("hosts", "Hosts"),
        dimension("panel", "Panel", Kind::people, false),
        dimension("guests", ""),
        dimension("cohosts", "Co-hosts"),
    };
    // Names are compared without case, accents or extra white space, so "  ann   LEE\n" finds Ann
    // Lée. In the second case BOB is skipped as a voice of the episode, "dee" as already under
    // Hosts, and "zoe  park" as already under guests, which leaves Co-hosts empty and therefore
    // without a group.
    const struct {
        const char* name;
        DimensionValueMap values;
        Lines expected;
    } cases[] = {
        {"a spelling of a registry name becomes that speaker; other dimensions are not asked",
         {{"hosts", {"  ann   LEE\n"}}, {"topics", {"Zed"}}, {"panel", {"Zed"}}},
         {"In this episode: Bob", "Hosts: Ann Lée", "All speakers: Dee, Cy, guest 9, Guest 10"}},
        {"a speaker of the episode or of an earlier dimension is not repeated",
         {{"hosts", {"Dee", "BOB"}}, {"guests", {"dee", "Zoë Park"}}, {"cohosts", {"zoe  park"}}},
         {"In this episode: Bob", "Hosts: Dee", "guests: Zoë Park (new)",
          "All speakers: Ann Lée, Cy, guest 9, Guest 10"}},
        {"new names differing in case or accents give one, as first written",
         {{"hosts", {" Zoë Park ", "ZOE PARK", "zoë park"}}},
         {"In this episode: Bob", "Hosts: Zoë Park (new)", "All speakers: Ann Lée, Dee, Cy, guest 9, Guest 10"}},
        {"blank values and missing keys add no group",
         {{"hosts", {"", " \t\n"}}},
         {"In this episode: Bob", "All speakers: Ann Lée, Dee, Cy, guest 9, Guest 10"}},
    };
    for (const auto& c : cases) {
        Analysis analysis;
        analysis.values = c.values;
        const auto built = SpeakerCandidates::build(record, "S1", f.registry, &analysis, dimensions);
        EXPECT_EQ(summary(built), c.expected) << c.name;
    }

    // The registry speaker found through the analysis carries its match; a new name none.
    Analysis analysis;
    analysis.values = {{"hosts", {"ann lee", "Zoë Park"}}};
    // Group 0 holds Bob from the episode, so the Hosts group is at index 1.
    const auto built = SpeakerCandidates::build(record, "S1", f.registry, &analysis, dimensions);
    ASSERT_EQ(built.groups.at(1).candidates.size(), 2u);
    const auto& ann = built.groups[1].candidates[0];
    EXPECT_EQ(ann.speakerID, f.ann.id);
    // Ann and the selected S1 both point at 0 degrees, and the cosine of 0 is 1.
    EXPECT_NEAR(*ann.match, 1, 1e-6);
    const auto& zoe = built.groups[1].candidates[1];
    EXPECT_EQ(zoe, (Candidate{"Zoë Park", std::nullopt, std::nullopt, false, false}));
}

TEST(SpeakerCandidatesTest, EmptyInputsGiveNoGroups) {
    const auto record = episode({voice("S1", 50, 0)});
    const std::vector<AnalyzerDimension> dimensions = {dimension("hosts", "Hosts")};
    Analysis analysis;
    analysis.values = {{"hosts", {"Zoë Park"}}};

    // The voice has no speaker, the registry is empty and no analysis is given. The dimension
    // alone must not produce an empty Hosts group.
    EXPECT_EQ(SpeakerCandidates::build(record, "S1", {}, nullptr, dimensions), SpeakerCandidates::empty());
    EXPECT_EQ(SpeakerCandidates::build(episode({}), "", {}, nullptr, {}), SpeakerCandidates::empty());
    // The analysis alone still offers its names.
    EXPECT_EQ(summary(SpeakerCandidates::build(record, "S1", {}, &analysis, dimensions)),
              Lines{"Hosts: Zoë Park (new)"});
}

TEST(SpeakerCandidatesTest, CandidateIdentityAndMatchText) {
    const Uuid id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    // The id is the UUID in upper case, although it was parsed from lower case.
    EXPECT_EQ((Candidate{"Ann", id, 0.5, true, false}.id()), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const Candidate fresh{"Zoë Park", std::nullopt, std::nullopt, false, false};
    // The prefix keeps the id of a new name apart from the UUID ids of registry speakers.
    EXPECT_EQ(fresh.id(), "new:Zoë Park");
    EXPECT_TRUE(fresh.isNew());
    EXPECT_FALSE(fresh.matchText());

    // Percentages round halves up: 0.875 is 87.5 and gives 88%, 0.005 is 0.5 and gives 1%, 0.0049
    // is 0.49 and gives 0%. Values outside 0 to 1 are held at the ends, and NaN reads as 0%.
    const struct {
        double match;
        const char* text;
    } cases[] = {{0.875, "88%"}, {0.874, "87%"}, {0.005, "1%"}, {0.0049, "0%"},
                 {-0.2, "0%"},   {1.0, "100%"},  {1.3, "100%"}, {std::numeric_limits<double>::quiet_NaN(), "0%"}};
    for (const auto& c : cases) EXPECT_EQ((Candidate{"Ann", id, c.match, false, false}.matchText()), c.text) << c.match;

    const SpeakerCandidates::Group group{std::string(SpeakerCandidates::allSpeakers), {fresh}};
    EXPECT_EQ(group.id(), "All speakers");
}

}  // namespace
}  // namespace velmarin
