#pragma once

#include <map>
#include <vector>

#include <QAbstractListModel>

#include "library/LibraryIndex.h"
#include "support/Url.h"
#include "support/Uuid.h"

namespace velmarin::app {

class LibraryController;

// The sidebar's rows: the library's podcasts in the library's order, each by
// the name it goes by (a podcast without a title by its feed's address, read
// from its store). Main thread only.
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
    void readUntitledFeeds();
    void setFeed(const Uuid& id, const std::optional<Url>& feed);

    LibraryController& library_;
    std::vector<LibraryEntry> rows_;
    std::map<Uuid, std::optional<Url>> untitledFeeds_;
};

}  // namespace velmarin::app
