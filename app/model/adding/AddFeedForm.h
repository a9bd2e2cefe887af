#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "model/PodcastsController.h"

namespace velmarin::app {

class AppModel;

// What an add takes from the form when it starts.
struct AddFeedOptions {
    std::string title;                                  // as typed; blank takes the feed's
    std::optional<std::filesystem::path> parentFolder;  // none: the default podcasts folder
    bool isPrivateFeed = false;
    bool keepAudio = true;
};

// What a feed preview row shows of a looked-up feed; empty without one. A
// feed without a title is shown by the name its podcast would go by.
namespace FeedPreviewText {
QString title(const std::optional<FeedPreview>& preview);
QString author(const std::optional<FeedPreview>& preview);
QUrl image(const std::optional<FeedPreview>& preview);
QString episodes(const std::optional<FeedPreview>& preview);  // "12 episodes"
}  // namespace FeedPreviewText

// Makes the podcast from a previewed feed, then lists it, switches its
// analyzer settings to the default AI solution and selects it. `failed` gets
// the library's error (nothing was added); `added` runs once the podcast is
// selected. Both run on the main thread; the steps after the library's add go
// on whoever asked, so an add outlives the form that started it.
void addPodcastFromFeed(AppModel& model, const FeedPreview& preview, const AddFeedOptions& options,
                        std::function<void(std::exception_ptr)> failed, std::function<void()> added);

// The add-feed form's state: the typed address, a preview of the feed it
// leads to, the options, and the look-up and add that run from it. Lives as
// long as the form is shown; stores nothing. Main thread only.
class AddFeedForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY changed)
    Q_PROPERTY(QString urlText READ urlText WRITE setUrlText NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(bool isPrivateFeed READ isPrivateFeed WRITE setPrivateFeed NOTIFY changed)
    Q_PROPERTY(bool keepAudio READ keepAudio WRITE setKeepAudio NOTIFY changed)
    Q_PROPERTY(QString storeInPath READ storeInPath NOTIFY changed)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY changed)
    Q_PROPERTY(QString previewTitle READ previewTitle NOTIFY changed)
    Q_PROPERTY(QString previewAuthor READ previewAuthor NOTIFY changed)
    Q_PROPERTY(QUrl previewImage READ previewImage NOTIFY changed)
    Q_PROPERTY(QString previewEpisodes READ previewEpisodes NOTIFY changed)
    Q_PROPERTY(QString titlePrompt READ titlePrompt NOTIFY changed)
    Q_PROPERTY(QString keepAudioCaption READ keepAudioCaption NOTIFY changed)
    Q_PROPERTY(bool lookUpEnabled READ lookUpEnabled NOTIFY changed)
    Q_PROPERTY(bool addEnabled READ addEnabled NOTIFY changed)
    Q_PROPERTY(QString addressPrompt READ addressPrompt CONSTANT)
    // Where the folder panel opens: the chosen folder, else the default one.
    Q_PROPERTY(QUrl folderPanelStart READ folderPanelStart NOTIFY changed)

public:
    explicit AddFeedForm(QObject* parent = nullptr);

    QObject* appModelObject() const;
    void setAppModel(QObject* model);

    QString urlText() const { return urlText_; }
    void setUrlText(const QString& text);
    QString title() const { return title_; }
    void setTitle(const QString& text);
    bool isPrivateFeed() const { return isPrivateFeed_; }
    void setPrivateFeed(bool on);
    bool keepAudio() const { return keepAudio_; }
    void setKeepAudio(bool on);
    std::optional<std::filesystem::path> parentFolder() const { return parentFolder_; }
    QString storeInPath() const;
    bool isBusy() const { return isBusy_; }
    QString errorMessage() const { return QString::fromStdString(errorMessage_.value_or("")); }
    bool hasError() const { return errorMessage_.has_value(); }
    const std::optional<FeedPreview>& preview() const { return preview_; }
    bool hasPreview() const { return preview_.has_value(); }
    QString previewTitle() const;
    QString previewAuthor() const;
    QUrl previewImage() const;
    QString previewEpisodes() const;
    QString titlePrompt() const;
    QString keepAudioCaption() const;
    bool lookUpEnabled() const;
    bool addEnabled() const { return preview_.has_value() && !isBusy_; }
    QString addressPrompt() const;

    // Return in the address field runs it even for blanks: the model says why.
    Q_INVOKABLE void lookUp();
    Q_INVOKABLE void add();
    // A folder chosen in the panel; an empty address (a cancelled panel) changes nothing.
    Q_INVOKABLE void chooseFolder(const QUrl& folder);
    QUrl folderPanelStart() const;

signals:
    void changed();
    // The podcast is added and selected: the sheet closes.
    void dismissRequested();

private:
    template <class T>
    void assign(T& member, T value);

    QPointer<AppModel> model_;
    QString urlText_;
    QString title_;
    bool isPrivateFeed_ = false;
    bool keepAudio_ = true;
    std::optional<std::filesystem::path> parentFolder_;
    std::optional<FeedPreview> preview_;
    bool isBusy_ = false;
    std::optional<std::string> errorMessage_;
};

}  // namespace velmarin::app
