#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QVariantMap>

#include "remote/RemoteJobStatus.h"
#include "rules/ActivityBarRows.h"
#include "support/Subscription.h"

namespace velmarin::app {

class AppModel;

// The rows of the activity bar: the job this computer runs for another, the
// package exports, and every pipeline with a batch. Rows keep their identity
// (the export's podcast, the pipeline's kind) while they stay, so a row's own
// state (an open popover) survives updates. Main thread only.
class ActivityBarModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)

public:
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, DividerRole, RowRole };

    // The network host's job for another computer and whether a decline is under way.
    struct RemoteWork {
        std::function<std::optional<RemoteJobStatus>()> currentJob;
        std::function<bool()> declining;
        std::function<void()> decline;
    };

    explicit ActivityBarModel(AppModel& model, QObject* parent = nullptr);
    ~ActivityBarModel() override;

    // Connected once the network host exists; call refresh() when it changes.
    void setRemoteWork(RemoteWork remote);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool empty() const { return rows_.empty(); }

    // Re-reads everything the rows show.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void stopPipeline(const QString& kind);
    Q_INVOKABLE void clearSummary(const QString& kind);
    // Removes a written export; one still being written stays.
    Q_INVOKABLE void clearExport(const QString& podcast);
    Q_INVOKABLE void revealExport(const QString& podcast);
    Q_INVOKABLE void decline();

signals:
    void emptyChanged();

private:
    struct Row {
        ActivityBarRow row;
        QString key;
        QVariantMap texts;
    };
    std::vector<Row> build() const;
    QVariantMap pipelineTexts(PipelineKind kind) const;
    QVariantMap exportTexts(const Uuid& podcast) const;
    QVariantMap remoteTexts() const;

    AppModel& model_;
    RemoteWork remote_;
    std::vector<Row> rows_;
    Subscription poolObserver_;
};

}  // namespace velmarin::app
