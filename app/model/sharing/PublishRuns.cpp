/*
 * Sends podcasts to publish sites, with at most one run at a time for each pair of podcast and
 * target. publish() checks and registers a run on the main thread, then a leased background body
 * greets the site, compares fingerprints with the ledger, packs, submits and records what was
 * sent. The body never touches the shared stages itself: it posts changes to the main queue, where
 * setStageFromRun() drops those of a run that has ended or been cancelled. finish() removes the
 * run and sets its last stage. Cancelling only requests a stop, so a run stays registered until
 * finish() sees it.
 */
#include "model/sharing/PublishRuns.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <variant>

#include <QPointer>

#include "analysis/APIKeys.h"
#include "model/LeasedWork.h"
#include "model/sharing/ShareSheetModel.h"
#include "packages/AnalyzerPackage.h"
#include "packages/LibraryPackages.h"
#include "rules/PublishSheetRules.h"
#include "sharing/ExchangeError.h"
#include "sharing/LibraryPublishing.h"
#include "sharing/PublishClient.h"
#include "sharing/PublishError.h"
#include "sharing/PublishLedger.h"
#include "store/PodcastStoreError.h"
#include "support/CancellationError.h"
#include "support/ErrorText.h"

namespace velmarin::app {

namespace fs = std::filesystem;

namespace {

// The working folder goes whichever way the run ends.
struct WorkingFolder {
    // The random part keeps runs that overlap from sharing a folder.
    fs::path path = fs::temp_directory_path() / ("velmarin-publish-" + Uuid::random().text());
    ~WorkingFolder() {
        std::error_code ignored;
        // The error_code form reports failure without throwing, which matters in a destructor that
        // may run while another exception is in flight. A folder that was never created is no
        // error.
        fs::remove_all(path, ignored);
    }
};

}  // namespace

// With upToDate set nothing was sent and the other fields keep their defaults.
struct PublishRuns::Outcome {
    bool upToDate = false;
    SubmissionStanding standing;
    std::int64_t episodes = 0;
    bool whole = false;
};

PublishRuns::PublishRuns(Dependencies dependencies, QObject* parent)
    : QObject(parent), library_(dependencies.library), sharing_(dependencies.sharing), work_(dependencies.work),
      defaults_(std::move(dependencies.defaults)), keychain_(std::move(dependencies.keychain)),
      http_(std::move(dependencies.http)), trace_(std::move(dependencies.trace)) {}

void PublishRuns::trace(const std::string& line) const {
    if (trace_) trace_(line);
}

// No stage erases the entry, so a pair at rest is simply absent from the map.
void PublishRuns::setStage(const PublishKey& key, std::optional<PublishStage> stage) {
    sharing_.publishes.change([&](auto& stages) {
        if (stage) {
            stages[key] = std::move(*stage);
        } else {
            stages.erase(key);
        }
    });
}

void PublishRuns::publish(const Uuid& podcast, const Uuid& targetID, bool everything, bool quietly) {
    const PublishKey key{podcast, targetID};
    const auto entry = library_.entry(podcast);
    if (!entry) return;
    const auto found = sharing_.publishes->find(key);
    const PublishStage* current = found == sharing_.publishes->end() ? nullptr : &found->second;
    // The stage alone isn't enough: runs_ holds the key until finish(), whatever the stage says in
    // the meantime.
    if (publishsheet::isWorking(current) || runs_.contains(key)) return;
    const auto targets = sharing_.publishTargets();
    const auto target = std::ranges::find(targets, targetID, &PublishTarget::id);
    if (target == targets.end()) return;
    const auto& scripted = sharing_.scriptedPublish();
    const bool isScripted = scripted && scripted->target.id == targetID;
    // Fails before a run is registered, so the stage changes but runEnded is not emitted.
    if (!sharing_.hasPublishToken(targetID) || (isScripted && scripted->token.empty())) {
        setStage(key, PublishStage{PublishStage::Failed{PublishError::noToken(target->name).what()}});
        return;
    }

    // Copied before the next line, because current points into the map that setStage() is about to
    // change.
    const std::optional<PublishStage> previous = current ? std::optional<PublishStage>(*current) : std::nullopt;
    setStage(key, PublishStage{PublishStage::Asking{}});
    // The ID tells this run from a later one for the same key, so late posts and results can be
    // matched to their run.
    const std::uint64_t runID = nextRun_++;
    auto& run = runs_[key];
    run = Run{runID, {}};

    const auto submitterText = defaults_->stringValue(std::string(ShareSheetModel::submitterKey), "");
    const std::string submitter = submitterText.empty() ? "Velmarin" : submitterText;
    PodcastLibrary& library = library_.library();
    const auto queue = work_.sharedQueue();
    // The background body only carries this pointer along; it is tested and used in callbacks on
    // the main thread.
    const QPointer<PublishRuns> self(this);
    // Stage changes made by the run land on the main thread while it is current.
    auto post = [queue, self, key, runID](std::function<bool(const PublishStage*)> when, PublishStage stage) {
        queue->post([self, key, runID, when = std::move(when), stage = std::move(stage)]() mutable {
            if (self) self->setStageFromRun(key, runID, std::move(when), std::move(stage));
        });
    };
    // Unlike a stage, the site's answer is filed even if the run has been cancelled, since it
    // tells about the site and not the run.
    auto greeted = [queue, self, id = targetID](PublishSite site) {
        queue->post([self, id, site = std::move(site)] {
            if (self) self->sharing_.publishSites.change([&](auto& sites) { sites[id] = site; });
        });
    };
    auto traceLine = [queue, self](std::string line) {
        queue->post([self, line = std::move(line)] {
            if (self) self->trace(line);
        });
    };

    runLeased<Outcome>(
        work_, library.lifetime(), podcast,
        [&library, entry = *entry, target = *target, isScripted, scriptedToken = isScripted ? scripted->token : "",
         keychain = keychain_, http = http_, submitter, everything, runStop = run.stop.get_token(), post, greeted,
         traceLine](std::stop_token leaseStop) -> Outcome {
            // Closing the podcast or cancelling the run stops it.
            const auto both = std::make_shared<std::stop_source>();
            // If a stop was requested before this point, the callback runs at once, so an early
            // cancel isn't lost.
            std::stop_callback byLease(leaseStop, [both] { both->request_stop(); });
            std::stop_callback byCancel(runStop, [both] { both->request_stop(); });
            const auto stop = both->get_token();

            const auto token = isScripted ? std::optional<std::string>(scriptedToken)
                                          : APIKeys(keychain).publishToken(target.id);
            // Checked again because the stored token may have been removed since publish() looked.
            if (!token || token->empty()) throw PublishError::noToken(target.name);
            // Declared ahead of the steps that can fail, so each return or exception from here on
            // removes the folder.
            WorkingFolder working;
            const PublishClient client(target, *token, http);
            const auto site = client.hello(stop);
            greeted(site);

            const auto snapshot = library.snapshot(entry, stop);
            if (!snapshot) throw PodcastStoreError::noPodcast();
            // Turned away before any packing, so a podcast the site doesn't take costs only the
            // greeting and a snapshot.
            if (!site.takes(snapshot->feedURL)) throw PublishError::notThisPodcast(target.name);

            const auto folder = entry.folder();
            auto ledger = PublishLedger::load(target, folder);
            auto exchange = client.exchange();
            exchange.attempts = 3;
            exchange.pause = std::chrono::seconds(2);
            // An earlier submission may have been decided since. It is settled before the
            // comparison below, which reads the same ledger.
            if (ledger.pending) {
                std::optional<SubmissionStanding> standing;
                try {
                    standing = exchange.standing(ledger.pending->submission, stop);
                } catch (const CancellationError&) {
                    // Without this clause the catch-all below would swallow a cancel and the run
                    // would carry on.
                    throw;
                } catch (...) {
                    // The site will still answer next time; go on with what we know.
                }
                if (standing) {
                    ledger.settle(standing->status);
                    // Saved at once, so the settled standing is kept even if the run stops or
                    // finds nothing to send.
                    ledger.save(target.id, folder);
                }
            }

            // Taken before packing, and these same values go into the ledger. A file edited during
            // the export therefore still differs from its record at the next comparison.
            const auto fingerprints = publishFingerprints(library, entry, stop);
            const auto changes = ledger.changes(fingerprints);
            bool whole = everything;
            if (!everything) {
                if (changes.isEmpty()) return Outcome{.upToDate = true};
                // A partial package needs both a site that accepts one and a podcast record in the
                // ledger. If the site accepts partial packages but the ledger has no podcast
                // record, whole becomes true and every episode goes.
                whole = !(site.accepts.partial && ledger.podcast.has_value());
            }
            if (stop.stop_requested()) throw CancellationError();

            post([](const PublishStage*) { return true; }, PublishStage{PublishStage::Preparing{}});
            fs::create_directories(working.path);
            const auto zip = working.path / AnalyzerPackage::zipName(entry.title);
            auto options = PackageOptions::publishing(
                site.accepts.transcripts, site.accepts.utterances,
                whole ? std::nullopt : std::optional<std::set<std::string>>(changes.stems));
            const auto manifest = LibraryPackages::exportPackage(
                library, entry, zip, options,
                [post](const ExportProgress& progress) {
                    // Progress lands only while the stage is still Preparing, so a late report
                    // can't replace Sending.
                    post(
                        [](const PublishStage* stage) {
                            return stage && std::holds_alternative<PublishStage::Preparing>(stage->stage);
                        },
                        PublishStage{PublishStage::Preparing{progress}});
                },
                stop);

            std::map<std::string, std::string> episodes;
            for (const auto& [stem, fingerprint] : fingerprints.episodes) {
                // With fingerprints for a, b and c and only b changed, a partial run counts 1 and
                // a whole run 3. A changed stem that has no fingerprint isn't counted.
                if (whole || changes.stems.contains(stem)) episodes.emplace(stem, fingerprint);
            }
            const auto count = static_cast<std::int64_t>(episodes.size());
            const std::string note = whole ? "Every episode (" + std::to_string(count) + " with files)"
                                           : std::to_string(count) + " episodes changed";
            SubmissionStanding standing;
            try {
                standing = exchange.submit(
                    zip, manifest, submitter, note, std::nullopt,
                    [post, traceLine](const SubmissionProgress& progress) {
                        // The trace line below is posted separately and isn't tied to the run's
                        // ID, so it can still appear after a cancel.
                        post(publishsheet::isWorking, PublishStage{PublishStage::Sending{progress}});
                        traceLine("publish: " + progress.text());
                    },
                    stop);
            } catch (const ExchangeError& error) {
                // Only exchange errors are reworded with the target's name; a cancellation passes
                // through unchanged for finish() to recognise.
                throw PublishError::from(error, target.name);
            }

            PublishLedger::Sent sent;
            sent.submission = standing.id;
            sent.at = std::chrono::time_point_cast<TimePoint::duration>(std::chrono::system_clock::now());
            sent.podcast = fingerprints.podcast;
            sent.episodes = episodes;
            sent.whole = whole;
            // Recorded only once submit has returned. A failure before this leaves the sent
            // episodes as the ledger had them, so the next run finds the same changes again.
            ledger.record(sent, standing.status);
            ledger.save(target.id, folder);
            return Outcome{false, standing, count, whole};
        },
        [self, key, runID, name = target->name, previous, quietly](std::optional<WorkResult<Outcome>> result) {
            // The owner may have been destroyed while the body ran; then there is no stage left to
            // set.
            if (!self) return;
            // A podcast already closing never ran its body: nothing to show.
            self->finish(key, runID, name, previous, quietly,
                         result ? std::move(*result)
                                : WorkResult<Outcome>{std::nullopt, std::make_exception_ptr(CancellationError())});
        });
}

void PublishRuns::setStageFromRun(const PublishKey& key, std::uint64_t run,
                                  std::function<bool(const PublishStage*)> when, PublishStage stage) {
    const auto current = runs_.find(key);
    // If run 4 has ended and run 5 holds the key, a post still queued from run 4 is dropped here.
    if (current == runs_.end() || current->second.id != run || current->second.stop.stop_requested()) return;
    const auto found = sharing_.publishes->find(key);
    // The condition is tested on arrival and not when posting, because the stage may have moved
    // on; it gets null when there is none.
    if (!when(found == sharing_.publishes->end() ? nullptr : &found->second)) return;
    setStage(key, std::move(stage));
}

void PublishRuns::finish(const PublishKey& key, std::uint64_t run, const std::string& targetName,
                         std::optional<PublishStage> previous, bool quietly, WorkResult<Outcome> result) {
    const auto current = runs_.find(key);
    if (current == runs_.end() || current->second.id != run) return;
    // Read before the erase, which makes current invalid.
    const bool cancelled = current->second.stop.stop_requested();
    runs_.erase(current);
    // A cancel wins even over a submission that went through: the stage is cleared, while the
    // ledger already saved by the body stays.
    if (cancelled || (result.error && isCancellation(result.error))) {
        setStage(key, std::nullopt);
    } else if (result.error) {
        const auto message = errorText(result.error, "The site could not be published to.");
        setStage(key, PublishStage{PublishStage::Failed{message}});
        trace("publish: failed: " + message);
    } else if (result.value->upToDate) {
        // A quiet run puts back the stage from before it started, which may be none, so an
        // automatic check that finds nothing leaves no trace in the sheet.
        setStage(key, quietly ? previous : std::optional<PublishStage>(PublishStage{PublishStage::UpToDate{}}));
        trace("publish: " + targetName + " is up to date");
    } else {
        const auto& outcome = *result.value;
        setStage(key, PublishStage{PublishStage::Sent{outcome.standing, outcome.episodes}});
        trace("publish: " + std::string(rawValue(outcome.standing.status)) + " as " + outcome.standing.id + ", " +
              (outcome.whole ? "whole" : "partial") + ", " + std::to_string(outcome.episodes) + " episodes");
    }
    // Comes after the run has left runs_, so a listener can start the same pair again straight
    // away.
    emit runEnded();
}

// Does nothing without a run. Otherwise the stage stays until the body notices the stop and
// finish() clears it.
void PublishRuns::cancelPublish(const Uuid& podcast, const Uuid& target) {
    const auto found = runs_.find(PublishKey{podcast, target});
    if (found != runs_.end()) found->second.stop.request_stop();
}

void PublishRuns::cancelRuns(const Uuid& target) {
    for (auto& [key, run] : runs_) {
        if (key.target == target) run.stop.request_stop();
    }
}

// Each podcast gets its own lease, so one that is closing doesn't hold up the others. The call
// returns without waiting, and the results are not reported.
void PublishRuns::removeLedgers(const Uuid& target) {
    for (const auto& entry : library_.entries.get()) {
        runLeased<bool>(
            work_, library_.library().lifetime(), entry.id,
            [target, folder = entry.folder()](std::stop_token) {
                PublishLedger::remove(target, folder);
                return true;
            },
            [](std::optional<WorkResult<bool>>) {});
    }
}

}  // namespace velmarin::app
