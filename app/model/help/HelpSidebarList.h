#pragma once

#include <vector>

#include <QAbstractListModel>
#include <QString>

#include "rules/HelpContents.h"

namespace velmarin::app {

// The help window's table of contents: for each loaded document a section
// row with its name, then one row per heading of levels 1 and 2. A section
// without such headings keeps its section row. Main thread only.
class HelpSidebarList : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        KindRole = Qt::UserRole + 1,  // "section" or "heading"
        TextRole,
        EmphasisedRole,  // a level-1 heading
        SelectionRole,   // the heading's block identifier; empty for a section
    };

    explicit HelpSidebarList(QObject* parent = nullptr);

    void reset(const std::vector<HelpContents::LoadedDocument>& documents);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        bool section = false;
        QString text;
        bool emphasised = false;
        QString selection;
    };
    std::vector<Row> rows_;
};

}  // namespace velmarin::app
