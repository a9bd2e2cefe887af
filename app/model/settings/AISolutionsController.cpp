/*
 * Holds back paid language-model work until the user has agreed to it, and reads, edits and saves
 * the list of AI solutions. A caller asks costConfirmed first; when it answers false, a question
 * is on its way into costConfirmation, and agreeing records the model key in the analysis
 * controller's confirmedModels and hands the request to the reissue callback. The list itself
 * lives in AnalysisController: edits copy it, set it there and then save it. loadAISolutions fills
 * it from a worker, and its completion sets unreadableInPlace_, which decides whether later saves
 * may write.
 */
#include "model/settings/AISolutionsController.h"

#include <chrono>
#include <set>

#include <QMetaObject>
#include <QPointer>

#include <nlohmann/json.hpp>

#include "analysis/AISolution.h"
#include "analysis/AnalysisEstimate.h"
#include "analysis/OllamaProvider.h"
#include "rules/AISolutionRules.h"
#include "rules/ModelRules.h"
#include "support/ErrorText.h"
#include "support/JsonFile.h"

namespace velmarin::app {

AISolutionsController::AISolutionsController(Dependencies dependencies, QObject* parent)
    : QObject(parent), library_(dependencies.library), analysis_(dependencies.analysis), work_(dependencies.work),
      defaults_(std::move(dependencies.defaults)), applicationSupport_(std::move(dependencies.applicationSupport)),
      trace_(std::move(dependencies.trace)) {
    connect(&analysis_, &AnalysisController::aiSolutionsChanged, this, &AISolutionsController::sectionChanged);
    connect(&analysis_, &AnalysisController::providerReadinessChanged, this, &AISolutionsController::sectionChanged);
    // The picker follows the setting, whichever thread or window changed it.
    observer_ = defaults_->subscribe([self = QPointer<AISolutionsController>(this)](const std::string& key) {
        if (key != ModelRules::cloudAnalysesAtOnceKey) return;
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self) emit self->sectionChanged();
            },
            Qt::QueuedConnection);
    });
}

// The subscription ends first, while the members and the QObject behind its callback are still
// whole.
AISolutionsController::~AISolutionsController() { observer_.reset(); }

QVariantList AISolutionsController::rows() const {
    QVariantList rows;
    const auto& list = analysis_.aiSolutions.get();
    const auto& readiness = analysis_.providerReadiness.get();
    for (const auto& solution : list.solutions()) {
        const auto marks = AISolutionRules::rowMarks(solution, list, readiness);
        rows.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(solution.id.text())},
                                {QStringLiteral("name"), QString::fromStdString(solution.name)},
                                {QStringLiteral("detail"), QString::fromStdString(solution.detail())},
                                {QStringLiteral("symbol"), QString::fromStdString(marks.symbol)},
                                {QStringLiteral("isDefault"), marks.isDefault},
                                {QStringLiteral("noKey"), marks.noKey},
                                {QStringLiteral("builtIn"), solution.isBuiltIn()}});
    }
    return rows;
}

QVariantMap AISolutionsController::buttons(const QString& selectedId) const {
    // An id that doesn't parse, such as the empty text for no row, is passed on as an empty
    // optional, not refused here.
    const auto buttons = AISolutionRules::sectionButtons(analysis_.aiSolutions.get(),
                                                         Uuid::parse(selectedId.toStdString()));
    return QVariantMap{{QStringLiteral("makeDefault"), buttons.makeDefault},
                       {QStringLiteral("edit"), buttons.edit},
                       {QStringLiteral("remove"), buttons.remove}};
}

void AISolutionsController::makeDefault(const QString& id) {
    const auto uuid = Uuid::parse(id.toStdString());
    if (!uuid) return;
    // Works on a copy, because the change has to go through set() for the section to hear of it.
    // The save comes last: it takes its snapshot from analysis_.aiSolutions and would otherwise
    // write the old list.
    auto list = analysis_.aiSolutions.get();
    list.makeDefault(*uuid);
    analysis_.aiSolutions.set(std::move(list));
    saveAISolutions();
}

