/*
 * Backs the publish sheet by computing its texts and flags on demand from the app's sharing state
 * and three loaded values: the ledger, the site's problem and the changes. Signals from the
 * sharing state meet in modelChanged(), which compares the shown site and the running state with
 * what it saw last, and calls look() on an active sheet when the site changed or a run ended.
 * look() loads the three values one after another and emits changed() after each. Actions such as
 * publish() start work elsewhere, whose progress comes back through the sharing state.
 */
#include "model/sharing/PublishSheetModel.h"

#include <QDateTime>
#include <QLocale>

#include "model/AppModel.h"
#include "model/sharing/PublishBookkeeping.h"
#include "platform/QtText.h"
#include "rules/PublishSheetRules.h"

namespace velmarin::app {

namespace {

// Takes the count as seconds and shows it in local time. In UTC with English month names, a count
// of 0 gives "Jan 1, 1970 at " followed by midnight in the locale's short form.
std::string dateText(TimePoint at) {
    const auto moment = QDateTime::fromSecsSinceEpoch(at.time_since_epoch().count()).toLocalTime();
    const QLocale locale;
    return (locale.toString(moment.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" at ") +
            locale.toString(moment.time(), QLocale::ShortFormat))
        .toStdString();
}

}  // namespace

PublishSheetModel::PublishSheetModel(QObject* parent) : QObject(parent) {}

QObject* PublishSheetModel::appModelObject() const { return model_.data(); }

void PublishSheetModel::setAppModel(QObject* model) {
    auto* appModel = qobject_cast<AppModel*>(model);
    // The first model given is kept while it lives, so connectModel() has no earlier connections
    // to undo. A failed cast gives null and also ends here.
    if (appModel == model_.data() || model_) return;
    model_ = appModel;
    emit appModelChanged();
    connectModel();
}

void PublishSheetModel::setPodcastId(const QString& id) {
    if (id == podcastId_) return;
    podcastId_ = id;
    podcast_ = Uuid::parse(id.toStdString());
    // look() clears just changes_, so without these resets the last podcast's ledger and problem
    // would show until new ones arrive.
    ledger_.reset();
    changes_.reset();
    problem_.reset();
    emit podcastIdChanged();
    emit changed();
    if (active_) look();
}

void PublishSheetModel::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    emit activeChanged();
    if (active_) look();
}

void PublishSheetModel::connectModel() {
    if (!model_) return;
    auto& sharing = model_->sharing();
    for (auto signal : {&SharingController::savedPublishTargetsChanged, &SharingController::publishesChanged,
                        &SharingController::publishSitesChanged, &SharingController::keptUpToDateChanged}) {
        connect(&sharing, signal, this, &PublishSheetModel::modelChanged);
    }
    // Recording the starting point keeps the first modelChanged() from taking the site already
    // shown for a new one, and lets it notice the end of a run that was under way before the model
    // arrived.
    const auto target = shown();
    lastShown_ = target ? std::optional<Uuid>(target->id) : std::nullopt;
    lastWorking_ = working();
    emit changed();
    // QML may make the sheet active before it hands over the model.
    if (active_) look();
}

void PublishSheetModel::modelChanged() {
    const auto target = shown();
    const std::optional<Uuid> now = target ? std::optional<Uuid>(target->id) : std::nullopt;
    const bool nowWorking = working();
    const bool siteChanged = now != lastShown_;
    const bool runEnded = lastWorking_ && !nowWorking;
    // Stored before changed() goes out, so a handler that leads back here compares with the new
    // state and does not start a second look.
    lastShown_ = now;
    lastWorking_ = nowWorking;
    if (siteChanged) {
        // What was loaded belongs to the site shown before.
        ledger_.reset();
        changes_.reset();
        problem_.reset();
    }
    emit changed();
    if (active_ && (siteChanged || runEnded)) look();
}

std::optional<PublishTarget> PublishSheetModel::shown() const {
    // A value from here also proves that model_ is set, which is why callers that have a target
    // use model_ without a check of their own.
    if (!model_) return std::nullopt;
    return publishsheet::shownTarget(model_->sharing().publishTargets(), picked_);
}

const PublishStage* PublishSheetModel::stage() const {
    const auto target = shown();
    if (!target || !podcast_) return nullptr;
    const auto& stages = model_->sharing().publishes.get();
    const auto found = stages.find(PublishKey{*podcast_, target->id});
    // The pointer leads into the shared table of stages, so use it at once and do not keep it
    // across a change to that table.
    return found == stages.end() ? nullptr : &found->second;
}

QStringList PublishSheetModel::siteNames() const {
    QStringList names;
    if (!model_) return names;
    for (const auto& target : model_->sharing().publishTargets()) names << qs(target.name);
    return names;
}

int PublishSheetModel::siteIndex() const {
    const auto target = shown();
    if (!target) return -1;
    const auto targets = model_->sharing().publishTargets();
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].id == target->id) return static_cast<int>(i);
    }
    return -1;
}

QString PublishSheetModel::header() const {
    const auto target = shown();
    if (!target || !podcast_) return {};
    const auto entry = model_->library().entry(*podcast_);
    // Filling both places in one arg() call keeps a title that itself contains "%2" from being
    // filled in with the site's name.
    return QStringLiteral("Publish %1 to %2").arg(entry ? qs(entry->title) : QString(), qs(target->name));
}

QString PublishSheetModel::address() const {
    const auto target = shown();
    return target ? qs(target->site.text()) : QString();
}

