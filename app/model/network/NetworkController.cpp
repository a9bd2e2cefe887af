/*
 * Gives QML a view of the network host, turning its state into Qt types and passing setting
 * changes on to it. The constructor first gathers what the host needs into a set of services and
 * closures, builds the host from them, then subscribes to the host and to the defaults. Both
 * subscriptions end in the one signal changed(), after which the getters read the current state
 * again, as hardly anything is cached here. The destructor drops the subscriptions before the
 * members go.
 */
#include "model/network/NetworkController.h"

#include <QMetaObject>
#include <QPointer>
#include <QtDebug>

#include "analysis/APIKeys.h"
#include "remote/AvahiServiceDiscovery.h"
#include "remote/RemoteJobExecutor.h"
#include "rules/ModelRules.h"
#include "rules/SettingsRules.h"
#include "support/Version.h"

namespace velmarin::app {

namespace {

// Takes the dependencies by value, as the closures built here outlive the call and must hold their
// own copies and shared pointers rather than refer to the caller's.
RemoteHost::Services hostServices(NetworkController::Dependencies dependencies) {
    // One key reader is shared by the secret, identity, provider and capability closures, so they
    // all look in the same keychain backend. The last closure to go releases it.
    const auto keys = std::make_shared<const APIKeys>(dependencies.keychain);
    RemoteHost::Services services;
    services.mainQueue = dependencies.mainQueue;
    services.defaults = dependencies.defaults;
    services.discovery = dependencies.discovery ? dependencies.discovery : std::make_shared<AvahiServiceDiscovery>();
    services.sleeper = std::make_shared<SystemSleeper>();
    services.applicationSupport = dependencies.applicationSupport;
    services.readSecret = [keys] { return keys->networkSecretState(); };
    services.saveSecret = [keys](const std::string& value) { keys->saveNetworkSecret(value); };
    // Uses the key reader's service name, which keeps the TLS identity under the same service as
    // the keys.
    services.loadIdentity = [keys, backend = dependencies.keychain] {
        return RemoteTLSIdentity::loadOrCreate(KeychainSecrets(keys->service(), backend));
    };
    const auto modelsDirectory = dependencies.applicationSupport / "models";
    // Each call fills a new set of job services from the captured dependencies, so an executor
    // made later does not depend on what an earlier one moved away. Only the incidents differ from
    // call to call.
    services.makeExecutor = [dependencies, keys, modelsDirectory](LLMRetry::Incidents incidents) {
        RemoteJobServices jobServices;
        jobServices.transcriber = dependencies.transcriber;
        jobServices.diarizer = dependencies.diarizer;
        jobServices.modelsDirectory = modelsDirectory;
        jobServices.provider = RemoteJobServices::keychainProvider(keys, dependencies.http, dependencies.defaults);
        jobServices.incidents = std::move(incidents);
        return RemoteJobExecutor::live(std::move(jobServices));
    };
    // The same folder is given to the executor above, so what the host reports as installed is
    // what its jobs will load.
    services.capabilitySources.modelsDirectory = modelsDirectory;
    services.capabilitySources.speakerModelsInstalled = dependencies.speakerModelsInstalled;
    services.capabilitySources.hasKey = [keys](LLMProviderKind kind) { return keys->hasKey(kind); };
    services.hardware = HardwareInfo::current();
    services.computerName = RemoteHost::computerName();
    services.appVersion = std::string(appVersion);
    services.log = [](const std::string& line) { qInfo().noquote() << QString::fromStdString(line); };
    return services;
}

}  // namespace

NetworkController::NetworkController(Dependencies dependencies, QObject* parent)
    : QObject(parent), defaults_(dependencies.defaults), host_(RemoteHost::make(hostServices(dependencies))) {
    // This callback holds a plain this, so the subscription must not outlive the controller; the
    // destructor resets it.
    hostObserver_ = host_->subscribe([this] { emit changed(); });
    // Set only when given, which leaves the host's own incidents in place otherwise.
    if (dependencies.incidents) host_->setIncidents(dependencies.incidents);
    // Settings may change on any thread; the signal goes out on ours.
    observer_ = defaults_->subscribe([self = QPointer<NetworkController>(this)](const std::string& key) {
        // dispatchEnabled is the one property read straight from the defaults; the others are read
        // from the host, which has its own subscription above. Other keys are therefore ignored
        // here.
        if (key != ModelRules::remoteDispatchEnabledKey) return;
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self) emit self->changed();
            },
            Qt::QueuedConnection);
    });
}

// Both subscriptions end while the object is still whole, so no callback can emit changed() on a
// half-destroyed controller. The host is shared and may live on after this.
NetworkController::~NetworkController() {
    observer_.reset();
    hostObserver_.reset();
}

void NetworkController::serveAtLaunch(const std::vector<std::string>& arguments, std::function<void()> done) {
    host_->serveAtLaunch(arguments, std::move(done));
}