void AISolutionsController::remove(const QString& id) {
    const auto uuid = Uuid::parse(id.toStdString());
    if (!uuid) return;
    auto list = analysis_.aiSolutions.get();
    list.remove(*uuid);
    analysis_.aiSolutions.set(std::move(list));
    saveAISolutions();
}

int AISolutionsController::analysesAtOnce() const {
    std::optional<std::int64_t> stored;
    // Something stored that isn't a number reads as nothing stored, as the slot rule reads it.
    if (defaults_->value(ModelRules::cloudAnalysesAtOnceKey)) {
        stored = defaults_->intValue(ModelRules::cloudAnalysesAtOnceKey, 4);
    }
    return AISolutionRules::shownAnalysesAtOnce(stored);
}

void AISolutionsController::setAnalysesAtOnce(int count) {
    // Stores the count as given. The limits are applied on reading, so a stored 9 stays 9 while
    // analysesAtOnce() gives 6.
    defaults_->set(ModelRules::cloudAnalysesAtOnceKey, count);
    emit sectionChanged();
}

QString AISolutionsController::footer() const {
    return QString::fromUtf8(AISolutionRules::sectionFooter.data(), AISolutionRules::sectionFooter.size());
}
QString AISolutionsController::pickerTitle() const {
    return QString::fromUtf8(AISolutionRules::pickerTitle.data(), AISolutionRules::pickerTitle.size());
}
QString AISolutionsController::pickerHelp() const {
    return QString::fromUtf8(AISolutionRules::pickerHelp.data(), AISolutionRules::pickerHelp.size());
}

// Lets the work through when the provider needs no API key, when there are no episodes, or when
// the model key is confirmed, by the argument or earlier in this run. For example, a first request
// for 12 episodes with a new key gives false; once confirmCost has inserted that key, the same
// request gives true, as does one for another podcast with the same key.
bool AISolutionsController::costConfirmed(const Uuid& podcast, CostConfirmation::Work work,
                                          const std::vector<EpisodeItem>& episodes, bool confirmed) {
    const auto config = analysis_.analyzerConfig(podcast);
    if (!needsAPIKey(config.provider) || episodes.empty()) return true;
    const auto key = CostConfirmation::keyFor(config);
    if (confirmed || analysis_.confirmedModels.contains(key)) {
        analysis_.confirmedModels.insert(key);
        return true;
    }

    const auto solution = analysis_.aiSolutions->solutionFor(config);
    const auto entry = library_.entry(podcast);
    CostConfirmation question;
    question.podcast = podcast;
    question.podcastTitle = entry ? entry->title : std::string();
    question.work = work;
    question.episodes = episodes;
    question.modelKey = key;
    question.solutionName = solution ? solution->name : config.model;
    // A config that matches no listed solution still needs a detail text, so a temporary solution
    // is built from it just for that.
    question.detail = solution ? solution->detail()
                               : AISolution(Uuid::random(), "", config.provider, config.model, config.effort).detail();
    if (trace_) trace_("cost: asking about " + key + " for " + std::to_string(episodes.size()) + " episodes");

    // Only an analysis of a podcast that has a library entry waits for an estimate; anything else
    // is asked about at once, without one.
    if (work == CostConfirmation::Work::analyze && entry) {
        askWithEstimate(std::move(question), *entry, config);
    } else {
        costConfirmation.set(std::move(question));
    }
    return false;
}

