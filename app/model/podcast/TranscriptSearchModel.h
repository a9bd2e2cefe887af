#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QPointer>

#include "rules/TranscriptSearchRules.h"
#include "support/Uuid.h"
#include "transcription/TranscriptIndex.h"

namespace velmarin::app {

class AppModel;

// The search over every transcript of one podcast: waits for a pause in the
// typing, searches the podcast's index off the GUI thread (only the newest
// query is ever shown) and lists the hits grouped by episode, newest first,
// one row per episode header, hit and "and N more" line. Searches answer while
// the index still loads and run again as it fills. Main thread only.
class TranscriptSearchModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(QString podcastId READ podcastId WRITE setPodcastId NOTIFY podcastIdChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    // "indexing", "noTranscripts", "prompt", "results" or "noResults".
    Q_PROPERTY(QString content READ content NOTIFY stateChanged)
    Q_PROPERTY(QString searchedQuery READ searchedQuery NOTIFY stateChanged)
    Q_PROPERTY(int loadedCount READ loadedCount NOTIFY stateChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY stateChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,  // "episode", "hit" or "more"
        EpisodeKeyRole,
        TitleRole,  // the episode's title on its header row
        DateRole,   // the header's date, "—" without one
        TimeRole,   // a hit's start in seconds; an episode's first hit
        TimeTextRole,
        TextRole,        // a hit's segment text, or the "and N more" line
        MarkedTextRole,  // a hit's text escaped as rich text with the searched words marked
    };
    Q_ENUM(Role)

    // Runs a closure after a pause; the Qt timer by default, a manual one in tests.
    using After = std::function<void(int milliseconds, std::function<void()>)>;

    explicit TranscriptSearchModel(QObject* parent = nullptr);
    ~TranscriptSearchModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    QObject* appModelObject() const;
    void setAppModel(QObject* model);
    QString podcastId() const { return podcastText_; }
    void setPodcastId(const QString& id);
    QString query() const { return query_; }
    void setQuery(const QString& query);
    QString status() const;
    QString content() const;
    QString searchedQuery() const { return QString::fromStdString(result_.query); }
    int loadedCount() const { return index_ ? static_cast<int>(index_->loaded) : 0; }
    int totalCount() const { return index_ ? static_cast<int>(index_->total) : 0; }
    const TranscriptSearchResult& result() const { return result_; }

    void setAfter(After after) { after_ = std::move(after); }

    // Shows the episode's transcript at a time: the inspector takes the request.
    Q_INVOKABLE void reveal(const QString& episodeKey, double seconds);

signals:
    void appModelChanged();
    void podcastIdChanged();
    void queryChanged();
    void stateChanged();
    void revealRequested(const QString& episodeKey, double seconds);
    void playRequested(const QString& podcastId, const QString& episodeKey, double seconds);

private:
    struct Row {
        enum class Kind { episode, hit, more } kind;
        std::size_t episode = 0;
        std::size_t hit = 0;
    };

    void restart();
    void loadIndex();
    void pollProgress();
    void scheduleSearch(int delay);
    void search();
    void setResult(TranscriptSearchResult result);
    // Shows the result once every untitled episode in it has its name.
    void nameAndShow(TranscriptSearchResult result, std::uint64_t ticket);

    QPointer<AppModel> model_;
    QString podcastText_;
    std::optional<Uuid> podcast_;
    QString query_;
    std::optional<TranscriptSearchRules::IndexState> index_;
    std::shared_ptr<TranscriptIndex> transcripts_;
    TranscriptSearchResult result_;
    // Key -> name of the result's untitled episodes, as the episode table names them.
    std::map<std::string, std::string> untitledNames_;
    std::vector<Row> rows_;
    std::uint64_t pending_ = 0;  // the newest scheduled search
    std::vector<QMetaObject::Connection> connections_;
    After after_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmarin::app
