/*
 * Answers the publish sheet's questions about a podcast and a target, and keeps the marks for
 * automatic publishing. Work on files or the network runs in the background on copied values, and
 * its result reaches the caller through done. The ledger and change queries go through the
 * podcast's lease and turn a refused lease or a thrown error into a plain fallback value. When the
 * podcast has no library entry, they call done before returning, so callers must be ready for an
 * immediate answer.
 */
#include "model/sharing/PublishBookkeeping.h"

#include <algorithm>
#include <vector>

#include <QPointer>
#include <nlohmann/json.hpp>

#include "analysis/APIKeys.h"
#include "model/AppModel.h"
#include "model/LeasedWork.h"
#include "rules/ModelRules.h"
#include "sharing/LibraryPublishing.h"
#include "sharing/PublishClient.h"
#include "sharing/PublishError.h"
#include "support/ErrorText.h"

namespace velmarin::app::publishing {

std::vector<std::string> storedKeptUpToDate(const std::set<PublishKey>& kept) {
    std::vector<std::string> stored;
    for (const auto& key : kept) stored.push_back(key.stored());
    // The set is ordered by key, which need not match the order of the stored texts.
    std::ranges::sort(stored);
    return stored;
}

// Inserting a mark that is there or erasing one that isn't leaves the set equal, so repeated calls
// do no harm.
void keepUpToDate(AppModel& model, const Uuid& podcast, const Uuid& target, bool keep) {
    auto& kept = model.sharing().keptUpToDate;
    auto changed = kept.get();
    if (keep) {
        changed.insert(PublishKey{podcast, target});
    } else {
        changed.erase(PublishKey{podcast, target});
    }
    // Written whole each time.
    const auto stored = storedKeptUpToDate(changed);
    // Observers hear only of a real change. The stored texts are made before this line because it
    // moves the set away.
    if (changed != kept.get()) kept.set(std::move(changed));
    model.services()->defaults->set(ModelRules::publishAutomaticallyKey, stored);
}

void askPublishSite(AppModel& model, const PublishTarget& target,
                    std::function<void(std::optional<std::string> problem)> done) {
    const auto& scripted = model.sharing().scriptedPublish();
    const bool isScripted = scripted && scripted->target.id == target.id;
    const auto services = model.services();
    model.work().run<PublishSite>(
        [keychain = services->keychain, http = services->http ? services->http : std::make_shared<const HttpClient>(),
         target, isScripted, scriptedToken = isScripted ? scripted->token : std::string()](std::stop_token stop) {
            const auto token = isScripted ? std::optional<std::string>(scriptedToken)
                                          : APIKeys(keychain).publishToken(target.id);
            // Thrown here, the missing token takes the same path as a network error and reaches
            // done as text.
            if (!token || token->empty()) throw PublishError::noToken(target.name);
            return PublishClient(target, *token, http).hello(stop);
        },
        [owner = QPointer<AppModel>(&model), id = target.id, done = std::move(done)](WorkResult<PublishSite> result) {
            if (!result.value) {
                done(errorText(result.error, "The site could not be asked."));
                return;
            }
            // The model may be gone by now; then the answer isn't filed, but done is still called.
            if (owner) owner->sharing().publishSites.change([&](auto& sites) { sites[id] = *result.value; });
            done(std::nullopt);
        });
}

void publishLedger(AppModel& model, const Uuid& podcast, const PublishTarget& target,
                   std::function<void(PublishLedger)> done) {
    const auto entry = model.library().entry(podcast);
    if (!entry) {
        done(PublishLedger(target.site));
        return;
    }
    runLeased<PublishLedger>(
        model.work(), model.library().library().lifetime(), podcast,
        [folder = entry->folder(), target](std::stop_token) { return PublishLedger::load(target, folder); },
        [done = std::move(done), site = target.site](std::optional<WorkResult<PublishLedger>> result) {
            // An empty result means the lease was refused, and a result without a value means
            // loading threw; both give a new ledger for the site.
            done(result && result->value ? std::move(*result->value) : PublishLedger(site));
        });
}

void publishChanges(AppModel& model, const Uuid& podcast, const PublishTarget& target,
                    std::function<void(std::optional<PublishChanges>)> done) {
    const auto entry = model.library().entry(podcast);
    if (!entry) {
        done(std::nullopt);
        return;
    }
    PodcastLibrary& library = model.library().library();
    runLeased<PublishChanges>(
        model.work(), library.lifetime(), podcast,
        [&library, entry = *entry, target](std::stop_token stop) {
            const auto fingerprints = publishFingerprints(library, entry, stop);
            // Compares the podcast as it is now with what the ledger says this target has taken.
            return PublishLedger::load(target, entry.folder()).changes(fingerprints);
        },
        [done = std::move(done)](std::optional<WorkResult<PublishChanges>> result) {
            done(result && result->value ? std::optional<PublishChanges>(*result->value) : std::nullopt);
        });
}

}  // namespace velmarin::app::publishing
