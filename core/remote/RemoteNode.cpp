/*
 * Holds one job at a time for another computer: it takes the manifest, then the input files, runs
 * the executor on a thread of its own, and keeps the ended status and folder until they are
 * deleted or swept. One mutex guards the state, and methods whose names end in Locked expect it to
 * be held. Each accepted submission draws a new attempt id, by which late uploads and late results
 * of an earlier one are told apart. Changes to the held job are queued under the lock and handed
 * to the observer by deliver, which takes the lock itself and so has to be called after it is
 * released.
 */
#include "remote/RemoteNode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <system_error>

#include "remote/RemoteJobStore.h"
#include "support/CancellationError.h"
#include "support/ErrorText.h"

namespace velmarin {

namespace fs = std::filesystem;

namespace {

// Why a held job was forgotten, for the worker's log.
constexpr std::string_view droppedBySender = "the computer that sent it dropped it";
constexpr std::string_view unclaimedText = "the computer that sent it stopped asking about it";
constexpr std::string_view staleText = "its inputs did not all arrive in time";
constexpr std::string_view lateText = "it ran past its deadline";

}  // namespace

// The thread running one job. Shared by the node and the thread itself; the
// thread holds the node only weakly.
struct RemoteNode::Runner {
    // Used without the mutex: a stop source may be asked to stop from one thread while another
    // takes its token.
    std::stop_source stop;