int NetworkController::portSetting() const {
    // Narrows the host's number to what a Qt int property can hold, without judging whether it is
    // a usable port: 3000000000 becomes 2147483647, while 70000 comes through as 70000.
    return static_cast<int>(std::clamp<std::int64_t>(host_->portSetting(), INT_MIN, INT_MAX));
}

QStringList NetworkController::acceptedKinds() const {
    QStringList kinds;
    // Walks the fixed list of kinds rather than the accepted set, so the order shown does not
    // depend on how the set sorts.
    for (const RemoteJobKind kind : allRemoteJobKinds) {
        if (host_->acceptedKinds().contains(kind)) kinds << QString::fromUtf8(rawValue(kind));
    }
    return kinds;
}

// Replaces the whole set instead of adding to it. An empty list accepts nothing, and a kind named
// twice counts once.
void NetworkController::setAcceptedKinds(const QStringList& kinds) {
    std::set<RemoteJobKind> set;
    for (const QString& raw : kinds) {
        if (const auto kind = remoteJobKind(raw.toStdString())) set.insert(*kind);
    }
    host_->setAcceptedKinds(std::move(set));
}

void NetworkController::setKindAccepted(const QString& raw, bool accepted) {
    const auto kind = remoteJobKind(raw.toStdString());
    // An unknown kind leaves the host's setting untouched, without even writing the same set back.
    if (!kind) return;
    // Works on a copy and hands the full set back, so that the host sees the change through its
    // setter. With "transcribe" accepted, adding "diarize" stores both; adding it again stores the
    // same two.
    auto kinds = host_->acceptedKinds();
    if (accepted) {
        kinds.insert(*kind);
    } else {
        kinds.erase(*kind);
    }
    host_->setAcceptedKinds(std::move(kinds));
}

QString NetworkController::phase() const {
    switch (host_->phase()) {
    case ServicePhase::stopped: return QStringLiteral("stopped");
    case ServicePhase::starting: return QStringLiteral("starting");
    case ServicePhase::serving: return QStringLiteral("serving");
    case ServicePhase::stopping: return QStringLiteral("stopping");
    }
    // The switch has no default, so a compiler can warn about a phase added later; this line
    // covers a value outside the enum.
    return QStringLiteral("stopped");
}

int NetworkController::servingPort() const {
    // The session counts only while the host is serving. One still present during starting or
    // stopping gives port 0 here, and an empty code in pairingCode().
    const auto session = host_->isServing() ? host_->session() : std::nullopt;
    return session ? session->port : 0;
}

QString NetworkController::pairingCode() const {
    const auto session = host_->isServing() ? host_->session() : std::nullopt;
    return session ? QString::fromStdString(session->pairingCode) : QString();
}

QString NetworkController::announcement() const {
    switch (host_->announcement().state) {
    case RemoteHost::Announcement::Case::pending: return QStringLiteral("pending");
    case RemoteHost::Announcement::Case::visible: return QStringLiteral("visible");
    case RemoteHost::Announcement::Case::notVisible: return QStringLiteral("notVisible");
    }
    return QStringLiteral("pending");
}

QVariantMap NetworkController::currentJob() const {
    const auto& job = host_->currentJob();
    if (!job) return {};
    // An absent value becomes an empty string, so the map has the same keys for every job and QML
    // need not test for them.
    const auto text = [](const std::optional<std::string>& value) {
        return value ? QString::fromStdString(*value) : QString();
    };
    return {{QStringLiteral("kind"), QString::fromUtf8(rawValue(job->kind))},
            {QStringLiteral("kindLabel"), QString::fromUtf8(displayName(job->kind))},
            {QStringLiteral("title"), QString::fromStdString(job->title)},
            {QStringLiteral("podcastTitle"), QString::fromStdString(job->podcastTitle)},
            {QStringLiteral("controllerName"), text(job->controllerName)},
            {QStringLiteral("detail"), text(job->detail)},
            {QStringLiteral("percentText"), text(job->percentText())},
            {QStringLiteral("state"), QString::fromUtf8(rawValue(job->state))}};
}

void NetworkController::saveSecret(const QString& text) {
    // The answer may come after the controller is gone, so it goes through a QPointer and is then
    // dropped.
    host_->setSecret(text.toStdString(), [self = QPointer<NetworkController>(this)](bool saved) {
        if (self) emit self->secretSaved(saved);
    });
}

// Takes the same path as saving, with an empty value and no callback, so secretSaved is not
// emitted for a removal.
void NetworkController::removeSecret() { host_->setSecret({}); }

QString NetworkController::savedSecretProblem() const {
    return QString::fromStdString(SettingsRules::savedSecretProblem(host_->credentials()->current().text()));
}

bool NetworkController::dispatchEnabled() const {
    // Sending work away is off until the setting has been stored.
    return defaults_->boolValue(ModelRules::remoteDispatchEnabledKey, false);
}

}  // namespace velmarin::app
