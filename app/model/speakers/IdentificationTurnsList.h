#pragma once

#include <vector>

#include <QAbstractListModel>

#include "speakers/Diarization.h"
#include "speakers/SpeakerRegistry.h"
#include "speakers/Utterance.h"

namespace velmarin::app {

// The speaker turns of the episode the identify-speakers window shows, one
// row per turn: its speaker's name and colour, time and words. Main thread only.
class IdentificationTurnsList : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        TurnIdRole = Qt::UserRole + 1,
        SpeakerRole,     // local speaker id; empty for words before any speaker
        LabelRole,       // the speaker's name as people read it
        ColorRole,       // palette position: the speaker's rank, 7 without one
        TimeTextRole,    // the turn's start as a media time
        TextRole,        // the turn's words
        CanIdentifyRole  // the turn has a speaker to name
    };

    using QAbstractListModel::QAbstractListModel;

    // Every row anew; the registry gives the speakers' names.
    void reset(const std::vector<Utterance>& turns, const Diarization* diarization, const SpeakerRegistry& registry);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        Utterance turn;
        QString label;
        int color = 7;
    };
    std::vector<Row> rows_;
};

}  // namespace velmarin::app
