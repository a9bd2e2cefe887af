#pragma once

#include <map>
#include <memory>

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include "rules/SpeakerRows.h"
#include "support/Uuid.h"

namespace velmarin::app {

class AppModel;

// The podcast's named speakers for the all-speakers list: in order of how
// many episodes they speak in, with their statistics, the names being edited
// and what each can be merged into. Statistics are read again whenever the
// podcast's speakers change. Main thread only.
class AllSpeakersModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(QString podcastId READ podcastId WRITE setPodcastId NOTIFY podcastIdChanged)
    Q_PROPERTY(QString header READ header NOTIFY speakersChanged)
    Q_PROPERTY(QVariantList speakers READ speakers NOTIFY speakersChanged)

public:
    explicit AllSpeakersModel(QObject* parent = nullptr);

    QObject* appModelObject() const;
    void setAppModel(QObject* model);
    QString podcastId() const { return podcastId_; }
    void setPodcastId(const QString& id);
    QString header() const;
    // Each: id, name (the pending edit when there is one), storedName, stats,
    // picture (file URL, empty without one) and mergeTargets [{id, name}].
    QVariantList speakers() const;

    // Every edit of a name field; nothing is stored until commitName.
    Q_INVOKABLE void editName(const QString& speaker, const QString& text);
    Q_INVOKABLE void commitName(const QString& speaker);
    Q_INVOKABLE void merge(const QString& speaker, const QString& into);
    Q_INVOKABLE void forget(const QString& speaker);
    // A picture chosen in the file dialog.
    Q_INVOKABLE void chooseImage(const QString& speaker, const QUrl& file);
    // Dropped items in drop order: the first local file becomes the picture
    // and the drop is taken; without one it is refused. The file's type is
    // not looked at here: what is no picture fails when it is stored.
    Q_INVOKABLE bool dropImage(const QString& speaker, const QList<QUrl>& urls);
    Q_INVOKABLE void removeImage(const QString& speaker);
    // Names the podcast for the review window and asks for it.
    Q_INVOKABLE void reviewAcrossEpisodes();

    const SpeakerRows::Stats& stats() const { return stats_; }

signals:
    void appModelChanged();
    void podcastIdChanged();
    void speakersChanged();
    void openWindowRequested(const QString& identifier);

private:
    struct Alive {};
    AppModel* model() const;
    std::optional<Uuid> podcast() const;
    void reconnect();
    void loadStats();

    QObject* appModel_ = nullptr;
    QString podcastId_;
    std::map<Uuid, QString> names_;
    SpeakerRows::Stats stats_;
    std::uint64_t statsTicket_ = 0;
    std::optional<std::int64_t> statsRevision_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    QList<QMetaObject::Connection> connections_;
};

}  // namespace velmarin::app
