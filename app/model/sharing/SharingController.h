#pragma once

#include <functional>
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
#include "support/HttpClient.h"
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
    // True while the podcast's package is being written.
    bool writesPackage(const Uuid& podcast) const;
    Tracked<std::map<Uuid, ShareStage>> shares{[this] { emit sharesChanged(); }};
    Tracked<bool> hasSharingToken{[this] { emit hasSharingTokenChanged(); }};
    Tracked<std::vector<PublishTarget>> savedPublishTargets{[this] { emit savedPublishTargetsChanged(); }};
    Tracked<std::set<Uuid>> publishTokens{[this] { emit publishTokensChanged(); }};
    // A site's last hello answer, by target id.
    Tracked<std::map<Uuid, PublishSite>> publishSites{[this] { emit publishSitesChanged(); }};
    Tracked<std::map<PublishKey, PublishStage>> publishes{[this] { emit publishesChanged(); }};
    Tracked<std::set<PublishKey>> keptUpToDate{[this] { emit keptUpToDateChanged(); }};

    // The client the sites are greeted with.
    void setHttp(std::shared_ptr<const HttpClient> http) { http_ = std::move(http); }
    // The developer trace; empty when tracing wasn't asked for.
    void setTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }

    // Stores the token (white space trimmed) in the keyring, or deletes it for
    // none or a blank text, off the GUI thread; then reads whether a token is
    // at hand. `done` gets whether the keyring took the change.
    void setSharingToken(std::optional<std::string> token, std::function<void(bool accepted)> done = {});

    // Greets the site with the token and, once it answered, keeps the token in
    // the keyring and the target in the saved list. `done` gets the new target,
    // or the text of what went wrong (nothing is stored then).
    using AddDone = std::function<void(std::optional<PublishTarget> added, std::string problem)>;
    void addPublishTarget(std::string name, std::string address, std::string token, AddDone done);
    // Cancels the target's runs, then forgets the target, its token, its
    // greeting, its stages and the podcasts kept up to date on it, and last
    // deletes what was recorded as published to it.
    void removePublishTarget(const Uuid& id);
    // What removing a target asks of the publish runs: first to cancel the
    // target's runs, last to delete its ledgers.
    void setTargetRemoval(std::function<void(const Uuid&)> cancelRuns, std::function<void(const Uuid&)> removeLedgers) {
        cancelRuns_ = std::move(cancelRuns);
        removeLedgers_ = std::move(removeLedgers);
    }
    // The saved targets, after the scripted run's own when there is one.
    std::vector<PublishTarget> publishTargets() const;
    bool hasPublishToken(const Uuid& id) const;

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
    UserDefaults& defaults_;
    KeychainBackend keychain_;
    BackgroundWork& work_;
    std::shared_ptr<const HttpClient> http_;
    std::function<void(const std::string&)> trace_;
    std::optional<std::string> scriptedToken_;
    std::optional<ScriptedPublish> scriptedPublish_;
    std::function<void(const Uuid&)> cancelRuns_;
    std::function<void(const Uuid&)> removeLedgers_;
};

}  // namespace velmarin::app
