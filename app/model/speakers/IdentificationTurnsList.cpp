/*
 * Turns an episode's utterances into list rows whose speaker names and colours are worked out
 * once, in reset(), and afterwards just read by data(). A change in the speaker registry therefore
 * shows only after another reset().
 */
#include "model/speakers/IdentificationTurnsList.h"

#include "rules/SpeakerRows.h"
#include "speakers/SpeakerIdentifier.h"
#include "support/MediaTime.h"

namespace velmarin::app {

void IdentificationTurnsList::reset(const std::vector<Utterance>& turns, const Diarization* diarization,
                                    const SpeakerRegistry& registry) {
    beginResetModel();
    rows_.clear();
    // Names and colours are looked up in the diarization, so without one the list ends up empty,
    // even if turns were passed in.
    if (diarization) {
        rows_.reserve(turns.size());
        for (const auto& turn : turns) {
            rows_.push_back(
                {turn,
                 QString::fromStdString(SpeakerIdentifier::displayName(*diarization, turn.localSpeakerID, registry)),
                 SpeakerRows::turnColor(*diarization, turn.localSpeakerID)});
        }
    }
    endResetModel();
}

int IdentificationTurnsList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant IdentificationTurnsList::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case TurnIdRole: return QString::fromStdString(row.turn.id());
    case SpeakerRole: return QString::fromStdString(row.turn.localSpeakerID);
    // The display role answers with the speaker's name too, so a view that knows none of the
    // custom roles still shows something readable.
    case Qt::DisplayRole:
    case LabelRole: return row.label;
    case ColorRole: return row.color;
    case TimeTextRole: return QString::fromStdString(MediaTime::text(row.turn.start));
    case TextRole: return QString::fromStdString(row.turn.text);
    // This is the same test as in SpeakerIdentificationModel::identifyTurn(), so a row offers
    // naming just where that method accepts it.
    case CanIdentifyRole: return !row.turn.localSpeakerID.empty();
    default: return {};
    }
}

QHash<int, QByteArray> IdentificationTurnsList::roleNames() const {
    return {{TurnIdRole, "turnId"},          {SpeakerRole, "speaker"},   {LabelRole, "label"},
            {ColorRole, "colorIndex"},       {TimeTextRole, "timeText"}, {TextRole, "turnText"},
            {CanIdentifyRole, "canIdentify"}};
}

}  // namespace velmarin::app
