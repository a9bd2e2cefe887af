/*
 * Moves the slow work on the speaker models' folder and the hub token to background workers and
 * puts the answers into tracked values the views follow. Installing, removing, a run's load
 * failure and a change seen by the folder watch all end in refreshSpeakerModels(), which settles
 * whether models count as installed. Workers get copies of what they need; members are touched in
 * the completion callbacks. setModelFolder() has to come first, since without work_ these
 * operations do nothing beyond calling a refresh's callback.
 */
#include "model/speakers/SpeakersController.h"

#include <mutex>
#include <system_error>
#include <utility>

#include <QPointer>

#include "analysis/APIKeys.h"
#include "model/LibraryController.h"
#include "platform/BackgroundWork.h"
#include "speech/models/HFClient.h"
#include "speech/models/SpeakerModels.h"
#include "support/CancellationError.h"
#include "support/ErrorText.h"

namespace velmarin::app {

// The starting values come from the caller; the folder is not looked at here, so they stand until
// the first refresh answers.
SpeakersController::SpeakersController(std::shared_ptr<Diarizing> diarizer, bool installed, std::int64_t bytes,
                                       QObject* parent)
    : QObject(parent), hasSpeakerModels([this] { emit hasSpeakerModelsChanged(); }, installed),
      speakerModelsBytes([this] { emit speakerModelsBytesChanged(); }, bytes), diarizer_(std::move(diarizer)) {}

// Drops just the cached registry; revisions and pictures stay. A podcast without an entry is fine.
void SpeakersController::dropRegistry(const Uuid& podcast) {
    speakerRegistries.change([&](auto& table) { table.erase(podcast); });
}

// Keeps plain pointers to both helpers, so they must outlive their use here. The token is read
// last because loadHubToken() needs work_ and the keychain in models_.
void SpeakersController::setModelFolder(ModelFolder folder, BackgroundWork& work, LibraryController& library) {
    models_ = std::move(folder);
    work_ = &work;
    library_ = &library;
    if (models_.keychain.copyMatching) loadHubToken();
}

void SpeakersController::refreshSpeakerModels(std::function<void()> then) {
    struct Found {
        bool installed = false;
        std::int64_t bytes = 0;
        std::optional<std::string> problem;
        std::optional<std::string> fingerprint;  // read only while a run's failure stands
    };
    if (work_ == nullptr) {
        if (then) then();
        return;
    }
    // Kept in a member instead of the request's callback: if a newer refresh overtakes this one,
    // this answer is dropped and the newer one still calls the waiter.
    if (then) refreshWaiters_.push_back(std::move(then));
    work_->request<Found>(
        "speaker-models",
        [models = models_, failed = loadFailure_.has_value()](std::stop_token) {
            Found found;
            // `failed` was captured when the request was made. A failure recorded later finds no
            // fingerprint in this answer and so is not cleared by it.
            if (failed) found.fingerprint = SpeakerModels::filesFingerprint(models.folder);
            // Checks that were not supplied read as not installed, 0 bytes and no problem.
            found.installed = models.installed && models.installed(models.folder);
            found.bytes = models.bytes ? models.bytes(models.folder) : 0;
            if (!found.installed && models.problem) found.problem = models.problem(models.folder);
            return found;
        },
        [this](WorkResult<Found> result) {
            // If the look itself failed, the values stay as they were, but the waiters below still
            // run.
            if (result.value) {
                // What a run found damaged may have been mended by hand.
                if (loadFailure_ && result.value->fingerprint && *result.value->fingerprint != failedFingerprint_)
                    loadFailure_.reset();
                // A failure still standing overrules the folder check: files that look installed
                // but have the fingerprint of the failed run are shown as not installed, with the
                // run's words as the problem. Their size is still reported.
                if (loadFailure_) {
                    result.value->installed = false;
                    result.value->problem = loadFailure_;
                }
                hasSpeakerModels.set(result.value->installed);
                speakerModelsBytes.set(result.value->bytes);
                speakerModelsProblem.set(result.value->problem ? std::optional(speakerModelsDamageText(
                                                                     models_.folder, *result.value->problem))
                                                               : std::nullopt);
                // Models in place make an earlier failure old news.
                if (result.value->installed && !installingSpeakerModels.get()) speakerModelsError.set(std::nullopt);
            }
            // A waiter may refresh again; that one's waiters wait for its answer.
            const auto waiters = std::exchange(refreshWaiters_, {});
            // Walks a list already taken out of the member, so a callback that adds a waiter does
            // not disturb this loop.
            for (const auto& then : waiters) then();
        });
}

// Watches the folder set at the time of this call; setting another folder later does not move the
// watch.
void SpeakersController::watchModelFolder(std::unique_ptr<FolderWatch> watch, std::shared_ptr<Sleeper> sleeper) {
    if (work_ == nullptr) return;
    watch_ = std::make_unique<SettlingFolderWatch>(std::move(watch), *work_, std::move(sleeper));
    // The refresh clears a run's failure once the model files changed; side folders count for nothing.
    watch_->watch(models_.folder, {}, [this] { refreshSpeakerModels(); });
}

// Both members are set before the refresh, which captures whether a failure stands. If the files
// have changed since the run failed, that same refresh clears the failure again.
void SpeakersController::modelsFailedToLoad(const std::string& words, const std::string& fingerprint) {
    loadFailure_ = words;
    failedFingerprint_ = fingerprint;
    refreshSpeakerModels();
}

void SpeakersController::installSpeakerModels() { startInstall(std::nullopt); }

void SpeakersController::installSpeakerModelsFrom(const QUrl& folder) {
    if (!folder.isLocalFile()) return;
    startInstall(std::filesystem::path(folder.toLocalFile().toStdString()));
}

// Only asks the worker to stop; the installation counts as running until it has returned and the
// folder was read again. cancelling_ is a plain bool, so the signal is emitted by hand.
void SpeakersController::cancelSpeakerModelsInstall() {
    if (!installingSpeakerModels.get() || !installStop_) return;
    cancelling_ = true;
    installStop_->request_stop();
    emit installProgressChanged();
}

// Gives -1 without progress and during listing, whatever the fraction says; in a later step a
// fraction of 0.4 is returned as 0.4.
double SpeakersController::installProgressValue() const {
    const auto& progress = installProgress.get();
    return progress && progress->step != SpeakerModelsProgress::Step::listing ? progress->fraction : -1.0;
}

QString SpeakersController::installStatusText() const {
    if (cancelling_) return QStringLiteral("Stopping\u2026");
    const auto& progress = installProgress.get();
    return QString::fromStdString(speakerModelsProgressText(progress.value_or(SpeakerModelsProgress{})));
}

void SpeakersController::startInstall(std::optional<std::filesystem::path> fromFolder) {
    if (installingSpeakerModels.get() || work_ == nullptr) return;
    installingSpeakerModels.set(true);
    speakerModelsError.set(std::nullopt);
    errorAsksForToken_ = false;
    installProgress.set(SpeakerModelsProgress{});
    cancelling_ = false;
    // A stop_source can't be reset once stopped, so each installation gets its own.
    installStop_ = std::make_shared<std::stop_source>();
    // Reports come from the download's threads; only noticeable steps reach the main thread.
    struct Reports {
        std::mutex mutex;
        std::optional<SpeakerModelsProgress> last;
    };
    auto reports = std::make_shared<Reports>();
    auto queue = work_->sharedQueue();
    // The progress callback holds the queue and this guarded pointer instead of `this`; the
    // pointer is tested in the posted function, so a report that arrives after the controller is
    // gone does nothing.
    QPointer<SpeakersController> self(this);
    auto onProgress = [reports, queue, self](const SpeakerModelsProgress& progress) {
        {
            std::lock_guard lock(reports->mutex);
            const auto& last = reports->last;
            // Dropped reports don't update `last`, so small steps add up: after 0.500, 0.503 is
            // dropped and 0.506 goes through. A new step or attempt, or a fraction of 1.0, passes
            // at once.
            if (last && last->step == progress.step && last->attempt == progress.attempt &&
                progress.fraction - last->fraction < 0.005 && progress.fraction < 1.0)
                return;
            reports->last = progress;
        }
        queue->post([self, progress] {
            // A report may still be queued when the installation ends; without the flag check it
            // would bring back progress that was already cleared.
            if (self && self->installingSpeakerModels.get()) self->installProgress.set(progress);
        });
    };
    work_->run<bool>(
        [models = models_, fromFolder = std::move(fromFolder), onProgress,
         stopper = installStop_](std::stop_token workStop) {
            if (!models.install) {
                throw std::runtime_error("This copy of Velmarin can't download the speaker models.");
            }
            // Joins both ways to stop, the worker's and the user's cancel, in the one token the
            // installer sees. It must stay in scope during the install, as its destructor ends the
            // forwarding.
            std::stop_callback forward(workStop, [stopper] { stopper->request_stop(); });
            models.install(models.folder, fromFolder, onProgress, stopper->get_token());
            return true;
        },
        [this](WorkResult<bool> result) {
            // What a run found damaged stands until models are installed: a
            // failed or stopped installation leaves the folder as it was.
            if (!result.error) loadFailure_.reset();
            // A cancelled installation leaves no error message.
            if (result.error && !isCancellation(result.error)) {
                // A failed install leaves the folder as it was: what the row held still stands.
                speakerModelsError.set(speakerModelsFailureText(result.error, hasSpeakerModels.get()));
                errorAsksForToken_ = isAccessRefusal(result.error);
            }
            // The installing flag stays set during this refresh on purpose. When a reinstall fails
            // over working models, the refresh finds them installed and would clear the error just
            // set; the flag prevents that.
            refreshSpeakerModels([this] {
                installStop_.reset();
                cancelling_ = false;
                installProgress.set(std::nullopt);
                // Cleared last: a slot that starts another installation on this change would
                // otherwise have its new stop source reset here.
                installingSpeakerModels.set(false);
            });
        });
}

void SpeakersController::saveHubToken(const QString& token) {
    // A second save during a running one is ignored, without a hubTokenSaved signal.
    if (work_ == nullptr || savingHubToken.get()) return;
    savingHubToken.set(true);
    std::optional<std::string> value;
    // A text of spaces trims to nothing and leaves `value` empty, which means removal.
    if (const QString trimmed = token.trimmed(); !trimmed.isEmpty()) value = trimmed.toStdString();
    struct Outcome {
        bool accepted = false;
        std::optional<std::string> stored;
    };
    work_->run<Outcome>(
        [keychain = models_.keychain, value](std::stop_token) {
            const APIKeys keys(keychain);
            Outcome outcome;
            outcome.accepted = keys.setModelHubToken(value);
            // Read back instead of assumed, so after a refused save the flag and the hub client
            // follow the token still in the keyring.
            outcome.stored = keys.modelHubToken();
            // The hub client sends what the keyring holds now.
            HFClient::setUserToken(outcome.stored);
            return outcome;
        },
        [this, removing = !value.has_value()](WorkResult<Outcome> result) {
            savingHubToken.set(false);
            // Also false when the worker threw; hasHubToken then keeps its old value.
            const bool accepted = result.value && result.value->accepted;
            if (result.value) hasHubToken.set(result.value->stored.has_value());
            hubTokenError.set(accepted ? std::nullopt
                                       : std::optional<std::string>(
                                             removing ? "Couldn't remove the token from the keyring. Unlock the "
                                                        "keyring and try again."
                                                      : "Couldn't save the token in the keyring. A token is one line; "
                                                        "unlock the keyring and try again."));
            // A refusal for want of a token is old news once one is saved.
            if (accepted && !removing && errorAsksForToken_ && !installingSpeakerModels.get()) {
                speakerModelsError.set(std::nullopt);
                errorAsksForToken_ = false;
            }
            emit hubTokenSaved(accepted);
        });
}

void SpeakersController::loadHubToken() {
    if (work_ == nullptr) return;
    work_->request<bool>(
        "hub-token",
        [keychain = models_.keychain](std::stop_token) {
            auto token = APIKeys(keychain).modelHubToken();
            const bool found = token.has_value();
            // The token goes to the hub client only; the controller learns just whether there was
            // one.
            HFClient::setUserToken(std::move(token));
            return found;
        },
        [this](WorkResult<bool> result) {
            if (result.value) hasHubToken.set(*result.value);
        });
}

void SpeakersController::removeSpeakerModels() {
    if (work_ == nullptr) return;
    work_->run<bool>(
        [diarizer = diarizer_, folder = models_.folder](std::stop_token) {
            // Unloaded before the files go, so the diarizer does not keep using models that are
            // being deleted.
            if (diarizer) diarizer->unloadModels();
            // Files an interrupted download left beside the folder go with it.
            for (const char* side : {".download", ".staging", ".previous"}) {
                std::error_code ignored;
                // For a folder "models/speakers" the first of these is
                // "models/.speakers.download". A failure here is ignored, as these are leftovers.
                std::filesystem::remove_all(folder.parent_path() / ("." + folder.filename().string() + side), ignored);
            }
            std::error_code missing;
            if (!std::filesystem::exists(folder, missing)) return true;
            // The throwing overload, unlike above: a failure has to become result.error to reach
            // the alert.
            std::filesystem::remove_all(folder);
            return true;
        },
        [this](WorkResult<bool> result) {
            if (result.error) library_->present(result.error, "Couldn't remove the speaker models");
            // Runs after a failure too, since a deletion that broke off may have removed some of
            // the files.
            refreshSpeakerModels();
        });
}

}  // namespace velmarin::app
