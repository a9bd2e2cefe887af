/*
 * Holds what the user enters to add a feed, looks the address up and turns the preview into a
 * podcast. lookUp() fills preview_, which add() needs; both are refused while isBusy_ is set, so
 * one runs at a time. add() hands copies of the form's values to addPodcastFromFeed(), a free
 * function that the package import also uses and that goes on without the form. The properties
 * share the one changed() signal, so a single emit after several members have changed refreshes
 * them all.
 */
#include "model/adding/AddFeedForm.h"

#include <QDir>

#include "model/AppModel.h"
#include "rules/FeedTabRules.h"
#include "rules/PodcastDisplayName.h"
#include "support/ErrorText.h"

namespace velmarin::app {

namespace {

QUrl asQUrl(const std::optional<Url>& url) { return url ? QUrl(QString::fromStdString(url->text())) : QUrl(); }

}  // namespace

namespace FeedPreviewText {

// A feed without a title shows the name its podcast will go by.
QString title(const std::optional<FeedPreview>& preview) {
    return preview ? QString::fromStdString(PodcastDisplayName::of(preview->feed.title, preview->feedURL)) : QString();
}

QString author(const std::optional<FeedPreview>& preview) {
    return preview && preview->feed.author ? QString::fromStdString(*preview->feed.author) : QString();
}

QUrl image(const std::optional<FeedPreview>& preview) { return preview ? asQUrl(preview->feed.imageURL) : QUrl(); }

QString episodes(const std::optional<FeedPreview>& preview) {
    if (!preview) return {};
    return QStringLiteral("%1 episodes").arg(static_cast<qlonglong>(preview->feed.episodes.size()));
}

}  // namespace FeedPreviewText

void addPodcastFromFeed(AppModel& model, const FeedPreview& preview, const AddFeedOptions& options,
                        std::function<void(std::exception_ptr)> failed, std::function<void()> added) {
    struct Made {
        LibraryEntry entry;
        std::vector<LibraryEntry> entries;
    };
    PodcastLibrary& library = model.library().library();
    // The model outlives its work: its destructor shuts the work down first.
    model.work().run<Made>(
        [&library, preview, options](std::stop_token) {
            // Runs off the main thread, on copies of the preview and the options. The entries are
            // listed after the add, so that they include the new podcast.
            Made made;
            made.entry = library.add(preview.feed, preview.feedURL, options.title, options.parentFolder,
                                     options.isPrivateFeed, options.keepAudio);
            made.entries = library.entries();
            return made;
        },
        [&model, failed = std::move(failed), added = std::move(added)](WorkResult<Made> result) {
            // An error here means the list, the settings and the selection are left as they were.
            if (result.error) {
                if (failed) failed(result.error);
                return;
            }
            const Uuid podcast = result.value->entry.id;
            // The analyzer settings find the podcast through the listed entries.
            model.library().entries.set(std::move(result.value->entries));
            // The selection waits for the settings, and `added` comes after the selection: callers
            // may read the new podcast from it.
            model.analysis().useDefaultSolution(podcast, [&model, podcast, added] {
                model.library().selection.set(podcast);
                if (added) added();
            });
        });
}

AddFeedForm::AddFeedForm(QObject* parent) : QObject(parent) {}

template <class T>
void AddFeedForm::assign(T& member, T value) {
    // An equal value stays silent, so a field that writes back the text it was just given doesn't
    // set off another round of updates.
    if (member == value) return;
    member = std::move(value);
    emit changed();
}

QObject* AddFeedForm::appModelObject() const { return model_.data(); }

void AddFeedForm::setAppModel(QObject* model) {
    // An object of another type casts to null and so clears the model.
    auto* typed = qobject_cast<AppModel*>(model);
    if (model_.data() == typed) return;
    model_ = typed;
    emit changed();
}

void AddFeedForm::setUrlText(const QString& text) { assign(urlText_, text); }
void AddFeedForm::setTitle(const QString& text) { assign(title_, text); }
void AddFeedForm::setPrivateFeed(bool on) { assign(isPrivateFeed_, on); }
void AddFeedForm::setKeepAudio(bool on) { assign(keepAudio_, on); }

QString AddFeedForm::storeInPath() const {
    // A chosen folder wins; without one the library's default root is shown, and nothing until a
    // model is set.
    if (parentFolder_) return QString::fromStdString(parentFolder_->string());
    if (!model_) return {};
    return QString::fromStdString(model_->library().library().defaultRoot().string());
}

QString AddFeedForm::previewTitle() const { return FeedPreviewText::title(preview_); }
QString AddFeedForm::previewAuthor() const { return FeedPreviewText::author(preview_); }
QUrl AddFeedForm::previewImage() const { return FeedPreviewText::image(preview_); }
QString AddFeedForm::previewEpisodes() const { return FeedPreviewText::episodes(preview_); }

QString AddFeedForm::titlePrompt() const { return preview_ ? previewTitle() : QStringLiteral("From the feed"); }

QString AddFeedForm::keepAudioCaption() const {
    return keepAudio_ ? QStringLiteral("Episodes are archived on disk. A big podcast can take tens of gigabytes.")
                      : QStringLiteral("Audio is deleted after transcription; playback streams from the podcast host.");
}

bool AddFeedForm::lookUpEnabled() const { return FeedTabRules::lookUpEnabled(urlText_.toStdString(), isBusy_); }
QString AddFeedForm::addressPrompt() const { return QStringLiteral("https://example.com/feed.xml"); }

void AddFeedForm::lookUp() {
    // A blank address isn't stopped here, although the button's rule may be: the look-up itself
    // answers with the error.
    if (isBusy_ || !model_) return;
    isBusy_ = true;
    errorMessage_.reset();
    // The old preview goes before the new look-up starts, so add() can't use a feed that belongs
    // to an earlier address.
    preview_.reset();
    emit changed();
    QPointer<AddFeedForm> self(this);
    model_->podcasts().lookUp(urlText_.toStdString(), [self](WorkResult<FeedPreview> result) {
        // The form may have closed before the answer came; the result is then dropped.
        if (!self) return;
        if (result.error) {
            self->errorMessage_ = errorText(result.error, "The feed couldn't be read.");
        } else {
            self->preview_ = std::move(result.value);
        }
        self->isBusy_ = false;
        emit self->changed();
    });
}

void AddFeedForm::add() {
    if (!preview_ || isBusy_ || !model_) return;
    isBusy_ = true;
    errorMessage_.reset();
    emit changed();
    // Taken now, so edits made while the add runs don't reach it.
    const AddFeedOptions options{title_.toStdString(), parentFolder_, isPrivateFeed_, keepAudio_};
    QPointer<AddFeedForm> self(this);
    addPodcastFromFeed(
        *model_, *preview_, options,
        [self](std::exception_ptr error) {
            if (!self) return;
            // The preview is kept after a failure, so add() can be tried again without another
            // look-up.
            self->errorMessage_ = errorText(error, "The podcast couldn't be added.");
            self->isBusy_ = false;
            emit self->changed();
        },
        [self] {
            // isBusy_ stays set after a success, which keeps a second add from starting before the
            // sheet closes.
            if (self) emit self->dismissRequested();
        });
}

void AddFeedForm::chooseFolder(const QUrl& folder) {
    if (folder.isEmpty() || !folder.isLocalFile()) return;
    // Cleaned so that spellings of one folder compare equal: "/data/shows/../podcasts/" becomes
    // "/data/podcasts".
    const std::filesystem::path path = QDir::cleanPath(folder.toLocalFile()).toStdString();
    if (parentFolder_ == path) return;
    parentFolder_ = path;
    emit changed();
}

// Without a model or a chosen folder the path is empty, and so is the URL.
QUrl AddFeedForm::folderPanelStart() const { return QUrl::fromLocalFile(storeInPath()); }

}  // namespace velmarin::app
