#pragma once

#include <QAbstractListModel>

#include "transcription/WhisperModelManager.h"

namespace velmarin::app {

// The whisper model catalogue, one row per model in catalogue order, each in
// the state the manager's transfers, files and choice give it. Main thread only.
class WhisperCatalogList : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        FileNameRole = Qt::UserRole + 1,
        NameRole,
        NoteRole,
        RecommendedRole,
        StateRole,     // "transferring", "installed", "notInstalled"
        FractionRole,  // 0...1; -1 while unknown
        DetailRole,
        SizeTextRole,
        UseRole,  // "installed", "inUse", "use"
        DownloadTitleRole,
        ProminentRole,
    };

    // `offersUse`: rows also show which model is in use and offer "Use".
    WhisperCatalogList(const WhisperModelManager& manager, bool offersUse, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool offersUse() const { return offersUse_; }
    // The manager changed: every row may look different.
    void refresh();

private:
    const WhisperModelManager& manager_;
    bool offersUse_;
};

}  // namespace velmarin::app
