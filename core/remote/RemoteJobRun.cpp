/*
 * Carries one job through another computer, from the offer to the applied result, and turns every
 * ending into a RemoteRunOutcome. execute calls drive, which submits the manifest, uploads the
 * inputs and starts the job; poll then asks for its state until it ends, and fetch brings a
 * successful result home. Exceptions that leave these steps are sorted by afterError. The outcomes
 * differ in whom they blame: lost means this computer could not get the job done, failed means the
 * job itself or its result went wrong. Temporary files gather in one list that execute clears at
 * the end.
 */
#include "remote/RemoteJobRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "remote/RemoteClientError.h"
#include "remote/RemoteJobExecutor.h"
#include "remote/RemoteResults.h"
#include "store/PodcastFileRevision.h"
#include "support/ByteCountFormatter.h"
#include "support/CancellationError.h"
#include "support/ErrorText.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;

namespace velmarin {

namespace {

constexpr std::string_view fallbackText = "The job on the other computer failed.";

// Once a stop is requested, any error counts as a cancellation, since a request cut off by the
// stop may fail with an ordinary network error.
bool isCancelled(const std::exception_ptr& error, const std::stop_token& stop) {
    return stop.stop_requested() || isCancellation(error);
}

// An exception_ptr can't be inspected directly, so the error is thrown again and caught by type.
bool isInvalidResult(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RemoteClientError& clientError) {
        return clientError.errorCase() == RemoteClientError::Case::invalidResult;
    } catch (...) {
        return false;
    }
}

bool isClientError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RemoteClientError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A new folder only the owner can enter, in the system's temporary folder.
fs::path makeResultFolder() {
    // mkdir sets the owner-only mode as the folder is made, leaving no moment with wider access,
    // and fails if the path already exists rather than taking over a folder that is there.
    const fs::path folder = fs::temp_directory_path() / ("velmarin-remote-" + Uuid::random().text());
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw fs::filesystem_error("Could not make a folder for the result", folder,
                                   std::error_code(errno, std::generic_category()));
    return folder;
}

}  // namespace

RemoteJobRun::RemoteJobRun(const RemoteClient& client, const RemoteJobAdapter& adapter, const PipelineJob& job,
                           const RemoteJobManifest& manifest, std::string remoteName, RemoteJobAdapter::Report report,
                           Settings settings)
    : client_(client), adapter_(adapter), job_(job), manifest_(manifest), name_(std::move(remoteName)),
      report_(std::move(report)), settings_(settings) {}

// Prefers the name the watch knows now, so messages follow a computer that was renamed during the
// run; the name given at the start serves when there is no watch or it has none.
std::string RemoteJobRun::name() const {
    std::string now = settings_.watch ? settings_.watch->name() : std::string();
    return now.empty() ? name_ : now;
}

// Tells whether the computer has moved since the last call, and takes over its new client if the
// watch has one. Each change of the counter is reported once: with movesSeen_ at 2 and a count of
// 5, this call returns true and the next false.
bool RemoteJobRun::followMove() {
    if (!settings_.watch) return false;
    // The counter is read before the client. If another move comes in between, the stored count is
    // already behind, and the next call follows it.
    const std::uint64_t moves = settings_.watch->moves();
    if (moves == movesSeen_) return false;
    movesSeen_ = moves;
    if (auto there = settings_.watch->client()) moved_ = std::move(*there);
    return true;
}

RemoteRunOutcome RemoteJobRun::execute(std::stop_token stop) {
    std::vector<fs::path> temporaries;
    RemoteRunOutcome outcome;
    try {
        outcome = drive(stop, temporaries);
    } catch (...) {
        outcome = afterError(std::current_exception(), stop);
    }
    // Runs on every ending, as the list lives outside the try block. A file that can't be removed
    // does not change the outcome.
    for (const fs::path& temporary : temporaries) {
        std::error_code ignored;
        fs::remove_all(temporary, ignored);
    }
    return outcome;
}

