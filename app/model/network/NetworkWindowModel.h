#pragma once

#include <map>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include "pipeline/RemoteJobKind.h"
#include "support/Subscription.h"

namespace velmarin::app {

class AppModel;

// What the Network window shows of the other computers and of the work sent
// to them. It keeps no copy of its own: every property is read from the
// application's pool of other computers, its dispatcher and its pipelines,
// and every action is a pool operation or a stored setting. Main thread only.
class NetworkWindowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY appModelChanged)
    // While the window shows the list the pool keeps scanning; the deadline
    // pickers take the dispatcher's values each time it comes on screen.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool dispatchEnabled READ dispatchEnabled WRITE setDispatchEnabled NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    // Empty unless the saved shared secret is too short to serve or to send work with.
    Q_PROPERTY(QString secretProblem READ secretProblem NOTIFY secretProblemChanged)
    // Empty unless wrong secrets guessed from many addresses hold this
    // computer's limit full; then what that means for other computers.
    Q_PROPERTY(QString guessingNotice READ guessingNotice NOTIFY secretProblemChanged)
    // Empty while some computer is listed.
    Q_PROPERTY(QString emptyListText READ emptyListText NOTIFY changed)
    // Maps of id, name, appVersion, versionNote, address, hardware, offers,
    // sends (maps of kind, label, checked, enabled, help), stateText,
    // stateTone ("error", "secondary", "primary"), lastAnswered, stateElides,
    // jobs, paired, pairTitle, pairEnabled, manualAddress.
    Q_PROPERTY(QVariantList instances READ instances NOTIFY changed)
    Q_PROPERTY(QString lastScanText READ lastScanText NOTIFY changed)
    Q_PROPERTY(bool addressError READ addressError NOTIFY changed)
    // Empty while some job is away.
    Q_PROPERTY(QString sentOutEmptyText READ sentOutEmptyText NOTIFY changed)
    // Maps of id, title, remote, sent, detail, hasFraction, fraction.
    Q_PROPERTY(QVariantList jobs READ jobs NOTIFY changed)
    Q_PROPERTY(QStringList notes READ notes NOTIFY changed)
    // Maps of kind, label, seconds, help, one per job kind in kind order.
    Q_PROPERTY(QVariantList deadlines READ deadlines NOTIFY changed)
    // Maps of seconds and label.
    Q_PROPERTY(QVariantList deadlineChoices READ deadlineChoices CONSTANT)

public:
    explicit NetworkWindowModel(QObject* parent = nullptr);
    ~NetworkWindowModel() override;

    QObject* appModelObject() const;
    void setAppModel(QObject* model);
    bool active() const { return active_; }
    void setActive(bool active);

    bool dispatchEnabled() const;
    void setDispatchEnabled(bool enabled);
    QString problem() const;
    QString secretProblem() const { return secretProblem_; }
    QString guessingNotice() const { return guessingNotice_; }
    QString emptyListText() const;
    QVariantList instances() const { return instances_; }
    QString lastScanText() const;
    bool addressError() const { return addressError_; }
    QString sentOutEmptyText() const;
    QVariantList jobs() const { return jobs_; }
    QStringList notes() const { return notes_; }
    QVariantList deadlines() const;
    QVariantList deadlineChoices() const;

    Q_INVOKABLE bool addEnabled(const QString& address) const;
    // Hands the text to the pool as typed; true when it took it.
    Q_INVOKABLE bool add(const QString& address);
    Q_INVOKABLE void scanNow();
    Q_INVOKABLE void setSends(const QString& id, const QString& kind, bool on);
    Q_INVOKABLE void forgetPairing(const QString& id);
    Q_INVOKABLE void removeManual(const QString& address);
    // Stores the kind's deadline when it differs from the one shown.
    Q_INVOKABLE void setDeadline(const QString& kind, double seconds);

signals:
    void appModelChanged();
    void activeChanged();
    void changed();
    void secretProblemChanged();

private:
    void rebuild(bool always = true);
    void readSecretProblem();
    void showDeadlines();

    QPointer<AppModel> model_;
    bool active_ = false;
    bool addressError_ = false;
    QVariantList instances_;
    QVariantList jobs_;
    QStringList notes_;
    QString lastScanText_;
    QString secretProblem_;
    QString guessingNotice_;
    // What each picker shows; 3600 until the window first shows it.
    std::map<RemoteJobKind, double> deadlines_;
    Subscription poolObserver_;
    // Relative times keep counting while the window is open.
    QTimer clock_;
};

}  // namespace velmarin::app
