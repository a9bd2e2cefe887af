#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/ModelRequests.h"
#include "sharing/PublishFingerprints.h"
#include "sharing/PublishLedger.h"
#include "sharing/PublishTarget.h"
#include "support/Uuid.h"

namespace velmarin::app {

class AppModel;

// What the publish sheet asks of the model besides the runs: the switch that
// keeps a site up to date, the site's answer, what the site has taken and
// what a run would send now. Main thread only; the answers come back on it.
namespace publishing {

// The kept-up-to-date marks as "publishAutomatically" stores them: sorted by their text.
std::vector<std::string> storedKeptUpToDate(const std::set<PublishKey>& kept);

// Marks or unmarks the podcast as kept up to date at the target and writes
// the stored list out whole, changed or not. Nothing checks that either exists.
void keepUpToDate(AppModel& model, const Uuid& podcast, const Uuid& target, bool keep);

// Greets the site with its token off the GUI thread. `done` gets none when it
// answered (the answer is filed in the site answers), else what to show;
// without a token nothing is sent.
void askPublishSite(AppModel& model, const PublishTarget& target,
                    std::function<void(std::optional<std::string> problem)> done);

// What the site has taken of the podcast, read inside the podcast's lifetime;
// a fresh ledger when there is none or the podcast is gone or closing.
void publishLedger(AppModel& model, const Uuid& podcast, const PublishTarget& target,
                   std::function<void(PublishLedger)> done);

// What a run would send now; none when the podcast is gone or closing or its
// fingerprints can't be worked out.
void publishChanges(AppModel& model, const Uuid& podcast, const PublishTarget& target,
                    std::function<void(std::optional<PublishChanges>)> done);

}  // namespace publishing
}  // namespace velmarin::app