// Sorts the podcast's episodes on a worker into those asked about and those already analyzed, and
// makes the estimate from both. An episode can be in both groups: with 3 of 10 asked about and 4
// done, one of them among the 3, targets gets 3 rows and analyzed 4. The question is set in the
// completion, so the alert waits for the estimate.
void AISolutionsController::askWithEstimate(CostConfirmation question, const LibraryEntry& entry,
                                            const AnalyzerConfig& config) {
    PodcastLibrary& library = library_.library();
    std::set<std::string> keys;
    for (const auto& episode : question.episodes) keys.insert(episode.key);
    const auto podcast = question.podcast;
    // The worker takes its own copies of entry, config and keys, because the references passed in
    // need not outlive this call.
    library_.withPodcast<std::optional<std::string>>(
        podcast, std::nullopt,
        [&library, entry, config, keys](std::stop_token) -> std::optional<std::string> {
            std::vector<AnalysisEstimate::Row> targets;
            std::vector<AnalysisEstimate::Row> analyzed;
            for (const auto& episode : library.store(entry)->episodeRefs()) {
                if (keys.contains(episode.key)) targets.push_back(AnalysisEstimate::Row::from(episode));
                if (episode.analysisState == AnalysisState::done) {
                    analyzed.push_back(AnalysisEstimate::Row::from(episode));
                }
            }
            return AnalysisEstimate::make(targets, analyzed, config, entry.title).line(config.model, config.provider);
        },
        [this, question = std::move(question)](std::optional<std::string> estimate) mutable {
            question.estimate = std::move(estimate);
            costConfirmation.set(std::move(question));
        });
}

void AISolutionsController::confirmCost(const CostConfirmation& confirmation) {
    // The question is cleared and the key inserted before the reissue. Cleared afterwards, it
    // would wipe a new question raised by the repeated request; without the key, costConfirmed
    // would ask the same thing again.
    costConfirmation.set(std::nullopt);
    analysis_.confirmedModels.insert(confirmation.modelKey);
    if (reissue_) reissue_(confirmation);
}

void AISolutionsController::chooseOtherSolution(const CostConfirmation& confirmation) {
    costConfirmation.set(std::nullopt);
    library_.selection.set(confirmation.podcast);
    library_.requestedTab.set(TabRequest{confirmation.podcast, "analyzer"});
}

void AISolutionsController::confirmShown() {
    // A copy, not a reference: confirmCost clears costConfirmation and then goes on reading its
    // argument.
    if (const auto shown = costConfirmation.get()) confirmCost(*shown);
}

void AISolutionsController::chooseOtherShown() {
    if (const auto shown = costConfirmation.get()) chooseOtherSolution(*shown);
}

// The model key stays unconfirmed, so the next request asks again.
void AISolutionsController::cancelShown() { costConfirmation.set(std::nullopt); }

QString AISolutionsController::costTitle() const {
    return costConfirmation.get() ? QString::fromStdString(costConfirmation.get()->title()) : QString();
}

QString AISolutionsController::costMessage() const {
    return costConfirmation.get() ? QString::fromStdString(costConfirmation.get()->message()) : QString();
}

