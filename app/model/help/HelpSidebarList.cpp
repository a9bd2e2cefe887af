/*
 * Turns the loaded help documents into the rows of a table of contents and serves them by role.
 * Each reset() replaces the whole list, so rows never mix two loads.
 */
#include "model/help/HelpSidebarList.h"

namespace velmarin::app {

HelpSidebarList::HelpSidebarList(QObject* parent) : QAbstractListModel(parent) {}

void HelpSidebarList::reset(const std::vector<HelpContents::LoadedDocument>& documents) {
    std::vector<Row> rows;
    for (const auto& loaded : documents) {
        // The fields are section, text, emphasised and selection, in that order. A section's
        // selection stays empty, so it points to no block. A document with 2 sidebar headings
        // gives 3 rows, one without any gives 1.
        rows.push_back({true, QString::fromStdString(loaded.name), false, {}});
        for (const auto& heading : HelpContents::sidebarRows(loaded))
            rows.push_back({false, QString::fromStdString(heading.text), heading.emphasised,
                            QString::fromStdString(heading.selection)});
    }
    // The rows are swapped between the two reset calls, so views drop their old indexes along with
    // the old rows.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int HelpSidebarList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HelpSidebarList::data(const QModelIndex& index, int role) const {
    // Refuses an index outside the list or one with a parent, so the row lookup below stays in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case KindRole: return row.section ? QStringLiteral("section") : QStringLiteral("heading");
    case Qt::DisplayRole:
    case TextRole: return row.text;
    case EmphasisedRole: return row.emphasised;
    case SelectionRole: return row.selection;
    default: return {};
    }
}

QHash<int, QByteArray> HelpSidebarList::roleNames() const {
    return {{KindRole, "kind"}, {TextRole, "text"}, {EmphasisedRole, "emphasised"}, {SelectionRole, "selection"}};
}

}  // namespace velmarin::app
