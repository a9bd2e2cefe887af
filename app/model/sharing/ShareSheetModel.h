#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include "model/ModelRequests.h"
#include "support/UserDefaults.h"

namespace velmarin::app {

class AppModel;

// The share sheet of one podcast: what its package holds, the choices and the
// name that go with it, and the podcast's share as the model runs it. It holds
// only view state (the note and the count of analysed episodes); the choices
// and the name are settings shared by every podcast. The share goes on when
// the sheet closes. Main thread only.
class ShareSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(QString podcastId READ podcastId WRITE setPodcastId NOTIFY podcastIdChanged)
    // Each time the sheet is shown it starts a fresh note, counts the analyses
    // again and asks how the last submission stands.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString siteHost READ siteHost CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString submitter READ submitter WRITE setSubmitter NOTIFY changed)
    Q_PROPERTY(bool includeTranscripts READ includeTranscripts WRITE setIncludeTranscripts NOTIFY changed)
    Q_PROPERTY(bool includeSpeakers READ includeSpeakers WRITE setIncludeSpeakers NOTIFY changed)
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY changed)
    Q_PROPERTY(QString analysesText READ analysesText NOTIFY changed)
    Q_PROPERTY(bool nothingAnalyzed READ nothingAnalyzed NOTIFY changed)
    Q_PROPERTY(bool ownPrompt READ ownPrompt NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool hasStage READ hasStage NOTIFY changed)
    Q_PROPERTY(QVariantList progressRows READ progressRows NOTIFY changed)
    Q_PROPERTY(QString shareTitle READ shareTitle NOTIFY changed)
    Q_PROPERTY(bool canShare READ canShare NOTIFY changed)
    Q_PROPERTY(bool hasToken READ hasToken NOTIFY changed)

public:
    static constexpr std::string_view submitterKey = "exchangeSubmitter";
    static constexpr std::string_view transcriptsKey = "exchangeIncludeTranscripts";
    static constexpr std::string_view speakersKey = "exchangeIncludeSpeakers";

    explicit ShareSheetModel(QObject* parent = nullptr);

    QObject* appModelObject() const;
    void setAppModel(QObject* model);
    QString podcastId() const { return podcastId_; }
    void setPodcastId(const QString& id);
    bool active() const { return active_; }
    void setActive(bool active);

    QString siteHost() const;
    QString title() const;
    QString submitter() const;
    void setSubmitter(const QString& name);
    bool includeTranscripts() const;
    void setIncludeTranscripts(bool include);
    bool includeSpeakers() const;
    void setIncludeSpeakers(bool include);
    QString note() const { return note_; }
    void setNote(const QString& note);
    QString analysesText() const;
    bool nothingAnalyzed() const { return analyzed_ == 0; }
    bool ownPrompt() const { return ownPrompt_; }
    bool busy() const;
    bool hasStage() const { return stage() != nullptr; }
    // Maps of kind ("label", "bar", "caption", "callout", "pageButton",
    // "kept"), text, symbol, tone ("", "green", "orange", "red"), fraction,
    // valueText and link.
    QVariantList progressRows() const;
    QString shareTitle() const;
    bool canShare() const;
    bool hasToken() const;
    std::optional<std::int64_t> analyzed() const { return analyzed_; }

    Q_INVOKABLE void share();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void openPage(const QString& address) const;
    Q_INVOKABLE void revealKept(const QString& path) const;

signals:
    void appModelChanged();
    void podcastIdChanged();
    void activeChanged();
    void changed();
    // The count is in and the standing asked for.
    void appeared();

private:
    const ShareStage* stage() const;
    void appear();
    // Reading the settings may load and cache them, which tells every reader
    // again: the answer is kept here so the view never reads in a loop.
    void settingsChanged();

    QPointer<AppModel> model_;
    std::shared_ptr<UserDefaults> defaults_;
    QString podcastId_;
    std::optional<Uuid> podcast_;
    bool active_ = false;
    QString note_;
    std::optional<std::int64_t> analyzed_;
    bool ownPrompt_ = false;
    bool readingSettings_ = false;
    std::uint64_t appearance_ = 0;  // a later opening drops an earlier one's answers
};

}  // namespace velmarin::app
