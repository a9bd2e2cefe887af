#pragma once

#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "model/ModelRequests.h"
#include "sharing/PublishFingerprints.h"
#include "sharing/PublishLedger.h"
#include "sharing/PublishTarget.h"

namespace velmarin::app {

class AppModel;

// The publish sheet of one podcast: which of the user's sites it shows, what
// that site has taken and would take now, and the progress of a run to it.
// It holds only the pick and what it last loaded; runs belong to the model
// and go on when the sheet closes. Main thread only.
class PublishSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(QString podcastId READ podcastId WRITE setPodcastId NOTIFY podcastIdChanged)
    // While the sheet is shown it looks at the site, and again after a run or a site change.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool hasSite READ hasSite NOTIFY changed)
    Q_PROPERTY(QStringList siteNames READ siteNames NOTIFY changed)
    Q_PROPERTY(int siteIndex READ siteIndex NOTIFY changed)
    Q_PROPERTY(QString header READ header NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString takes READ takes NOTIFY changed)
    Q_PROPERTY(QString reviewNote READ reviewNote NOTIFY changed)
    Q_PROPERTY(bool hasProblem READ hasProblem NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(QVariantList progressRows READ progressRows NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QString lastTaken READ lastTaken NOTIFY changed)
    Q_PROPERTY(QString waitingForReview READ waitingForReview NOTIFY changed)
    Q_PROPERTY(QString changesSummary READ changesSummary NOTIFY changed)
    Q_PROPERTY(bool keptUpToDate READ keptUpToDate NOTIFY changed)
    Q_PROPERTY(QString publishText READ publishText NOTIFY changed)
    Q_PROPERTY(bool publishEnabled READ publishEnabled NOTIFY changed)
    Q_PROPERTY(bool everythingEnabled READ everythingEnabled NOTIFY changed)

public:
    explicit PublishSheetModel(QObject* parent = nullptr);

    QObject* appModelObject() const;
    void setAppModel(QObject* model);
    QString podcastId() const { return podcastId_; }
    void setPodcastId(const QString& id);
    bool active() const { return active_; }
    void setActive(bool active);

    bool hasSite() const { return shown().has_value(); }
    QStringList siteNames() const;
    int siteIndex() const;
    QString header() const;
    QString address() const;
    QString takes() const;       // empty without the site's answer
    QString reviewNote() const;  // empty without an answer or for a site that takes packages as they come
    bool hasProblem() const;
    QString problem() const;
    // Maps of text, symbol, tone ("", "green", "orange", "red"), bar (bool),
    // fraction, valueText, callout.
    QVariantList progressRows() const;
    bool working() const;
    QString lastTaken() const;
    QString waitingForReview() const;  // empty when nothing waits
    QString changesSummary() const;
    bool keptUpToDate() const;
    QString publishText() const;
    bool publishEnabled() const;
    bool everythingEnabled() const;

    Q_INVOKABLE void pickSite(int index);
    Q_INVOKABLE void publish();
    Q_INVOKABLE void publishEverything();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void setKeepUpToDate(bool keep);
    // Loads the shown site's ledger, answer and changes, each shown as it arrives.
    Q_INVOKABLE void look();

signals:
    void appModelChanged();
    void podcastIdChanged();
    void activeChanged();
    void changed();

private:
    std::optional<PublishTarget> shown() const;
    const PublishStage* stage() const;
    void modelChanged();
    void connectModel();

    QPointer<AppModel> model_;
    QString podcastId_;
    std::optional<Uuid> podcast_;
    bool active_ = false;
    std::optional<Uuid> picked_;
    std::optional<std::string> problem_;
    std::optional<PublishLedger> ledger_;
    std::optional<PublishChanges> changes_;
    // What the last change saw, to look again when the site changes or a run ends.
    std::optional<Uuid> lastShown_;
    bool lastWorking_ = false;
};

}  // namespace velmarin::app
