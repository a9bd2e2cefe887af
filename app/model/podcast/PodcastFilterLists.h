#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QAbstractListModel>

namespace velmarin::app {

// The active filters of a podcast view, one chip per selected value, in the
// order of their dimension keys and values. Main thread only.
class FilterChipList : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { KeyRole = Qt::UserRole + 1, LabelRole, ValueRole };

    struct Chip {
        std::string key;
        std::string label;  // the dimension's label
        std::string value;
        bool operator==(const Chip&) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Resets only when the chips differ.
    void setChips(std::vector<Chip> chips);
    const std::vector<Chip>& chips() const { return chips_; }

private:
    std::vector<Chip> chips_;
};

// The values of one dimension (or the episode types) with the number of
// episodes holding each and whether the filter has chosen it. Main thread only.
class ValueCountList : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { ValueRole = Qt::UserRole + 1, CountRole, SelectedRole };

    struct Row {
        std::string value;
        std::int64_t count = 0;
        bool selected = false;
        bool operator==(const Row&) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The same values in the same order change rows in place (a click on a
    // tile only moves its mark); anything else resets.
    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }

private:
    std::vector<Row> rows_;
};

}  // namespace velmarin::app
