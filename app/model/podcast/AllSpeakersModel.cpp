/*
 * Combines a podcast's speaker registry, statistics and unsaved name edits into one list, and
 * passes edits on to SpeakerNaming. Until there is both an AppModel and a podcast id that parses,
 * the list is empty and nothing reaches SpeakerNaming. speakers() builds its result anew on every
 * read, so a change only has to emit speakersChanged. Statistics arrive later through a callback:
 * loadStats() requests them when the podcast's revision differs from the last one asked for, then
 * signals again.
 */
#include "model/podcast/AllSpeakersModel.h"

#include <algorithm>

#include "model/AppModel.h"
#include "model/speakers/SpeakerNaming.h"
#include "platform/QtText.h"

namespace velmarin::app {

namespace {

QString idText(const Uuid& id) { return QString::fromStdString(id.text()); }

}  // namespace

AllSpeakersModel::AllSpeakersModel(QObject* parent) : QObject(parent) {}

// Null both when no object is set and when it is of another type, so callers test the result
// before use.
AppModel* AllSpeakersModel::model() const { return qobject_cast<AppModel*>(appModel_); }
QObject* AllSpeakersModel::appModelObject() const { return appModel_; }
std::optional<Uuid> AllSpeakersModel::podcast() const { return Uuid::parse(podcastId_.toStdString()); }

void AllSpeakersModel::setAppModel(QObject* model) {
    if (model == appModel_) return;
    appModel_ = model;
    reconnect();
    emit appModelChanged();
    loadStats();
}

void AllSpeakersModel::setPodcastId(const QString& id) {
    if (id == podcastId_) return;
    podcastId_ = id;
    names_.clear();
    stats_.clear();
    // Another podcast may have the same revision number, for instance 0 for both; without the
    // reset loadStats() would take its statistics as already loaded.
    statsRevision_.reset();
    emit podcastIdChanged();
    emit speakersChanged();
    loadStats();
}

void AllSpeakersModel::reconnect() {
    // Without this the previous model would go on triggering updates here after it was replaced.
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    auto* app = model();
    if (!app) return;
    connections_.append(connect(&app->speakers(), &SpeakersController::speakerRegistriesChanged, this,
                                &AllSpeakersModel::speakersChanged));
    connections_.append(
        connect(&app->speakers(), &SpeakersController::speakerRevisionsChanged, this, [this] { loadStats(); }));
    connections_.append(
        connect(&app->speakers(), &SpeakersController::speakerImagesChanged, this, &AllSpeakersModel::speakersChanged));
    connections_.append(
        connect(&app->library(), &LibraryController::entriesChanged, this, [this] { emit speakersChanged(); }));
}

void AllSpeakersModel::loadStats() {
    auto* app = model();
    const auto id = podcast();
    if (!app || !id) return;
    const auto& revisions = app->speakers().speakerRevisions.get();
    const auto found = revisions.find(*id);
    // A podcast without an entry counts as revision 0. An empty statsRevision_ differs from that
    // too, so the first request still goes out.
    const std::int64_t revision = found == revisions.end() ? 0 : found->second;
    // The signal covers the revisions of all podcasts; a change to another one leaves this number
    // equal and ends here.
    if (statsRevision_ == revision) return;
    // Noted when asking, not when the answer arrives, so further signals for the same revision
    // don't ask again.
    statsRevision_ = revision;
    // If request 4 is followed by 5, a late answer to 4 finds 5 in statsTicket_ and is dropped.
    // The weak pointer is tested first, because reading statsTicket_ needs a living model.
    const auto ticket = ++statsTicket_;
    SpeakerNaming::stats(*app, *id, [this, alive = std::weak_ptr<Alive>(alive_), ticket](SpeakerRows::Stats stats) {
        // Only the newest request's answer counts.
        if (!alive.lock() || ticket != statsTicket_) return;
        stats_ = std::move(stats);
        emit speakersChanged();
    });
}

QString AllSpeakersModel::header() const {
    auto* app = model();
    const auto id = podcast();
    if (!app || !id) return qs(SpeakerRows::header(0));
    return qs(SpeakerRows::header(SpeakerNaming::registry(*app, *id).speakers.size()));
}

QVariantList AllSpeakersModel::speakers() const {
    QVariantList out;
    auto* app = model();
    const auto id = podcast();
    if (!app || !id) return out;
    // The order depends on stats_, so rows can move when the statistics arrive.
    const auto ordered = SpeakerRows::ordered(SpeakerNaming::registry(*app, *id).speakers, stats_);
    for (const auto& speaker : ordered) {
        QVariantList targets;
        for (const auto& target : SpeakerRows::mergeTargets(ordered, speaker.id)) {
            // Targets carry the stored names, even while one of them is being edited.
            targets.append(
                QVariantMap{{QStringLiteral("id"), idText(target.id)}, {QStringLiteral("name"), qs(target.name)}});
        }
        const auto stat = stats_.find(speaker.id);
        const auto picture = SpeakerNaming::image(*app, *id, speaker.id);
        // Edits are looked up by speaker id, so text being typed survives a rebuild or reordering
        // of the list.
        const auto pending = names_.find(speaker.id);
        out.append(QVariantMap{
            {QStringLiteral("id"), idText(speaker.id)},
            {QStringLiteral("name"), pending != names_.end() ? pending->second : qs(speaker.name)},
            {QStringLiteral("storedName"), qs(speaker.name)},
            {QStringLiteral("stats"),
             qs(SpeakerRows::statText(stat == stats_.end() ? std::nullopt : std::optional(stat->second)))},
            {QStringLiteral("picture"),
             picture ? QUrl::fromLocalFile(QString::fromStdString(picture->string())).toString() : QString()},
            {QStringLiteral("mergeTargets"), targets},
        });
    }
    return out;
}

// Emits nothing, so typing doesn't rebuild the list under the field. An id that doesn't parse is
// ignored.
void AllSpeakersModel::editName(const QString& speaker, const QString& text) {
    if (const auto id = Uuid::parse(speaker.toStdString())) names_[*id] = text;
}

void AllSpeakersModel::commitName(const QString& speaker) {
    auto* app = model();
    const auto podcastId = podcast();
    const auto id = Uuid::parse(speaker.toStdString());
    if (!app || !podcastId || !id) return;
    const auto pending = names_.find(*id);
    // Without a pending edit there is nothing to store, so a second commit in a row does no harm.
    if (pending == names_.end()) return;
    // Copied out first, since erasing the entry invalidates `pending`.
    const auto name = pending->second.toStdString();
    // The field shows the stored name again until the new one is stored.
    names_.erase(pending);
    SpeakerNaming::rename(*app, *podcastId, *id, name);
    emit speakersChanged();
}

// Changes no list here; the rows follow through the signals connected in reconnect().
void AllSpeakersModel::merge(const QString& speaker, const QString& into) {
    auto* app = model();
    const auto podcastId = podcast();
    const auto from = Uuid::parse(speaker.toStdString());
    const auto target = Uuid::parse(into.toStdString());
    if (!app || !podcastId || !from || !target) return;
    SpeakerNaming::merge(*app, *podcastId, *from, *target);
}

void AllSpeakersModel::forget(const QString& speaker) {
    auto* app = model();
    const auto podcastId = podcast();
    const auto id = Uuid::parse(speaker.toStdString());
    if (!app || !podcastId || !id) return;
    SpeakerNaming::forget(*app, *podcastId, *id);
}

void AllSpeakersModel::chooseImage(const QString& speaker, const QUrl& file) {
    auto* app = model();
    const auto podcastId = podcast();
    const auto id = Uuid::parse(speaker.toStdString());
    // toLocalFile() gives an empty path for other URLs, so they are turned away here.
    if (!app || !podcastId || !id || !file.isLocalFile()) return;
    SpeakerNaming::setImage(*app, *podcastId, *id, file.toLocalFile().toStdString());
}

// For a web link followed by two local files, the first of the two is used. True means that a
// local file was found; chooseImage() may still return without passing it on, for example when the
// speaker id doesn't parse.
bool AllSpeakersModel::dropImage(const QString& speaker, const QList<QUrl>& urls) {
    const auto file = std::find_if(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
    if (file == urls.end()) return false;
    chooseImage(speaker, *file);
    return true;
}

void AllSpeakersModel::removeImage(const QString& speaker) {
    auto* app = model();
    const auto podcastId = podcast();
    const auto id = Uuid::parse(speaker.toStdString());
    if (!app || !podcastId || !id) return;
    SpeakerNaming::removeImage(*app, *podcastId, *id);
}

void AllSpeakersModel::reviewAcrossEpisodes() {
    auto* app = model();
    const auto id = podcast();
    if (!app || !id) return;
    // Set before the signal, so the podcast is already known when the window is asked for.
    app->speakers().speakerReviewPodcast.set(*id);
    emit openWindowRequested(QStringLiteral("speaker-review"));
}

}  // namespace velmarin::app
