#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "library/LibraryIndex.h"
#include "model/PodcastsController.h"
#include "model/podcast/PodcastStoreReader.h"
#include "store/Podcast.h"

namespace velmarin::app {

class AppModel;

// The Feed tab of one podcast: what its record holds, its title and two
// switches as the person edits them, attaching a feed to a podcast made from
// a package, and removal. Every change goes through the model; the record is
// read again off the GUI thread whenever its store changes. Main thread only.
class FeedTabModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY changed)
    Q_PROPERTY(QString podcastId READ podcastId WRITE setPodcastId NOTIFY changed)
    Q_PROPERTY(bool hasRecord READ hasRecord NOTIFY changed)
    Q_PROPERTY(QString entryTitle READ entryTitle NOTIFY changed)
    Q_PROPERTY(QString folderPath READ folderPath NOTIFY changed)
    Q_PROPERTY(QString author READ author NOTIFY changed)
    Q_PROPERTY(QString homepage READ homepage NOTIFY changed)
    Q_PROPERTY(bool hasFeed READ hasFeed NOTIFY changed)
    Q_PROPERTY(QString feedRowKind READ feedRowKind NOTIFY changed)
    Q_PROPERTY(QString feedRowText READ feedRowText NOTIFY changed)
    Q_PROPERTY(QString episodeCount READ episodeCount NOTIFY changed)
    Q_PROPERTY(QString refreshedText READ refreshedText NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(bool removing READ removing NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(bool isPrivateFeed READ isPrivateFeed NOTIFY changed)
    Q_PROPERTY(bool keepAudio READ keepAudio NOTIFY changed)
    Q_PROPERTY(QString keepAudioCaption READ keepAudioCaption NOTIFY changed)
    Q_PROPERTY(QString feedText READ feedText WRITE setFeedText NOTIFY changed)
    Q_PROPERTY(bool feedBusy READ feedBusy NOTIFY changed)
    Q_PROPERTY(QString feedError READ feedError NOTIFY changed)
    Q_PROPERTY(bool lookUpEnabled READ lookUpEnabled NOTIFY changed)
    Q_PROPERTY(bool hasFeedPreview READ hasFeedPreview NOTIFY changed)
    Q_PROPERTY(QString previewTitle READ previewTitle NOTIFY changed)
    Q_PROPERTY(QString previewAuthor READ previewAuthor NOTIFY changed)
    Q_PROPERTY(QUrl previewImage READ previewImage NOTIFY changed)
    Q_PROPERTY(QString previewEpisodes READ previewEpisodes NOTIFY changed)

public:
    explicit FeedTabModel(QObject* parent = nullptr);

    QObject* appModelObject() const;
    void setAppModel(QObject* model);
    QString podcastId() const { return podcastId_; }
    void setPodcastId(const QString& id);

    const std::optional<PodcastSnapshot>& record() const { return record_; }
    bool hasRecord() const { return record_.has_value(); }
    QString entryTitle() const;
    QString folderPath() const;
    QString author() const;
    QString homepage() const;
    bool hasFeed() const { return record_ && record_->feedURL.has_value(); }
    QString feedRowKind() const;
    QString feedRowText() const;
    QString episodeCount() const;
    QString refreshedText() const;
    QString summary() const;
    bool removing() const;
    QString title() const { return title_; }
    void setTitle(const QString& title);
    bool isPrivateFeed() const { return isPrivateFeed_; }
    bool keepAudio() const { return keepAudio_; }
    QString keepAudioCaption() const;
    QString feedText() const { return feedText_; }
    void setFeedText(const QString& text);
    bool feedBusy() const { return feedBusy_; }
    QString feedError() const { return QString::fromStdString(feedError_.value_or("")); }
    bool lookUpEnabled() const;
    bool hasFeedPreview() const { return feedPreview_.has_value(); }
    QString previewTitle() const;
    QString previewAuthor() const;
    QUrl previewImage() const;
    QString previewEpisodes() const;

    // The tab is shown: the title and switches start from the record.
    Q_INVOKABLE void shown();
    // Return in the Title field, and the tab no longer shown.
    Q_INVOKABLE void commitTitle();
    Q_INVOKABLE void setPrivateFeed(bool on);
    Q_INVOKABLE void setKeepAudio(bool on);
    Q_INVOKABLE void lookUpFeed();
    Q_INVOKABLE void useFeed();
    Q_INVOKABLE void reveal();
    // "website" or "feed": opens the record's address, only when it is http or https.
    Q_INVOKABLE bool openLink(const QString& which) const;
    Q_INVOKABLE void remove(bool trashFolder);
    // Reads the record again.
    Q_INVOKABLE void reload();

signals:
    void changed();
    // The record was read (or found missing); for tests.
    void recordRead();

private:
    std::optional<Uuid> uuid() const;
    std::optional<LibraryEntry> entry() const;
    void recordArrived(std::optional<std::optional<PodcastSnapshot>> record);

    QPointer<AppModel> model_;
    QString podcastId_;
    std::optional<PodcastSnapshot> record_;
    std::optional<LibraryEntry> entry_;
    bool showPending_ = true;  // the switches take the record's values once it is read
    QString title_;
    bool isPrivateFeed_ = false;
    bool keepAudio_ = true;
    QString feedText_;
    bool feedBusy_ = false;
    std::optional<FeedPreview> feedPreview_;
    std::optional<std::string> feedError_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    PodcastStoreReader<std::optional<PodcastSnapshot>> reader_{
        [](PodcastStore& store) { return store.snapshot(); },
        [this](std::optional<std::optional<PodcastSnapshot>> record) { recordArrived(std::move(record)); }};
};

}  // namespace velmarin::app
