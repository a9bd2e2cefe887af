#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

#include "platform/BackgroundWork.h"
#include "rules/UpdateFeed.h"
#include "rules/UpdatePolicy.h"
#include "support/HttpClient.h"
#include "support/UserDefaults.h"

namespace velmarin::app {

// Software updates: whether this run looks for them at all (only when the
// build names an update feed), the checks on a schedule and on demand, and
// what the last check found. It only tells the person about a newer version
// and links to it: installing is the system package manager's job, so the
// application never replaces or relaunches itself. Main thread only; the
// feed is fetched off the GUI thread.
class UpdatesController : public QObject {
    Q_OBJECT
    // A feed is configured; without one the menu command stays disabled.
    Q_PROPERTY(bool enabled READ enabled CONSTANT)
    // A check may start now.
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
    // "idle", "checking", "newer", "current" or "failed".
    Q_PROPERTY(QString state READ state NOTIFY resultChanged)
    Q_PROPERTY(QString message READ message NOTIFY resultChanged)
    // The newer release's download page; empty unless state is "newer".
    Q_PROPERTY(QString link READ link NOTIFY resultChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)

public:
    struct Dependencies {
        // The update-feed address the build names; none: updates are off.
        std::optional<std::string> builtInFeed;
        std::shared_ptr<UserDefaults> defaults;
        std::shared_ptr<const HttpClient> http;
        std::vector<std::string> arguments;  // the launch arguments
        std::string currentVersion;
        BackgroundWork& work;
        // Each line already starts with "updates: ". Empty: no trace.
        std::function<void(const std::string&)> trace;
    };

    // Scheduled checks: the first a while after start-up, then daily.
    static constexpr std::chrono::minutes firstScheduledCheck{10};
    static constexpr std::chrono::hours scheduleInterval{24};

    explicit UpdatesController(Dependencies dependencies, QObject* parent = nullptr);
    ~UpdatesController() override;

    bool enabled() const { return builtInFeed_.has_value(); }
    bool canCheck() const { return enabled() && !checking_; }
    QString state() const { return state_; }
    QString message() const { return message_; }
    QString link() const { return link_; }
    QString currentVersion() const { return QString::fromStdString(currentVersion_); }

    // A check the person asked for (the menu command): always allowed while
    // none runs. Its outcome is announced with resultReady().
    Q_INVOKABLE void checkForUpdates();
    // The start-up check of a run launched with "--check-updates"; nothing otherwise.
    void startupCheck();
    // A check on the schedule. A run launched with "--check-updates" refuses
    // these; otherwise only a newer version is announced.
    void scheduledCheck();
    // Opens the newer release's page in the browser.
    Q_INVOKABLE bool openLink();

    // The feed the next check reads; none when updates are off.
    std::optional<std::string> feedAddress() const;
    // The refusal text of the last check that was not allowed to run.
    const std::optional<std::string>& lastRefusal() const { return lastRefusal_; }

signals:
    void canCheckChanged();
    void resultChanged();
    // Something to show the person: the outcome of a check they asked for, or
    // a newer version found on the schedule.
    void resultReady();

private:
    void check(UpdatePolicy::CheckKind kind);
    void finish(UpdatePolicy::CheckKind kind, WorkResult<std::optional<UpdateFeed::Release>> result);
    void setResult(QString state, QString message, QString link);
    void setChecking(bool checking);
    void trace(const std::string& text) const;

    std::optional<std::string> builtInFeed_;
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<const HttpClient> http_;
    std::vector<std::string> arguments_;
    std::string currentVersion_;
    BackgroundWork& work_;
    std::function<void(const std::string&)> trace_;

    bool checking_ = false;
    QString state_ = QStringLiteral("idle");
    QString message_;
    QString link_;
    std::optional<std::string> lastRefusal_;
    QTimer schedule_;
};

}  // namespace velmarin::app
