/*
 * Turns one podcast's library entry and stored record into values a form can bind to, and hands
 * the person's edits to the podcasts controller. A new model, a new podcast id or a library change
 * leads to reload(), which looks up entry_ and has reader_ fetch the record that recordArrived()
 * then takes in. Displayed details come from entry_ and record_, while title_, isPrivateFeed_ and
 * keepAudio_ are working copies, so a later read doesn't overwrite what is being typed. Attaching
 * a feed takes two steps in order: lookUpFeed() fills feedPreview_, then useFeed() attaches it,
 * and neither starts while feedBusy_ is set.
 */
#include "model/podcast/FeedTabModel.h"

#include <QDesktopServices>

#include "model/AppModel.h"
#include "model/adding/AddFeedForm.h"
#include "platform/QtText.h"
#include "rules/FeedTabRules.h"
#include "support/ErrorText.h"

namespace velmarin::app {

FeedTabModel::FeedTabModel(QObject* parent) : QObject(parent) {}

QObject* FeedTabModel::appModelObject() const { return model_.data(); }

void FeedTabModel::setAppModel(QObject* model) {
    auto* typed = qobject_cast<AppModel*>(model);
    // An object of another type casts to null, so it clears the model just as passing null does.
    if (model_.data() == typed) return;
    // Null for signal and slot drops every connection from the old library to this object. If the
    // old model was already destroyed, the QPointer is null and there is nothing to disconnect.
    if (model_) disconnect(&model_->library(), nullptr, this, nullptr);
    model_ = typed;
    if (model_) {
        auto& library = model_->library();
        // A rename, a refresh or a removal elsewhere shows here too.
        connect(&library, &LibraryController::entriesChanged, this, &FeedTabModel::reload);
        connect(&library, &LibraryController::lastRefreshChanged, this, &FeedTabModel::reload);
        // removing() asks the controller each time it is called, so telling the view is enough and
        // no new read is needed.
        connect(&library, &LibraryController::removingChanged, this, &FeedTabModel::changed);
    }
    emit changed();
    reload();
}

void FeedTabModel::setPodcastId(const QString& id) {
    if (podcastId_ == id) return;
    podcastId_ = id;
    reader_.stop();
    record_.reset();
    // The next record to arrive belongs to another podcast, so the working copies have to be
    // filled from it once more.
    showPending_ = true;
    feedText_.clear();
    feedPreview_.reset();
    feedError_.reset();
    feedBusy_ = false;
    emit changed();
    reload();
}

std::optional<Uuid> FeedTabModel::uuid() const { return Uuid::parse(podcastId_.toStdString()); }

std::optional<LibraryEntry> FeedTabModel::entry() const {
    const auto id = uuid();
    if (!model_ || !id) return std::nullopt;
    // Listed entries, so a podcast that is being removed still shows.
    for (const auto& listed : model_->library().entries.get()) {
        if (listed.id == *id) return listed;
    }
    return std::nullopt;
}

// Without a listed entry the record is dropped and both signals go out here. With one, the
// previous record stays in place until recordArrived() replaces it and emits the signals.
void FeedTabModel::reload() {
    if (!model_) return;
    entry_ = entry();
    if (!entry_) {
        reader_.stop();
        record_.reset();
        emit changed();
        emit recordRead();
        return;
    }
    reader_.read(model_->library().library(), model_->work(), *entry_);
}

// The outer optional is empty when the read gave no result, the inner one when the store gave no
// snapshot. Both end as an empty record_, and recordRead() is emitted either way.
void FeedTabModel::recordArrived(std::optional<std::optional<PodcastSnapshot>> record) {
    record_ = record ? std::move(*record) : std::nullopt;
    // Copies the record into the editable fields once, then leaves them alone. If the title is
    // being changed from "News" to "News daily" when a refresh causes another read, record_ is
    // replaced but title_ keeps the typed text. An empty record leaves the flag set, so a later
    // successful read still fills the fields.
    if (record_ && showPending_) {
        showPending_ = false;
        title_ = qs(record_->title);
        isPrivateFeed_ = record_->isPrivateFeed;
        keepAudio_ = record_->keepAudio;
    }
    emit changed();
    emit recordRead();
}

QString FeedTabModel::entryTitle() const { return entry_ ? qs(entry_->title) : QString(); }
QString FeedTabModel::folderPath() const { return entry_ ? qs(entry_->folderPath) : QString(); }

QString FeedTabModel::author() const { return record_ && record_->author ? qs(*record_->author) : QString(); }

QString FeedTabModel::homepage() const {
    return record_ && record_->homepage ? qs(record_->homepage->text()) : QString();
}

// The view compares these exact words, so a change here needs the same change there. Without a
// record the kind is empty, which differs from "none", the answer for a record that was read.
QString FeedTabModel::feedRowKind() const {
    if (!record_) return {};
    switch (FeedTabRules::feedRow(record_->feedURL, record_->isPrivateFeed).kind) {
    case FeedTabRules::FeedRow::Kind::none: return QStringLiteral("none");
    case FeedTabRules::FeedRow::Kind::privateFeed: return QStringLiteral("private");
    case FeedTabRules::FeedRow::Kind::link: return QStringLiteral("link");
    }
    return {};
}

QString FeedTabModel::feedRowText() const {
    return record_ ? qs(FeedTabRules::feedRow(record_->feedURL, record_->isPrivateFeed).text) : QString();
}

QString FeedTabModel::episodeCount() const { return record_ ? QString::number(record_->episodeCount) : QString(); }

QString FeedTabModel::refreshedText() const {
    if (!record_ || !model_) return {};
    // The text is worked out against the clock at the moment of the call, so it moves on only when
    // changed() makes the view ask again.
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    return qs(FeedTabRules::refreshedText(record_->lastRefreshedAt, now));
}

QString FeedTabModel::summary() const { return record_ ? qs(record_->summary) : QString(); }

// False as well when there is no model or the podcast id doesn't parse.
bool FeedTabModel::removing() const {
    const auto id = uuid();
    return model_ && id && model_->library().removing->contains(*id);
}

void FeedTabModel::setTitle(const QString& title) {
    if (title_ == title) return;
    title_ = title;
    emit changed();
}

QString FeedTabModel::keepAudioCaption() const { return qs(FeedTabRules::keepAudioCaption(keepAudio_)); }

void FeedTabModel::setFeedText(const QString& value) {
    if (feedText_ == value) return;
    feedText_ = value;
    emit changed();
}

bool FeedTabModel::lookUpEnabled() const { return FeedTabRules::lookUpEnabled(feedText_.toStdString(), feedBusy_); }

QString FeedTabModel::previewTitle() const { return FeedPreviewText::title(feedPreview_); }
QString FeedTabModel::previewAuthor() const { return FeedPreviewText::author(feedPreview_); }
QUrl FeedTabModel::previewImage() const { return FeedPreviewText::image(feedPreview_); }
QString FeedTabModel::previewEpisodes() const { return FeedPreviewText::episodes(feedPreview_); }

// Starts the fields afresh from the record, which discards a title typed but not committed. If the
// record isn't there yet, the flag leaves the filling to recordArrived().
void FeedTabModel::shown() {
    if (!record_) {
        showPending_ = true;
        return;
    }
    showPending_ = false;
    title_ = qs(record_->title);
    isPrivateFeed_ = record_->isPrivateFeed;
    keepAudio_ = record_->keepAudio;
    emit changed();
}

void FeedTabModel::commitTitle() {
    if (!model_ || !record_ || !entry_) return;
    // The rule compares the typed text with the stored title. No value back means there is nothing
    // to rename, so the controller isn't called.
    const auto title = FeedTabRules::titleToCommit(title_.toStdString(), record_->title);
    if (!title) return;
    model_->podcasts().rename(entry_->id, *title);
}

void FeedTabModel::setPrivateFeed(bool on) {
    // Setting the value it already has stops here, so a binding that writes back the same value
    // causes no update.
    if (isPrivateFeed_ == on) return;
    isPrivateFeed_ = on;
    emit changed();
    // The nullopt stands for the audio setting, which this switch doesn't supply. setKeepAudio()
    // does the reverse, so each switch sends only its own value.
    if (model_ && entry_) model_->podcasts().updateSettings(entry_->id, on, std::nullopt);
}

void FeedTabModel::setKeepAudio(bool on) {
    if (keepAudio_ == on) return;
    keepAudio_ = on;
    emit changed();
    if (model_ && entry_) model_->podcasts().updateSettings(entry_->id, std::nullopt, on);
}

void FeedTabModel::lookUpFeed() {
    if (feedBusy_ || !model_) return;
    feedBusy_ = true;
    feedError_.reset();
    // The earlier preview goes before the new lookup starts, so useFeed() can't attach a result
    // left from a previous address.
    feedPreview_.reset();
    emit changed();
    // The callback holds a bare this, and alive_ is destroyed along with the model. An expired
    // pointer therefore means this is gone, so the test has to come before any member is touched.
    std::weak_ptr<int> alive = alive_;
    model_->podcasts().lookUp(feedText_.toStdString(), [this, alive](WorkResult<FeedPreview> result) {
        if (alive.expired()) return;
        if (result.error) {
            feedError_ = errorText(result.error, "The feed couldn't be read.");
        } else {
            feedPreview_ = std::move(result.value);
        }
        feedBusy_ = false;
        emit changed();
    });
}

void FeedTabModel::useFeed() {
    if (feedBusy_ || !feedPreview_ || !model_ || !entry_) return;
    feedBusy_ = true;
    feedError_.reset();
    emit changed();
    std::weak_ptr<int> alive = alive_;
    model_->podcasts().setFeed(entry_->id, *feedPreview_, [this, alive](std::exception_ptr error) {
        if (alive.expired()) return;
        if (error) feedError_ = errorText(error, "The feed couldn't be attached.");
        feedBusy_ = false;
        emit changed();
        // Runs after a failure too, so the tab shows what the store holds whichever way the
        // attempt went.
        reload();
    });
}

void FeedTabModel::reveal() {
    if (model_ && entry_) model_->revealPodcastFolder(entry_->id);
}

bool FeedTabModel::openLink(const QString& which) const {
    if (!record_) return false;
    // Only "feed" picks the feed address; any other word, "website" included, picks the homepage.
    const auto& url = which == QLatin1String("feed") ? record_->feedURL : record_->homepage;
    // Addresses from a feed open only on the web, and a private feed's never.
    if (!url || !url->isHttpOrHttps() || (which == QLatin1String("feed") && record_->isPrivateFeed)) return false;
    return QDesktopServices::openUrl(QUrl(qs(url->text())));
}

void FeedTabModel::remove(bool trashFolder) {
    // Needs the entry but not the record, so a podcast whose record couldn't be read can still be
    // removed.
    if (model_ && entry_) model_->podcasts().remove(entry_->id, trashFolder);
}

}  // namespace velmarin::app
