#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace velmarin::app {

// The rename and merge sheet: one new name for one value (a rename) or
// several (a merge). It only collects the name; whoever opened it carries the
// rename out. Main thread only.
class RenameSheetModel : public QObject {
    Q_OBJECT
    // The values to rename, in code-point order.
    Q_PROPERTY(QStringList values READ values NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    // False while the name holds only spaces and tabs.
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)

public:
    using QObject::QObject;

    // A fresh sheet for these values with the proposed name in the field.
    Q_INVOKABLE void begin(const QStringList& values, const QString& suggested);
    // Emits committed() with the trimmed name and returns true; a name of
    // white space and line breaks alone commits nothing.
    Q_INVOKABLE bool save();

    QStringList values() const { return values_; }
    QString title() const;
    QString buttonTitle() const;
    QString name() const { return name_; }
    void setName(const QString& name);
    bool canConfirm() const;

signals:
    void changed();
    void committed(const QString& name);

private:
    QStringList values_;
    QString name_;
};

}  // namespace velmarin::app
