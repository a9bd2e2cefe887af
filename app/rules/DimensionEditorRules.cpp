/*
 * Turns a dimension into editable text and back. Draft::of fills the editing state, the key,
 * caption and mark helpers answer questions about it while it changes, and commit builds the
 * finished dimension. The key check, the caption and the saved value all take the key from
 * normalizedKey, so they agree on it. commit asks canSave, which asks keyProblem, so a refused
 * draft yields no dimension. The caller supplies the other dimensions' keys and labels.
 */
#include "rules/DimensionEditorRules.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "analysis/AnalyzerConfig.h"
#include "rules/ConjunctionList.h"
#include "support/Text.h"
#include "support/TextLines.h"

namespace velmarin::app::DimensionEditorRules {

namespace {

using Kind = AnalyzerDimension::Kind;

std::string quoted(const std::string& key) { return "\u201C" + key + "\u201D"; }

}  // namespace

AllowedValues parseAllowlist(std::string_view text) {
    std::vector<AnalyzerDimension::AllowedValue> entries;
    for (const auto& line : text::nonEmptyLines(text)) {
        std::string_view rest = line;
        // For a line of colons alone the search gives npos, and removing more than the view holds
        // is undefined, so the count is capped at its size.
        rest.remove_prefix(std::min(rest.find_first_not_of(':'), rest.size()));
        if (rest.empty()) continue;
        const auto colon = rest.find(':');
        // Without a colon the position is npos and substr takes the whole line. "Ann: host: main"
        // gives the value "Ann" and the description "host: main".
        std::string value = text::trimmedHorizontally(rest.substr(0, colon));
        // Catches a line such as ": : x", where dropping the opening colon leaves only a blank
        // before the next one.
        if (value.empty()) continue;
        std::string description = colon == std::string_view::npos ? std::string()
                                                                  : text::trimmedHorizontally(rest.substr(colon + 1));
        entries.push_back({std::move(value), std::move(description)});
    }
    if (entries.empty()) return std::nullopt;
    return entries;
}

std::string formatAllowlist(const AllowedValues& allowlist) {
    std::string text;
    if (!allowlist) return text;
    for (const auto& entry : *allowlist) {
        if (!text.empty()) text += '\n';
        text += entry.value;
        if (!entry.description.empty()) text += ": " + entry.description;
    }
    return text;
}

Draft Draft::of(const AnalyzerDimension& dimension) {
    // suggestTouched isn't set here and keeps its default of false, so a freshly opened draft
    // counts as untouched.
    return Draft{
        .label = dimension.label,
        .key = dimension.key(),
        .kind = dimension.kind,
        .instruction = dimension.instruction,
        .allowlistText = formatAllowlist(dimension.allowlist),
        .isHidden = dimension.isHidden,
        .suggestsSpeakers = dimension.suggestsSpeakers,
        .dropsParticipants = dimension.dropsParticipants,
        .showsColumn = dimension.showsColumn,
        .trueMark = dimension.trueMark(),
        .falseMark = dimension.falseMark(),
    };
}

std::string normalizedKey(const Draft& draft) {
    std::string key = AnalyzerDimension::normalizeKey(draft.key);
    // Tested after normalising, so a typed key of which nothing remains also falls back to the
    // label.
    return key.empty() ? AnalyzerDimension::normalizeKey(draft.label) : key;
}

// takenKeys must leave out the edited dimension's own key, or keeping that key would be reported
// as a clash. The empty case comes first because the later messages quote the key.
std::optional<std::string> keyProblem(const Draft& draft, const std::set<std::string>& takenKeys) {
    const std::string key = normalizedKey(draft);
    if (key.empty()) return "The key needs at least one letter or digit.";
    if (takenKeys.contains(key)) return "Another dimension already uses " + quoted(key) + ".";
    if (key == AnalyzerConfig::episodeTypeKey) {
        return quoted(key) + " is the Type tab's key; the episode type has its own section in the Analyzer tab.";
    }
    return std::nullopt;
}

bool canSave(const Draft& draft, const std::set<std::string>& takenKeys) {
    return !keyProblem(draft, takenKeys) && !text::trimmed(draft.instruction).empty();
}

std::string keyCaption(const Draft& draft, const std::set<std::string>& takenKeys) {
    if (auto problem = keyProblem(draft, takenKeys)) return *problem;
    return "The JSON field the model fills in: " + quoted(normalizedKey(draft)) +
           ". Lowercase letters, digits, and underscores; left empty, it follows the label.";
}

std::string keyPlaceholder(const Draft& draft) {
    std::string fromLabel = AnalyzerDimension::normalizeKey(draft.label);
    // Shows the key that an empty key field would save; the fixed text appears only while the
    // label gives none.
    return fromLabel.empty() ? std::string("json_key") : fromLabel;
}

std::string participantNames(const std::vector<std::string>& participantLabels) {
    return participantLabels.empty() ? std::string("hosts, guests, and panelists") : conjunctionList(participantLabels);
}

std::string leaveOutCaption(const std::vector<std::string>& participantLabels) {
    return "A name the model returns here is dropped when the same episode has it in " +
           participantNames(participantLabels) +
           ": the people talking are not the people talked about. Nothing changes in the prompt, so no analysis "
           "goes stale.";
}

KindTexts kindTexts(Kind kind) {
    static const std::string wordsPlaceholder = "any non-regular participants: guests, guest hosts, interviewees";
    static const std::string wordsHelp =
        "What the model should extract, in your words. It becomes the bullet for this dimension in the prompt.";
    static const std::string wordsColumn =
        "The episode's values in words (\"random pursuit\"; \"Ann, Bob\"), sortable.";
    // There is no default case, so a compiler that checks enum coverage can point out a kind added
    // without texts. The empty return below is for values outside the enumerators.
    switch (kind) {
    case Kind::people:
        return {"Names, spelled consistently; the prompt asks for full names.", wordsPlaceholder, wordsHelp,
                wordsColumn};
    case Kind::term:
        return {"Short noun phrases: topics, works, places, running bits.", wordsPlaceholder, wordsHelp, wordsColumn};
    case Kind::number:
        return {"One number per episode: a star rating, a score, a count the hosts give. Its tab shows each value "
                "with how many episodes have it.",
                "the star rating the hosts give the film, out of five",
                "What number to find, in your words: say what it is and its scale. The prompt asks for a bare "
                "number, or nothing when the episode gives none.",
                "The episode's number, sortable, beside its date and duration."};
    case Kind::boolean:
        return {"True or false for each episode: whether something happened or was said. Its tab shows how many "
                "episodes are each.",
                "whether the hosts cried at any point in the episode",
                "The question, in your words. The prompt asks for true or false, or nothing when the episode does "
                "not say.",
                "The mark for true or false, sortable, beside the episode's date and duration."};
    }
    return {};
}

void followKeyAndLabel(Draft& draft, bool isNew) {
    // An existing dimension keeps its stored switch, whatever happens to its key or label.
    if (!isNew || draft.suggestTouched) return;
    draft.suggestsSpeakers = AnalyzerDimension::suggestsSpeakersByDefault(normalizedKey(draft), draft.label);
}

bool isEmoji(std::string_view character) {
    std::size_t at = 0;
    while (at < character.size()) {
        UChar32 scalar = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), at, character.size(), scalar);
        // U8_NEXT moves past ill-formed bytes and reports them as a negative value, so the loop
        // skips them and still ends.
        if (scalar < 0) continue;
        if (u_hasBinaryProperty(scalar, UCHAR_EMOJI_PRESENTATION)) return true;
        // The broader emoji property also covers plain characters such as digits, hence the lower
        // bound: "5" (U+0035) fails it, while a heart (U+2764) passes.
        if (u_hasBinaryProperty(scalar, UCHAR_EMOJI) && scalar > 0x238C) return true;
    }
    return false;
}

