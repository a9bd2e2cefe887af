#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "analysis/LLMRetry.h"
#include "remote/DnsServiceDiscovery.h"
#include "remote/RemoteHost.h"
#include "support/HttpClient.h"
#include "support/KeychainSecrets.h"
#include "support/MainQueue.h"
#include "support/UserDefaults.h"

namespace velmarin {
class Diarizing;
class Transcribing;
}  // namespace velmarin

namespace velmarin::app {

// Work shared with other computers: the network host, through which this
// computer serves jobs to others (its settings, the serving state, the shared
// secret and the job run here), and whether this computer sends work away.
// Main thread only; every property announces itself through changed().
class NetworkController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool acceptsJobs READ acceptsJobs NOTIFY changed)
    Q_PROPERTY(bool acceptJobs READ acceptsJobs WRITE setAcceptJobs NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(int portSetting READ portSetting WRITE setPortSetting NOTIFY changed)
    Q_PROPERTY(QStringList acceptedKinds READ acceptedKinds WRITE setAcceptedKinds NOTIFY changed)
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(bool isServing READ isServing NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed)
    Q_PROPERTY(int servingPort READ servingPort NOTIFY changed)
    Q_PROPERTY(QString pairingCode READ pairingCode NOTIFY changed)
    Q_PROPERTY(QString announcement READ announcement NOTIFY changed)
    Q_PROPERTY(QString announcementMessage READ announcementMessage NOTIFY changed)
    Q_PROPERTY(bool hasJob READ hasJob NOTIFY changed)
    Q_PROPERTY(QVariantMap currentJob READ currentJob NOTIFY changed)
    Q_PROPERTY(bool declining READ declining NOTIFY changed)
    Q_PROPERTY(bool hasSecret READ hasSecret NOTIFY changed)
    Q_PROPERTY(bool isSavingSecret READ isSavingSecret NOTIFY changed)
    Q_PROPERTY(QString secretError READ secretError NOTIFY changed)
    // Why the saved secret serves nothing (one saved before the length rule); empty when it serves.
    Q_PROPERTY(QString savedSecretProblem READ savedSecretProblem NOTIFY changed)
    Q_PROPERTY(QString hardwareSummary READ hardwareSummary CONSTANT)
    Q_PROPERTY(bool dispatchEnabled READ dispatchEnabled NOTIFY changed)

public:
    struct Dependencies {
        std::shared_ptr<UserDefaults> defaults;
        std::shared_ptr<MainQueue> mainQueue;
        std::filesystem::path applicationSupport;
        KeychainBackend keychain;
        std::shared_ptr<const HttpClient> http;
        std::shared_ptr<Transcribing> transcriber;
        std::shared_ptr<Diarizing> diarizer;
        std::function<bool(const std::filesystem::path&)> speakerModelsInstalled;
        std::shared_ptr<DnsServiceDiscovery> discovery;  // avahi-daemon when none
        // Failed language-model exchanges of jobs run for other computers.
        LLMRetry::Incidents incidents;
    };

    explicit NetworkController(Dependencies dependencies, QObject* parent = nullptr);
    ~NetworkController() override;

    RemoteHost& host() { return *host_; }
    // The last launch step, once the library has loaded; `done` runs on the
    // main thread once serving has started, failed, or was not asked for.
    void serveAtLaunch(const std::vector<std::string>& arguments, std::function<void()> done = {});

    bool acceptsJobs() const { return host_->acceptJobs(); }
    void setAcceptJobs(bool value) { host_->setAcceptJobs(value); }
    QString name() const { return QString::fromStdString(host_->name()); }
    void setName(const QString& value) { host_->setName(value.toStdString()); }
    int portSetting() const;
    void setPortSetting(int value) { host_->setPortSetting(value); }
    // Raw values ("transcribe", "diarize", "analyze") in kind order.
    QStringList acceptedKinds() const;
    // Unknown texts are left out.
    void setAcceptedKinds(const QStringList& kinds);
    Q_INVOKABLE void setKindAccepted(const QString& kind, bool accepted);

    // "stopped", "starting", "serving" or "stopping".
    QString phase() const;
    bool isServing() const { return host_->isServing(); }
    QString lastError() const { return QString::fromStdString(host_->lastError().value_or("")); }
    // The running session's port; 0 without one.
    int servingPort() const;
    QString pairingCode() const;
    // "pending", "visible" or "notVisible", with the reason in announcementMessage.
    QString announcement() const;
    QString announcementMessage() const { return QString::fromStdString(host_->announcement().message); }

    bool hasJob() const { return host_->currentJob().has_value(); }
    // kind, kindLabel, title, podcastTitle, controllerName, detail,
    // percentText and state; empty without a job.
    QVariantMap currentJob() const;
    bool declining() const { return host_->declining(); }
    Q_INVOKABLE void decline() { host_->decline(); }

    bool hasSecret() const { return host_->hasSecret(); }
    bool isSavingSecret() const { return host_->isSavingSecret(); }
    QString secretError() const { return QString::fromStdString(host_->secretError().value_or("")); }
    QString savedSecretProblem() const;
    // Answers with secretSaved.
    Q_INVOKABLE void saveSecret(const QString& text);
    Q_INVOKABLE void removeSecret();
    Q_INVOKABLE void retrySecret() { host_->retrySecret(); }

    QString hardwareSummary() const { return QString::fromStdString(host_->hardware().summary()); }

    // "remoteDispatchEnabled"
    bool dispatchEnabled() const;

signals:
    void changed();
    void secretSaved(bool saved);

private:
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<RemoteHost> host_;
    Subscription observer_;
    Subscription hostObserver_;
};

}  // namespace velmarin::app
