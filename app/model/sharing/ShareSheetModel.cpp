/*
 * Supplies the share sheet's view with what it shows, worked out on demand from the podcast's
 * library entry, its stage in the sharing state, the shared settings and a little state of its
 * own. Changes in the library, the sharing state and the analyzer settings end in the one changed
 * signal, on which the view reads its properties again. Each opening of the sheet starts a
 * background count of analysed episodes and then a refresh of the last submission. Such answers
 * carry the number of their opening and are dropped once a later one has begun. Sharing and
 * cancelling are passed on to the app model's share runs.
 */
#include "model/sharing/ShareSheetModel.h"

#include <QDesktopServices>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "model/AppModel.h"
#include "platform/QtText.h"
#include "rules/ShareSheetRules.h"
#include "sharing/Exchange.h"

namespace velmarin::app {

namespace {

// The names are a contract with the view, which receives them as each row's "kind". The switch has
// no default, so a compiler that checks enum switches can point out a kind added without a name.
QString kindName(sharesheet::Row::Kind kind) {
    using Kind = sharesheet::Row::Kind;
    switch (kind) {
    case Kind::label: return QStringLiteral("label");
    case Kind::bar: return QStringLiteral("bar");
    case Kind::caption: return QStringLiteral("caption");
    case Kind::callout: return QStringLiteral("callout");
    case Kind::pageButton: return QStringLiteral("pageButton");
    case Kind::kept: return QStringLiteral("kept");
    }
    return {};
}

}  // namespace

ShareSheetModel::ShareSheetModel(QObject* parent) : QObject(parent) {}

QObject* ShareSheetModel::appModelObject() const { return model_.data(); }

void ShareSheetModel::setAppModel(QObject* model) {
    auto* appModel = qobject_cast<AppModel*>(model);
    // Null or an object of another type equals the empty pointer and ends here. While a model
    // lives no other replaces it, so the connections below are made once and need no undoing.
    if (appModel == model_.data() || model_) return;
    model_ = appModel;
    defaults_ = model_ ? model_->services()->defaults : nullptr;
    emit appModelChanged();
    if (!model_) return;
    auto& sharing = model_->sharing();
    for (auto signal : {&SharingController::sharesChanged, &SharingController::hasSharingTokenChanged}) {
        connect(&sharing, signal, this, &ShareSheetModel::changed);
    }
    connect(&model_->library(), &LibraryController::entriesChanged, this, &ShareSheetModel::changed);
    // Takes the way through settingsChanged, which emits changed only when the answer about the
    // prompt differs.
    connect(&model_->analysis(), &AnalysisController::analyzerConfigsChanged, this, &ShareSheetModel::settingsChanged);
    settingsChanged();
    emit changed();
    // QML may make the sheet active before it hands over the model.
    if (active_) appear();
}

void ShareSheetModel::setPodcastId(const QString& id) {
    if (id == podcastId_) return;
    podcastId_ = id;
    // Text that is no valid id leaves no podcast: title and stage then come back empty, and share
    // and stop do nothing.
    podcast_ = Uuid::parse(id.toStdString());
    // The count belonged to the previous podcast. Without one, canShare passes on "not counted
    // yet" instead of a stale number.
    analyzed_.reset();
    settingsChanged();
    emit podcastIdChanged();
    emit changed();
    if (active_) appear();
}

void ShareSheetModel::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    emit activeChanged();
    if (active_) appear();
}

void ShareSheetModel::appear() {
    note_.clear();
    analyzed_.reset();
    // Raised before the early returns, so even an opening that finds no podcast outdates the
    // answers still under way. If opening 3 is counting when opening 4 begins, the count of 3
    // arrives, compares 3 with 4 and is dropped.
    const auto opening = ++appearance_;
    emit changed();
    if (!model_ || !podcast_) return;
    const auto entry = model_->library().entry(*podcast_);
    if (!entry) return;
    // Counted first, then the standing asked for, one after the other.
    PodcastLibrary& library = model_->library().library();
    // The count and the refresh may outlast the sheet; the guarded pointer turns null when the
    // sheet is destroyed, and the callbacks test it before touching a member. The task gets its
    // own copy of the entry but only a reference to the library, which has to outlive it.
    const QPointer<ShareSheetModel> self(this);
    model_->library().withPodcast<std::int64_t>(
        *podcast_, 0,
        [&library, entry = *entry](std::stop_token) {
            std::int64_t done = 0;
            for (const auto& episode : library.store(entry)->episodeRefs()) {
                if (episode.analysisState == AnalysisState::done) ++done;
            }
            return done;
        },
        [self, opening](std::int64_t count) {
            if (!self || self->appearance_ != opening || !self->model_ || !self->podcast_) return;
            self->analyzed_ = count;
            emit self->changed();
            self->model_->shareRuns().refreshShare(*self->podcast_, [self, opening] {
                if (self && self->appearance_ == opening) emit self->appeared();
            });
        });
}

