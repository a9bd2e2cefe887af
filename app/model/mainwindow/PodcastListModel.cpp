/*
 * Lists the library's podcasts as flat rows, working on its own copy of the entries, which is
 * replaced whole whenever the library announces a change. Rows with a blank title can be named by
 * their feed address, so after each such change the stores of those podcasts are read in the
 * background. Each answer is kept by podcast id and repaints only the matching row.
 */
#include "model/mainwindow/PodcastListModel.h"

#include <QPointer>

#include "model/LibraryController.h"
#include "rules/PodcastDisplayName.h"
#include "support/Text.h"

namespace velmarin::app {

// Starts from the entries the library already holds, so the rows are there before the first
// entriesChanged.
PodcastListModel::PodcastListModel(LibraryController& library, QObject* parent)
    : QAbstractListModel(parent), library_(library), rows_(library.entries.get()) {
    connect(&library_, &LibraryController::entriesChanged, this, &PodcastListModel::reload);
}

// The feeds are asked for only after endResetModel(), so a dataChanged from setFeed() cannot fall
// inside the reset.
void PodcastListModel::reload() {
    beginResetModel();
    rows_ = library_.entries.get();
    endResetModel();
    readUntitledFeeds();
}

void PodcastListModel::readUntitledFeeds() {
    for (const auto& entry : rows_) {
        // A title of nothing but blanks counts as missing, so "  " leads to a read just as ""
        // does.
        if (!text::trimmedView(entry.title).empty()) continue;
        QPointer<PodcastListModel> self(this);
        // The reading step takes its own copy of the entry, because rows_ may be replaced while it
        // runs. The answer goes through a QPointer and is dropped when the model is gone.
        library_.withPodcast<std::optional<Url>>(
            entry.id, std::nullopt,
            [&library = library_.library(), entry](std::stop_token token) -> std::optional<Url> {
                const auto snapshot = library.snapshot(entry, token);
                return snapshot ? snapshot->feedURL : std::nullopt;
            },
            [self, id = entry.id](std::optional<Url> feed) {
                if (self) self->setFeed(id, feed);
            });
    }
}

void PodcastListModel::setFeed(const Uuid& id, const std::optional<Url>& feed) {
    const auto known = untitledFeeds_.find(id);
    // A podcast without a feed is remembered as nullopt, which differs from not being in the map.
    // The first answer is therefore announced even when it is nullopt, and an equal one later is
    // not.
    if (known != untitledFeeds_.end() && known->second == feed) return;
    untitledFeeds_[id] = feed;
    // The row is looked up by id, since a reload may have moved or removed it after the read
    // began.
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row].id != id) continue;
        const auto changed = index(static_cast<int>(row));
        emit dataChanged(changed, changed, {TitleRole, Qt::DisplayRole});
    }
}

int PodcastListModel::rowCount(const QModelIndex& parent) const {
    // A flat list has no children, so a valid parent gets 0 rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PodcastListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& entry = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole: return QString::fromStdString(entry.id.text());
    case TitleRole:
    case Qt::DisplayRole: {
        const auto feed = untitledFeeds_.find(entry.id);
        return QString::fromStdString(
            PodcastDisplayName::of(entry.title, feed == untitledFeeds_.end() ? std::nullopt : feed->second));
    }
    default: return {};
    }
}

QHash<int, QByteArray> PodcastListModel::roleNames() const { return {{IdRole, "podcastId"}, {TitleRole, "title"}}; }

}  // namespace velmarin::app
