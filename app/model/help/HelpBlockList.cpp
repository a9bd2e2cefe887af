/*
 * Flattens the loaded help documents into one list of rows and serves them to the view by role.
 * reset() does all the conversion up front, so data() only hands out stored values. A block
 * identifier ties a row to its block, and indexOf() turns it back into a row number to scroll to.
 */
#include "model/help/HelpBlockList.h"
#include "platform/QtText.h"

namespace velmarin::app {

HelpBlockList::HelpBlockList(QObject* parent) : QAbstractListModel(parent) {}

void HelpBlockList::reset(const std::vector<HelpContents::LoadedDocument>& documents) {
    // Built aside first, so the view's reset covers nothing but the swap of the finished rows.
    std::vector<Row> rows;
    for (const auto& loaded : documents) {
        const auto& blocks = loaded.document.blocks;
        for (std::size_t index = 0; index < blocks.size(); ++index) {
            const auto& block = blocks[index];
            Row row;
            // The index restarts in each document, and the name keeps identifiers apart. With
            // documents of 3 and 2 blocks the second one's first block has index 0 but sits in row
            // 4, after the first divider.
            row.blockId = qs(HelpContents::blockIdentifier(loaded.name, static_cast<std::int64_t>(index)));
            row.plainText = qs(block.plainText());
            using Kind = HelpDocument::Block::Kind;
            switch (block.kind) {
            case Kind::heading:
                row.kind = QStringLiteral("heading");
                row.level = static_cast<int>(block.level);
                break;
            case Kind::paragraph: row.kind = QStringLiteral("paragraph"); break;
            case Kind::listItem:
                row.kind = QStringLiteral("listItem");
                row.marker = qs(HelpContents::listMarker(block.ordinal));
                row.indent = HelpContents::listIndent(block.depth);
                break;
            case Kind::code: row.kind = QStringLiteral("code"); break;
            }
            // Code keeps an empty rich text; its characters are served through the plain text
            // alone.
            if (block.kind != Kind::code) row.richText = qs(HelpContents::richText(block.text));
            rows.push_back(std::move(row));
        }
        Row divider;
        divider.kind = QStringLiteral("divider");
        rows.push_back(std::move(divider));
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int HelpBlockList::indexOf(const QString& blockId) const {
    // Dividers carry an empty identifier, so without this check an empty request would find the
    // first divider.
    if (blockId.isEmpty()) return -1;
    for (std::size_t index = 0; index < rows_.size(); ++index)
        if (rows_[index].blockId == blockId) return static_cast<int>(index);
    return -1;
}

int HelpBlockList::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HelpBlockList::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case BlockIdRole: return row.blockId;
    case KindRole: return row.kind;
    case RichTextRole: return row.richText;
    case Qt::DisplayRole:
    case PlainTextRole: return row.plainText;
    case LevelRole: return row.level;
    case MarkerRole: return row.marker;
    case IndentRole: return row.indent;
    default: return {};
    }
}

QHash<int, QByteArray> HelpBlockList::roleNames() const {
    return {{BlockIdRole, "blockId"}, {KindRole, "kind"},     {RichTextRole, "richText"}, {PlainTextRole, "plainText"},
            {LevelRole, "level"},     {MarkerRole, "marker"}, {IndentRole, "indent"}};
}

}  // namespace velmarin::app