    void started() {
        std::lock_guard lock(mutex);
        thread = std::this_thread::get_id();
    }
    // Has to come after the thread's last use of the job folder, because the node's destructor and
    // terminateLocked wait for it.
    void ended() {
        std::lock_guard lock(mutex);
        done = true;
        changed.notify_all();
    }
    bool hasEnded() {
        std::lock_guard lock(mutex);
        return done;
    }
    // Before started() has run, the stored id is the default one, which equals that of no running
    // thread, so the answer is false.
    bool isThisThread() {
        std::lock_guard lock(mutex);
        return thread == std::this_thread::get_id();
    }
    void waitUntilEnded() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::thread::id thread;
    bool done = false;
};

ProgressBox::State ProgressBox::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void ProgressBox::report(std::optional<double> fraction, std::optional<std::string> detail) {
    std::lock_guard lock(mutex_);
    // A missing, NaN or infinite fraction leaves the last value standing; 1.4 is stored as 1.
    if (fraction && std::isfinite(*fraction)) state_.fraction = std::clamp(*fraction, 0.0, 1.0);
    if (detail) state_.detail = std::move(detail);
}

// The node has to be owned by a shared_ptr, because start hands its thread a weak_from_this(). The
// clock is filled in first, since the constructor already reads the time.
std::shared_ptr<RemoteNode> RemoteNode::create(Configuration configuration) {
    if (!configuration.clock) configuration.clock = std::make_shared<SystemClock>();
    return std::shared_ptr<RemoteNode>(new RemoteNode(std::move(configuration)));
}

RemoteNode::RemoteNode(Configuration configuration)
    : configuration_(std::move(configuration)), uploads_(configuration_.uploadLimits),
      progress_(std::make_shared<ProgressBox>()) {
    // A root that can't be made is not fatal here: submit makes the folders again and refuses the
    // job if that fails as well.
    std::error_code ignored;
    fs::create_directories(configuration_.jobsRoot, ignored);
    finished_ = inherit(configuration_.jobsRoot, configuration_.retention, now());
}

RemoteNode::~RemoteNode() {
    // A job still running is stopped and awaited, so that nothing writes into
    // its folder once the node is gone. The last reference may be dropped by a
    // job's own thread, which must not wait for itself.
    if (runner_) runner_->stop.request_stop();
    // The threads are detached and can't be joined, so each runner's ended() tells when its thread
    // is through.
    for (const auto& runner : allRunners_) {
        if (!runner->isThisThread()) runner->waitUntilEnded();
    }
}

// Builds the finished jobs from what an earlier process left on disk. A job found unfinished has
// no thread any more and can't go on, so it becomes failed; a finish time it already has is kept.
std::map<Uuid, RemoteJobStatus> RemoteNode::inherit(const fs::path& jobsRoot, std::chrono::seconds retention,
                                                    TimePoint now) {
    std::map<Uuid, RemoteJobStatus> kept;
    for (auto& job : RemoteJobStore::survey(jobsRoot)) {
        auto& status = job.status;
        if (!isFinished(status.state)) {
            status.state = RemoteJobState::failed;
            status.error = RemoteNodeError::quitWhileRunning().what();
            status.finishedAt = status.finishedAt.value_or(now);
            try {
                RemoteJobStore::writeStatus(status, job.folder);
            } catch (const std::exception&) {
                // The job is still reported failed from memory.
            }
        }
        // The comparison is strict: with a retention of 60 seconds, a job that ended 60 seconds
        // ago stays and one that ended 61 seconds ago is removed with its folder.
        if (status.finishedAt && now - *status.finishedAt > retention) {
            std::error_code ignored;
            fs::remove_all(job.folder, ignored);
            continue;
        }
        kept.insert_or_assign(status.id, std::move(status));
    }
    return kept;
}

// Cuts to whole seconds, so 12.9 seconds counts as 12, and the limits in the sweeps are measured
// in that grain.
TimePoint RemoteNode::now() const { return std::chrono::floor<std::chrono::seconds>(configuration_.clock->now()); }

fs::path RemoteNode::folder(const Uuid& id) const { return RemoteJobStore::folder(id, configuration_.jobsRoot); }

void RemoteNode::removeFolder(const Uuid& id) const noexcept {
    std::error_code ignored;
    fs::remove_all(folder(id), ignored);
}

void RemoteNode::setOnChange(ChangeCallback callback) {
    std::lock_guard lock(mutex_);
    onChange_ = std::move(callback);
}

// While a job runs, its newest progress stands in the box and not in current_, because the
// executor reports without the node's lock. The values are merged into a copy; current_ stays as
// it was.
std::optional<RemoteJobStatus> RemoteNode::currentWithProgressLocked() const {
    if (!current_) return std::nullopt;
    auto status = *current_;
    if (status.state == RemoteJobState::running) {
        const auto live = progress_->state();
        status.progress = live.fraction;
        status.detail = live.detail;
    }
    return status;
}

RemoteStatus RemoteNode::status() const {
    std::optional<RemoteJobStatus> job;
    {
        std::lock_guard lock(mutex_);
        job = currentWithProgressLocked();
    }
    // The capabilities are asked for after the lock is released, so that call does not hold up
    // other users of the node.
    return RemoteStatus(configuration_.hello, configuration_.capabilities(), configuration_.hardware, std::move(job));
}

std::optional<RemoteJobStatus> RemoteNode::currentJob() const {
    std::lock_guard lock(mutex_);
    return currentWithProgressLocked();
}

// Asking for a job by its id also counts as contact, which puts off the sweep of unclaimed jobs.
// The overall status and currentJob() do not count.
std::optional<RemoteJobStatus> RemoteNode::status(const Uuid& id) const {
    std::lock_guard lock(mutex_);
    // While the job is being ended with nothing to keep, the answer is none, just as for an
    // unknown id.
    if (current_ && current_->id == id) {
        contactLocked(id);
        // A job being ended from outside answers as it will end, at once,
        // however long its runner takes to stop.
        if (ending_) return ending_->keeping;
        return currentWithProgressLocked();
    }
    if (const auto kept = finished_.find(id); kept != finished_.end()) {
        contactLocked(id);
        return kept->second;
    }
    return std::nullopt;
}

void RemoteNode::contactLocked(const Uuid& id) const { contacted_[id] = now(); }

// Takes the lock through status(id), so it must not be called with the lock held. That call also
// counts as contact from the sender.
std::optional<fs::path> RemoteNode::outputPath(const Uuid& id, const std::string& name) const {
    const auto job = status(id);
    if (!job || job->state != RemoteJobState::succeeded) return std::nullopt;
    // The name has to equal one the job reported as an output before it is joined to the folder,
    // so an input or a status file lying there is not offered unless the job listed it.
    if (std::find(job->outputs.begin(), job->outputs.end(), name) == job->outputs.end()) return std::nullopt;
    const auto file = folder(id) / name;
    std::error_code error;
    if (!fs::exists(file, error)) return std::nullopt;
    return file;
}

// --- Uploads

RemoteUploadLease RemoteNode::beginUpload(const Uuid& id, const std::string& name) {
    std::lock_guard lock(mutex_);
    // Inputs are taken between acceptance and start. Once the job runs, its files belong to the
    // executor, and a new upload is turned away.
    if (stopping_ || ending_.has_value() || !current_ || current_->id != id ||
        current_->state != RemoteJobState::accepted || !attempt_ || !currentManifest_) {
        throw RemoteUploadError(RemoteUploadError::Case::unavailable);
    }
    const auto& inputs = currentManifest_->inputs;
    if (std::find(inputs.begin(), inputs.end(), name) == inputs.end()) {
        throw RemoteUploadError(RemoteUploadError::Case::undeclared);
    }
    return uploads_.begin(*attempt_, name, folder(id));
}

// Repeated for each append and commit, because the job can start or end between two pieces. A
// lease of an earlier submission fails even when the same job id was sent again, since its attempt
// differs. The stopping flag needs no test here: the places that set it also revoke the uploads.
void RemoteNode::requireAcceptingUploadsLocked(const RemoteUploadLease& lease) const {
    if (!attempt_ || lease.attempt != *attempt_ || ending_.has_value() || !current_ ||
        current_->state != RemoteJobState::accepted) {
        throw RemoteUploadError(RemoteUploadError::Case::unavailable);
    }
}

void RemoteNode::appendUpload(std::string_view bytes, const RemoteUploadLease& lease) {
    std::lock_guard lock(mutex_);
    requireAcceptingUploadsLocked(lease);
    uploads_.append(bytes, lease);
}

std::int64_t RemoteNode::commitUpload(const RemoteUploadLease& lease) {
    std::lock_guard lock(mutex_);
    requireAcceptingUploadsLocked(lease);
    return uploads_.commit(lease);
}

// Makes no check of the attempt, so an upload can still be cleaned up after its job has ended or
// been replaced.
void RemoteNode::abortUpload(const RemoteUploadLease& lease) noexcept {
    std::lock_guard lock(mutex_);
    uploads_.abort(lease);
}

// --- Admission

std::optional<RemoteSubmitOutcome> RemoteNode::refusalWhileEndingLocked() const {
    if (stopping_) return RemoteSubmitOutcome::refused("This computer is stopping remote processing.");
    // The old job holds the place until its runner has stopped, so the sender is told busy with
    // that job's id.
    if (ending_.has_value() && current_) return RemoteSubmitOutcome::busy(current_->id);
    return std::nullopt;
}

RemoteSubmitOutcome RemoteNode::submit(const RemoteJobManifest& manifest) {
    // Both are pure; worked out before taking the lock so that nothing is called
    // out while it is held.
    const auto problem = manifest.problem();
    const auto refusal = configuration_.capabilities().refusal(manifest);

    RemoteSubmitOutcome outcome;
    {
        std::unique_lock lock(mutex_);
        outcome = [&]() -> RemoteSubmitOutcome {
            if (auto early = refusalWhileEndingLocked()) return *early;
            const auto time = now();
            expireLocked(time);
            dropAbandonedLocked(lock, time);
            sweepLocked(lock, time);
            // Asked a second time because dropAbandonedLocked may release the lock while a runner
            // stops, letting another thread change the state, and because sweepLocked may just
            // have begun to end the job held here.
            if (auto early = refusalWhileEndingLocked()) return *early;

            // An id already known gets its present status instead of a second run, so a sender
            // whose answer was lost can submit again. This has to come before the refusals and the
            // busy answer, or a repeated submission would be turned away because of its own job.
            if (current_ && current_->id == manifest.id) {
                contactLocked(manifest.id);
                return RemoteSubmitOutcome::known(*currentWithProgressLocked());
            }
            if (const auto kept = finished_.find(manifest.id); kept != finished_.end()) {
                contactLocked(manifest.id);
                return RemoteSubmitOutcome::known(kept->second);
            }
            if (problem) return RemoteSubmitOutcome::refused(*problem);
            // Every input's file must fit the system's path limit.
            for (const auto& input : manifest.inputs) {
                // PATH_MAX counts the terminating null. Where it is 1024, a path of 1023 bytes
                // fits and one of 1024 does not.
                if ((folder(manifest.id) / input).native().size() >= PATH_MAX) {
                    return RemoteSubmitOutcome::refused("The input name \u201C" + input +
                                                        "\u201D is too long for this computer's job folder.");
                }
            }
            if (refusal) return RemoteSubmitOutcome::refused(*refusal);
            if (current_) return RemoteSubmitOutcome::busy(current_->id);

            const auto jobFolder = folder(manifest.id);
            // Clears what may be left under the same id, so that old files can't pass for this
            // job's. The manifest is then written before the status, as its write makes the
            // folder.
            removeFolder(manifest.id);
            const RemoteJobStatus accepted(manifest, now());
            try {
                RemoteJobStore::writeManifest(manifest, jobFolder);
                RemoteJobStore::writeStatus(accepted, jobFolder);
            } catch (...) {
                // Nothing in memory has changed yet, so removing the half-made folder leaves the
                // node free for the next job.
                removeFolder(manifest.id);
                return RemoteSubmitOutcome::refused("Couldn't make room for the job: " +
                                                    errorText(std::current_exception(), "unknown error"));
            }
            // The attempt, the uploads and the progress box are all new for each job. A callback
            // of an earlier run still holds its own box and can't change this job's progress.
            attempt_ = Uuid::random();
            uploads_ = RemoteUploads(configuration_.uploadLimits);
            current_ = accepted;
            currentManifest_ = manifest;
            progress_ = std::make_shared<ProgressBox>();
            contactLocked(manifest.id);
            notifyLocked(currentWithProgressLocked());
            return RemoteSubmitOutcome::accepted(manifest.id);
        }();
    }
    deliver();
    return outcome;
}

// Leaves a running job alone. A job that is accepted but not started stays held, though start
// answers unknown for it from now on.
void RemoteNode::stopAccepting() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    uploads_.revoke();
}

