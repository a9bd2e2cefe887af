#pragma once

#include <QObject>
#include <QString>

#include "model/help/HelpBlockList.h"
#include "model/help/HelpSidebarList.h"

namespace velmarin::app {

// The help window's content: the two help documents, read and parsed anew
// each time the window asks, as its sidebar rows and its blocks. Reads
// nothing of the application model. Main thread only.
class HelpController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* blocks READ blocksObject CONSTANT)
    Q_PROPERTY(QObject* sidebar READ sidebarObject CONSTANT)

public:
    // The folder holding "About.md" and "HowTo.md".
    static QString resourceFolder() { return QStringLiteral(":/velmarin/resources/Help"); }

    explicit HelpController(QString folder = resourceFolder(), QObject* parent = nullptr);

    // Re-reads both documents; one that is missing or not UTF-8 is left out.
    Q_INVOKABLE void load();
    // Opens a link of the help text in the browser; only http and https.
    Q_INVOKABLE bool openLink(const QString& link);

    HelpBlockList& blocks() { return blocks_; }
    HelpSidebarList& sidebar() { return sidebar_; }
    QObject* blocksObject() { return &blocks_; }
    QObject* sidebarObject() { return &sidebar_; }

private:
    QString folder_;
    HelpBlockList blocks_;
    HelpSidebarList sidebar_;
};

}  // namespace velmarin::app
