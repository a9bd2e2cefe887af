#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QAbstractListModel>
#include <QPointer>
#include <QString>

#include "rules/AliasesSheetRules.h"
#include "support/Uuid.h"

namespace velmarin::app {

class AppModel;

// The alias rules sheet of one dimension of one podcast: one row per rule
// being edited (the drafts), loaded afresh from the stored settings every
// time the sheet shows; nothing is written before save(). Main thread only.
class AliasesSheetModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    // The stored rules are being read: nothing can be saved yet.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        CanonicalRole,
        AliasesRole,
        NewAliasRole,
        CanAddRole,
        HintRole,  // empty while no rename hint shows
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Loads the dimension's stored rules, replacing every draft; while the
    // settings are read the sheet is empty and `loading`.
    Q_INVOKABLE void begin(QObject* appModel, const QString& podcastId, const QString& dimensionKey);
    // Appends an empty rule; returns its row.
    Q_INVOKABLE int addRule();
    Q_INVOKABLE void deleteRule(int row);
    Q_INVOKABLE void setCanonical(int row, const QString& name);
    Q_INVOKABLE void setNewAlias(int row, const QString& text);
    Q_INVOKABLE void addAlias(int row);
    Q_INVOKABLE void removeAlias(int row, const QString& alias);
    // Hands the rules to the model, which stores them and rewrites the
    // analyses; finished() follows when that work is done, however it went.
    Q_INVOKABLE void save();

    bool saving() const { return saving_; }
    bool loading() const { return loading_; }
    int count() const { return static_cast<int>(drafts_.size()); }
    const std::vector<AliasesSheetRules::Draft>& drafts() const { return drafts_; }

signals:
    void savingChanged();
    void loadingChanged();
    void countChanged();
    void finished();

private:
    template <class Change>
    void change(int row, Change edit);
    void setDrafts(std::vector<AliasesSheetRules::Draft> drafts);
    void setLoading(bool loading);

    QPointer<AppModel> model_;
    std::optional<Uuid> podcast_;
    std::string dimension_;
    std::vector<AliasesSheetRules::Draft> drafts_;
    bool saving_ = false;
    bool loading_ = false;
    std::uint64_t opening_ = 0;
};

}  // namespace velmarin::app
