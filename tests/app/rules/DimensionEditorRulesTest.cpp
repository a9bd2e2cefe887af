/*
 * Checks the rules behind the dimension editor by running small tables of drafts and texts through
 * free functions and comparing exact results. A draft holds raw typed text. Key, label,
 * instruction, marks and allowlist are normalized when commit turns the draft into a saved
 * dimension, which it builds from an original and returns as an empty optional if the draft can't
 * be saved. The caption, placeholder and speaker-switch functions work on the same kind of draft
 * while it is still being edited. The tests share no state, so they can run in any order.
 */
#include "rules/DimensionEditorRules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace velmarin::app {
namespace {
namespace dimensionEditorRulesTest {

using namespace DimensionEditorRules;
using Kind = AnalyzerDimension::Kind;
using Allowed = AnalyzerDimension::AllowedValue;

// Takes the fields as one aggregate so that a test can name just the ones it cares about with
// designated initializers; the rest keep their defaults.
AnalyzerDimension dimension(AnalyzerDimension::Fields fields) { return AnalyzerDimension(std::move(fields)); }

// The default instruction is deliberately not blank: commit and canSave refuse a blank one, so
// tests about keys, kinds or marks would otherwise fail for the wrong reason. Members not set here
// keep the defaults of Draft.
Draft draft(std::string key, std::string label, std::string instruction = "who is on") {
    Draft result;
    result.key = std::move(key);
    result.label = std::move(label);
    result.instruction = std::move(instruction);
    return result;
}

// Each line is cut at its first colon once leading colons are gone, then both parts are trimmed.
// "::Ann: host" loses "::" and gives value "Ann" with note "host", while "Ann: host: main" keeps
// "host: main" whole. A line whose value ends up blank is skipped, and text that yields no entry
// gives nullopt, not an empty list.
TEST(DimensionEditorRules, AllowedValuesReadOneEntryPerLine) {
    // In the row with every line break, the literal is split after \x85 and \xA8 because a hex
    // escape swallows all hex digits that follow: the letters e and f would become part of the
    // byte. The bytes spell U+0085, U+2028 and U+2029 in UTF-8.
    const struct {
        const char* name;
        std::string text;
        AllowedValues expected;
    } cases[] = {
        {"first colon splits, later ones stay", "Ann: host: main", std::vector<Allowed>{{"Ann", "host: main"}}},
        {"no colon", "Ann", std::vector<Allowed>{{"Ann", ""}}},
        {"colon ending the line", "Ann:", std::vector<Allowed>{{"Ann", ""}}},
        {"leading colons dropped", "::Ann: host", std::vector<Allowed>{{"Ann", "host"}}},
        {"parts trimmed of spaces and tabs", " \tAnn \t:\t host  ", std::vector<Allowed>{{"Ann", "host"}}},
        {"blank before the colon skipped", "  : host\nBob", std::vector<Allowed>{{"Bob", ""}}},
        {"only colons skipped", ":::\nBob", std::vector<Allowed>{{"Bob", ""}}},
        {"CR LF is one break", "Ann\r\n\r\nBob", std::vector<Allowed>{{"Ann", ""}, {"Bob", ""}}},
        {"every line break",
         "a\vb\fc\rd\xC2\x85"
         "e\xE2\x80\xA8"
         "f\xE2\x80\xA9g",
         std::vector<Allowed>{{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}, {"f", ""}, {"g", ""}}},
        {"repeats and case kept", "ann\nAnn\nann", std::vector<Allowed>{{"ann", ""}, {"Ann", ""}, {"ann", ""}}},
        {"empty text is no allowlist", "", std::nullopt},
        {"blank lines only is no allowlist", " \n\t\n  :x\n:", std::nullopt},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(parseAllowlist(test.text), test.expected) << test.name;
    }
}

// Writing and reading are inverse for plain entries, with two exceptions: an empty list is written
// like no list and so reads back as nullopt, and a value with a colon moves its tail into the
// note.
TEST(DimensionEditorRules, AllowedValuesWriteBackAndReadAgain) {
    EXPECT_EQ(formatAllowlist(std::nullopt), "");
    EXPECT_EQ(formatAllowlist(std::vector<Allowed>{}), "");
    // The repeated "Ann" matters: order and duplicates must survive the round trip. An entry with
    // an empty note is written without a colon.
    const std::vector<Allowed> plain{{"Ann", ""}, {"Bob", "guest host"}, {"Ann", "again"}};
    EXPECT_EQ(formatAllowlist(plain), "Ann\nBob: guest host\nAnn: again");
    EXPECT_EQ(parseAllowlist(formatAllowlist(plain)), plain);
    // A value holding a colon comes back cut at it.
    EXPECT_EQ(parseAllowlist(formatAllowlist(std::vector<Allowed>{{"Star Trek: TNG", "show"}})),
              (std::vector<Allowed>{{"Star Trek", "TNG: show"}}));
}

// Problems are tested in a fixed order: no usable key, then a key another dimension has, then the
// reserved "episode_type". The last row meets both of the later conditions and must report the
// taken key. A typed key that normalizes to nothing, such as "?!", counts as empty and lets the
// label decide.
TEST(DimensionEditorRules, TheKeyFallsBackToTheLabelAndItsFirstProblemShows) {
    const std::string empty = "The key needs at least one letter or digit.";
    const struct {
        const char* name;
        Draft draft;
        // Keys already in use by other dimensions, in normalized form: the typed "Guests" collides
        // with "guests" because the comparison comes after normalizing.
        std::set<std::string> taken;
        std::string normalized;
        // nullopt means the key is usable; otherwise this is the exact text shown.
        std::optional<std::string> problem;
    } cases[] = {
        {"new dimension", draft("", "", ""), {}, "", empty},
        {"label gives the key", draft("", "Guest Names!"), {}, "guest_names", std::nullopt},
        {"key of punctuation follows the label", draft("?!", "Topics"), {}, "topics", std::nullopt},
        {"typed key wins over the label", draft("Films Seen", "Topics"), {}, "films_seen", std::nullopt},
        {"accented label alone has no key", draft("", "\xC3\xA9\xC3\xA9"), {}, "", empty},
        {"non-Latin label alone has no key", draft("", "\xE6\x97\xA5\xE6\x9C\xAC"), {}, "", empty},
        {"key of another dimension",
         draft("Guests", ""),
         {"guests"},
         "guests",
         "Another dimension already uses \u201Cguests\u201D."},
        {"the type's key",
         draft("Episode Type", ""),
         {},
         "episode_type",
         "\u201C"
         "episode_type\u201D is the Type tab's key; the episode type has its own section in the Analyzer tab."},
        {"taken beats the type's key",
         draft("episode_type", ""),
         {"episode_type"},
         "episode_type",
         "Another dimension already uses \u201C"
         "episode_type\u201D."},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(normalizedKey(test.draft), test.normalized) << test.name;
        EXPECT_EQ(keyProblem(test.draft, test.taken), test.problem) << test.name;
        // The caption has one slot for two messages: the problem if there is one, otherwise the
        // explanation with the normalized key in it. value_or mirrors that choice, so a row needs
        // no separate caption.
        EXPECT_EQ(keyCaption(test.draft, test.taken),
                  test.problem.value_or("The JSON field the model fills in: \u201C" + test.normalized +
                                        "\u201D. Lowercase letters, digits, and underscores; left empty, it follows "
                                        "the label."))
            << test.name;
    }
    // The placeholder shows what the label would give, so it ignores a typed key: with "typed" and
    // "Guest Names" it is still "guest_names". When the label gives no key either, it falls back
    // to a fixed sample.
    EXPECT_EQ(keyPlaceholder(draft("", "")), "json_key");
    EXPECT_EQ(keyPlaceholder(draft("typed", "Guest Names")), "guest_names");
}

// canSave and commit apply the same conditions, a key without a problem and an instruction that
// isn't blank, so a draft refused by one should be refused by the other.
TEST(DimensionEditorRules, SavingNeedsAKeyAndAnInstructionButNoLabel) {
    // Spaces, tabs and line breaks alone count as no instruction.
    EXPECT_FALSE(canSave(draft("guests", "Guests", " \n\t\n "), {}));
    EXPECT_FALSE(canSave(draft("guests", "Guests"), {"guests"}));
    EXPECT_TRUE(canSave(draft("guests", ""), {}));

    const auto original = dimension({.key = "old", .label = "Old", .instruction = "x"});
    // An unsavable draft gives an empty result, so a caller must test it before reading the
    // dimension.
    EXPECT_FALSE(commit(original, draft("guests", "Guests", "  \n"), {}));
    EXPECT_FALSE(commit(original, draft("", ""), {}));

    // An empty label is replaced by the normalized key: "  Guest Names " becomes "guest_names" for
    // both. The instruction loses its outer line breaks as well as its spaces.
    const auto saved = commit(original, draft("  Guest Names ", "", "\n  who visits \n"), {});
    ASSERT_TRUE(saved);
    // The id comes from the original, not the draft, so a dimension keeps its identity even when
    // its key changes from "old" to "guest_names".
    EXPECT_EQ(saved->id, original.id);
    EXPECT_EQ(saved->key(), "guest_names");
    EXPECT_EQ(saved->label, "guest_names");
    EXPECT_EQ(saved->instruction, "who visits");

    // The opposite fallback: the key is empty, so the label "  Guests \n" supplies it, and each is
    // cleaned in its own way, "Guests" by trimming and "guests" by normalizing.
    auto labelled = draft("", "  Guests \n");
    const auto trimmed = commit(original, labelled, {});
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->label, "Guests");
    EXPECT_EQ(trimmed->key(), "guests");
}

// A draft can carry settings that don't fit its kind, for instance after the kind was switched,
// and commit filters them. Dropping participants survives only for people that aren't suggested as
// speakers; an allowlist survives for people and terms but not for numbers or true/false.
TEST(DimensionEditorRules, OnlyTheKindDecidesWhatReachesTheSavedDimension) {
    const auto original = dimension({.key = "people", .label = "People", .instruction = "x"});
    const struct {
        const char* name;
        Kind kind;
        bool suggests;
        // What the draft asks for; expectedDrops is what is left of it after the kind and the
        // speaker switch have had their say.
        bool drops;
        bool expectedDrops;
        bool keepsAllowlist;
    } cases[] = {
        {"people that aren't speakers may drop", Kind::people, false, true, true, true},
        {"people suggested as speakers never drop", Kind::people, true, true, false, true},
        {"terms never drop", Kind::term, false, true, false, true},
        {"numbers have no allowlist", Kind::number, false, true, false, false},
        {"true/false has no allowlist", Kind::boolean, false, false, false, false},
    };
    for (const auto& test : cases) {
        auto edited = draft("people", "People");
        edited.kind = test.kind;
        edited.suggestsSpeakers = test.suggests;
        edited.dropsParticipants = test.drops;
        // Every row gets the same allowlist text, so a missing list in the result can only come
        // from the kind.
        edited.allowlistText = "Ann: host";
        const auto saved = commit(original, edited, {});
        ASSERT_TRUE(saved) << test.name;
        EXPECT_EQ(saved->kind, test.kind) << test.name;
        EXPECT_EQ(saved->suggestsSpeakers, test.suggests) << test.name;
        EXPECT_EQ(saved->dropsParticipants, test.expectedDrops) << test.name;
        EXPECT_EQ(saved->allowlist.has_value(), test.keepsAllowlist) << test.name;
    }
    // Text without an entry is saved as no allowlist at all, the same result the parser gives for
    // it.
    auto blank = draft("people", "People");
    blank.allowlistText = "\n  \n";
    EXPECT_EQ(commit(original, blank, {})->allowlist, std::nullopt);
}

// A typed mark is trimmed and then cut to eight characters: "absolutely" has ten and ends as
// "absolute". A blank one reads as the default, a check mark for true and a cross for false. The
// four-byte emoji comes through whole.
TEST(DimensionEditorRules, MarksAreSavedTrimmedCutOrAsTheDefault) {
    const auto original = dimension({.key = "cried", .label = "Cried", .kind = Kind::boolean, .instruction = "x"});
    const struct {
        std::string typed;
        std::string expectedTrue;
        std::string expectedFalse;
    } cases[] = {
        {"", "\u2705", "\u274C"},
        {" \n\t", "\u2705", "\u274C"},
        {"  yes  ", "yes", "yes"},
        {"absolutely", "absolute", "absolute"},
        {"\xF0\x9F\x98\xA2", "\xF0\x9F\x98\xA2", "\xF0\x9F\x98\xA2"},
    };
    for (const auto& test : cases) {
        auto edited = draft("cried", "Cried");
        // Both marks get the same text, so the expected pair differs only where the two defaults
        // apply.
        edited.trueMark = test.typed;
        edited.falseMark = test.typed;
        const auto saved = commit(original, edited, {});
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->trueMark(), test.expectedTrue) << test.typed;
        EXPECT_EQ(saved->falseMark(), test.expectedFalse) << test.typed;
    }
}