// The worker comes back with the file's list, with a list built from the podcasts' settings when
// there is no file, or with an error. What it needs from the controllers is copied before it
// starts; the results are applied in the completion.
void AISolutionsController::loadAISolutions(std::function<void()> done) {
    struct Read {
        std::optional<AISolutionList> list;          // the file's, or the one built from the podcasts
        bool built = false;                          // no file: built now, to be saved
        std::exception_ptr error;                    // the file couldn't be read
        std::optional<std::filesystem::path> aside;  // where the unreadable file went
        std::vector<Uuid> withoutSettings;           // podcasts with no "analyzer.json"
    };
    const auto entries = library_.entries.get();
    const auto file = solutionsFile();
    const auto endpoint = OllamaProvider::configuredEndpoint(*defaults_);
    work_.run<Read>(
        [entries, file, endpoint](std::stop_token) {
            Read read;
            std::vector<AnalyzerConfig> configs;
            for (const auto& entry : entries) {
                // A vanished folder (a drive that isn't mounted) gets no settings:
                // writing them would create it afresh in the wrong place.
                if (!entry.folder().exists()) continue;
                const auto settings = entry.folder().root() / std::string(AnalyzerConfig::fileName);
                std::error_code error;
                if (std::filesystem::exists(settings, error)) {
                    configs.push_back(AnalyzerConfig::load(entry.folder(), entry.title));
                } else {
                    read.withoutSettings.push_back(entry.id);
                }
            }
            try {
                read.list = AISolutionList::load(file);
                if (!read.list) {
                    read.list = AISolutionList::migrated(configs, endpoint, OllamaProvider::defaultEndpoint());
                    read.built = true;
                }
            } catch (...) {
                read.error = std::current_exception();
                read.list.reset();
                // Kept beside, so the next save can't replace what the user wrote.
                try {
                    // If the move fails too, aside stays empty, which tells the completion that
                    // the unreadable file is still in its place.
                    read.aside = moveAside(file,
                                           std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
                } catch (...) {}
            }
            return read;
        },
        [this, done = std::move(done)](WorkResult<Read> result) mutable {
            std::vector<Uuid> withoutSettings;
            if (result.value) {
                auto& read = *result.value;
                withoutSettings = read.withoutSettings;
                if (read.error) {
                    // Once the file has been moved aside, saving is allowed again, since a new
                    // file then replaces nothing.
                    unreadableInPlace_ = !read.aside;
                    std::string message = errorText(read.error, "An unknown error occurred.");
                    message += read.aside ? " The file was kept as \"" + read.aside->filename().string() + "\"."
                                          : " The file was left as it is and won't be replaced.";
                    library_.presentedError.set(
                        PresentedError{Uuid::random(), "Couldn't read the AI solutions", message});
                } else if (read.list) {
                    // Must come before the save below, which refuses while this flag is set.
                    unreadableInPlace_ = false;
                    analysis_.aiSolutions.set(std::move(*read.list));
                    if (read.built) saveAISolutions();
                }
            }
            // Reached after an error as well, because done runs only through this call. Without a
            // value from the worker the vector is empty and done runs at once.
            giveDefaultSettings(std::move(withoutSettings), std::move(done));
        });
}

// Calls itself with one podcast fewer each time: three podcasts mean calls with 3, 2, 1 and 0
// left, and the last one runs done.
void AISolutionsController::giveDefaultSettings(std::vector<Uuid> podcasts, std::function<void()> done) {
    // One podcast after the other, each write awaited before the next.
    if (podcasts.empty()) {
        if (done) done();
        return;
    }
    const auto podcast = podcasts.front();
    podcasts.erase(podcasts.begin());
    auto next = [this, podcasts = std::move(podcasts), done = std::move(done)]() mutable {
        giveDefaultSettings(std::move(podcasts), std::move(done));
    };
    // A podcast may have left the library since the worker looked; it is skipped, but the chain
    // goes on so that done is still reached.
    if (!library_.entry(podcast)) return next();
    analysis_.useDefaultSolution(podcast, std::move(next));
}

void AISolutionsController::saveAISolutions() {
    if (unreadableInPlace_) {
        library_.presentedError.set(
            PresentedError{Uuid::random(), "Couldn't save the AI solutions",
                           "\"ai-solutions.json\" couldn't be read and is still in its place: move it away or repair "
                           "it, then start Velmarin again, so that nothing it holds is lost."});
        return;
    }
    const auto order = ++savesAsked_;
    // Counted down in the completion whether the save was written, skipped or failed, so
    // isSavingSolutions() can't stay true after an error.
    ++savesRunning_;
    work_.run<bool>(
        [writes = writes_, list = analysis_.aiSolutions.get(), file = solutionsFile(), order](std::stop_token) {
            std::scoped_lock lock(writes->mutex);
            // Pool threads may take the mutex in any order. If saves 1 and 2 are asked for and 2
            // gets here first, it writes and sets written to 2; save 1 then finds 1 < 2 and leaves
            // the newer file alone.
            if (order < writes->written) return false;
            list.saveTo(file);
            // Set only after saveTo has returned. If that throws, written keeps its old value and
            // an earlier save still waiting can write its list.
            writes->written = order;
            return true;
        },
        [this](WorkResult<bool> result) {
            --savesRunning_;
            if (result.error) library_.present(result.error, "Couldn't save the AI solutions");
        });
}

}  // namespace velmarin::app
