/*
 * Keeps the state of sharing and publishing that the rest of the app watches, and changes it
 * together with the settings and the keyring behind it. Work on the keyring or the network runs in
 * the background with its own copies of what it needs; its callback then updates the tracked
 * members, which tell their readers. The saved targets and the pairs kept up to date live both in
 * the settings and in a tracked member, so a change has to write both. A token or target from the
 * launch arguments stands beside the stored ones and is not saved.
 */
#include "model/sharing/SharingController.h"

#include "analysis/APIKeys.h"
#include "model/sharing/PublishBookkeeping.h"
#include "rules/LaunchArguments.h"
#include "rules/ModelRules.h"
#include "sharing/PublishClient.h"
#include "sharing/PublishError.h"
#include "support/ErrorText.h"
#include "support/Text.h"

#include <nlohmann/json.hpp>

namespace velmarin::app {

SharingController::SharingController(const std::vector<std::string>& arguments, UserDefaults& defaults,
                                     KeychainBackend keychain, BackgroundWork& work, QObject* parent)
    : QObject(parent), defaults_(defaults), keychain_(keychain), work_(work) {
    scriptedToken_ = LaunchArguments(arguments).token("--share-token", LaunchArguments::shareTokenVariable);
    // Without a scripted token this starts as false and turns true only when the keyring has
    // answered.
    hasSharingToken.set(scriptedToken_.has_value());
    scriptedPublish_ = scriptedPublishFrom(arguments);
    savedPublishTargets.set(PublishTargets::load(defaults));
    keptUpToDate.set(keptUpToDateFrom(defaults.stringList(ModelRules::publishAutomaticallyKey)));

    struct Found {
        bool sharingToken = false;
        std::set<Uuid> publishTokens;
    };
    const bool askForSharingToken = !scriptedToken_;
    // The member already holds its copy of the keychain, so the parameter can be moved into the
    // task. The targets are loaded into the task as well, which keeps it off the tracked list.
    work.run<Found>(
        [keychain = std::move(keychain), targets = PublishTargets::load(defaults),
         askForSharingToken](std::stop_token) {
            const APIKeys keys(keychain);
            Found found;
            // Only whether a token exists is passed on; its text stays inside the task.
            if (askForSharingToken) found.sharingToken = keys.sharingToken().has_value();
            for (const auto& target : targets) {
                if (keys.publishToken(target.id)) found.publishTokens.insert(target.id);
            }
            return found;
        },
        [this, askForSharingToken](WorkResult<Found> result) {
            // When the task failed, the values set at the start stay as they are.
            if (!result.value) return;
            // With a scripted token the keyring was not asked, and its unset answer must not
            // overwrite the true from above.
            if (askForSharingToken) hasSharingToken.set(result.value->sharingToken);
            publishTokens.set(std::move(result.value->publishTokens));
        });
}

bool SharingController::writesPackage(const Uuid& podcast) const {
    const auto found = exports->find(podcast);
    // An entry alone is not enough: exports in other stages stay in the table too.
    return found != exports->end() && std::holds_alternative<ExportActivity::Writing>(found->second.stage);
}

void SharingController::setSharingToken(std::optional<std::string> token, std::function<void(bool)> done) {
    struct Outcome {
        bool accepted = false;
        bool available = false;
    };
    work_.run<Outcome>(
        [keychain = keychain_, token = std::move(token)](std::stop_token) {
            const APIKeys keys(keychain);
            Outcome outcome;
            outcome.accepted = keys.setSharingToken(token);
            // Read back instead of judged by the argument: a blank text is a deletion, so the
            // keyring can accept the change and still hold no token afterwards.
            outcome.available = keys.sharingToken().has_value();
            return outcome;
        },
        [this, done = std::move(done)](WorkResult<Outcome> result) {
            // A task that failed has no value and counts as not accepted. On success a scripted
            // token keeps the flag true, even when the stored one was just deleted.
            const bool accepted = result.value && result.value->accepted;
            // A refused write changed nothing, whatever a locked keyring now reads as.
            if (accepted) hasSharingToken.set(scriptedToken_.has_value() || result.value->available);
            if (done) done(accepted);
        });
}

// The callback must not be empty, as it is called unchecked. For an unreadable address it runs
// before this method returns, otherwise after the background work.
void SharingController::addPublishTarget(std::string name, std::string address, std::string token, AddDone done) {
    const auto site = PublishTargets::siteURL(address);
    if (!site) {
        done(std::nullopt, PublishError::refused("That is not a web address.").what());
        return;
    }
    struct Added {
        PublishTarget target;
        PublishSite greeting;
    };
    work_.run<Added>(
        [keychain = keychain_, http = http_ ? http_ : std::make_shared<const HttpClient>(), site = *site,
         name = text::trimmed(name), token = text::trimmed(token)](std::stop_token stop) {
            // The client needs a named target before the site has told its own name. With nothing
            // typed and the host "myhost", the target starts as "myhost"; if the greeting says "My
            // Shows", that is kept instead. A typed name always wins.
            std::string provisional = name;
            if (provisional.empty()) provisional = std::string(site.host());
            if (provisional.empty()) provisional = "Site";
            PublishTarget target{Uuid::random(), provisional, site};
            // Greeted before the keyring is touched: if this throws, no token is stored. The
            // exception leaves the result without a value, and the callback turns its error into
            // the text for the caller.
            const auto greeting = PublishClient(target, token, http).hello(stop);
            if (name.empty() && !greeting.name.empty()) target.name = greeting.name;
            if (!APIKeys(keychain).setPublishToken(token, target.id)) {
                throw PublishError::refused("The token could not be kept in the keyring.");
            }
            return Added{std::move(target), greeting};
        },
        [this, done = std::move(done)](WorkResult<Added> result) {
            if (!result.value) {
                done(std::nullopt, errorText(result.error, "The site could not be added."));
                return;
            }
            // Appended to the list as it is now: other changes may have come meanwhile.
            auto targets = savedPublishTargets.get();
            targets.push_back(result.value->target);
            PublishTargets::save(targets, defaults_);
            savedPublishTargets.set(std::move(targets));
            publishTokens.change([&](auto& ids) { ids.insert(result.value->target.id); });
            publishSites.change([&](auto& sites) { sites[result.value->target.id] = result.value->greeting; });
            if (trace_)
                trace_("publish: added " + result.value->target.name + " at " + result.value->target.site.text());
            // Called last, so the caller finds the list, the token's id and the greeting already
            // in place.
            done(result.value->target, {});
        });
}

void SharingController::removePublishTarget(const Uuid& id) {
    // Comes before anything is erased, so that no run is left working for a target whose records
    // are disappearing.
    if (cancelRuns_) cancelRuns_(id);
    auto targets = savedPublishTargets.get();
    // An unknown id erases nothing here. A scripted target is not in this list, so publishTargets
    // goes on naming it.
    std::erase_if(targets, [&](const PublishTarget& target) { return target.id == id; });
    PublishTargets::save(targets, defaults_);
    savedPublishTargets.set(std::move(targets));
    publishTokens.change([&](auto& ids) { ids.erase(id); });
    publishSites.change([&](auto& sites) { sites.erase(id); });
    // Stages are keyed by podcast and target together, and several podcasts may have one for this
    // target, so the whole table is searched.
    publishes.change(
        [&](auto& stages) { std::erase_if(stages, [&](const auto& entry) { return entry.first.target == id; }); });
    // The setting is rewritten and its readers told only when a pair really goes. The rewrite
    // starts from the pairs that could be read, so stored texts that could not be read vanish with
    // it.
    if (std::ranges::any_of(keptUpToDate.get(), [&](const PublishKey& key) { return key.target == id; })) {
        auto kept = keptUpToDate.get();
        std::erase_if(kept, [&](const PublishKey& key) { return key.target == id; });
        defaults_.set(ModelRules::publishAutomaticallyKey, publishing::storedKeptUpToDate(kept));
        keptUpToDate.set(std::move(kept));
    }
    // Passing no token deletes the entry. Nobody waits for the outcome, because the id has already
    // left publishTokens.
    work_.run<bool>(
        [keychain = keychain_, id](std::stop_token) { return APIKeys(keychain).setPublishToken(std::nullopt, id); },
        [](WorkResult<bool>) {});
    if (removeLedgers_) removeLedgers_(id);
}

std::vector<PublishTarget> SharingController::publishTargets() const {
    std::vector<PublishTarget> targets;
    if (scriptedPublish_) targets.push_back(scriptedPublish_->target);
    const auto& saved = savedPublishTargets.get();
    targets.insert(targets.end(), saved.begin(), saved.end());
    return targets;
}

bool SharingController::hasPublishToken(const Uuid& id) const {
    // The scripted target is matched by id, since its token is not entered in publishTokens.
    return publishTokens.get().contains(id) || (scriptedPublish_ && scriptedPublish_->target.id == id);
}

std::set<PublishKey> SharingController::keptUpToDateFrom(const std::vector<std::string>& stored) {
    // A set, so a pair stored twice counts once.
    std::set<PublishKey> keys;
    for (const auto& text : stored) {
        if (const auto key = PublishKey::fromStored(text)) keys.insert(*key);
    }
    return keys;
}

std::optional<SharingController::ScriptedPublish> SharingController::scriptedPublishFrom(
    const std::vector<std::string>& arguments) {
    const auto value = ModelRules::valueAfter(arguments, "--publish-target");
    if (!value) return std::nullopt;
    // Split at the first equals sign, so the address may contain more of them but the name none:
    // "Mine=host/?a=1" gives the name "Mine" and the address text "host/?a=1".
    const auto equals = value->find('=');
    if (equals == std::string::npos) return std::nullopt;
    const auto site = PublishTargets::siteURL(std::string_view(*value).substr(equals + 1));
    if (!site) return std::nullopt;
    // The id is derived from the site alone, unlike the random one of an added target, so giving
    // the same site another name leaves the id as it was.
    PublishTarget target{PublishTarget::stableID(*site), value->substr(0, equals), *site};
    auto token = LaunchArguments(arguments).token("--publish-token", LaunchArguments::publishTokenVariable);
    return ScriptedPublish{std::move(target), token.value_or("")};
}

}  // namespace velmarin::app
