/*
 * Keeps editable copies of one dimension's alias rules as list rows, filled by an asynchronous
 * settings read and written back as a whole in save(). The rule logic, such as hints and turning
 * drafts into rules, sits in AliasesSheetRules; the code here wraps each edit in the Qt model
 * notifications that views depend on. begin() has to come first, since it sets the app model,
 * podcast and dimension that save() uses. Both asynchronous replies hold a QPointer, so one that
 * arrives after the sheet is destroyed does nothing.
 */
#include "model/speakers/AliasesSheetModel.h"

#include <QStringList>

#include "model/AppModel.h"

namespace velmarin::app {

int AliasesSheetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(drafts_.size());
}

QVariant AliasesSheetModel::data(const QModelIndex& index, int role) const {
    // checkIndex() turns away rows outside the list, which keeps the unchecked vector access below
    // in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& draft = drafts_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case IdRole: return QString::fromStdString(draft.id.text());
    case CanonicalRole: return QString::fromStdString(draft.canonical);
    case AliasesRole: {
        QStringList aliases;
        for (const auto& alias : draft.aliases) aliases << QString::fromStdString(alias);
        return aliases;
    }
    case NewAliasRole: return QString::fromStdString(draft.newAlias);
    case CanAddRole: return AliasesSheetRules::canAdd(draft);
    case HintRole: return QString::fromStdString(AliasesSheetRules::renameHint(draft).value_or(""));
    default: return {};
    }
}

QHash<int, QByteArray> AliasesSheetModel::roleNames() const {
    return {{IdRole, "ruleId"},         {CanonicalRole, "canonical"}, {AliasesRole, "aliases"},
            {NewAliasRole, "newAlias"}, {CanAddRole, "canAdd"},       {HintRole, "hint"}};
}

void AliasesSheetModel::begin(QObject* appModel, const QString& podcastId, const QString& dimensionKey) {
    // A null object or one of another type leaves model_ null, and the check below then stops with
    // an empty sheet.
    model_ = qobject_cast<AppModel*>(appModel);
    podcast_ = Uuid::parse(podcastId.toStdString());
    dimension_ = dimensionKey.toStdString();
    // Each opening gets its own number, so a late reply cannot fill a newer sheet: reopened during
    // the first read, opening_ is 2, and the reply that captured 1 is dropped.
    const auto opening = ++opening_;
    setDrafts({});
    if (!model_ || !podcast_) return;
    // The flag goes up before the request, so even a reply that came at once would leave it down
    // at the end.
    setLoading(true);
    QPointer<AliasesSheetModel> self(this);
    // The stored rules, waited for while the settings are read.
    model_->analysis().withAnalyzerConfig(*podcast_, [self, opening](std::optional<AnalyzerConfig> settings) {
        if (!self || self->opening_ != opening) return;
        self->setDrafts(settings ? AliasesSheetRules::drafts(settings->aliasRules(self->dimension_))
                                 : std::vector<AliasesSheetRules::Draft>{});
        self->setLoading(false);
    });
}

void AliasesSheetModel::setDrafts(std::vector<AliasesSheetRules::Draft> drafts) {
    beginResetModel();
    drafts_ = std::move(drafts);
    endResetModel();
    emit countChanged();
}

void AliasesSheetModel::setLoading(bool loading) {
    if (loading_ == loading) return;
    loading_ = loading;
    emit loadingChanged();
}

int AliasesSheetModel::addRule() {
    const int row = count();
    beginInsertRows({}, row, row);
    drafts_.push_back(AliasesSheetRules::Draft{});
    endInsertRows();
    emit countChanged();
    return row;
}

void AliasesSheetModel::deleteRule(int row) {
    if (row < 0 || row >= count()) return;
    beginRemoveRows({}, row, row);
    drafts_.erase(drafts_.begin() + row);
    endRemoveRows();
    emit countChanged();
}

// Runs an edit on the draft in place and signals only if the draft then differs from its copy, so
// a field writing back the text it already has causes no update. The signal names no roles, which
// makes views reread them all: an edit to the text can also change canAdd and the hint.
template <class Change>
void AliasesSheetModel::change(int row, Change edit) {
    if (row < 0 || row >= count()) return;
    auto& draft = drafts_[static_cast<std::size_t>(row)];
    const auto before = draft;
    edit(draft);
    if (draft == before) return;
    const auto at = index(row);
    emit dataChanged(at, at);
}

void AliasesSheetModel::setCanonical(int row, const QString& name) {
    change(row, [&](AliasesSheetRules::Draft& draft) { draft.canonical = name.toStdString(); });
}

void AliasesSheetModel::setNewAlias(int row, const QString& text) {
    change(row, [&](AliasesSheetRules::Draft& draft) { draft.newAlias = text.toStdString(); });
}

void AliasesSheetModel::addAlias(int row) {
    change(row, [](AliasesSheetRules::Draft& draft) { AliasesSheetRules::addAlias(draft); });
}

void AliasesSheetModel::removeAlias(int row, const QString& alias) {
    change(row, [&](AliasesSheetRules::Draft& draft) { AliasesSheetRules::removeAlias(draft, alias.toStdString()); });
}

void AliasesSheetModel::save() {
    // Before the stored rules are here, saving would replace them unseen.
    if (saving_ || loading_) return;
    if (!model_ || !podcast_) {
        // Nothing can be written without a model and podcast, but whoever waits for finished()
        // still gets it.
        emit finished();
        return;
    }
    saving_ = true;
    emit savingChanged();
    QPointer<AliasesSheetModel> self(this);
    // The drafts are turned into rules at this moment; edits made while the save runs are not part
    // of it.
    model_->analysisEdits().updateAliasRules(*podcast_, dimension_, AliasesSheetRules::rules(drafts_), [self] {
        if (!self) return;
        self->saving_ = false;
        emit self->savingChanged();
        emit self->finished();
    });
}

}  // namespace velmarin::app
