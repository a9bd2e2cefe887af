#pragma once

#include <vector>

#include <QAbstractListModel>

#include "library/LibraryIndex.h"

namespace velmarin::app {

class LibraryController;

// The sidebar's rows: the library's podcasts in the library's order. Main
// thread only.
class PodcastListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole };

    explicit PodcastListModel(LibraryController& library, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void reload();

    LibraryController& library_;
    std::vector<LibraryEntry> rows_;
};

}  // namespace velmarin::app
