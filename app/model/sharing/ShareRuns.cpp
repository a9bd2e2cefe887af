/*
 * Packs a podcast into a zip, submits it to the exchange site and records how that went as the
 * podcast's stage in the sharing state. share() checks and registers a run, then hands the writing
 * and uploading to leased work, which posts its news back to the main thread through fromRun(),
 * hold() and reported(); finish() ends the run and sets the last stage. A written package is held
 * in outgoing_ so that a failed or stopped share can be tried again without a new export.
 * Submission ids are remembered in the user defaults, where refreshShare() finds the one to ask
 * about.
 */
#include "model/sharing/ShareRuns.h"

#include <variant>

#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QtDebug>

#include <nlohmann/json.hpp>

#include "analysis/APIKeys.h"
#include "model/LeasedWork.h"
#include "packages/AnalyzerPackage.h"
#include "packages/LibraryPackages.h"
#include "sharing/Exchange.h"
#include "sharing/ExchangeClient.h"
#include "sharing/ExchangeError.h"
#include "store/PodcastStoreError.h"
#include "support/CancellationError.h"
#include "support/ErrorText.h"
#include "support/StaleTemporaries.h"
#include "support/Text.h"

namespace velmarin::app {

namespace fs = std::filesystem;

namespace {

// A double ending, which is why freeName() cuts it off by length: a path's stem() would remove
// just ".zip".
constexpr std::string_view zipEnding = ".velmarin.zip";
// writeOutgoing() names its folders with this prefix and removeStaleFolders() looks for it, so the
// two have to go on sharing it.
constexpr std::string_view folderPrefix = "velmarin-share-";
constexpr std::string_view noTokenMessage =
    "There is no sharing token yet. Enter the token you got from the site in Settings, under Sharing.";

void removeFolder(const fs::path& folder) {
    // Taking the error as a code keeps a file system failure from throwing, which matters in the
    // destructor and in the handler that must pass on the export's own error.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// The podcast's artwork for the package; none when it can't be had: a
// package without art is still worth sharing.
std::optional<std::string> fetchArtwork(const HttpClient& http, const std::optional<Url>& image, std::stop_token stop) {
    if (!image) return std::nullopt;
    HttpRequest request;
    request.url = image->text();
    request.idleTimeout = std::chrono::seconds(20);
    try {
        auto response = http.send(request, stop);
        if (response.status == 200) return std::move(response.body);
    } catch (const HttpError&) {}
    // A stop can surface as an HttpError too. Checking here ends the export, where otherwise a
    // cancelled share would go on to write a package without art.
    if (stop.stop_requested()) throw CancellationError();
    return std::nullopt;
}

ShareRuns::Outgoing writeOutgoing(PodcastLibrary& library, const HttpClient& http, const LibraryEntry& entry,
                                  const PackageOptions& options,
                                  const std::function<void(const ExportProgress&)>& progress, std::stop_token stop) {
    const auto snapshot = library.snapshot(entry, stop);
    if (!snapshot) throw PodcastStoreError::noPodcast();
    // The artwork goes into a copy, and the Outgoing below records the plain options. share()
    // compares those with freshly made ones, which carry no artwork, to decide whether the package
    // can be used again.
    auto withArtwork = options;
    withArtwork.artwork = fetchArtwork(http, snapshot->imageURL, stop);
    const auto held = StaleTemporaries::makeFolder(fs::temp_directory_path(), folderPrefix);
    const auto& folder = held.path;
    const auto zip = folder / AnalyzerPackage::zipName(entry.title);
    try {
        auto manifest = LibraryPackages::exportPackage(library, entry, zip, withArtwork, progress, stop);
        return ShareRuns::Outgoing{folder, zip, held.lock, std::move(manifest), options, std::nullopt};
    } catch (...) {
        // No Outgoing is returned on this path, so nothing else would know of the folder and
        // remove it.
        removeFolder(folder);
        throw;
    }
}

}  // namespace

ShareRuns::ShareRuns(Dependencies dependencies, QObject* parent)
    : QObject(parent), library_(dependencies.library), sharing_(dependencies.sharing), work_(dependencies.work),
      defaults_(std::move(dependencies.defaults)), keychain_(std::move(dependencies.keychain)),
      http_(std::move(dependencies.http)), trace_(std::move(dependencies.trace)),
      downloads_(std::move(dependencies.downloads)) {
    // A removed podcast's package has nobody to go to.
    connect(&library_, &LibraryController::entriesChanged, this, &ShareRuns::dropGone);
}

ShareRuns::~ShareRuns() {
    // Covers the packages held by now; one that a run still in progress hands over later is
    // removed by the callback posted in share().
    for (const auto& [podcast, package] : outgoing_) removeFolder(package.folder);
}

void ShareRuns::trace(const std::string& line) const {
    if (trace_) trace_(line);
}

int ShareRuns::removeStaleFolders(const fs::path& folder, std::chrono::system_clock::time_point now) {
    return StaleTemporaries::remove(
        folder, StaleTemporaries::Kind::folder,
        [](std::string_view name) { return StaleTemporaries::isUuidName(name, folderPrefix, ""); }, now);
}

PackageOptions ShareRuns::shareOptions(bool includeTranscripts, bool includeSpeakerData) {
    PackageOptions options;
    options.includeTranscripts = includeTranscripts;
    options.includeSpeakerData = includeSpeakerData;
    return options;
}

void ShareRuns::setStage(const Uuid& podcast, std::optional<ShareStage> stage) {
    sharing_.shares.change([&](auto& table) {
        if (stage) {
            table[podcast] = std::move(*stage);
        } else {
            // Having no entry is how "no share" is expressed: stage() then returns null.
            table.erase(podcast);
        }
    });
}

const ShareStage* ShareRuns::stage(const Uuid& podcast) const {
    const auto found = sharing_.shares->find(podcast);
    return found == sharing_.shares->end() ? nullptr : &found->second;
}

bool ShareRuns::running(const Uuid& podcast) const {
    const auto* current = stage(podcast);
    // Sent and Failed also stay in the table but do not count as running, so they do not block
    // another share.
    return current && (std::holds_alternative<ShareStage::Preparing>(current->stage) ||
                       std::holds_alternative<ShareStage::Sending>(current->stage));
}

const ShareRuns::Outgoing* ShareRuns::outgoing(const Uuid& podcast) const {
    const auto found = outgoing_.find(podcast);
    return found == outgoing_.end() ? nullptr : &found->second;
}

void ShareRuns::discardOutgoing(const Uuid& podcast) {
    const auto found = outgoing_.find(podcast);
    if (found == outgoing_.end()) return;
    removeFolder(found->second.folder);
    outgoing_.erase(found);
}

void ShareRuns::dropGone() {
    const auto& entries = library_.entries.get();
    // The ids are collected first because discardOutgoing() erases from outgoing_, which would
    // invalidate the iterator of a loop over it.
    std::vector<Uuid> gone;
    for (const auto& [podcast, package] : outgoing_) {
        if (std::ranges::none_of(entries, [&](const LibraryEntry& entry) { return entry.id == podcast; }))
            gone.push_back(podcast);
    }
    for (const auto& podcast : gone) discardOutgoing(podcast);
}

fs::path ShareRuns::downloadsFolder() const {
    if (!downloads_.empty()) return downloads_;
    const auto location = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Qt returns an empty string when it can't determine the location; the home folder's
    // "Downloads" is then the fallback.
    if (!location.isEmpty()) return fs::path(location.toStdString());
    return fs::path(QDir::homePath().toStdString()) / "Downloads";
}

fs::path ShareRuns::freeName(const fs::path& folder, const std::string& name) {
    // With "Show.velmarin.zip" taken, the next tries are "Show 2.velmarin.zip" and "Show
    // 3.velmarin.zip". A name without the ending is used whole as the stem.
    const std::string stem = name.ends_with(zipEnding) ? name.substr(0, name.size() - zipEnding.size())
                                                       : std::string(name);
    auto candidate = folder / name;
    std::error_code error;
    // symlink_status() looks at the link itself, so a link to a missing file still counts as
    // taken. If the status can't be read, the candidate counts as free and the loop ends.
    for (int number = 2; fs::exists(fs::symlink_status(candidate, error)); ++number) {
        candidate = folder / (stem + " " + std::to_string(number) + std::string(zipEnding));
    }
    return candidate;
}

// Moves just the zip. The folder and the entry in outgoing_ remain, so the caller still has to
// discard them.
std::optional<fs::path> ShareRuns::keepOutgoing(const Uuid& podcast) {
    const auto* package = outgoing(podcast);
    if (!package) return std::nullopt;
    const auto folder = downloadsFolder();
    std::error_code error;
    // The error is not looked at here: rename() overwrites it, and fails by itself when the folder
    // is missing.
    fs::create_directories(folder, error);
    const auto destination = freeName(folder, package->zip.filename().string());
    fs::rename(package->zip, destination, error);
    if (error) {
        // Another file system: copy it over, then drop the original.
        error.clear();
        if (fs::copy_file(package->zip, destination, fs::copy_options::none, error)) fs::remove(package->zip, error);
    }
    if (error) {
        qWarning().noquote() << QString::fromStdString("Could not keep the package in Downloads: " + error.message());
        return std::nullopt;
    }
    return destination;
}

std::optional<std::string> ShareRuns::lastSubmission(const UserDefaults& defaults, const Uuid& podcast) {
    const auto stored = defaults.value(submissionsKey);
    if (!stored || !stored->is_object()) return std::nullopt;
    for (const auto& item : stored->items()) {
        // One value that is not text voids the whole table, in line with remember(), which
        // replaces such a table.
        if (!item.value().is_string()) return std::nullopt;
    }
    const auto found = stored->find(podcast.text());
    if (found == stored->end()) return std::nullopt;
    return found->get<std::string>();
}

void ShareRuns::remember(UserDefaults& defaults, const std::string& submission, const Uuid& podcast) {
    auto stored = defaults.value(submissionsKey).value_or(nlohmann::json::object());
    bool texts = stored.is_object();
    for (const auto& item : stored.items()) texts = texts && item.value().is_string();
    // A text key can't be set on an array or a number without an exception, so anything but an
    // object of texts is started afresh. For example, {"a": "x", "b": 3} loses both entries and
    // keeps just the new one.
    if (!texts) stored = nlohmann::json::object();
    stored[podcast.text()] = submission;
    defaults.set(submissionsKey, stored);
}

void ShareRuns::share(const Uuid& podcast, bool includeTranscripts, bool includeSpeakerData, std::string submitter,
                      std::string note) {
    const auto entry = library_.entry(podcast);
    // runs_ is asked as well as the stage because a run stays there until finish(), even after it
    // was told to stop. Two runs for one podcast would compete for the same held package and
    // stage.
    if (!entry || running(podcast) || runs_.contains(podcast)) return;
    if (!sharing_.hasSharingToken.get()) {
        // Refused before a run exists, so neither finish() nor shareEnded follows.
        setStage(podcast, ShareStage{ShareStage::Failed{std::string(noTokenMessage), false, std::nullopt}});
        return;
    }
    setStage(podcast, ShareStage{ShareStage::Preparing{}});

    const auto options = shareOptions(includeTranscripts, includeSpeakerData);
    // A held package fits only the choices it was written with: one made without transcripts is
    // thrown away when this share wants them.
    if (const auto* held = outgoing(podcast); held && held->options != options) discardOutgoing(podcast);
    // Looked up again because the discard above would leave the earlier pointer dangling. The work
    // then gets a copy, as outgoing_ may change on the main thread meanwhile.
    const auto* held = outgoing(podcast);
    std::optional<Outgoing> reused = held ? std::optional<Outgoing>(*held) : std::nullopt;

    // The number tells this run from a later one for the same podcast, so news posted by an ended
    // run can be recognised and dropped.
    const std::uint64_t runID = nextRun_++;
    auto& run = runs_[podcast];
    run = Run{runID, {}};

    PodcastLibrary& library = library_.library();
    const auto queue = work_.sharedQueue();
    const QPointer<ShareRuns> self(this);
    // Stage changes the run reports land on the main thread, and only while
    // the run is still the podcast's current one.
    auto onMain = [queue, self, podcast, runID](std::function<void(ShareRuns&)> change) {
        queue->post([self, podcast, runID, change = std::move(change)] {
            if (self) self->fromRun(podcast, runID, [&] { change(*self); });
        });
    };
    // The written package is held at once, so a later retry finds it.
    auto holdOnMain = [queue, self, podcast](Outgoing package) {
        queue->post([self, podcast, package = std::move(package)]() mutable {
            if (self) {
                self->hold(podcast, std::move(package));
            } else {
                // With the object gone its destructor has already run, so this package has to be
                // removed here.
                removeFolder(package.folder);
            }
        });
    };
    auto reportOnMain = [queue, self, podcast, runID](fs::path zip, SubmissionProgress progress) {
        queue->post([self, podcast, runID, zip = std::move(zip), progress = std::move(progress)] {
            if (self) self->reported(podcast, runID, zip, progress);
        });
    };
    auto exportProgress = [onMain, podcast](const ExportProgress& progress) {
        onMain([podcast, progress](ShareRuns& runs) {
            // Export progress that lands after the upload has begun is dropped, so the stage does
            // not fall back from Sending to Preparing.
            const auto* current = runs.stage(podcast);
            if (current && std::holds_alternative<ShareStage::Preparing>(current->stage))
                runs.setStage(podcast, ShareStage{ShareStage::Preparing{progress}});
        });
    };

    // The body takes copies of the settings and credentials source, read now on the calling
    // thread. The library is the exception: it is captured by reference and has to outlive the
    // work.
    runLeased<SubmissionStanding>(
        work_, library.lifetime(), podcast,
        [&library, entry = *entry, options, reused = std::move(reused), submitter = std::move(submitter),
         note = std::move(note), scripted = sharing_.scriptedToken(), keychain = keychain_,
         http = http_ ? http_ : std::make_shared<const HttpClient>(), site = Exchange::site(*defaults_),
         runStop = run.stop.get_token(), holdOnMain, reportOnMain, exportProgress](std::stop_token leaseStop) {
            // Closing the podcast or cancelling the share stops it.
            const auto both = std::make_shared<std::stop_source>();
            // Export and upload accept a single token, so both stop sources feed one. A stop
            // requested before this point still counts, because a stop_callback runs at once if
            // its token is already stopped.
            std::stop_callback byLease(leaseStop, [both] { both->request_stop(); });
            std::stop_callback byCancel(runStop, [both] { both->request_stop(); });
            const auto stop = both->get_token();

            // A scripted token takes precedence and the keychain is then not read. The check is
            // repeated because share() looked at a flag, and the token itself may be missing when
            // the work gets here.
            const auto token = scripted ? scripted : APIKeys(keychain).sharingToken();
            if (!token) throw std::runtime_error(std::string(noTokenMessage));
            Outgoing package;
            if (reused) {
                package = *reused;
            } else {
                package = writeOutgoing(library, *http, entry, options, exportProgress, stop);
                // Posted before the upload starts, because reported() looks for the package in
                // outgoing_ when the site announces an id. This relies on the queue keeping its
                // order.
                holdOnMain(package);
            }
            const ExchangeClient client(site, ExchangeCredential::token(*token), http);
            // package.submission is empty for a new package; a reused one carries the id announced
            // during an earlier try, if there was one.
            return client.submit(
                package.zip, package.manifest, submitter, note, package.submission,
                [reportOnMain, zip = package.zip](const SubmissionProgress& progress) { reportOnMain(zip, progress); },
                stop);
        },
        [self, podcast, runID](std::optional<WorkResult<SubmissionStanding>> result) {
            if (self) self->finish(podcast, runID, std::move(result));
        });
}

void ShareRuns::fromRun(const Uuid& podcast, std::uint64_t run, const std::function<void()>& change) {
    const auto current = runs_.find(podcast);
    // The entry stays in runs_ between a stop request and finish(), so the id alone is not enough:
    // the stop is checked too, to keep the stage still after a cancel.
    if (current == runs_.end() || current->second.id != run || current->second.stop.stop_requested()) return;
    if (!library_.library().lifetime().isOpen(podcast)) return;
    change();
}

void ShareRuns::hold(const Uuid& podcast, Outgoing package) {
    // No run number is checked, so a package written by a run that was just stopped is held as
    // well. The folders are compared because discarding the same package again would delete the
    // files about to be held.
    if (const auto* earlier = outgoing(podcast); earlier && earlier->folder != package.folder) discardOutgoing(podcast);
    outgoing_[podcast] = std::move(package);
}

void ShareRuns::reported(const Uuid& podcast, std::uint64_t run, const fs::path& zip,
                         const SubmissionProgress& progress) {
    if (!library_.library().lifetime().isOpen(podcast)) return;
    if (progress.kind == SubmissionProgress::Kind::announced) {
        // Kept even when the share was stopped meanwhile: the next try resumes it.
        const auto found = outgoing_.find(podcast);
        // The held package may have been replaced since, and the id belongs to the zip it was
        // announced for. The id is remembered either way, so its standing can still be asked for.
        if (found != outgoing_.end() && found->second.zip == zip) found->second.submission = progress.id;
        remember(*defaults_, progress.id, podcast);
    } else {
        const auto current = runs_.find(podcast);
        const bool live = current != runs_.end() && current->second.id == run && !current->second.stop.stop_requested();
        if (live && running(podcast)) setStage(podcast, ShareStage{ShareStage::Sending{progress}});
    }
    trace("share: " + progress.text());
}

void ShareRuns::finish(const Uuid& podcast, std::uint64_t run, std::optional<WorkResult<SubmissionStanding>> result) {
    const auto current = runs_.find(podcast);
    if (current == runs_.end() || current->second.id != run) return;
    // Read before the erase, which invalidates `current`. The erase in turn comes before the stage
    // change and the signal, so whoever reacts to them can start a new share without being turned
    // away by runs_.
    const bool stopped = current->second.stop.stop_requested();
    runs_.erase(current);
    // A podcast already closing never ran the body: it counts as stopped.
    if (stopped || !result || (result->error && isCancellation(result->error))) {
        // A stop wins even over a result that arrived. The held package is left alone, so sharing
        // again with the same options can reuse it.
        setStage(podcast, std::nullopt);
    } else if (result->error) {
        std::optional<fs::path> kept;
        std::string line;
        try {
            // Rethrown to sort by type: a refusal by the site gives the package up, another
            // ExchangeError leaves it held for a retry, and any other exception discards it.
            std::rethrow_exception(result->error);
        } catch (const ExchangeError& error) {
            if (error.kind() == ExchangeError::Kind::refused) {
                // 413 is HTTP's answer for content that is too large. The zip has to be moved out
                // first, because discardOutgoing() deletes the folder it lies in.
                if (error.status() == 413) kept = keepOutgoing(podcast);
                discardOutgoing(podcast);
            }
            line = error.what();
            if (kept) line += "; kept at " + kept->string();
        } catch (...) {
            discardOutgoing(podcast);
        }
        const auto message = errorText(result->error, "The package could not be shared.");
        if (line.empty()) line = message;
        // Asked after the discards, so the stage reflects what is left. A refusal gives false for
        // both flags; an upload that broke off after its id was announced gives true for both if
        // the package is still held.
        const Outgoing* held = outgoing(podcast);
        setStage(podcast, ShareStage{ShareStage::Failed{message, held != nullptr, kept,
                                                        held != nullptr && held->submission.has_value()}});
        trace("share: failed: " + line);
    } else {
        const auto& standing = *result->value;
        remember(*defaults_, standing.id, podcast);
        // The files have served their purpose once the site has answered; the remembered id is
        // enough for refreshShare().
        discardOutgoing(podcast);
        setStage(podcast, ShareStage{ShareStage::Sent{standing}});
        trace("share: " + std::string(rawValue(standing.status)) + " as " + standing.id);
    }
    // Sent for a stopped or failed run as well, and after the stage is set, so listeners read the
    // final one.
    emit shareEnded();
}

void ShareRuns::cancelShare(const Uuid& podcast) {
    const auto found = runs_.find(podcast);
    // This just asks. The stage stays as it is, and a new share is turned away, until the work
    // ends and finish() clears both.
    if (found != runs_.end()) found->second.stop.request_stop();
}

void ShareRuns::refreshShare(const Uuid& podcast, std::function<void()> done) {
    // Captures a bare `this`, so the result callback below must test self before calling it. If
    // the object is gone, `done` is not called.
    auto finished = [this, done = std::move(done)] {
        if (done) done();
        emit refreshEnded();
    };
    const auto submission = lastSubmission(*defaults_, podcast);
    // With nothing to ask about, `done` and refreshEnded come before this method returns, so
    // callers can't count on a later turn.
    if (running(podcast) || !submission) return finished();
    const QPointer<ShareRuns> self(this);
    // No entry is made in runs_, so a refresh does not block a share. If it fails, the stage stays
    // as it was and the error is not shown.
    runLeased<SubmissionStanding>(
        work_, library_.library().lifetime(), podcast,
        [submission = *submission, scripted = sharing_.scriptedToken(), keychain = keychain_,
         http = http_ ? http_ : std::make_shared<const HttpClient>(),
         site = Exchange::site(*defaults_)](std::stop_token stop) {
            const auto token = scripted ? scripted : APIKeys(keychain).sharingToken();
            if (!token) throw std::runtime_error(std::string(noTokenMessage));
            return ExchangeClient(site, ExchangeCredential::token(*token), http).standing(submission, stop);
        },
        [self, podcast, finished = std::move(finished)](std::optional<WorkResult<SubmissionStanding>> result) {
            if (!self) return;
            // A share started meanwhile knows better; an upload still open says nothing new.
            if (result && result->value && !self->running(podcast) &&
                result->value->status != SubmissionStanding::Status::uploading) {
                self->setStage(podcast, ShareStage{ShareStage::Sent{*result->value}});
            }
            finished();
        });
}

}  // namespace velmarin::app