// A new emoji replaces the mark only if the new text is the old text plus exactly that emoji. With
// "yes" before and "yes" plus a thumb after, the result is the thumb alone. In every other case,
// such as an added letter or an emoji placed in front, the new text stays as it is.
TEST(DimensionEditorRules, AnEmojiAfterAMarkReplacesItAnythingElseStays) {
    const std::string check = "\u2705";
    const std::string party = "\xF0\x9F\x8E\x89";
    // Two code points, U+1F44D and U+1F3FD. The replacement has to keep both; taking just the last
    // code point would leave a bare skin tone.
    const std::string thumbDark = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // with a skin tone: one character
    const struct {
        const char* name;
        std::string before;
        std::string after;
        std::string expected;
    } cases[] = {
        {"emoji after the mark", check, check + party, party},
        {"emoji with a modifier after a word", "yes", "yes" + thumbDark, thumbDark},
        {"letter after the mark", check, check + "a", check + "a"},
        {"emoji before the mark", check, party + check, party + check},
        {"emoji into an empty field", "", party, party},
        {"emoji in place of a selected mark", "yes", party, party},
        {"pasted text not starting with the mark", "no", "a" + party, "a" + party},
        {"symbol below the emoji range", "a", "a\xC2\xA9", "a\xC2\xA9"},
        {"digit has the emoji property but stays", "a", "a1", "a1"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(editedMark(test.before, test.after), test.expected) << test.name;
    }
    EXPECT_TRUE(isEmoji("\xE2\x8C\x9A"));   // U+231A watch: emoji presentation
    EXPECT_TRUE(isEmoji("\xE2\x98\xBA"));   // U+263A: emoji, above U+238C
    EXPECT_FALSE(isEmoji("\xE2\x80\xBC"));  // U+203C: emoji, below U+238C
    EXPECT_FALSE(isEmoji("a"));
}

// Without other participant dimensions the text falls back to generic roles. Two names are joined
// by "and" alone; from three on there are commas, including one before the "and".
TEST(DimensionEditorRules, TheLeaveOutCaptionNamesTheOtherParticipantDimensions) {
    EXPECT_EQ(participantNames({}), "hosts, guests, and panelists");
    EXPECT_EQ(participantNames({"Hosts"}), "Hosts");
    EXPECT_EQ(participantNames({"Hosts", "Guests"}), "Hosts and Guests");
    EXPECT_EQ(participantNames({"Hosts", "Guests", "Callers"}), "Hosts, Guests, and Callers");
    // The joined names land in the middle of a sentence, so participantNames must return a bare
    // phrase without a full stop.
    EXPECT_EQ(leaveOutCaption({"Hosts"}),
              "A name the model returns here is dropped when the same episode has it in Hosts: the people talking "
              "are not the people talked about. Nothing changes in the prompt, so no analysis goes stale.");
}

// The switch is recomputed from key and label, so it can go off as well as on: "Authors" turns a
// switch that was on to off. The match ignores case and finds parts of words, as "cohosts"
// contains "host". Once the user has touched the switch, or if the dimension already exists, the
// value stays.
TEST(DimensionEditorRules, TheSpeakerSwitchFollowsOnlyANewUntouchedDimension) {
    const struct {
        const char* name;
        bool isNew;
        bool touched;
        std::string key;
        std::string label;
        bool before;
        bool expected;
    } cases[] = {
        {"label holds guest", true, false, "", "Guests", false, true},
        {"key holds host inside a word", true, false, "cohosts", "People", false, true},
        {"capital panelist", true, false, "", "PANELISTS", false, true},
        {"nothing matching turns it off", true, false, "", "Authors", true, false},
        {"touched switch stays", true, true, "", "Guests", false, false},
        {"existing dimension stays", false, false, "", "Guests", false, false},
    };
    for (const auto& test : cases) {
        auto edited = draft(test.key, test.label);
        edited.suggestsSpeakers = test.before;
        edited.suggestTouched = test.touched;
        // Changes the draft in place and returns nothing to check, so the switch is set to its
        // starting value before this call and read afterwards.
        followKeyAndLabel(edited, test.isNew);
        EXPECT_EQ(edited.suggestsSpeakers, test.expected) << test.name;
    }
}

// People and terms share one instruction placeholder; comparing the two results keeps them equal
// without fixing the wording here.
TEST(DimensionEditorRules, EachKindHasItsOwnTexts) {
    EXPECT_EQ(kindTexts(Kind::people).kindHelp, "Names, spelled consistently; the prompt asks for full names.");
    EXPECT_EQ(kindTexts(Kind::term).instructionPlaceholder, kindTexts(Kind::people).instructionPlaceholder);
    EXPECT_EQ(kindTexts(Kind::number).instructionPlaceholder, "the star rating the hosts give the film, out of five");
    EXPECT_EQ(kindTexts(Kind::boolean).columnHelp,
              "The mark for true or false, sortable, beside the episode's date and duration.");
}

}  // namespace dimensionEditorRulesTest
}  // namespace
}  // namespace velmarin::app