RemoteRunOutcome RemoteJobRun::drive(std::stop_token stop, std::vector<fs::path>& temporaries) {
    send("Asking\u2026");
    // The offer comes before any input is prepared, so a busy or refusing computer costs no export
    // or upload.
    const RemoteSubmitOutcome submitted = client().submit(manifest_, stop);
    switch (submitted.outcome) {
    case RemoteSubmitOutcome::Case::accepted: break;
    case RemoteSubmitOutcome::Case::known:
        // An ended earlier attempt of this job is cleared away and sent afresh.
        if (submitted.status && isFinished(submitted.status->state)) {
            client().deleteJob(manifest_.id, stop);
            client().submit(manifest_, stop);
        }
        break;
    case RemoteSubmitOutcome::Case::busy: return RemoteRunOutcome::lost(name() + " was busy");
    case RemoteSubmitOutcome::Case::refused: return RemoteRunOutcome::lost(name() + " refused: " + submitted.reason);
    }

    RemoteInputs inputs;
    try {
        inputs = adapter_.inputs(job_, manifest_, report_, stop);
    } catch (...) {
        // Preparing the inputs is this computer's work, so an error here is a failure of the job
        // and is recorded. Left to afterError, it would be reported as lost, as if the other
        // computer were at fault. The job was already offered there, so it is cleared away.
        const auto error = std::current_exception();
        if (isCancelled(error, stop)) throw;
        deleteThere();
        return failedAndRecorded(errorText(error, fallbackText));
    }
    // Listed before the first upload, so they are removed even when an upload throws.
    temporaries.insert(temporaries.end(), inputs.temporaries.begin(), inputs.temporaries.end());

    for (const RemoteInputs::File& file : inputs.files) {
        send("Sending " + file.name);
        client().upload(
            file.url, file.name, manifest_.id,
            [this](std::int64_t sent, std::int64_t expected) {
                send("Sending " + formatByteCount(sent) + " of " + formatByteCount(expected));
            },
            stop);
    }

    const RemoteJobStatus started = client().start(manifest_.id, stop);
    // No acceptance time is known yet, hence nullopt. Later answers are checked against the
    // acceptedAt of this one.
    RemoteResults::checkIdentity(started, manifest_, std::nullopt);
    report_(0.0, "Starting");
    if (settings_.onStarted) settings_.onStarted();
    return poll(started, stop, temporaries);
}

// Asks for the job's state until it ends, the computer is given up or the run is stopped. Errors
// that are mere silence are waited out up to unreachableLimit; every answer starts that count
// again.
RemoteRunOutcome RemoteJobRun::poll(const RemoteJobStatus& started, std::stop_token stop,
                                    std::vector<fs::path>& temporaries) {
    // Silence counts from the last answer, so a poll that waits out its own
    // time-out counts in full, and the poll that ends the limit waits only
    // for what is left of it.
    Clock::TimePoint lastAnswer = settings_.clock->now();
    bool silent = false;
    RemoteJobWatch* watch = settings_.watch.get();
    bool askAgain = false;  // at once, where the pool found the computer now
    for (;;) {
        if (askAgain) {
            askAgain = false;
        } else if (watch) {
            watch->pause(*settings_.sleeper, settings_.pollInterval, stop);
        } else {
            settings_.sleeper->sleep(settings_.pollInterval, stop);
        }
        followMove();
        const auto left = settings_.unreachableLimit - (settings_.clock->now() - lastAnswer);
        // With a limit of 60 s and the last answer 45 s ago, the request may take 15 s; at 59.7 s
        // the remaining 300 ms are raised to 1 s, so that a request still has a chance. Rounding
        // up keeps the wait from ending just short of the limit.
        const auto wait = std::max<std::chrono::milliseconds>(std::chrono::seconds{1},
                                                              std::chrono::ceil<std::chrono::milliseconds>(left));
        std::optional<RemoteJobStatus> status;
        try {
            if (watch) {
                // A move cuts the request short: the old address may never answer.
                watch->during(movesSeen_, stop,
                              [&](std::stop_token token) { status = client().job(manifest_.id, token, wait); });
            } else {
                status = client().job(manifest_.id, stop, wait);
            }
        } catch (...) {
            const auto error = std::current_exception();
            // Tested before the cancellation check below, because a request cut short by a move
            // can look cancelled although nobody stopped the run. followMove has noted the move,
            // so a further failure without a new one takes the normal path.
            if (!stop.stop_requested() && followMove()) {
                askAgain = true;
                continue;
            }
            // An answer it gave, or our own stop, ends the run; only silence is waited out.
            if (isClientError(error) || isCancelled(error, stop)) throw;
            // Unless the pool knows the computer no longer runs the job where we ask.
            switch (watch ? watch->sign() : RemoteJobWatch::Sign::none) {
            case RemoteJobWatch::Sign::notRunningIt: return RemoteRunOutcome::lost(name() + " forgot the job");
            case RemoteJobWatch::Sign::gone: return stoppedAnswering(started);
            case RemoteJobWatch::Sign::none: break;
            }
            // Or has dropped it from its list: it stopped serving, whatever
            // it answered since discovery lost it.
            if (watch && !watch->listed()) return stoppedAnswering(started);
            // onSilent is called once for each stretch of silence, not for each failed poll; the
            // next answer resets the flag.
            if (!silent) {
                if (settings_.onSilent) settings_.onSilent();
                silent = true;
            }
            // The clock is read again because the failed request itself took time.
            if (settings_.clock->now() - lastAnswer > settings_.unreachableLimit) return stoppedAnswering(started);
            send("Not answering\u2026");
            continue;
        }
        lastAnswer = settings_.clock->now();
        silent = false;
        if (watch) watch->clear();
        // The request went through but brought no status: the computer answers and no longer has
        // the job.
        if (!status) return RemoteRunOutcome::lost(name() + " forgot the job");
        RemoteResults::checkIdentity(*status, manifest_, started.acceptedAt);

        switch (status->state) {
        case RemoteJobState::accepted:
        case RemoteJobState::running:
            report_(status->progress, status->detail ? *status->detail : "Working");
            // Checked only on an answer that shows the job unfinished. A job that succeeded is
            // fetched even after the deadline, and during silence unreachableLimit decides
            // instead.
            if (manifest_.deadline && settings_.clock->now() > *manifest_.deadline) {
                deleteThere();
                return RemoteRunOutcome::lost(name() + " ran past the deadline");
            }
            continue;
        case RemoteJobState::failed: {
            const std::string message = status->error ? *status->error : "failed on " + name();
            deleteThere();
            // The job itself did not fail: that Velmarin ended (quit, crash,
            // or an older one stopping to serve), so it goes elsewhere.
            if (message == RemoteNodeError::quitWhileRunning().what())
                return RemoteRunOutcome::lost(name() + ": " + message);
            return failedAndRecorded(name() + ": " + message);
        }
        case RemoteJobState::cancelled:
            deleteThere();
            return RemoteRunOutcome::lost(status->error ? *status->error : name() + " cancelled the job");
        case RemoteJobState::succeeded: return fetch(*status, stop, temporaries);
        }
    }
}