// Null without a model, a podcast or a share. The pointer leads into the shares table, so use it
// at once and don't keep it across anything that may change the shares.
const ShareStage* ShareSheetModel::stage() const {
    if (!model_ || !podcast_) return nullptr;
    const auto& table = model_->sharing().shares.get();
    const auto found = table.find(*podcast_);
    return found == table.end() ? nullptr : &found->second;
}

QString ShareSheetModel::siteHost() const { return qs(std::string(Exchange::displayName)); }

QString ShareSheetModel::title() const {
    if (!model_ || !podcast_) return {};
    const auto entry = model_->library().entry(*podcast_);
    return entry ? qs(entry->title) : QString();
}

QString ShareSheetModel::submitter() const { return defaults_ ? qs(defaults_->stringValue(submitterKey)) : QString(); }

void ShareSheetModel::setSubmitter(const QString& name) {
    // Setting the present value again does nothing, so a text field that writes back what it was
    // just given cannot set off an endless round of changed signals.
    if (!defaults_ || name == submitter()) return;
    defaults_->set(submitterKey, name.toStdString());
    emit changed();
}

// Transcripts are included until the user chooses otherwise, also while no settings are at hand.
bool ShareSheetModel::includeTranscripts() const { return !defaults_ || defaults_->boolValue(transcriptsKey, true); }

void ShareSheetModel::setIncludeTranscripts(bool include) {
    if (!defaults_ || include == includeTranscripts()) return;
    defaults_->set(transcriptsKey, include);
    emit changed();
}

bool ShareSheetModel::includeSpeakers() const { return !defaults_ || defaults_->boolValue(speakersKey, true); }

void ShareSheetModel::setIncludeSpeakers(bool include) {
    if (!defaults_ || include == includeSpeakers()) return;
    defaults_->set(speakersKey, include);
    emit changed();
}

void ShareSheetModel::setNote(const QString& note) {
    if (note == note_) return;
    note_ = note;
    emit changed();
}

QString ShareSheetModel::analysesText() const { return qs(sharesheet::analysesText(analyzed_)); }

void ShareSheetModel::settingsChanged() {
    if (readingSettings_) return;
    // Reading the configuration below can emit the very signal that leads here. The flag makes
    // that nested call return at once, while the outer call goes on to compare the answer it read.
    readingSettings_ = true;
    bool own = false;
    if (model_ && podcast_ && model_->library().entry(*podcast_)) {
        own = sharesheet::hasOwnPrompt(model_->analysis().analyzerConfig(*podcast_).promptOverride);
    }
    readingSettings_ = false;
    if (own == ownPrompt_) return;
    ownPrompt_ = own;
    emit changed();
}

bool ShareSheetModel::busy() const { return sharesheet::isBusy(stage()); }

QVariantList ShareSheetModel::progressRows() const {
    QVariantList rows;
    const auto* current = stage();
    if (!current) return rows;
    for (const auto& row : sharesheet::progressRows(*current, Exchange::displayName)) {
        // The view looks these keys up by name, so renaming one here means renaming it there too.
        rows.append(QVariantMap{{QStringLiteral("kind"), kindName(row.kind)},
                                {QStringLiteral("text"), qs(row.text)},
                                {QStringLiteral("symbol"), qs(row.symbol)},
                                {QStringLiteral("tone"), QString::fromUtf8(publishsheet::toneName(row.tone))},
                                {QStringLiteral("fraction"), row.fraction},
                                {QStringLiteral("valueText"), qs(row.valueText)},
                                {QStringLiteral("link"), qs(row.link)}});
    }
    return rows;
}

QString ShareSheetModel::shareTitle() const { return qs(sharesheet::shareTitle(stage())); }

bool ShareSheetModel::hasToken() const { return model_ && model_->sharing().hasSharingToken.get(); }

bool ShareSheetModel::canShare() const {
    // The count goes in as an optional, so the rule can tell "not counted yet" from "none
    // analysed".
    return sharesheet::canShare(stage(), hasToken(), analyzed_, submitter().toStdString());
}

void ShareSheetModel::share() {
    // Asks canShare again instead of relying on the button, since the stage or the token may have
    // changed since the view last read it.
    if (!model_ || !podcast_ || !canShare()) return;
    model_->shareRuns().share(*podcast_, includeTranscripts(), includeSpeakers(),
                              sharesheet::submitterName(submitter().toStdString()), note_.toStdString());
}

void ShareSheetModel::stop() {
    if (model_ && podcast_) model_->shareRuns().cancelShare(*podcast_);
}

void ShareSheetModel::openPage(const QString& address) const {
    const QUrl url(address);
    // Only the site's own web pages open from here.
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) {
        QDesktopServices::openUrl(url);
    }
}

void ShareSheetModel::revealKept(const QString& path) const {
    if (!model_ || path.isEmpty()) return;
    model_->revealInFileManager(path.toStdString());
}

}  // namespace velmarin::app