void RemoteNode::resumeAccepting() {
    std::lock_guard lock(mutex_);
    // Accepting can resume once no job is held; until then the call throws and the node stays
    // stopped.
    if (current_ || ending_.has_value()) throw CancellationError();
    stopping_ = false;
}

// --- Running

RemoteNode::StartOutcome RemoteNode::start(const Uuid& id) {
    StartOutcome outcome;
    {
        std::lock_guard lock(mutex_);
        outcome = [&]() -> StartOutcome {
            if (stopping_ || ending_.has_value()) return StartOutcome::unknown();
            if (current_ && current_->id == id && currentManifest_ && attempt_) {
                // A repeated start answers with the present status and does not launch a second
                // thread.
                if (current_->state != RemoteJobState::accepted)
                    return StartOutcome::started(*currentWithProgressLocked());
                // Names the first input still missing, in manifest order: with a, b and c declared
                // and a and c committed, the answer is b.
                for (const auto& input : currentManifest_->inputs) {
                    if (!uploads_.committed().contains(input)) return StartOutcome::notReady(input);
                }
                auto running = *current_;
                running.state = RemoteJobState::running;
                running.startedAt = now();
                current_ = running;
                contactLocked(id);
                try {
                    RemoteJobStore::writeStatus(running, folder(id));
                } catch (const std::exception&) {
                    // Memory stays right; a restart marks the job failed anyway.
                }
                notifyLocked(currentWithProgressLocked());

                auto runner = std::make_shared<Runner>();
                runner_ = runner;
                // Only runners that may still be going are awaited at the end:
                // a worker serving for weeks keeps no trace of each job it ran.
                std::erase_if(allRunners_, [](const auto& ended) { return ended->hasEnded(); });
                allRunners_.push_back(runner);
                // The thread gets copies of what it needs and does not touch the node until the
                // job is over. The mutex is held here, so even a job that ends at once has to wait
                // in finish until the answer below is made.
                std::thread([weak = weak_from_this(), runner, executor = configuration_.executor,
                             manifest = *currentManifest_, jobFolder = folder(id), id, attempt = *attempt_,
                             box = progress_] {
                    runner->started();
                    Outcome result;
                    try {
                        result = executor.run(
                            manifest, jobFolder,
                            [box](std::optional<double> fraction, std::optional<std::string> detail) {
                                box->report(fraction, std::move(detail));
                            },
                            runner->stop.get_token());
                    } catch (...) {
                        result = std::current_exception();
                    }
                    // The reference taken here lives for this statement alone. If it is the last
                    // one, the node's destructor runs on this thread before ended() is called, and
                    // waiting for this runner there would not end.
                    if (auto node = weak.lock()) node->finish(id, attempt, std::move(result));
                    runner->ended();
                }).detach();
                return StartOutcome::started(*currentWithProgressLocked());
            }
            // A job that has already ended is not run again; its final status is the answer.
            if (const auto kept = finished_.find(id); kept != finished_.end())
                return StartOutcome::started(kept->second);
            return StartOutcome::unknown();
        }();
    }
    deliver();
    return outcome;
}

