/*
 * Holds an editable draft of one analyzer dimension and turns it back into a stored map on
 * confirm. begin() loads the original, the other dimensions' keys and the participant labels, then
 * derives the draft from the original. Setters change the draft through edit(), which lets the key
 * and label drive dependent fields and reports a real change once. The getters work out their
 * texts and switches from the draft on demand, largely through DimensionEditorRules, so no derived
 * text is cached here. commit() combines the original with the draft and leaves both as they are.
 */
#include "model/podcast/DimensionEditorModel.h"
#include "platform/QtText.h"

#include <QJsonDocument>

#include <nlohmann/json.hpp>

namespace velmarin::app {

namespace {

using Kind = AnalyzerDimension::Kind;

AnalyzerDimension blankDimension() { return AnalyzerDimension(AnalyzerDimension::Fields{}); }

}  // namespace

// original_ has to be initialised before draft_, which is derived from it. The order of the
// members in the class decides that, not the order written here.
DimensionEditorModel::DimensionEditorModel(QObject* parent)
    : QObject(parent), original_(blankDimension()), draft_(DimensionEditorRules::Draft::of(original_)) {}

// Goes through JSON text because the two JSON libraries share no value type. fromMap() takes the
// same route backwards.
QVariantMap DimensionEditorModel::toMap(const AnalyzerDimension& dimension) {
    const auto json = QByteArray::fromStdString(dimension.toJson().dump());
    return QJsonDocument::fromJson(json).toVariant().toMap();
}

std::optional<AnalyzerDimension> DimensionEditorModel::fromMap(const QVariantMap& map) {
    // An empty map, which commit() also returns when there is nothing to save, is turned away
    // before any parsing.
    if (map.isEmpty()) return std::nullopt;
    try {
        const auto json = QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact).toStdString();
        // Malformed JSON and a field that makes fromJson() throw both end in the catch below, so
        // callers see one kind of failure.
        return AnalyzerDimension::fromJson(nlohmann::json::parse(json));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void DimensionEditorModel::begin(const QVariantMap& dimension, bool isNew, const QStringList& takenKeys,
                                 const QStringList& participantLabels) {
    original_ = fromMap(dimension).value_or(blankDimension());
    isNew_ = isNew;
    takenKeys_.clear();
    for (const auto& key : takenKeys) takenKeys_.insert(key.toStdString());
    participantLabels_.clear();
    for (const auto& label : participantLabels) participantLabels_.push_back(label.toStdString());
    // Derived after original_ is replaced. changed() comes last, so a reader woken by it finds the
    // new dimension, keys and labels together.
    draft_ = DimensionEditorRules::Draft::of(original_);
    emit changed();
}

QVariantMap DimensionEditorModel::commit() {
    const auto dimension = DimensionEditorRules::commit(original_, draft_, takenKeys_);
    // Without a dimension nothing is emitted and the draft stays, so editing can go on.
    if (!dimension) return {};
    auto map = toMap(*dimension);
    emit saved(map);
    return map;
}

// The text whose change makes dependent fields follow. It holds the normalized key, so retyping a
// key into another form that normalizes to the same text counts as no change.
std::string DimensionEditorModel::followText() const {
    return DimensionEditorRules::normalizedKey(draft_) + "|" + draft_.label;
}

template <class Edit>
void DimensionEditorModel::edit(Edit change) {
    const auto before = draft_;
    const std::string followed = followText();
    change(draft_);
    // Compared by text rather than by draft, so an edit that leaves the key and label alone does
    // not run the follow rules again. Changing the label from "Guest" to "Guests" does run them.
    if (followText() != followed) DimensionEditorRules::followKeyAndLabel(draft_, isNew_);
    // Writing the value a field already has emits nothing, which ends the echo of a two-way
    // binding.
    if (!(draft_ == before)) emit changed();
}

QString DimensionEditorModel::sectionTitle() const {
    return isNew_ ? QStringLiteral("New dimension") : QStringLiteral("Dimension");
}

QString DimensionEditorModel::confirmTitle() const { return isNew_ ? QStringLiteral("Add") : QStringLiteral("Save"); }

void DimensionEditorModel::setLabel(const QString& label) {
    edit([&](DimensionEditorRules::Draft& draft) { draft.label = label.toStdString(); });
}

void DimensionEditorModel::setKey(const QString& key) {
    edit([&](DimensionEditorRules::Draft& draft) { draft.key = key.toStdString(); });
}

QString DimensionEditorModel::kind() const { return qs(std::string(kindID(draft_.kind))); }

void DimensionEditorModel::setKind(const QString& kind) {
    const auto parsed = dimensionKind(kind.toStdString());
    // An unknown kind name leaves the draft as it was and emits nothing.
    if (!parsed) return;
    edit([&](DimensionEditorRules::Draft& draft) { draft.kind = *parsed; });
}

void DimensionEditorModel::setInstruction(const QString& instruction) {
    edit([&](DimensionEditorRules::Draft& draft) { draft.instruction = instruction.toStdString(); });
}

void DimensionEditorModel::setAllowlistText(const QString& text) {
    edit([&](DimensionEditorRules::Draft& draft) { draft.allowlistText = text.toStdString(); });
}

void DimensionEditorModel::setIsHidden(bool on) {
    edit([&](DimensionEditorRules::Draft& draft) { draft.isHidden = on; });
}

void DimensionEditorModel::setSuggestsSpeakers(bool on) {
    edit([&](DimensionEditorRules::Draft& draft) {
        draft.suggestsSpeakers = on;
        // Set even when `on` equals the present value: the act of writing counts, not the
        // difference.
        draft.suggestTouched = true;
    });
}

void DimensionEditorModel::setDropsParticipants(bool on) {
    edit([&](DimensionEditorRules::Draft& draft) { draft.dropsParticipants = on; });
}

void DimensionEditorModel::setShowsColumn(bool on) {
    edit([&](DimensionEditorRules::Draft& draft) { draft.showsColumn = on; });
}

void DimensionEditorModel::setTrueMark(const QString& mark) {
    edit([&](DimensionEditorRules::Draft& draft) {
        // The rule gets the old mark as well as the new text, since it has to tell an emoji added
        // after the mark from the mark itself.
        draft.trueMark = DimensionEditorRules::editedMark(draft.trueMark, mark.toStdString());
    });
}

void DimensionEditorModel::setFalseMark(const QString& mark) {
    edit([&](DimensionEditorRules::Draft& draft) {
        draft.falseMark = DimensionEditorRules::editedMark(draft.falseMark, mark.toStdString());
    });
}

QString DimensionEditorModel::keyPlaceholder() const { return qs(DimensionEditorRules::keyPlaceholder(draft_)); }
QString DimensionEditorModel::keyCaption() const { return qs(DimensionEditorRules::keyCaption(draft_, takenKeys_)); }
bool DimensionEditorModel::keyHasProblem() const {
    return DimensionEditorRules::keyProblem(draft_, takenKeys_).has_value();
}
bool DimensionEditorModel::canSave() const { return DimensionEditorRules::canSave(draft_, takenKeys_); }
QString DimensionEditorModel::kindHelp() const { return qs(DimensionEditorRules::kindTexts(draft_.kind).kindHelp); }
QString DimensionEditorModel::instructionPlaceholder() const {
    return qs(DimensionEditorRules::kindTexts(draft_.kind).instructionPlaceholder);
}
QString DimensionEditorModel::instructionHelp() const {
    return qs(DimensionEditorRules::kindTexts(draft_.kind).instructionHelp);
}
QString DimensionEditorModel::columnHelp() const { return qs(DimensionEditorRules::kindTexts(draft_.kind).columnHelp); }
QString DimensionEditorModel::leaveOutCaption() const {
    return qs(DimensionEditorRules::leaveOutCaption(participantLabels_));
}
bool DimensionEditorModel::showsMarks() const { return draft_.kind == Kind::boolean; }
bool DimensionEditorModel::showsAllowlist() const { return draft_.kind == Kind::people || draft_.kind == Kind::term; }
bool DimensionEditorModel::showsSpeakerSwitch() const { return draft_.kind == Kind::people; }
// This only decides visibility; turning the speaker switch on does not clear the draft's
// dropsParticipants.
bool DimensionEditorModel::showsLeaveOut() const { return draft_.kind == Kind::people && !draft_.suggestsSpeakers; }
QString DimensionEditorModel::trueMarkShown() const {
    // The fallback is for display. trueMark() still returns the empty text, so a mark left unset
    // stays distinct from a chosen one.
    return draft_.trueMark.empty() ? defaultTrueMark() : qs(draft_.trueMark);
}
QString DimensionEditorModel::falseMarkShown() const {
    return draft_.falseMark.empty() ? defaultFalseMark() : qs(draft_.falseMark);
}
QString DimensionEditorModel::defaultTrueMark() { return qs(std::string(AnalyzerDimension::defaultTrueMark)); }
QString DimensionEditorModel::defaultFalseMark() { return qs(std::string(AnalyzerDimension::defaultFalseMark)); }

}  // namespace velmarin::app
