/*
 * Walks a person through a queue of episodes: makes a request for the current one, copies it out,
 * takes the pasted answer and moves on. The queue lives in the library controller; queueChanged()
 * copies it into queue_ and starts over, and close() only clears the controller's value. Two kinds
 * of late reply are told apart: load() uses generation_ to drop requests for an episode already
 * left, while pasteAnswer() compares queue id and index, because a stored answer still counts
 * after a skip. What the buttons show comes from state(), worked out from the current fields on
 * each call.
 */
#include "model/podcast/ManualAnalysisSheetModel.h"

#include <QLocale>

#include "model/AnalysisEditsController.h"
#include "model/LibraryController.h"
#include "platform/BackgroundWork.h"
#include "platform/Desktop.h"
#include "platform/EpisodeName.h"
#include "rules/ManualAnalysisRules.h"
#include "support/Clock.h"
#include "support/ErrorText.h"
#include "support/Text.h"

namespace velmarin::app {

namespace {

// Takes the length from the view, so the text needn't end in a null character.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

ManualAnalysisSheetModel::ManualAnalysisSheetModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), library_(dependencies.library), edits_(dependencies.edits), work_(dependencies.work),
      desktop_(dependencies.desktop), sleeper_(std::move(dependencies.sleeper)) {
    if (!sleeper_) sleeper_ = std::make_shared<SystemSleeper>();
    connect(&library_, &LibraryController::manualQueueChanged, this, &ManualAnalysisSheetModel::queueChanged);
    // A queue may have been set before this object existed, and no signal would come for it.
    queueChanged();
}

void ManualAnalysisSheetModel::queueChanged() {
    const auto& queue = library_.manualQueue.get();
    // The same queue announced again must not send the person back to the first episode. A queue
    // with another id, or none, goes on to reset everything.
    if (queue && queue_ && queue->id == queue_->id) return;
    ++generation_;
    queue_ = queue;
    index_ = 0;
    done_ = 0;
    busy_ = false;
    load();
}

int ManualAnalysisSheetModel::episodeCount() const { return queue_ ? static_cast<int>(queue_->episodes.size()) : 0; }

// The pointer leads into queue_ and holds only until that is replaced. It is null when the sheet
// is closed or the queue has no episodes.
const EpisodeRef* ManualAnalysisSheetModel::episode() const {
    if (!queue_ || index_ < 0 || index_ >= episodeCount()) return nullptr;
    return &queue_->episodes[static_cast<std::size_t>(index_)];
}

// Clears what belonged to the previous episode and asks for a new request. busy_ is left as it is:
// after a skip, the earlier answer may still be being stored, and pasteAnswer() has to wait for
// it.
void ManualAnalysisSheetModel::load() {
    ++generation_;
    request_.reset();
    problem_.clear();
    kept_.clear();
    copied_ = false;
    emit changed();
    const auto* current = episode();
    if (!current) return;
    const auto generation = generation_;
    edits_.manualRequest(queue_->podcast, *current, [this, generation](WorkResult<ManualAnalysis::Request> result) {
        // Suppose the request for episode 0 was asked for at generation 4 and the person skips.
        // load() raises the number to 5, so the late reply carrying 4 is dropped and can't appear
        // under episode 1.
        if (generation != generation_) return;
        if (result.value) {
            request_ = std::move(*result.value);
        } else {
            problem_ = qt(errorText(result.error, "The request couldn't be made."));
        }
        emit changed();
    });
}

void ManualAnalysisSheetModel::copyPrompt() {
    if (!request_) return;
    desktop_.copyText(qt(request_->text));
    copied_ = true;
    emit changed();
}

void ManualAnalysisSheetModel::pasteAnswer() {
    if (!request_ || busy_ || !queue_) return;
    // An empty clipboard result becomes nullopt and has to count as blank in the rule, since the
    // answer is dereferenced further down.
    const auto pasted = desktop_.pastedText();
    const auto answer = pasted ? std::optional<std::string>(pasted->toStdString()) : std::nullopt;
    if (ManualAnalysisRules::isBlankAnswer(answer)) {
        problem_ = qt(ManualAnalysisRules::noTextProblem);
        emit changed();
        return;
    }
    busy_ = true;
    problem_.clear();
    emit changed();
    // Captured by value because a skip during storing resets request_ and moves index_.
    // generation_ wouldn't serve here: the skip raises it, yet the stored answer must still be
    // counted.
    const auto session = queue_->id;
    const auto index = index_;
    const auto config = request_->config;
    // Handed over exactly as pasted: the reader finds the JSON itself.
    edits_.applyManualAnalysis(queue_->podcast, *request_, *answer,
                               [this, session, index, config](WorkResult<Analysis> result) {
                                   // After the sheet is closed or given a new queue, busy_ and
                                   // done_ belong to that new state, so this reply must leave them
                                   // alone.
                                   if (!queue_ || queue_->id != session) return;
                                   if (!result.value) {
                                       // The problem is shown only if its episode is still on
                                       // screen; busy_ is released in either case.
                                       if (index == index_)
                                           problem_ = qt(ManualAnalysisRules::applyProblem(result.error));
                                       busy_ = false;
                                       emit changed();
                                       return;
                                   }
                                   // Counted before the index is checked. With three episodes,
                                   // pasting on index 0 and skipping to 1 before the answer is
                                   // stored gives done_ 1 and index_ 1, with no further move.
                                   ++done_;
                                   if (index != index_) {
                                       // Skipped while it was stored: counted, nothing more.
                                       busy_ = false;
                                       emit changed();
                                       return;
                                   }
                                   // busy_ stays set while the summary shows, so the same episode
                                   // can't be given a second answer during the pause.
                                   kept_ = qt(ManualAnalysisRules::summary(*result.value, config));
                                   emit changed();
                                   // The wait of 900 ms runs as background work, which keeps the
                                   // interface responsive. The task holds its own share of the
                                   // sleeper, so it doesn't depend on this object's copy.
                                   work_.run<bool>(
                                       [sleeper = sleeper_](std::stop_token stop) {
                                           sleeper->sleep(keptPause, stop);
                                           return true;
                                       },
                                       [this, session, index](WorkResult<bool>) {
                                           // Checked again, since the sheet can be closed or given
                                           // another queue during the pause.
                                           if (!queue_ || queue_->id != session) return;
                                           busy_ = false;
                                           // A skip during the pause has already moved on.
                                           // Advancing from index 1 as well would take the person
                                           // to 2 and pass over an episode.
                                           if (index != index_) {
                                               emit changed();
                                               return;
                                           }
                                           advance();
                                       });
                               });
}

// Does nothing on the last episode, where advance() would close the sheet.
void ManualAnalysisSheetModel::skip() {
    if (ManualAnalysisRules::hasNext(episodeCount(), index_)) advance();
}

// Moves to the next episode, or closes the sheet after the last. With three episodes, index 1
// leads to 2, and from 2 the queue is cleared.
void ManualAnalysisSheetModel::advance() {
    if (ManualAnalysisRules::hasNext(episodeCount(), index_)) {
        ++index_;
        load();
    } else {
        close();
    }
}

void ManualAnalysisSheetModel::close() {
    // Clearing the queue comes back through queueChanged().
    library_.manualQueue.set(std::nullopt);
}

QString ManualAnalysisSheetModel::episodeTitle() const {
    const auto* current = episode();
    return current ? QString::fromStdString(episodeName(*current)) : QString();
}

QString ManualAnalysisSheetModel::instructions() const { return qt(ManualAnalysisRules::instructions); }
QString ManualAnalysisSheetModel::lengthHelp() const { return qt(ManualAnalysisRules::lengthHelp); }
QString ManualAnalysisSheetModel::requestText() const { return request_ ? qt(request_->text) : QString(); }

QString ManualAnalysisSheetModel::lengthText() const {
    if (!request_) return {};
    // Counts the UTF-16 units of the converted text, not its UTF-8 bytes, so "é" adds one and not
    // two. The number is grouped by the user's locale: 12345 reads "12,345 characters" in US
    // English.
    const auto characters = static_cast<qlonglong>(qt(request_->text).size());
    return QLocale().toString(characters) + QStringLiteral(" characters");
}

// The values are matched to the fields of Position by order alone. Three integers are followed by
// three flags, so two swapped neighbours would still compile.
ManualAnalysisRules::SheetState ManualAnalysisSheetModel::state() const {
    return ManualAnalysisRules::sheetState(
        ManualAnalysisRules::Position{episodeCount(), index_, done_, hasRequest(), busy_, copied_});
}

// This and the getters below work the state out anew, so they can't lag behind the fields. The
// view asks again only on changed(), which is why each change to those fields has to be followed
// by that signal.
QString ManualAnalysisSheetModel::progress() const { return QString::fromStdString(state().progress); }
bool ManualAnalysisSheetModel::showsSkip() const { return state().showsSkip; }
QString ManualAnalysisSheetModel::closeTitle() const { return QString::fromStdString(state().closeTitle); }
QString ManualAnalysisSheetModel::copyTitle() const { return QString::fromStdString(state().copyTitle); }
bool ManualAnalysisSheetModel::copyEnabled() const { return state().copyEnabled; }
bool ManualAnalysisSheetModel::pasteEnabled() const { return state().pasteEnabled; }

}  // namespace velmarin::app
