/*
 * Shows the publish targets to Qt views as a flat list, working on a copy taken from
 * SharingController that changes only in refresh().
 */
#include "model/settings/PublishTargetList.h"

#include <algorithm>

#include "model/sharing/SharingController.h"

namespace velmarin::app {

PublishTargetList::PublishTargetList(const SharingController& sharing, QObject* parent)
    : QAbstractListModel(parent), sharing_(sharing), targets_(sharing.publishTargets()) {}

int PublishTargetList::rowCount(const QModelIndex& parent) const {
    // A valid parent means a view is asking for children of a row, and rows have none.
    return parent.isValid() ? 0 : static_cast<int>(targets_.size());
}

QVariant PublishTargetList::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& target = targets_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return QString::fromStdString(target.name);
    case TargetIdRole: return QString::fromStdString(target.id.text());
    case SiteRole: return QString::fromStdString(target.site.text());
    // Asked afresh on each read, not kept with the copy, so after a token change the reset in
    // refresh() is enough.
    case HasTokenRole: return sharing_.hasPublishToken(target.id);
    case RemovableRole: {
        // Compares whole targets, not just ids, so a row is removable only while an equal target
        // is among the saved ones.
        const auto& saved = sharing_.savedPublishTargets.get();
        return std::ranges::find(saved, target) != saved.end();
    }
    default: return {};
    }
}

QHash<int, QByteArray> PublishTargetList::roleNames() const {
    return {{TargetIdRole, "targetId"},
            {NameRole, "name"},
            {SiteRole, "site"},
            {HasTokenRole, "hasToken"},
            {RemovableRole, "removable"}};
}

void PublishTargetList::refresh() {
    beginResetModel();
    targets_ = sharing_.publishTargets();
    endResetModel();
}

}  // namespace velmarin::app
