/*
 * Presents the whisper model catalog as a flat list for a view, one row per catalog entry. Nothing
 * is cached: each data() call combines the entry with the manager's current transfers, installed
 * models and selection through SettingsRules, then picks out the requested role. The list doesn't
 * watch the manager itself, so refresh() has to be called after a change there for views to read
 * the rows again.
 */
#include "model/settings/WhisperCatalogList.h"

#include "rules/SettingsRules.h"
#include "support/ByteCountFormatter.h"

namespace velmarin::app {

WhisperCatalogList::WhisperCatalogList(const WhisperModelManager& manager, bool offersUse, QObject* parent)
    : QAbstractListModel(parent), manager_(manager), offersUse_(offersUse) {}

int WhisperCatalogList::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(WhisperModelCatalog::all().size());
}

QVariant WhisperCatalogList::data(const QModelIndex& index, int role) const {
    // Also rejects a row outside the catalog, which keeps the subscript below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& info = WhisperModelCatalog::all()[static_cast<std::size_t>(index.row())];
    const auto row = SettingsRules::catalogRow(info, offersUse_, manager_.transfers(), manager_.installed(),
                                               manager_.selectedModel());
    using Case = SettingsRules::CatalogRow::Case;
    using Use = SettingsRules::CatalogRow::Use;
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return QString::fromStdString(info.name);
    case FileNameRole: return QString::fromStdString(info.fileName());
    case NoteRole: return QString::fromStdString(info.note);
    case RecommendedRole: return info.name == WhisperModelCatalog::recommendedName;
    case StateRole:
        return row.state == Case::transferring ? QStringLiteral("transferring")
               : row.state == Case::installed  ? QStringLiteral("installed")
                                               : QStringLiteral("notInstalled");
    // Without a fraction the role gives -1, so the view always receives a number and can tell "no
    // fraction" from 0, a transfer just begun.
    case FractionRole: return row.fraction.value_or(-1.0);
    case DetailRole: return QString::fromStdString(row.detail);
    case SizeTextRole: return QString::fromStdString(formatByteCount(row.bytes));
    case UseRole:
        // Anything but the first two cases reads as "installed", whatever the state role says, so
        // a view should look at the state as well.
        return row.use == Use::inUse       ? QStringLiteral("inUse")
               : row.use == Use::useButton ? QStringLiteral("use")
                                           : QStringLiteral("installed");
    case DownloadTitleRole: return QString::fromStdString(row.downloadTitle);
    case ProminentRole: return row.prominent;
    default: return {};
    }
}

QHash<int, QByteArray> WhisperCatalogList::roleNames() const {
    // Delegates bind to these names as text, so a renamed one breaks them without a compile error.
    return {{FileNameRole, "fileName"},
            {NameRole, "name"},
            {NoteRole, "note"},
            {RecommendedRole, "recommended"},
            {StateRole, "state"},
            {FractionRole, "fraction"},
            {DetailRole, "detail"},
            {SizeTextRole, "sizeText"},
            {UseRole, "use"},
            {DownloadTitleRole, "downloadTitle"},
            {ProminentRole, "prominent"}};
}

void WhisperCatalogList::refresh() {
    // An empty catalog would make the last row -1, which is no valid index.
    if (rowCount() == 0) return;
    // With no roles listed, every role counts as changed. For 5 entries the range is rows 0 to 4;
    // rows are never announced as added or removed.
    emit dataChanged(index(0), index(rowCount() - 1));
}

}  // namespace velmarin::app
