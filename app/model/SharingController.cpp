/*
 * Sets up what is known about sharing and publishing at start: command-line values and saved
 * settings at once, the keychain's answers later from background work. From the keychain it keeps
 * just whether a token exists, not the token itself.
 */
#include "model/SharingController.h"

#include "analysis/APIKeys.h"
#include "rules/ModelRules.h"

namespace velmarin::app {

SharingController::SharingController(const std::vector<std::string>& arguments, UserDefaults& defaults,
                                     KeychainBackend keychain, BackgroundWork& work, QObject* parent)
    : QObject(parent) {
    scriptedToken_ = ModelRules::valueAfter(arguments, "--share-token");
    hasSharingToken.set(scriptedToken_.has_value());
    scriptedPublish_ = scriptedPublishFrom(arguments);
    savedPublishTargets.set(PublishTargets::load(defaults));
    keptUpToDate.set(keptUpToDateFrom(defaults.stringList(ModelRules::publishAutomaticallyKey)));

    struct Found {
        bool sharingToken = false;
        std::set<Uuid> publishTokens;
    };
    const bool askForSharingToken = !scriptedToken_;
    // The job gets its own copy of the targets and the keychain backend, so it doesn't touch this
    // object off the main thread.
    work.run<Found>(
        [keychain = std::move(keychain), targets = PublishTargets::load(defaults),
         askForSharingToken](std::stop_token) {
            const APIKeys keys(keychain);
            Found found;
            if (askForSharingToken) found.sharingToken = keys.sharingToken().has_value();
            for (const auto& target : targets) {
                if (keys.publishToken(target.id)) found.publishTokens.insert(target.id);
            }
            return found;
        },
        [this, askForSharingToken](WorkResult<Found> result) {
            // If the job failed, the values set above stay as they are.
            if (!result.value) return;
            // With a token from the command line the keychain wasn't asked, and writing its
            // default false here would undo the true set earlier.
            if (askForSharingToken) hasSharingToken.set(result.value->sharingToken);
            publishTokens.set(std::move(result.value->publishTokens));
        });
}

std::set<PublishKey> SharingController::keptUpToDateFrom(const std::vector<std::string>& stored) {
    std::set<PublishKey> keys;
    for (const auto& text : stored) {
        // Entries that can't be parsed are skipped, and duplicates merge in the set.
        if (const auto key = PublishKey::fromStored(text)) keys.insert(*key);
    }
    return keys;
}

std::optional<SharingController::ScriptedPublish> SharingController::scriptedPublishFrom(
    const std::vector<std::string>& arguments) {
    const auto value = ModelRules::valueAfter(arguments, "--publish-target");
    if (!value) return std::nullopt;
    const auto equals = value->find('=');
    if (equals == std::string::npos) return std::nullopt;
    // The split is at the first equals sign: "News=x=y" gives the name "News" and the site text
    // "x=y". Text that is no site address yields no scripted publish.
    const auto site = PublishTargets::siteURL(std::string_view(*value).substr(equals + 1));
    if (!site) return std::nullopt;
    PublishTarget target{PublishTarget::stableID(*site), value->substr(0, equals), *site};
    return ScriptedPublish{std::move(target), ModelRules::valueAfter(arguments, "--publish-token").value_or("")};
}

}  // namespace velmarin::app