// Downloads the outputs into a private folder, checks them there and then lets the adapter apply
// them. Errors while downloading are left to afterError, which mostly makes them lost; errors from
// checking or applying count as failed.
RemoteRunOutcome RemoteJobRun::fetch(const RemoteJobStatus& status, std::stop_token stop,
                                     std::vector<fs::path>& temporaries) {
    const std::vector<std::string> names = RemoteResults::names(manifest_, status);
    const fs::path folder = makeResultFolder();
    // Listed before the downloads, so a partly filled folder is removed too.
    temporaries.push_back(folder);
    report_(status.progress, "Fetching the result");
    for (const std::string& name : names)
        client().download(name, manifest_.id, folder / name, RemoteResults::maximumFileBytes, stop);

    try {
        // Must come before apply, so the adapter works only from files that passed the check.
        RemoteResults::validate(folder, manifest_, status);
        adapter_.apply(job_, manifest_, folder, status, report_, stop);
    } catch (...) {
        const auto error = std::current_exception();
        if (isCancelled(error, stop)) throw;
        deleteThere();
        // A newer file here wins; the episode's state is left as that file made it.
        if (isMutationConflict(error)) return RemoteRunOutcome::failed(errorText(error, fallbackText));
        return failedAndRecorded(errorText(error, fallbackText));
    }
    deleteThere();
    return RemoteRunOutcome::completed();
}

// Sorts an error that ended the run. Cancellation is tested first, as a stop outranks whatever
// error it caused. A result judged invalid is recorded as the job's failure; anything else, such
// as a broken connection, is lost and leaves no failure recorded.
RemoteRunOutcome RemoteJobRun::afterError(const std::exception_ptr& error, const std::stop_token& stop) const {
    if (isCancelled(error, stop)) {
        deleteThere();
        return RemoteRunOutcome::cancelled();
    }
    if (isInvalidResult(error)) {
        deleteThere();
        return failedAndRecorded(errorText(error, fallbackText));
    }
    deleteThere();
    return RemoteRunOutcome::lost(name() + ": " + errorText(error, fallbackText));
}

// Must not throw: execute calls afterError from its catch handler, and an exception from there
// would leave execute before the temporary files are removed.
void RemoteJobRun::deleteThere() const {
    try {
        // Not the run's stop token: a stopped run still clears its job away there.
        client().deleteJob(manifest_.id, {});
    } catch (...) {
        // The outcome does not depend on it.
    }
}

// Sends no delete request, since the computer is not answering. onGivenUp receives the acceptance
// time instead, which identifies the attempt left behind.
RemoteRunOutcome RemoteJobRun::stoppedAnswering(const RemoteJobStatus& started) const {
    if (settings_.onGivenUp) settings_.onGivenUp(started.acceptedAt);
    return RemoteRunOutcome::lost(name() + " stopped answering");
}

// Gives the adapter and the outcome the same message, so the recorded failure and the reported one
// agree.
RemoteRunOutcome RemoteJobRun::failedAndRecorded(const std::string& message) const {
    adapter_.recordFailure(job_, manifest_, message);
    return RemoteRunOutcome::failed(message);
}

}  // namespace velmarin
