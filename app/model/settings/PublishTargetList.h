#pragma once

#include <vector>

#include <QAbstractListModel>

#include "sharing/PublishTarget.h"

namespace velmarin::app {

class SharingController;

// The user's sites as the Sites section lists them: the scripted run's target
// first when there is one, then the saved ones. Main thread only.
class PublishTargetList : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        TargetIdRole = Qt::UserRole + 1,
        NameRole,
        SiteRole,       // the full address text
        HasTokenRole,   // false shows "No token"
        RemovableRole,  // only saved targets can be removed here
    };

    explicit PublishTargetList(const SharingController& sharing, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Reads the targets and their token flags again.
    void refresh();

private:
    const SharingController& sharing_;
    std::vector<PublishTarget> targets_;
};

}  // namespace velmarin::app
