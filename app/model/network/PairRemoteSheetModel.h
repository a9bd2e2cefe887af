#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace velmarin::app {

class AppModel;

// One showing of the pairing sheet for one other computer: the pairing it
// started and the text of its last failure. The sheet makes a fresh one each
// time it opens; a pairing still running when the sheet goes ends unseen.
// Main thread only.
class PairRemoteSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY appModelChanged)
    // The pool's id of the computer; its name is the sheet's own copy.
    Q_PROPERTY(QString instanceId READ instanceId WRITE setInstanceId NOTIFY instanceChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY instanceChanged)
    Q_PROPERTY(QString title READ title NOTIFY instanceChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // Empty without a failure.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // The code field's text, as typed.
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    // Whether "Pair" is enabled for the code now.
    Q_PROPERTY(bool canPair READ canPair NOTIFY changed)

public:
    explicit PairRemoteSheetModel(QObject* parent = nullptr);

    QObject* appModelObject() const;
    void setAppModel(QObject* model);
    QString instanceId() const { return instanceId_; }
    void setInstanceId(const QString& id);
    QString name() const { return name_; }
    void setName(const QString& name);
    QString title() const { return QStringLiteral("Pair with ") + name_; }
    bool busy() const { return busy_; }
    QString error() const { return error_; }
    QString code() const { return code_; }
    void setCode(const QString& code);
    bool canPair() const { return pairEnabled(code_); }

    // "Pair" needs a code besides white space and line breaks, and no pairing running.
    bool pairEnabled(const QString& code) const;
    // Starts pairing with the code as typed; ignored while one runs.
    Q_INVOKABLE void pair(const QString& code);
    // The code was edited: the failure of the old one is no longer shown.
    // Ignored while a pairing runs, whose answer is still to come.
    Q_INVOKABLE void codeEdited();

signals:
    void appModelChanged();
    void instanceChanged();
    void changed();
    // The pairing succeeded: the sheet closes.
    void paired();

private:
    QPointer<AppModel> model_;
    QString instanceId_;
    QString name_;
    bool busy_ = false;
    QString error_;
    QString code_;
};

}  // namespace velmarin::app
