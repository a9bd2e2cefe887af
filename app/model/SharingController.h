#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QObject>

#include "model/ModelRequests.h"
#include "model/Tracked.h"
#include "platform/BackgroundWork.h"
#include "sharing/PublishSite.h"
#include "sharing/PublishTarget.h"
#include "support/KeychainSecrets.h"
#include "support/UserDefaults.h"

namespace velmarin::app {

// Sharing packages and publishing to the user's own sites: whether a token is
// at hand, the saved targets, the pairs kept up to date, and the stage of
// every export, share and publish. Main thread only. Tokens never leave the
// keyring for anything but the request that needs them: nothing here logs,
// shows or stores one.
class SharingController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasSharingToken READ hasSharingTokenValue NOTIFY hasSharingTokenChanged)

public:
    struct ScriptedPublish {
        PublishTarget target;
        std::string token;
    };

    // Reads the launch arguments and the settings now; the keyring is asked
    // off the GUI thread and its answers arrive shortly after.
    SharingController(const std::vector<std::string>& arguments, UserDefaults& defaults, KeychainBackend keychain,
                      BackgroundWork& work, QObject* parent = nullptr);

    Tracked<std::map<Uuid, ExportActivity>> exports{[this] { emit exportsChanged(); }};
    Tracked<std::map<Uuid, ShareStage>> shares{[this] { emit sharesChanged(); }};
    Tracked<bool> hasSharingToken{[this] { emit hasSharingTokenChanged(); }};
    Tracked<std::vector<PublishTarget>> savedPublishTargets{[this] { emit savedPublishTargetsChanged(); }};
    Tracked<std::set<Uuid>> publishTokens{[this] { emit publishTokensChanged(); }};
    // A site's last hello answer, by target id.
    Tracked<std::map<Uuid, PublishSite>> publishSites{[this] { emit publishSitesChanged(); }};
    Tracked<std::map<PublishKey, PublishStage>> publishes{[this] { emit publishesChanged(); }};
    Tracked<std::set<PublishKey>> keptUpToDate{[this] { emit keptUpToDateChanged(); }};

    // The sharing token given after "--share-token", for unattended runs.
    const std::optional<std::string>& scriptedToken() const { return scriptedToken_; }
    const std::optional<ScriptedPublish>& scriptedPublish() const { return scriptedPublish_; }

    // The stored list "publishAutomatically": texts that don't read are skipped.
    static std::set<PublishKey> keptUpToDateFrom(const std::vector<std::string>& stored);
    // "--publish-target" (a name, "=", a site address) and "--publish-token".
    static std::optional<ScriptedPublish> scriptedPublishFrom(const std::vector<std::string>& arguments);

    bool hasSharingTokenValue() const { return hasSharingToken.get(); }

signals:
    void exportsChanged();
    void sharesChanged();
    void hasSharingTokenChanged();
    void savedPublishTargetsChanged();
    void publishTokensChanged();
    void publishSitesChanged();
    void publishesChanged();
    void keptUpToDateChanged();

private:
    std::optional<std::string> scriptedToken_;
    std::optional<ScriptedPublish> scriptedPublish_;
};

}  // namespace velmarin::app