void RemoteNode::finish(const Uuid& id, const Uuid& attempt, Outcome outcome) {
    {
        std::lock_guard lock(mutex_);
        // Drops a result whose attempt or job is no longer the one held.
        if (attempt_ != attempt || !current_ || current_->id != id) return;
        // Three cases follow. If nobody waits for the runner, this call completes the ending, and
        // the result is dropped even if it is a success. If another thread waits in
        // terminateLocked, that thread completes it. Otherwise the job ended by itself and its
        // result is kept.
        if (ending_.has_value() && endsOnItsOwn_) {
            // Ended from outside by a caller that did not wait for the runner.
            completeTerminationLocked(id, attempt);
        } else if (ending_.has_value() || current_->state != RemoteJobState::running) {
            return;
        } else {
            retireLocked(endedAs(*current_, std::move(outcome)));
        }
    }
    deliver();
}

RemoteJobStatus RemoteNode::endedAs(RemoteJobStatus running, Outcome outcome) const {
    RemoteJobStatus ended = std::move(running);
    ended.finishedAt = now();
    // A result means success, and its note replaces the detail. A cancellation gives no error
    // text, while another exception makes the job failed with its text.
    if (auto* result = std::get_if<RemoteJobResult>(&outcome)) {
        ended.state = RemoteJobState::succeeded;
        ended.outputs = result->outputs;
        ended.progress = 1.0;
        ended.detail = result->note;
    } else if (const auto& error = std::get<std::exception_ptr>(outcome); isCancellation(error)) {
        ended.state = RemoteJobState::cancelled;
    } else {
        ended.state = RemoteJobState::failed;
        ended.error = errorText(error, "The job failed.");
    }
    return ended;
}

