#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include "analysis/AnalysisIndex.h"
#include "analysis/AnalyzerConfig.h"
#include "library/LibraryIndex.h"
#include "model/podcast/PodcastStoreReader.h"
#include "rules/AnalyzerTabRules.h"
#include "store/EpisodeRef.h"

namespace velmarin::app {

class AppModel;

// The Analyzer tab of one podcast, made anew each time the tab is shown and
// gone when another tab is: a working copy of the podcast's analyzer
// settings, read once per showing, that every section edits and that is saved
// 0.4 s after the last change and at once when the tab goes. Counts and
// estimates follow the saved settings and the podcast's episodes, which are
// read off the GUI thread. Main thread only.
class AnalyzerTabModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY changed)
    Q_PROPERTY(QString podcastId READ podcastId WRITE setPodcastId NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)

    // Model and show
    Q_PROPERTY(QVariantList solutions READ solutions NOTIFY changed)
    Q_PROPERTY(int solutionIndex READ solutionIndex NOTIFY changed)
    Q_PROPERTY(QString notOnList READ notOnList NOTIFY changed)
    Q_PROPERTY(QString solutionDetail READ solutionDetail NOTIFY changed)
    Q_PROPERTY(bool manual READ manual NOTIFY changed)
    Q_PROPERTY(QString keyWarning READ keyWarning NOTIFY changed)
    Q_PROPERTY(QString chatbot READ chatbot WRITE setChatbot NOTIFY changed)
    Q_PROPERTY(qint64 maxTranscriptChars READ maxTranscriptChars WRITE setMaxTranscriptChars NOTIFY changed)
    Q_PROPERTY(QString transcriptLimitText READ transcriptLimitText NOTIFY changed)
    Q_PROPERTY(bool includeShowNotes READ includeShowNotes WRITE setIncludeShowNotes NOTIFY changed)
    Q_PROPERTY(QString showDescription READ showDescription WRITE setShowDescription NOTIFY changed)

    // Dimensions
    Q_PROPERTY(QVariantList dimensionRows READ dimensionRows NOTIFY changed)
    Q_PROPERTY(QString selectedDimensionId READ selectedDimensionId NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(bool canMoveUp READ canMoveUp NOTIFY changed)
    Q_PROPERTY(bool canMoveDown READ canMoveDown NOTIFY changed)
    Q_PROPERTY(qint64 pendingDropNames READ pendingDropNames NOTIFY changed)
    Q_PROPERTY(QString pendingDropsText READ pendingDropsText NOTIFY changed)
    Q_PROPERTY(QString dropsDialogTitle READ dropsDialogTitle NOTIFY changed)
    Q_PROPERTY(QString dropsButton READ dropsButton NOTIFY changed)
    Q_PROPERTY(bool confirmingDrops READ confirmingDrops WRITE setConfirmingDrops NOTIFY changed)
    // The open request to the dimension editor, all its inputs in one value (empty when none), so
    // the sheet never starts from some inputs of the new request and some of the old one.
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(QVariantMap editingRequest READ editingRequest NOTIFY changed)

    // Episode types
    Q_PROPERTY(QString typeInstruction READ typeInstruction WRITE setTypeInstruction NOTIFY changed)
    Q_PROPERTY(bool typeKeyTaken READ typeKeyTaken NOTIFY changed)
    Q_PROPERTY(QString typeRulesDraft READ typeRulesDraft WRITE setTypeRulesDraft NOTIFY changed)
    Q_PROPERTY(bool showingTitleRules READ showingTitleRules WRITE setShowingTitleRules NOTIFY changed)
    Q_PROPERTY(QVariantList ruleUses READ ruleUses NOTIFY changed)

    // Prompt
    Q_PROPERTY(bool usesOverride READ usesOverride WRITE setUsesOverride NOTIFY changed)
    Q_PROPERTY(QString promptOverride READ promptOverride WRITE setPromptOverride NOTIFY changed)
    Q_PROPERTY(QString assembledPrompt READ assembledPrompt NOTIFY changed)
    Q_PROPERTY(QString unknownKeysWarning READ unknownKeysWarning NOTIFY changed)
    Q_PROPERTY(bool overrideMissesType READ overrideMissesType NOTIFY changed)
    Q_PROPERTY(QString fingerprint READ fingerprint NOTIFY changed)

    // Run
    Q_PROPERTY(QVariantList statusParts READ statusParts NOTIFY changed)
    Q_PROPERTY(QVariantList estimates READ estimates NOTIFY changed)
    Q_PROPERTY(QString analyzeText READ analyzeText NOTIFY changed)
    Q_PROPERTY(bool analyzeEnabled READ analyzeEnabled NOTIFY changed)
    Q_PROPERTY(QString reanalyzeText READ reanalyzeText NOTIFY changed)
    Q_PROPERTY(bool reanalyzeEnabled READ reanalyzeEnabled NOTIFY changed)
    Q_PROPERTY(bool analysesRunning READ analysesRunning NOTIFY changed)
    Q_PROPERTY(QString usageLine READ usageLine NOTIFY changed)
    Q_PROPERTY(bool confirmingStale READ confirmingStale NOTIFY changed)
    Q_PROPERTY(QString staleDialogTitle READ staleDialogTitle NOTIFY changed)
    Q_PROPERTY(QString staleMessage READ staleMessage NOTIFY changed)
    Q_PROPERTY(QString staleConfirmText READ staleConfirmText NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds saveDelay{400};

    explicit AnalyzerTabModel(QObject* parent = nullptr);
    // Leaving the tab: the working copy is saved at once.
    ~AnalyzerTabModel() override;

    QObject* appModelObject() const;
    void setAppModel(QObject* model);
    QString podcastId() const { return podcastId_; }
    void setPodcastId(const QString& id);
    bool loaded() const { return config_.has_value(); }

    // The working copy; every change starts the debounced save.
    const std::optional<AnalyzerConfig>& config() const { return config_; }
    void setConfig(AnalyzerConfig config);
    const std::optional<Uuid>& selectedDimension() const { return selected_; }
    void setSelectedDimension(std::optional<Uuid> id);
    const std::optional<AnalyzerTabRules::DimensionEdit>& editRequest() const { return editing_; }
    // Puts an edited or new dimension into the working copy and selects it.
    void apply(const AnalyzerDimension& dimension, bool isNew);
    AnalysisIndex::ParticipantDrops pendingDrops() const { return pendingDrops_; }
    const std::vector<EpisodeRef>& episodes() const { return episodes_; }
    AnalyzerTabRules::Counts counts() const;
    const std::vector<EpisodeRef>& staleEpisodes() const { return staleEpisodes_; }

    QVariantList solutions() const;
    int solutionIndex() const;
    QString notOnList() const;
    QString solutionDetail() const;
    bool manual() const;
    QString keyWarning() const;
    QString chatbot() const;
    void setChatbot(const QString& name);
    qint64 maxTranscriptChars() const;
    void setMaxTranscriptChars(qint64 characters);
    QString transcriptLimitText() const;
    bool includeShowNotes() const;
    void setIncludeShowNotes(bool on);
    QString showDescription() const;
    void setShowDescription(const QString& text);

    QVariantList dimensionRows() const;
    QString selectedDimensionId() const;
    bool hasSelection() const { return selected_.has_value(); }
    bool canMoveUp() const;
    bool canMoveDown() const;
    qint64 pendingDropNames() const { return pendingDrops_.names; }
    QString pendingDropsText() const;
    QString dropsDialogTitle() const;
    QString dropsButton() const;
    bool confirmingDrops() const { return confirmingDrops_; }
    void setConfirmingDrops(bool shown);
    bool editing() const { return editing_.has_value(); }
    bool editingIsNew() const { return editing_ && editing_->isNew; }
    // The dimension in its stored JSON form, as a map.
    QVariantMap editingDimension() const;
    QStringList editingTakenKeys() const;
    QStringList editingParticipantLabels() const;
    // id, isNew, dimension, takenKeys and participantLabels.
    QVariantMap editingRequest() const;

    QString typeInstruction() const;
    void setTypeInstruction(const QString& text);
    bool typeKeyTaken() const;
    QString typeRulesDraft() const { return typeRulesDraft_; }
    void setTypeRulesDraft(const QString& text);
    bool showingTitleRules() const { return showingTitleRules_; }
    void setShowingTitleRules(bool open);
    QVariantList ruleUses() const;

    bool usesOverride() const;
    void setUsesOverride(bool on);
    QString promptOverride() const;
    void setPromptOverride(const QString& text);
    QString assembledPrompt() const;
    QString unknownKeysWarning() const;
    bool overrideMissesType() const;
    QString fingerprint() const;

    QVariantList statusParts() const;
    QVariantList estimates() const;
    QString analyzeText() const;
    bool analyzeEnabled() const;
    QString reanalyzeText() const;
    bool reanalyzeEnabled() const;
    bool analysesRunning() const;
    QString usageLine() const;
    bool confirmingStale() const { return confirmingStale_; }
    QString staleDialogTitle() const;
    QString staleMessage() const;
    QString staleConfirmText() const;

    // A click on a dimension row; the second click of a double click opens the editor.
    Q_INVOKABLE void clickDimension(const QString& id, int clickCount);
    Q_INVOKABLE void addDimension();
    Q_INVOKABLE void editSelected();
    Q_INVOKABLE void removeSelected();
    Q_INVOKABLE void moveSelected(int offset);
    // The editor's save (the dimension in its stored JSON form) and its closing.
    Q_INVOKABLE void applyEditedDimension(const QVariantMap& dimension);
    Q_INVOKABLE void closeEditor();
    Q_INVOKABLE void removeParticipants();
    Q_INVOKABLE void pickSolution(const QString& id);
    Q_INVOKABLE void analyzeWaiting();
    Q_INVOKABLE void reanalyzeStale();
    Q_INVOKABLE void confirmStale();
    Q_INVOKABLE void cancelStale();
    Q_INVOKABLE void stopAnalyses();

signals:
    void changed();
    // For tests: the episodes were read, a save was handed to the model, a drops count landed.
    void episodesRead();
    void saveStarted();
    void dropsCounted();

private:
    std::optional<Uuid> uuid() const;
    std::optional<LibraryEntry> entry() const;
    std::string podcastTitle() const;
    void load();
    void loadSettings();
    void changeConfig(const std::function<void(AnalyzerConfig&)>& change);
    void save();
    void countDrops();
    AnalysisEstimate estimate(const std::vector<AnalysisEstimate::Row>& rows) const;

    QPointer<AppModel> model_;
    QString podcastId_;
    bool started_ = false;
    std::optional<AnalyzerConfig> config_;
    QTimer saveTimer_;
    std::optional<Uuid> selected_;
    std::optional<AnalyzerTabRules::DimensionEdit> editing_;
    QString typeRulesDraft_;
    bool showingTitleRules_ = false;
    AnalysisIndex::ParticipantDrops pendingDrops_;
    bool confirmingDrops_ = false;
    bool confirmingStale_ = false;
    std::vector<EpisodeRef> staleEpisodes_;
    std::vector<EpisodeRef> episodes_;
    // The drops key of the last count asked for; a newer key drops older answers.
    std::optional<std::tuple<std::vector<std::string>, std::vector<std::string>, std::int64_t>> dropsKey_;
    std::uint64_t dropsRun_ = 0;
    PodcastStoreReader<std::vector<EpisodeRef>> reader_{[](PodcastStore& store) { return store.episodeRefs(); },
                                                        [this](std::optional<std::vector<EpisodeRef>> episodes) {
                                                            episodes_ = episodes ? std::move(*episodes)
                                                                                 : std::vector<EpisodeRef>{};
                                                            emit changed();
                                                            emit episodesRead();
                                                        }};
};

}  // namespace velmarin::app
