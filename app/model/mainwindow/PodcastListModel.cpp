#include "model/mainwindow/PodcastListModel.h"

#include "model/LibraryController.h"

namespace velmarin::app {

PodcastListModel::PodcastListModel(LibraryController& library, QObject* parent)
    : QAbstractListModel(parent), library_(library), rows_(library.entries.get()) {
    connect(&library_, &LibraryController::entriesChanged, this, &PodcastListModel::reload);
}

void PodcastListModel::reload() {
    beginResetModel();
    rows_ = library_.entries.get();
    endResetModel();
}

int PodcastListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PodcastListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& entry = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole: return QString::fromStdString(entry.id.text());
    case TitleRole:
    case Qt::DisplayRole: return QString::fromStdString(entry.title);
    default: return {};
    }
}

QHash<int, QByteArray> PodcastListModel::roleNames() const { return {{IdRole, "podcastId"}, {TitleRole, "title"}}; }

}  // namespace velmarin::app