std::string editedMark(std::string_view before, std::string_view after) {
    const auto characters = text::graphemes(after);
    // Compares whole user-perceived characters, so an emoji made of several code points is kept
    // intact. With "x" before, "x🎉" becomes "🎉" and "xy" stays. An empty earlier mark is a prefix
    // of everything, so "ab🎉" put into an empty field also becomes "🎉".
    if (characters.size() >= 2 && after.starts_with(before) && isEmoji(characters.back())) {
        return std::string(characters.back());
    }
    return std::string(after);
}

std::optional<AnalyzerDimension> commit(const AnalyzerDimension& original, const Draft& draft,
                                        const std::set<std::string>& takenKeys) {
    if (!canSave(draft, takenKeys)) return std::nullopt;
    // Starting from a copy keeps the id and whatever else the draft has no field for.
    AnalyzerDimension result = original;
    const std::string key = normalizedKey(draft);
    const std::string label = text::trimmed(draft.label);
    // The reverse of the key's fallback: canSave has already ensured a non-empty key, so the label
    // can't end up empty.
    result.label = label.empty() ? key : label;
    result.setKey(key);
    result.kind = draft.kind;
    result.instruction = text::trimmed(draft.instruction);
    const bool words = draft.kind == Kind::people || draft.kind == Kind::term;
    // Only people and terms carry allowed values; saving as a number or true/false discards the
    // list, even if the draft still holds its text.
    result.allowlist = words ? parseAllowlist(draft.allowlistText) : std::nullopt;
    result.isHidden = draft.isHidden;
    result.suggestsSpeakers = draft.suggestsSpeakers;
    // Leaving names out applies only to people who aren't speaker suggestions. The condition is
    // enforced here and not in the draft, so changing the kind back and forth before saving
    // doesn't lose the switch.
    result.dropsParticipants = draft.kind == Kind::people && !draft.suggestsSpeakers && draft.dropsParticipants;
    result.showsColumn = draft.showsColumn;
    result.setTrueMark(draft.trueMark);
    result.setFalseMark(draft.falseMark);
    return result;
}

}  // namespace velmarin::app::DimensionEditorRules