QString PublishSheetModel::takes() const {
    const auto target = shown();
    if (!target) return {};
    const auto& sites = model_->sharing().publishSites.get();
    const auto found = sites.find(target->id);
    return found == sites.end() ? QString() : qs(publishsheet::takes(found->second));
}

QString PublishSheetModel::reviewNote() const {
    const auto target = shown();
    if (!target) return {};
    const auto& sites = model_->sharing().publishSites.get();
    const auto found = sites.find(target->id);
    if (found == sites.end() || !found->second.reviewsFirst()) return {};
    return QStringLiteral("A person at %1 looks at each package before it is used.").arg(qs(target->name));
}

bool PublishSheetModel::hasProblem() const { return publishsheet::siteProblem(problem_, stage()).has_value(); }

QString PublishSheetModel::problem() const {
    return QString::fromStdString(publishsheet::siteProblem(problem_, stage()).value_or(""));
}

QVariantList PublishSheetModel::progressRows() const {
    QVariantList rows;
    const auto* current = stage();
    if (current == nullptr) return rows;
    for (const auto& row : publishsheet::progressRows(*current)) {
        // A row without a fraction gets bar false and fraction 0.0, so bar is what tells it from a
        // bar that is still empty.
        rows.append(QVariantMap{{QStringLiteral("text"), qs(row.text)},
                                {QStringLiteral("symbol"), qs(row.symbol)},
                                {QStringLiteral("tone"), QString::fromUtf8(publishsheet::toneName(row.tone))},
                                {QStringLiteral("bar"), row.fraction.has_value()},
                                {QStringLiteral("fraction"), row.fraction.value_or(0.0)},
                                {QStringLiteral("valueText"), qs(row.valueText)},
                                {QStringLiteral("callout"), row.callout}});
    }
    return rows;
}

bool PublishSheetModel::working() const { return publishsheet::isWorking(stage()); }

QString PublishSheetModel::lastTaken() const { return qs(publishsheet::lastTaken(ledger_, dateText)); }

QString PublishSheetModel::waitingForReview() const {
    return qs(publishsheet::waitingForReview(ledger_, dateText).value_or(""));
}

QString PublishSheetModel::changesSummary() const { return qs(publishsheet::changesSummary(changes_, ledger_)); }

bool PublishSheetModel::keptUpToDate() const {
    const auto target = shown();
    if (!target || !podcast_) return false;
    return model_->sharing().keptUpToDate->contains(PublishKey{*podcast_, target->id});
}

QString PublishSheetModel::publishText() const { return qs(publishsheet::buttons(changes_, ledger_).publishText); }
bool PublishSheetModel::publishEnabled() const { return publishsheet::buttons(changes_, ledger_).publishEnabled; }
bool PublishSheetModel::everythingEnabled() const { return publishsheet::buttons(changes_, ledger_).everythingEnabled; }

void PublishSheetModel::pickSite(int index) {
    if (!model_) return;
    const auto targets = model_->sharing().publishTargets();
    // The sign is tested before the cast, which would turn -1, no selection, into a huge unsigned
    // number.
    if (index < 0 || static_cast<std::size_t>(index) >= targets.size()) return;
    // Kept as an id rather than an index, so the pick does not slide to another site when the list
    // changes.
    picked_ = targets[static_cast<std::size_t>(index)].id;
    modelChanged();
}

void PublishSheetModel::publish() {
    const auto target = shown();
    if (target && podcast_) model_->publishRuns().publish(*podcast_, target->id, false, false);
}

void PublishSheetModel::publishEverything() {
    const auto target = shown();
    if (target && podcast_) model_->publishRuns().publish(*podcast_, target->id, true, false);
}

void PublishSheetModel::stop() {
    const auto target = shown();
    if (target && podcast_) model_->publishRuns().cancelPublish(*podcast_, target->id);
}

void PublishSheetModel::setKeepUpToDate(bool keep) {
    const auto target = shown();
    if (target && podcast_) publishing::keepUpToDate(*model_, *podcast_, target->id, keep);
}

void PublishSheetModel::look() {
    const auto target = shown();
    if (!target || !podcast_) return;
    // ledger_ and problem_ stay visible until their replacements arrive, whereas the changes count
    // as unknown until the last step brings them.
    changes_.reset();
    emit changed();
    const QPointer<PublishSheetModel> self(this);
    const auto podcast = *podcast_;
    // A look for a site that is no longer shown writes nothing: it was given up.
    const auto stillShown = [self, podcast, id = target->id] {
        // The callbacks below capture a bare `this`, so they have to ask here before touching a
        // member. self is tested first because the sheet may be gone by then.
        if (!self || self->podcast_ != podcast) return false;
        const auto now = self->shown();
        return now && now->id == id;
    };
    publishing::publishLedger(
        *model_, podcast, *target, [this, stillShown, podcast, target = *target](PublishLedger ledger) {
            if (!stillShown()) return;
            ledger_ = std::move(ledger);
            emit changed();
            // A true from stillShown() also means that shown() found a model, so *model_ can be
            // used here.
            publishing::askPublishSite(
                *model_, target, [this, stillShown, podcast, target](std::optional<std::string> problem) {
                    if (!stillShown()) return;
                    // An empty answer is stored too, which clears a problem left by an earlier
                    // look. The changes are asked for whether or not there is a problem.
                    problem_ = std::move(problem);
                    emit changed();
                    publishing::publishChanges(*model_, podcast, target,
                                               [this, stillShown](std::optional<PublishChanges> found) {
                                                   if (!stillShown()) return;
                                                   if (found) changes_ = std::move(found);
                                                   emit changed();
                                               });
                });
        });
}

}  // namespace velmarin::app
