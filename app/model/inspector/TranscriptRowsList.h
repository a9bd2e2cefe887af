#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>

#include "rules/TranscriptRows.h"

namespace velmarin::app {

// The transcript tab's rows for a list view: segments or speaker turns with
// the find text marked, the current match and the rows under the playhead.
// Only the rows a view asks for are marked up. Main thread only.
class TranscriptRowsList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        RowIDRole = Qt::UserRole + 1,
        TextRole,     // rich text, the find text marked
        TimeRole,     // "4:07"
        StartRole,    // seconds
        TurnRole,     // a speaker turn rather than a segment
        SpeakerRole,  // the turn's local speaker
        LabelRole,    // the turn's speaker name
        ColorRole,    // palette index of the turn's speaker
        CurrentRole,  // the current find match
        PlayingRole,  // under the playhead
    };

    // Per turn: the speaker's name and colour.
    struct Speaker {
        std::string label;
        int color = 7;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(rows_.size()); }

    void reset(const std::vector<TranscriptRows::Row>& rows, std::vector<Speaker> speakers);
    void setQuery(const std::string& query);
    void setCurrent(const std::optional<std::string>& id);
    // None: nothing is playing from this episode.
    void setPlayhead(std::optional<double> seconds);

signals:
    void countChanged();

private:
    void changed(std::size_t row, const QList<int>& roles);

    std::vector<TranscriptRows::Row> rows_;
    std::vector<Speaker> speakers_;
    std::string query_;
    std::optional<std::size_t> current_;
    std::optional<double> playhead_;
};

}  // namespace velmarin::app