// Moves the held job to the finished ones and frees the place for the next. The folder stays, so
// that outputs can still be fetched.
void RemoteNode::retireLocked(RemoteJobStatus ended) {
    uploads_.revoke();
    current_.reset();
    currentManifest_.reset();
    runner_.reset();
    finished_.insert_or_assign(ended.id, ended);
    try {
        RemoteJobStore::writeStatus(ended, folder(ended.id));
    } catch (const std::exception&) {
        // Memory stays right; the sender reads the status from it.
    }
    // Two changes are queued: the ended job, then an empty status, because current_ was reset
    // above. Resetting it later would report the old job as still held.
    notifyLocked(ended);
    notifyLocked(currentWithProgressLocked());
}

// --- Ending from outside

void RemoteNode::terminateLocked(std::unique_lock<std::mutex>& lock, Ending ending, bool wait) {
    // An ending is already under way, so the new one is dropped; a caller that asked to wait stays
    // until the first is complete.
    if (ending_.has_value()) {
        if (wait) terminated_.wait(lock, [&] { return !ending_; });
        return;
    }
    if (!current_ || !attempt_) return;
    uploads_.revoke();
    const auto runner = runner_;
    // Set before the lock can be released: from here on status answers with the coming end, and
    // submit, start and uploads turn callers away.
    ending_ = std::move(ending);
    const auto id = current_->id;
    const auto attempt = *attempt_;
    if (runner) {
        runner->stop.request_stop();
        if (!wait) {
            // Leaves the completion to the runner's own finish call, and the job stays current
            // until then.
            endsOnItsOwn_ = true;
            return;
        }
        // The runner's files are left alone until it has ended; its own
        // finish call is ignored meanwhile.
        lock.unlock();
        // The runner's finish call takes the mutex, so waiting here with it held would block both
        // threads for good.
        runner->waitUntilEnded();
        lock.lock();
    }
    completeTerminationLocked(id, attempt);
}

