#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include "sharing/SharedPodcast.h"

namespace velmarin::app {

class AppModel;

// The shared-podcasts page of the add-podcast sheet: the sharing site's
// catalogue, and the download of one podcast's package at a time, which is
// handed to the sheet's import once it is in. Everything here lives as long
// as the page; a new page asks the site anew. Main thread only.
class SharedPodcastsPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(QString siteHost READ siteHost CONSTANT)
    // "loading", "failed", "empty" or "listed".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    // Maps of slug, title, author, summary, isPrivate, artwork, progress (bool),
    // fraction, progressText and addDisabled.
    Q_PROPERTY(QVariantList publicRows READ publicRows NOTIFY changed)
    Q_PROPERTY(QVariantList privateRows READ privateRows NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    Q_PROPERTY(QString downloadError READ downloadError NOTIFY changed)

public:
    explicit SharedPodcastsPageModel(QObject* parent = nullptr);
    ~SharedPodcastsPageModel() override;

    QObject* appModelObject() const;
    // Setting the model asks the site for the catalogue.
    void setAppModel(QObject* model);

    QString siteHost() const;
    QString state() const;
    QString loadError() const { return QString::fromStdString(loadError_.value_or("")); }
    QVariantList publicRows() const;
    QVariantList privateRows() const;
    bool downloading() const { return downloading_.has_value(); }
    QString downloadError() const { return QString::fromStdString(downloadError_.value_or("")); }
    const std::optional<std::string>& scripted() const { return scripted_; }

    Q_INVOKABLE void load();
    Q_INVOKABLE void add(const QString& slug);
    Q_INVOKABLE void stop();

signals:
    void appModelChanged();
    void changed();
    // The package is in: the sheet goes on to import it. The request's folder
    // belongs to whoever takes it from here.
    void downloaded(const QUrl& packageUrl, const QString& origin, const QUrl& temporaryFolder);

private:
    QVariantList rows(const std::vector<SharedPodcast>& podcasts) const;
    void finishLoad(std::uint64_t load, std::optional<std::vector<SharedPodcast>> podcasts, std::string problem);

    QPointer<AppModel> model_;
    std::optional<std::vector<SharedPodcast>> podcasts_;
    std::optional<std::string> loadError_;
    std::optional<std::string> downloading_;  // the slug
    std::int64_t received_ = 0;
    std::int64_t expected_ = 0;
    std::optional<std::string> downloadError_;
    std::optional<std::stop_source> task_;
    std::optional<std::string> scripted_;
    std::uint64_t loads_ = 0;  // a later load drops an earlier one's answer
};

}  // namespace velmarin::app
