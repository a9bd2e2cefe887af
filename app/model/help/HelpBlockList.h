#pragma once

#include <vector>

#include <QAbstractListModel>
#include <QString>

#include "rules/HelpContents.h"

namespace velmarin::app {

// Every block of the loaded help documents, one row each, with a divider row
// after each document. Main thread only.
class HelpBlockList : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        BlockIdRole = Qt::UserRole + 1,  // "{document name}#{index}"; empty for a divider
        KindRole,                        // "heading", "paragraph", "listItem", "code" or "divider"
        RichTextRole,                    // heading, paragraph, listItem: escaped markup
        PlainTextRole,                   // the characters without formatting; the code itself
        LevelRole,                       // heading level
        MarkerRole,                      // listItem: "•" or "{ordinal}."
        IndentRole,                      // listItem: leading indent in points
    };

    explicit HelpBlockList(QObject* parent = nullptr);

    void reset(const std::vector<HelpContents::LoadedDocument>& documents);
    // The row of a block identifier; -1 when no block carries it.
    Q_INVOKABLE int indexOf(const QString& blockId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        QString blockId;
        QString kind;
        QString richText;
        QString plainText;
        int level = 0;
        QString marker;
        double indent = 0;
    };
    std::vector<Row> rows_;
};

}  // namespace velmarin::app