void RemoteNode::completeTerminationLocked(const Uuid& id, const Uuid& attempt) {
    // Taken out at this late point because deleteLocked may meanwhile have replaced the ending by
    // one that keeps nothing.
    Ending ending = ending_ ? std::move(*ending_) : Ending{};
    ending_.reset();
    endsOnItsOwn_ = false;
    terminated_.notify_all();
    if (attempt_ != attempt || !current_) return;
    // A status to keep sends the job to the finished ones with its folder. Without one, the
    // folder, the contact time and the record all go.
    if (ending.keeping) {
        retireLocked(std::move(*ending.keeping));
        return;
    }
    auto ended = *current_;
    ended.state = RemoteJobState::cancelled;
    ended.error = ending.reason;
    ended.finishedAt = now();
    // Read before current_ is reset, and from current_ itself, as the copy has already been set to
    // cancelled.
    const bool started = current_->state == RemoteJobState::running;
    removeFolder(id);
    contacted_.erase(id);
    current_.reset();
    currentManifest_.reset();
    runner_.reset();
    // The end of a job that ran is told, for the log, though nobody keeps it.
    if (started) notifyLocked(ended);
    notifyLocked(currentWithProgressLocked());
}

bool RemoteNode::deleteLocked(std::unique_lock<std::mutex>& lock, const Uuid& id, const std::string& reason) {
    if (current_ && current_->id == id && attempt_) {
        if (ending_.has_value()) {
            // Already being ended (handed back, declined, given up): it is
            // forgotten once it has, and its sender need not wait for that.
            ending_ = Ending{std::nullopt, reason};
            return true;
        }
        terminateLocked(lock, Ending{std::nullopt, reason});
        return true;
    }
    // False tells the caller that the id is neither held nor finished here.
    if (!finished_.contains(id)) return false;
    forgetLocked(id);
    return true;
}

void RemoteNode::forgetLocked(const Uuid& id) {
    finished_.erase(id);
    contacted_.erase(id);
    removeFolder(id);
}

bool RemoteNode::deleteJob(const Uuid& id) {
    bool deleted = false;
    {
        std::unique_lock lock(mutex_);
        deleted = deleteLocked(lock, id, std::string(droppedBySender));
    }
    deliver();
    return deleted;
}

bool RemoteNode::decline(const std::optional<Uuid>& id) {
    {
        std::unique_lock lock(mutex_);
        // Without an id, whichever job is held is declined; with one, it has to match.
        if (!current_ || (id && *id != current_->id)) return false;
        auto ended = *current_;
        ended.state = RemoteJobState::cancelled;
        ended.error = RemoteNodeError::declined(configuration_.hello.name).what();
        ended.finishedAt = now();
        // The declined job is kept as a finished one, so its sender can still read why it ended.
        terminateLocked(lock, Ending{std::move(ended), {}});
    }
    deliver();
    return true;
}

void RemoteNode::shutDown() { endHeldJob(RemoteJobState::failed, RemoteNodeError::quitWhileRunning().what()); }

void RemoteNode::handBack(std::optional<std::string> name) {
    endHeldJob(RemoteJobState::cancelled, RemoteNodeError::handedBack(name ? *name : configuration_.hello.name).what());
}

// Closes the node to new work and ends the held job with the given state. The flag stays set until
// resumeAccepting. The finish time is that of the request, even if the runner takes longer to
// stop.
void RemoteNode::endHeldJob(RemoteJobState state, const std::string& error) {
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        uploads_.revoke();
        if (current_) {
            auto ended = *current_;
            ended.state = state;
            ended.error = error;
            ended.finishedAt = now();
            terminateLocked(lock, Ending{std::move(ended), {}});
        }
    }
    deliver();
}

// --- Sweeps, run by submissions only: there is no timer.

