/*
 * Runs one update check at a time and turns its outcome into the state, message and link that the
 * window shows. Requests, the start-up flag and a repeating timer all pass through check(), which
 * fetches the feed as background work and hands the result to finish(). The kind of check travels
 * with it and decides whether a failure or an up-to-date answer is shown or merely traced. The
 * checking flag is raised before the work is queued and lowered first thing in finish(), so a
 * later check can start.
 */
#include "model/settings/UpdatesController.h"

#include <algorithm>

#include <QDesktopServices>
#include <QUrl>

#include "rules/UpdateFeed.h"
#include "support/Url.h"

namespace velmarin::app {

namespace {

constexpr const char* workKey = "updates";

}  // namespace

UpdatesController::UpdatesController(Dependencies dependencies, QObject* parent)
    : QObject(parent), builtInFeed_(std::move(dependencies.builtInFeed)), defaults_(std::move(dependencies.defaults)),
      http_(std::move(dependencies.http)), arguments_(std::move(dependencies.arguments)),
      currentVersion_(std::move(dependencies.currentVersion)), work_(dependencies.work),
      trace_(std::move(dependencies.trace)) {
    // Without a built-in feed the timer never starts, so no scheduled check fires.
    if (!enabled()) return;
    schedule_.setSingleShot(false);
    schedule_.setInterval(firstScheduledCheck);
    // The timer repeats, and its first timeout swaps the short start-up delay for the daily
    // interval: checks come about 10 minutes after construction, then 24 hours after that. Later
    // timeouts set the same interval again.
    connect(&schedule_, &QTimer::timeout, this, [this] {
        schedule_.setInterval(scheduleInterval);
        scheduledCheck();
    });
    schedule_.start();
}

UpdatesController::~UpdatesController() = default;

std::optional<std::string> UpdatesController::feedAddress() const {
    return UpdatePolicy::feedAddress(builtInFeed_, *defaults_);
}

void UpdatesController::checkForUpdates() { check(UpdatePolicy::CheckKind::requested); }

void UpdatesController::startupCheck() {
    const auto& flag = UpdatePolicy::checkUpdatesArgument;
    if (std::find(arguments_.begin(), arguments_.end(), flag) == arguments_.end()) return;
    // Counts as requested, so the outcome is announced even when nothing newer is found.
    check(UpdatePolicy::CheckKind::requested);
}

void UpdatesController::scheduledCheck() { check(UpdatePolicy::CheckKind::scheduled); }

void UpdatesController::check(UpdatePolicy::CheckKind kind) {
    const auto address = feedAddress();
    // A check that arrives while another runs is dropped, not queued.
    if (!address || checking_) return;
    if (auto refusal = UpdatePolicy::refusal(kind, arguments_)) {
        // Kept until another refusal replaces it; a check that does run leaves it alone.
        lastRefusal_ = std::move(refusal);
        return;
    }
    setChecking(true);
    // A scheduled check leaves the shown result untouched while it runs, though canCheck still
    // turns false.
    if (kind == UpdatePolicy::CheckKind::requested)
        setResult(QStringLiteral("checking"), QStringLiteral("Checking for updates\u2026"), {});
    // The work gets its own copies of the address and version and a share of the HTTP client, so
    // it reads no member of this object off the main thread.
    work_.request<std::optional<UpdateFeed::Release>>(
        workKey,
        [http = http_, address = *address, version = currentVersion_](std::stop_token stop) {
            return UpdateFeed::check(*http, address, version, stop);
        },
        [this, kind](WorkResult<std::optional<UpdateFeed::Release>> result) { finish(kind, std::move(result)); });
}

void UpdatesController::finish(UpdatePolicy::CheckKind kind, WorkResult<std::optional<UpdateFeed::Release>> result) {
    // Comes before any outcome is announced, so a handler of resultReady() can already start
    // another check.
    setChecking(false);
    const bool asked = kind == UpdatePolicy::CheckKind::requested;
    std::optional<UpdateFeed::Release> newer;
    try {
        // A failed fetch surfaces here as an exception, which is why take() sits inside the try.
        newer = result.take();
    } catch (const std::exception& error) {
        trace(UpdatePolicy::abortedText(error.what()));
        if (!asked) return;  // a scheduled check fails quietly and tries again tomorrow
        setResult(QStringLiteral("failed"),
                  QStringLiteral("Couldn't check for updates. %1 Check the network connection and try again later.")
                      .arg(QString::fromUtf8(error.what())),
                  {});
        emit resultReady();
        return;
    }
    if (!newer) {
        const auto text = QStringLiteral("Velmarin %1 is the newest version.").arg(currentVersion());
        trace(UpdatePolicy::noneText(text.toStdString()));
        // A scheduled check that finds nothing keeps the earlier result on display, even a
        // "failed" one.
        if (!asked) return;
        setResult(QStringLiteral("current"), text, {});
        emit resultReady();
        return;
    }
    trace(UpdatePolicy::foundText(newer->displayVersion, newer->version));
    // Both kinds of check reach this point. If the same release is found again the next day,
    // setResult() sees no change and stays silent, but resultReady() is still emitted.
    setResult(QStringLiteral("newer"),
              QStringLiteral("Velmarin %1 is available; this is %2. Install it with your system's package manager, "
                             "or get it from its download page.")
                  .arg(QString::fromStdString(newer->displayVersion), currentVersion()),
              QString::fromStdString(newer->link));
    emit resultReady();
}

bool UpdatesController::openLink() {
    const auto parsed = Url::parseAbsolute(link_.toStdString());
    // The link comes from the feed, so only web addresses go to the desktop; a "file:" link, for
    // example, returns false and opens nothing.
    if (!parsed || !parsed->isHttpOrHttps()) return false;
    return QDesktopServices::openUrl(QUrl(link_));
}

void UpdatesController::setResult(QString state, QString message, QString link) {
    // All three values are replaced before the single signal, so a reader never sees a new state
    // beside an old message or link.
    if (state == state_ && message == message_ && link == link_) return;
    state_ = std::move(state);
    message_ = std::move(message);
    link_ = std::move(link);
    emit resultChanged();
}

void UpdatesController::setChecking(bool checking) {
    if (checking == checking_) return;
    checking_ = checking;
    emit canCheckChanged();
}

void UpdatesController::trace(const std::string& text) const {
    if (trace_) trace_("updates: " + text);
}

}  // namespace velmarin::app
