/*
 * Answers views for two flat list models, a podcast's filter chips and its value tiles, from
 * vectors that are replaced as a whole. New content comes in through setChips() or setRows(),
 * which compare it with what is held and signal no more than has changed, so equal input causes no
 * signal. Views then read single cells back through data() by role.
 */
#include "model/podcast/PodcastFilterLists.h"

#include "platform/QtText.h"

namespace velmarin::app {

int FilterChipList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(chips_.size());
}

QVariant FilterChipList::data(const QModelIndex& index, int role) const {
    // Turns away invalid, nested and out-of-range indexes, because the subscript below isn't
    // checked.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Chip& chip = chips_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case ValueRole: return qs(chip.value);
    case KeyRole: return qs(chip.key);
    case LabelRole: return qs(chip.label);
    default: return {};
    }
}

QHash<int, QByteArray> FilterChipList::roleNames() const {
    return {{KeyRole, "key"}, {LabelRole, "label"}, {ValueRole, "value"}};
}

void FilterChipList::setChips(std::vector<Chip> chips) {
    if (chips == chips_) return;
    beginResetModel();
    chips_ = std::move(chips);
    endResetModel();
}

int ValueCountList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ValueCountList::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case ValueRole: return qs(row.value);
    case CountRole: return static_cast<qlonglong>(row.count);
    case SelectedRole: return row.selected;
    default: return {};
    }
}

QHash<int, QByteArray> ValueCountList::roleNames() const {
    return {{ValueRole, "value"}, {CountRole, "count"}, {SelectedRole, "selected"}};
}

void ValueCountList::setRows(std::vector<Row> rows) {
    // The sizes must be compared first: std::equal reads as many elements from rows_ as rows has.
    const bool sameValues = rows.size() == rows_.size() &&
                            std::equal(rows.begin(), rows.end(), rows_.begin(),
                                       [](const Row& a, const Row& b) { return a.value == b.value; });
    if (!sameValues) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    // The values match here, so just counts and marks can differ. With a:3, b:5 held and a:3, b:6
    // given, row 0 is skipped and row 1 alone is announced.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] == rows_[i]) continue;
        rows_[i] = std::move(rows[i]);
        const QModelIndex changed = index(static_cast<int>(i));
        emit dataChanged(changed, changed, {CountRole, SelectedRole});
    }
}

}  // namespace velmarin::app