void RemoteNode::dropAbandonedLocked(std::unique_lock<std::mutex>& lock, TimePoint time) {
    if (!current_) return;
    // The age counts from acceptance, not from the last upload: with a limit of 600 seconds, a job
    // accepted at 0 is kept at 600 and dropped at 601 if it has not started.
    const bool stale = current_->state == RemoteJobState::accepted &&
                       time - current_->acceptedAt > configuration_.staleAcceptLimit;
    // A manifest without a deadline can't run late.
    const bool late = current_->state == RemoteJobState::running && currentManifest_ && currentManifest_->deadline &&
                      time > *currentManifest_->deadline;
    if (stale || late) deleteLocked(lock, current_->id, std::string(stale ? staleText : lateText));
}

// Does not look for stale or late jobs; that check is made by submit alone.
void RemoteNode::sweep() {
    {
        std::unique_lock lock(mutex_);
        const auto time = now();
        expireLocked(time);
        sweepLocked(lock, time);
    }
    deliver();
}

void RemoteNode::sweepLocked(std::unique_lock<std::mutex>& lock, TimePoint time) {
    const auto unclaimed = [&](const Uuid& id, TimePoint since) {
        const auto asked = contacted_.find(id);
        // The later of the two times counts. With a limit of 300, a job last asked about at 900
        // that finished at 1000 is kept at 1300 and given up at 1301.
        const TimePoint last = asked != contacted_.end() ? std::max(asked->second, since) : since;
        return time - last > configuration_.unclaimedLimit;
    };
    // The ids are copied out first, because forgetLocked erases from the map that is being walked.
    std::vector<Uuid> given;
    for (const auto& [id, status] : finished_) {
        if (status.finishedAt && unclaimed(id, *status.finishedAt)) given.push_back(id);
    }
    for (const auto& id : given) forgetLocked(id);
    if (current_ && !ending_.has_value() && current_->state == RemoteJobState::running && current_->startedAt &&
        unclaimed(current_->id, *current_->startedAt)) {
        // Does not wait for the runner, so a submission is not held up by a job that is slow to
        // stop. Until that job is gone, the submission is answered busy.
        terminateLocked(lock, Ending{std::nullopt, std::string(unclaimedText)}, false);
    }
}

void RemoteNode::expireLocked(TimePoint time) {
    std::vector<Uuid> expired;
    for (const auto& [id, status] : finished_) {
        // Counts from the finish alone, so a sender that keeps asking does not extend the
        // retention.
        if (status.finishedAt && time - *status.finishedAt > configuration_.retention) expired.push_back(id);
    }
    for (const auto& id : expired) forgetLocked(id);
}

// --- Change notifications

void RemoteNode::notifyLocked(std::optional<RemoteJobStatus> status) {
    if (!onChange_) return;
    // The callback is stored with its change, so a change queued before setOnChange still goes to
    // the earlier observer.
    notifications_.push_back({onChange_, std::move(status)});
    ++queued_;
}

void RemoteNode::deliver() {
    std::unique_lock lock(mutex_);
    // Waits for the changes queued up to now and not for later ones: with 7 queued and 5
    // delivered, the call may return once 7 are delivered, whichever thread delivered them.
    const auto target = queued_;
    while (delivered_ < target) {
        if (delivering_) {
            // A callback that calls the node must not wait for itself.
            if (deliveringThread_ == std::this_thread::get_id()) return;
            deliveredChanged_.wait(lock);
            continue;
        }
        // One thread delivers at a time, so callbacks keep the order of the changes.
        delivering_ = true;
        deliveringThread_ = std::this_thread::get_id();
        // Also hands out changes that other threads queue while a callback runs.
        while (!notifications_.empty()) {
            auto next = std::move(notifications_.front());
            notifications_.pop_front();
            // Released during the callback so that it can call the node itself.
            lock.unlock();
            try {
                next.callback(next.status);
            } catch (...) {
                // An observer's failure must not stop the node.
            }
            lock.lock();
            // Counted once the callback has returned, so a thread waiting above knows that the
            // observer has been through its change.
            ++delivered_;
            deliveredChanged_.notify_all();
        }
        delivering_ = false;
        deliveringThread_ = {};
        deliveredChanged_.notify_all();
    }
}

}  // namespace velmarin
