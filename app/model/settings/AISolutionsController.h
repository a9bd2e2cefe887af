#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "model/AnalysisController.h"
#include "model/LibraryController.h"
#include "model/Tracked.h"
#include "platform/BackgroundWork.h"
#include "rules/CostConfirmation.h"
#include "support/UserDefaults.h"

namespace velmarin::app {

// The question asked before paid language-model work, once per model set-up
// and run, and the list of AI solutions as it is read at start-up and saved
// after every change. Main thread only.
class AISolutionsController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool asking READ asking NOTIFY costConfirmationChanged)
    Q_PROPERTY(QString costTitle READ costTitle NOTIFY costConfirmationChanged)
    Q_PROPERTY(QString costMessage READ costMessage NOTIFY costConfirmationChanged)
    // The AI Solutions section of Settings.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY sectionChanged)
    Q_PROPERTY(int analysesAtOnce READ analysesAtOnce WRITE setAnalysesAtOnce NOTIFY sectionChanged)
    Q_PROPERTY(QString footer READ footer CONSTANT)
    Q_PROPERTY(QString pickerTitle READ pickerTitle CONSTANT)
    Q_PROPERTY(QString pickerHelp READ pickerHelp CONSTANT)
    // The add-or-edit sheet and the copy-and-paste sheet.
    Q_PROPERTY(QObject* sheet READ sheetObject CONSTANT)
    Q_PROPERTY(QObject* manualSheet READ manualSheetObject CONSTANT)

public:
    struct Dependencies {
        LibraryController& library;
        AnalysisController& analysis;
        BackgroundWork& work;
        std::shared_ptr<UserDefaults> defaults;
        std::filesystem::path applicationSupport;
        std::function<void(const std::string&)> trace;
    };

    explicit AISolutionsController(Dependencies dependencies, QObject* parent = nullptr);
    ~AISolutionsController() override;

    // At most one question at a time; a newer one replaces it.
    Tracked<std::optional<CostConfirmation>> costConfirmation{[this] { emit costConfirmationChanged(); }};

    // True: the caller may queue the work now. False: a question is being
    // raised (for analyses once its estimate is made) and nothing may be queued.
    bool costConfirmed(const Uuid& podcast, CostConfirmation::Work work, const std::vector<EpisodeItem>& episodes,
                       bool confirmed);
    // The user agreed: the model key counts as confirmed for this run and the
    // request is made again.
    void confirmCost(const CostConfirmation& confirmation);
    // The user wants another AI solution: the podcast's Analyzer tab opens.
    void chooseOtherSolution(const CostConfirmation& confirmation);
    // How a confirmed request is made again; set by the model.
    void setReissue(std::function<void(const CostConfirmation&)> reissue) { reissue_ = std::move(reissue); }

    // Reads "ai-solutions.json" (or builds it once from the podcasts' own
    // settings) and gives every podcast without analyzer settings the default
    // solution's; `done` runs on the main thread when all of it has ended.
    void loadAISolutions(std::function<void()> done = {});
    // Writes the list as it is now, off the GUI thread; failures are shown.
    // Refused while a file that couldn't be read is still in the way.
    void saveAISolutions();
    bool isSavingSolutions() const { return savesRunning_ > 0; }
    std::filesystem::path solutionsFile() const { return applicationSupport_ / "ai-solutions.json"; }

    bool asking() const { return costConfirmation->has_value(); }
    QString costTitle() const;
    QString costMessage() const;
    // The alert's three buttons.
    Q_INVOKABLE void confirmShown();
    Q_INVOKABLE void chooseOtherShown();
    Q_INVOKABLE void cancelShown();

    // One map per solution, built-in first: id, name, detail, symbol,
    // isDefault, noKey, builtIn.
    QVariantList rows() const;
    // {makeDefault, edit, remove}: which of the three buttons may be pressed
    // with that row selected ("" for none).
    Q_INVOKABLE QVariantMap buttons(const QString& selectedId) const;
    // Both save the list; unknown ids change nothing.
    Q_INVOKABLE void makeDefault(const QString& id);
    Q_INVOKABLE void remove(const QString& id);
    // The stored value held to 1...6 (4 when none); setting stores it at once.
    int analysesAtOnce() const;
    void setAnalysesAtOnce(int count);
    QString footer() const;
    QString pickerTitle() const;
    QString pickerHelp() const;

    // Set once by the model, which owns both.
    void setSheets(QObject* sheet, QObject* manualSheet) {
        sheet_ = sheet;
        manualSheet_ = manualSheet;
    }
    QObject* sheetObject() const { return sheet_; }
    QObject* manualSheetObject() const { return manualSheet_; }

signals:
    void costConfirmationChanged();
    void sectionChanged();

private:
    void askWithEstimate(CostConfirmation question, const LibraryEntry& entry, const AnalyzerConfig& config);
    void giveDefaultSettings(std::vector<Uuid> podcasts, std::function<void()> done);

    LibraryController& library_;
    AnalysisController& analysis_;
    BackgroundWork& work_;
    std::shared_ptr<UserDefaults> defaults_;
    std::filesystem::path applicationSupport_;
    std::function<void(const std::string&)> trace_;
    std::function<void(const CostConfirmation&)> reissue_;
    // Set when the file couldn't be read nor moved aside: saving would replace it.
    bool unreadableInPlace_ = false;
    // Saves run on pool threads; the newest one written is never undone by an older one.
    struct SolutionsWrites {
        std::mutex mutex;
        std::uint64_t written = 0;  // order of the newest save that reached the file
    };
    std::shared_ptr<SolutionsWrites> writes_ = std::make_shared<SolutionsWrites>();
    std::uint64_t savesAsked_ = 0;
    int savesRunning_ = 0;
    QObject* sheet_ = nullptr;
    QObject* manualSheet_ = nullptr;
    Subscription observer_;
};

}  // namespace velmarin::app
