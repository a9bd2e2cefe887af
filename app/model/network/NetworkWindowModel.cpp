/*
 * Builds what the network window shows: the computers found, the jobs sent to them, notes, the
 * last scan and the deadline pickers. Changes in the pool or the pipelines, and a one-second clock
 * while the window is active, all lead to rebuild(), which makes plain variant rows and compares
 * them with the last ones before a tick may announce anything. Being active also keeps the pool
 * scanning, so every switch of model or activity has to turn that on or off with it. User actions
 * go straight to the pool, except deadlines, which are mirrored here and written to the defaults.
 */
#include "model/network/NetworkWindowModel.h"

#include <nlohmann/json.hpp>

#include "model/AppModel.h"
#include "model/network/NetworkController.h"
#include "platform/QtText.h"
#include "remote/RemoteSecretThrottle.h"
#include "rules/NetworkWindowRules.h"

namespace velmarin::app {

namespace {

std::chrono::system_clock::time_point now() { return std::chrono::system_clock::now(); }

// Secondary leaves the switch and shares the last return with any value outside the enum, so an
// unknown tone looks unobtrusive.
QString toneName(NetworkWindowRules::StateLine::Tone tone) {
    switch (tone) {
    case NetworkWindowRules::StateLine::Tone::error: return QStringLiteral("error");
    case NetworkWindowRules::StateLine::Tone::primary: return QStringLiteral("primary");
    case NetworkWindowRules::StateLine::Tone::secondary: break;
    }
    return QStringLiteral("secondary");
}

// One row for both lists: under a computer the remote's name is not asked for, in the list of all
// sent jobs it is.
QVariantMap jobRow(const SentOutJob& job, bool namesRemote) {
    const auto line = NetworkWindowRules::jobLine(job, namesRemote, now());
    return {{QStringLiteral("id"), qs(job.id())},
            {QStringLiteral("title"), qs(line.title)},
            {QStringLiteral("remote"), qs(line.remote)},
            {QStringLiteral("sent"), qs(line.sent)},
            {QStringLiteral("detail"), qs(line.detail)},
            {QStringLiteral("hasFraction"), line.fraction.has_value()},
            {QStringLiteral("fraction"), line.fraction.value_or(0)}};
}

// Everything is turned into plain values, which lets rebuild() find changes by comparing whole
// lists. A key added here takes part in that comparison by itself.
QVariantMap instanceRow(const RemoteInstance& instance, const std::vector<SentOutJob>& allJobs) {
    const auto ours = NetworkWindowRules::jobsAt(allJobs, instance.id);
    // Whether jobs of ours run there is passed in because the instance alone does not tell; the
    // state text also depends on the current time.
    const auto state = NetworkWindowRules::stateLine(instance, !ours.empty(), now());
    QVariantList sends;
    for (const auto kind : allRemoteJobKinds) {
        // Every kind gets an entry, including those that cannot be sent there, which are marked by
        // "enabled" and explained by "help".
        sends.append(QVariantMap{{QStringLiteral("kind"), qs(std::string(rawValue(kind)))},
                                 {QStringLiteral("label"), qs(std::string(displayName(kind)))},
                                 {QStringLiteral("checked"), instance.sends.contains(kind)},
                                 {QStringLiteral("enabled"), NetworkWindowRules::sendEnabled(instance, kind)},
                                 {QStringLiteral("help"), qs(NetworkWindowRules::sendHelp(instance, kind))}});
    }
    QVariantList jobs;
    for (const auto& job : ours) jobs.append(jobRow(job, false));
    return {{QStringLiteral("id"), qs(instance.id)},
            {QStringLiteral("name"), qs(instance.name)},
            {QStringLiteral("appVersion"), qs(instance.appVersion().value_or(""))},
            {QStringLiteral("versionNote"), qs(instance.versionNote().value_or(""))},
            {QStringLiteral("address"), qs(instance.address().value_or(""))},
            {QStringLiteral("hardware"), qs(instance.status ? instance.status->hardware.summary() : "")},
            {QStringLiteral("offers"),
             qs(instance.status ? NetworkWindowRules::offers(instance.status->capabilities) : "")},
            {QStringLiteral("sends"), sends},
            {QStringLiteral("stateText"), qs(state.text)},
            {QStringLiteral("stateTone"), toneName(state.tone)},
            {QStringLiteral("lastAnswered"), qs(state.lastAnswered)},
            {QStringLiteral("stateElides"), state.elidesMiddle},
            {QStringLiteral("jobs"), jobs},
            {QStringLiteral("paired"), instance.isPaired()},
            {QStringLiteral("pairTitle"),
             instance.isPaired() ? QStringLiteral("Pair Again\u2026") : QStringLiteral("Pair\u2026")},
            {QStringLiteral("pairEnabled"), NetworkWindowRules::pairingEnabled(instance)},
            {QStringLiteral("manualAddress"), qs(instance.manualAddress.value_or(""))}};
}

// The pointers are borrowed from the controller's list and own nothing. They are good only for the
// rebuild in progress and must not be kept.
std::vector<const EpisodePipeline*> pipelinesOf(AppModel& model) {
    std::vector<const EpisodePipeline*> pipelines;
    for (const auto& pipeline : model.pipelines().pipelines()) pipelines.push_back(pipeline.get());
    return pipelines;
}

}  // namespace

NetworkWindowModel::NetworkWindowModel(QObject* parent) : QObject(parent) {
    // Gives each kind an entry before any model is set, since deadlines() reads with at(), which
    // throws for a missing key. The value is also the one showDeadlines() first compares with.
    for (const auto kind : allRemoteJobKinds) deadlines_[kind] = 3600;
    // Only sets the pace; the clock starts when the window becomes active.
    clock_.setInterval(1000);
    // A tick that changes no text leaves the views alone.
    connect(&clock_, &QTimer::timeout, this, [this] { rebuild(false); });
}

NetworkWindowModel::~NetworkWindowModel() {
    // Closing the window ends the scanning it asked for.
    if (model_ && active_) model_->pool().setKeepScanning(false);
}

QObject* NetworkWindowModel::appModelObject() const { return model_.data(); }

void NetworkWindowModel::setAppModel(QObject* model) {
    auto* appModel = qobject_cast<AppModel*>(model);
    // An object that is not an AppModel casts to null and so clears the model, just like passing
    // null.
    if (appModel == model_) return;
    // The old model is let go completely before the new one is stored: its signals are cut, and
    // the scanning this window asked for is ended on the old pool, which could not be reached
    // afterwards.
    if (model_) {
        disconnect(&model_->pipelines(), nullptr, this, nullptr);
        disconnect(&model_->network(), nullptr, this, nullptr);
        if (active_) model_->pool().setKeepScanning(false);
    }
    // Dropped before model_ changes, so the old pool can no longer trigger a rebuild from the new
    // model's data.
    poolObserver_ = {};
    model_ = appModel;
    if (model_) {
        poolObserver_ = model_->pool().subscribe([this] { rebuild(); });
        connect(&model_->pipelines(), &PipelinesController::changed, this, [this] { rebuild(); });
        connect(&model_->network(), &NetworkController::changed, this, [this] { readSecretProblem(); });
        // A window that was already active when the model arrived has had its setActive() call, so
        // the scanning and the deadlines are made up for here.
        if (active_) {
            model_->pool().setKeepScanning(true);
            showDeadlines();
        }
    }
    // Runs without a model too, which empties the lists left from the old one.
    rebuild();
    readSecretProblem();
    emit appModelChanged();
}

// Kept apart from rebuild() with a signal of its own, as it follows the network controller and not
// the pool. Both texts are worked out before comparing, so one signal covers either or both
// changing.
void NetworkWindowModel::readSecretProblem() {
    QString problem;
    if (model_) {
        problem = qs(
            NetworkWindowRules::savedSecretLine(model_->network().host().credentials()->current().text()).value_or(""));
    }
    QString guessing;
    if (model_ && model_->network().host().guessing()) guessing = qs(std::string(RemoteSecretThrottle::guessingText));
    if (problem == secretProblem_ && guessing == guessingNotice_) return;
    secretProblem_ = std::move(problem);
    guessingNotice_ = std::move(guessing);
    emit secretProblemChanged();
}

void NetworkWindowModel::setActive(bool active) {
    // Repeated calls with the same value stop here, so scanning and the clock are switched once
    // per real change.
    if (active == active_) return;
    active_ = active;
    if (model_) {
        model_->pool().setKeepScanning(active);
        // Reads the deadlines anew on each activation, as they may have changed while the window
        // was inactive. The changed() at the end announces them.
        if (active) showDeadlines();
    }
    if (active) {
        clock_.start();
    } else {
        clock_.stop();
    }
    emit activeChanged();
    emit changed();
}

// Works out all four parts in locals first and stores them together, so a view reading during
// changed() never meets a mix of old and new. Without a model the locals stay empty.
void NetworkWindowModel::rebuild(bool always) {
    QVariantList instances;
    QVariantList jobs;
    QStringList notes;
    QString lastScan;
    if (model_) {
        // The pipelines are fetched once, so that the jobs and the notes below come from the same
        // list.
        const auto pipelines = pipelinesOf(*model_);
        auto allJobs = SentOutJob::collect(pipelines);
        // A job keeps the name its computer had when it was sent; show the name it has now.
        for (auto& job : allJobs) job.away.remoteName = model_->pool().nameOf(job.away.remoteID, job.away.remoteName);
        for (const auto& instance : model_->pool().instances()) instances.append(instanceRow(instance, allJobs));
        for (const auto& job : allJobs) jobs.append(jobRow(job, true));
        for (const auto* pipeline : pipelines) {
            for (const auto& line : NetworkWindowRules::noteLines(pipeline->kind(), pipeline->notes()))
                notes << qs(line);
        }
        // The text is worked out against the current time, so it can change on a tick although no
        // new scan took place.
        lastScan = qs(NetworkWindowRules::lastScanText(model_->pool().lastScan(), now()).value_or(""));
    }
    // Only these four values are compared. The problem line, the dispatch switch and the
    // empty-list text are read live from the pool and would be missed, so calls after a real
    // change pass true and always emit.
    if (!always && instances == instances_ && jobs == jobs_ && notes == notes_ && lastScan == lastScanText_) return;
    instances_ = std::move(instances);
    jobs_ = std::move(jobs);
    notes_ = std::move(notes);
    lastScanText_ = std::move(lastScan);
    emit changed();
}

// Needs a model, which both callers check first. It emits nothing itself; they announce the change
// afterwards.
void NetworkWindowModel::showDeadlines() {
    const auto defaults = model_->services()->defaults;
    for (const auto kind : allRemoteJobKinds) {
        const double effective = model_->dispatcher().deadline(kind);
        // Taking the dispatcher's value is a change of the picker like any
        // other, so a value other than the picker's start is written back.
        if (effective != deadlines_[kind]) defaults->set(RemoteDispatcher::deadlineKey(kind), effective);
        deadlines_[kind] = effective;
    }
}

// Asks the pool each time instead of keeping a copy, and is off without a model.
bool NetworkWindowModel::dispatchEnabled() const { return model_ && model_->pool().dispatchEnabled(); }

void NetworkWindowModel::setDispatchEnabled(bool enabled) {
    if (model_) model_->pool().setDispatchEnabled(enabled);
}

QString NetworkWindowModel::problem() const {
    if (!model_) return {};
    return qs(
        NetworkWindowRules::problemLine(model_->pool().browseProblem(), model_->pool().connectProblem()).value_or(""));
}

QString NetworkWindowModel::emptyListText() const {
    // Empty as soon as the pool knows one computer, and also without a model, when it cannot be
    // said whether a scan is running.
    if (!model_ || !model_->pool().instances().empty()) return {};
    return qs(NetworkWindowRules::emptyListLine(model_->pool().isScanning()));
}

QString NetworkWindowModel::lastScanText() const { return lastScanText_; }

QString NetworkWindowModel::sentOutEmptyText() const {
    // Looks at the rows built last, so the text and the list shown beside it always agree. The
    // wording depends on whether sending is switched on.
    if (!jobs_.isEmpty()) return {};
    return qs(NetworkWindowRules::sentOutEmptyLine(dispatchEnabled()));
}

QVariantList NetworkWindowModel::deadlines() const {
    QVariantList rows;
    for (const auto kind : allRemoteJobKinds) {
        rows.append(QVariantMap{{QStringLiteral("kind"), qs(std::string(rawValue(kind)))},
                                {QStringLiteral("label"), qs(std::string(displayName(kind)))},
                                {QStringLiteral("seconds"), deadlines_.at(kind)},
                                {QStringLiteral("help"), qs(NetworkWindowRules::deadlineHelp(kind))}});
    }
    return rows;
}

QVariantList NetworkWindowModel::deadlineChoices() const {
    QVariantList choices;
    for (const double seconds : RemoteDispatcher::deadlineChoices) {
        choices.append(QVariantMap{{QStringLiteral("seconds"), seconds},
                                   {QStringLiteral("label"), qs(NetworkWindowRules::deadlineLabel(seconds))}});
    }
    return choices;
}

// Needs no model, as it judges the typed text alone.
bool NetworkWindowModel::addEnabled(const QString& address) const {
    return NetworkWindowRules::addEnabled(address.toStdString());
}

bool NetworkWindowModel::add(const QString& address) {
    if (!model_) return false;
    const bool taken = model_->pool().addManual(address.toStdString());
    // Emits only when the error flag flips: from no error, a first refused address sets it and
    // emits, a second refused one changes nothing, and an accepted one clears it and emits again.
    if (addressError_ != !taken) {
        addressError_ = !taken;
        emit changed();
    }
    return taken;
}

void NetworkWindowModel::scanNow() {
    if (model_) model_->pool().scanNow();
}

void NetworkWindowModel::setSends(const QString& id, const QString& kind, bool on) {
    const auto parsed = remoteJobKind(kind.toStdString());
    // An unknown kind is ignored, so a mistaken text from QML cannot change a setting.
    if (model_ && parsed) model_->pool().setSends(id.toStdString(), *parsed, on);
}

void NetworkWindowModel::forgetPairing(const QString& id) {
    if (model_) model_->pool().forgetPairing(id.toStdString());
}

void NetworkWindowModel::removeManual(const QString& address) {
    if (model_) model_->pool().removeManual(address.toStdString());
}

void NetworkWindowModel::setDeadline(const QString& kind, double seconds) {
    const auto parsed = remoteJobKind(kind.toStdString());
    // Picking the value already shown writes nothing. The kind is checked before the lookup, since
    // an unknown one has no key to look up.
    if (!model_ || !parsed || deadlines_[*parsed] == seconds) return;
    // The shown value is updated along with the stored one, because deadlines() reads this copy
    // and the defaults are not read again until showDeadlines() runs.
    deadlines_[*parsed] = seconds;
    model_->services()->defaults->set(RemoteDispatcher::deadlineKey(*parsed), seconds);
    emit changed();
}

}  // namespace velmarin::app
