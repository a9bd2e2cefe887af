#pragma once

#include <cstdint>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include "model/podcast/PodcastStoreReader.h"
#include "rules/GettingStartedRules.h"

namespace velmarin::app {

class AppModel;

// The getting-started checklist of one podcast: its facts read from the
// model and the podcast's episode records, followed as jobs finish, and the
// flag that hides it for good. Main thread only.
class GettingStartedModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY changed)
    Q_PROPERTY(QString podcastId READ podcastId WRITE setPodcastId NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // One map per step: number, title, done, detail, button, action, buttonEnabled.
    Q_PROPERTY(QVariantList steps READ steps NOTIFY changed)

public:
    struct Counts {
        std::int64_t episodes = 0;
        std::int64_t transcribed = 0;
        std::int64_t analyzed = 0;
        std::int64_t transcribable = 0;
    };

    explicit GettingStartedModel(QObject* parent = nullptr);

    QObject* appModelObject() const;
    void setAppModel(QObject* model);
    QString podcastId() const { return podcastId_; }
    void setPodcastId(const QString& id);

    GettingStartedRules::Facts facts() const;
    bool shown() const { return shown_; }
    QVariantList steps() const { return steps_; }
    bool countsRead() const { return counts_.has_value(); }

    // Hides it for this podcast from now on.
    Q_INVOKABLE void hide();
    // "transcribeAll" and "analyzeAll" start the work; the other actions are the view's.
    Q_INVOKABLE void perform(const QString& action);

signals:
    void changed();

private:
    std::optional<Uuid> uuid() const;
    void reload();
    // Reading the facts may fill the model's caches, which tell again: the
    // steps are worked out afterwards, and only a change is told.
    void scheduleRefresh();
    void refresh();

    QPointer<AppModel> model_;
    QString podcastId_;
    bool dismissed_ = false;
    std::optional<Counts> counts_;
    bool shown_ = false;
    QVariantList steps_;
    bool refreshScheduled_ = false;
    PodcastStoreReader<Counts> reader_;
};

}  // namespace velmarin::app
