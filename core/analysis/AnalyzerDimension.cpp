/*
 * Builds analyzer dimensions from raw fields or JSON and writes them back. Reading goes through
 * the same constructor as any other creation, so the key and the two marks take their normalised
 * form in one place. Writing uses those held forms, and normalising them again changes nothing, so
 * a saved dimension reads back equal. The text of a kind is defined once and serves both
 * directions.
 */
#include "analysis/AnalyzerDimension.h"

#include "support/JsonFields.h"
#include "support/Text.h"

#include <nlohmann/json.hpp>

namespace velmarin {

using nlohmann::json;

namespace {

bool isKeyScalarByte(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

// Members are initialised in declaration order, which puts suggestsSpeakers before key_. It
// therefore gets a placeholder and is settled in the body, once the normalised key exists. The
// body reads the member label because fields.label has been moved from.
AnalyzerDimension::AnalyzerDimension(Fields fields)
    : id(fields.id), label(std::move(fields.label)), kind(fields.kind), instruction(std::move(fields.instruction)),
      allowlist(std::move(fields.allowlist)), isHidden(fields.isHidden), suggestsSpeakers(false),
      dropsParticipants(fields.dropsParticipants), showsColumn(fields.showsColumn), key_(normalizeKey(fields.key)),
      trueMark_(mark(fields.trueMark, defaultTrueMark)), falseMark_(mark(fields.falseMark, defaultFalseMark)) {
    suggestsSpeakers = fields.suggestsSpeakers.value_or(suggestsSpeakersByDefault(key_, label));
}

std::string AnalyzerDimension::normalizeKey(std::string_view text) {
    // Lower-casing comes first, as the byte test accepts no capitals and would turn them into
    // separators.
    const std::string lower = text::lowercased(text);
    std::string key;
    bool previousAppended = false;
    // Every byte of a multi-byte UTF-8 scalar is >= 0x80, so walking bytes and
    // skipping continuation bytes walks the scalars.
    for (std::size_t i = 0; i < lower.size(); ++i) {
        const auto c = static_cast<unsigned char>(lower[i]);
        if (isKeyScalarByte(c)) {
            key.push_back(static_cast<char>(c));
            previousAppended = true;
            continue;
        }
        // The lead byte of a non-ASCII character falls through to the separator step below, and
        // its remaining bytes are skipped here. "Gäste & Co" becomes "g_ste_co".
        if ((c & 0xC0) == 0x80) continue;  // continuation of the scalar just handled
        // A separator is written only straight after a kept character, so none can lead or be
        // doubled. At most one is left at the end, to be removed after the loop. Text without
        // ASCII letters or digits gives an empty key.
        if (previousAppended) key.push_back('_');
        previousAppended = false;
    }
    while (!key.empty() && key.back() == '_') key.pop_back();
    return key;
}

// This is a substring test, so "co_host" and "Panelists" match as well. The space between key and
// label keeps a word from forming across the join, as with "ho" and "st".
bool AnalyzerDimension::suggestsSpeakersByDefault(std::string_view key, std::string_view label) {
    std::string joined(key);
    joined += ' ';
    joined += label;
    const std::string lower = text::lowercased(joined);
    return lower.find("host") != std::string::npos || lower.find("guest") != std::string::npos ||
           lower.find("panelist") != std::string::npos;
}

// For example, "1234567 9" is cut to "1234567 " with its trailing space and comes back as
// "1234567".
std::string AnalyzerDimension::mark(std::string_view text, std::string_view defaultMark) {
    const std::string trimmed = text::trimmed(text);
    if (trimmed.empty()) return std::string(defaultMark);
    // Trimmed again after the cut, which may end in white space: a mark read
    // back is then the mark that was saved.
    return text::trimmed(text::graphemePrefix(trimmed, 8));
}

// These texts are the stored form. Changing one makes fromJson refuse settings already saved with
// the old text.
std::string_view kindID(AnalyzerDimension::Kind kind) noexcept {
    switch (kind) {
    case AnalyzerDimension::Kind::people: return "people";
    case AnalyzerDimension::Kind::term: return "term";
    case AnalyzerDimension::Kind::number: return "number";
    case AnalyzerDimension::Kind::boolean: return "boolean";
    }
    return "term";
}

std::optional<AnalyzerDimension::Kind> dimensionKind(std::string_view id) noexcept {
    using Kind = AnalyzerDimension::Kind;
    // Compares against kindID instead of repeating the texts. A new kind needs an entry in this
    // list as well as a case in that switch, or it could be written but not read.
    for (Kind kind : {Kind::people, Kind::term, Kind::number, Kind::boolean}) {
        if (kindID(kind) == id) return kind;
    }
    return std::nullopt;
}

AnalyzerDimension AnalyzerDimension::fromJson(const json& object) {
    using namespace jsonfields;
    requireObject(object, "dimensions");
    Fields fields;
    if (const auto* id = member(object, "id")) fields.id = jsonfields::uuidValue(*id, "id");
    fields.key = requiredString(object, "key");
    fields.label = requiredString(object, "label");
    const std::string kindText = requiredString(object, "kind");
    const auto kind = dimensionKind(kindText);
    // An unknown kind is refused, not mapped to a default, so a misspelt setting does not silently
    // change its meaning.
    if (!kind) throw RecordDecodingError("kind", "unknown kind \"" + kindText + "\"");
    fields.kind = *kind;
    fields.instruction = requiredString(object, "instruction");
    // An absent list and an empty array stay distinct: the first leaves the optional unset, the
    // second sets it to an empty list. toJson keeps the difference by writing the member only when
    // the optional is set.
    if (const auto* list = member(object, "allowlist")) {
        if (!list->is_array()) throw RecordDecodingError("allowlist", "expected an array");
        std::vector<AllowedValue> values;
        for (const auto& entry : *list) {
            requireObject(entry, "allowlist");
            values.push_back({requiredString(entry, "value"), requiredString(entry, "description")});
        }
        fields.allowlist = std::move(values);
    }
    fields.isHidden = optionalBool(object, "isHidden").value_or(false);
    // Left unset when absent, so that the constructor derives it from key and label. toJson writes
    // the settled value, so after a save it no longer follows changes to the label.
    fields.suggestsSpeakers = optionalBool(object, "suggestsSpeakers");
    fields.dropsParticipants = optionalBool(object, "dropsParticipants").value_or(false);
    fields.showsColumn = optionalBool(object, "showsColumn").value_or(false);
    fields.trueMark = optionalString(object, "trueMark").value_or("");
    fields.falseMark = optionalString(object, "falseMark").value_or("");
    return AnalyzerDimension(std::move(fields));
}

json AnalyzerDimension::toJson() const {
    json object = json::object();
    object["id"] = id.text();
    object["key"] = key_;
    object["label"] = label;
    object["kind"] = std::string(kindID(kind));
    object["instruction"] = instruction;
    if (allowlist) {
        json list = json::array();
        for (const auto& entry : *allowlist) {
            list.push_back({{"value", entry.value}, {"description", entry.description}});
        }
        object["allowlist"] = std::move(list);
    }
    object["isHidden"] = isHidden;
    object["suggestsSpeakers"] = suggestsSpeakers;
    object["dropsParticipants"] = dropsParticipants;
    object["showsColumn"] = showsColumn;
    object["trueMark"] = trueMark_;
    object["falseMark"] = falseMark_;
    return object;
}

}  // namespace velmarin
