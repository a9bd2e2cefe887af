/*
 * Holds the main-thread state that views watch: changing a Tracked member emits its signal, and
 * the getters below turn the current value into Qt types. Other controllers ask entry() before
 * they act on a podcast. Files aren't watched here; whoever changes one raises its counter, and
 * views compare counters to know when to read again.
 */
#include "model/LibraryController.h"

#include "pipeline/PipelineJob.h"
#include "support/ErrorText.h"

namespace velmarin::app {

LibraryController::LibraryController(PodcastLibrary& library, BackgroundWork& work, QObject* parent)
    : QObject(parent), library_(library), work_(work) {}

// Removal and closing are tested before the list because a podcast can still be listed during
// both. Returns a copy, so later changes to `entries` don't affect the caller.
std::optional<LibraryEntry> LibraryController::entry(const Uuid& id) const {
    if (removing.get().contains(id)) return std::nullopt;
    if (!library_.lifetime().isOpen(id)) return std::nullopt;
    for (const auto& entry : entries.get()) {
        if (entry.id == id) return entry;
    }
    return std::nullopt;
}

// Callers may pass any outcome: a null error and a cancellation are both ignored, leaving an alert
// already showing in place.
void LibraryController::present(const std::exception_ptr& error, const std::string& context) {
    if (!error || isCancellation(error)) return;
    // A new id marks each failure as its own, even when the same text comes twice.
    presentedError.set(PresentedError{Uuid::random(), context, errorText(error, "An unknown error occurred.")});
}

// Shares the pipeline's job id format, so a job's id also finds the episode's counters.
std::string LibraryController::revisionKey(const Uuid& podcast, std::string_view key) {
    return PipelineJob::id(podcast, key);
}

// An episode never raised reads as 0, and looking it up adds no row to the table.
std::int64_t LibraryController::counter(const Counters& counters, const Uuid& podcast, std::string_view key) {
    const auto found = counters.find(revisionKey(podcast, key));
    return found == counters.end() ? 0 : found->second;
}

std::int64_t LibraryController::transcriptRevision(const Uuid& podcast, std::string_view key) const {
    return counter(transcriptRevisions.get(), podcast, key);
}
std::int64_t LibraryController::analysisRevision(const Uuid& podcast, std::string_view key) const {
    return counter(analysisRevisions.get(), podcast, key);
}
std::int64_t LibraryController::summaryRevision(const Uuid& podcast, std::string_view key) const {
    return counter(summaryRevisions.get(), podcast, key);
}
std::int64_t LibraryController::diarizationRevision(const Uuid& podcast, std::string_view key) const {
    return counter(diarizationRevisions.get(), podcast, key);
}

// A missing row starts at 0, so the first raise makes it 1 and differs from what counter() gave
// before.
void LibraryController::raise(Tracked<Counters>& counters, const Uuid& podcast, std::string_view key) {
    counters.change([&](Counters& table) { ++table[revisionKey(podcast, key)]; });
}

void LibraryController::raise(Tracked<PodcastCounters>& counters, const Uuid& podcast) {
    counters.change([&](PodcastCounters& table) { ++table[podcast]; });
}

QStringList LibraryController::titles() const {
    QStringList list;
    for (const auto& entry : entries.get()) list << QString::fromStdString(entry.title);
    return list;
}

// No selection gives an empty string, since a QML string property has no "none".
QString LibraryController::selectionText() const {
    return selection.get() ? QString::fromStdString(selection.get()->text()) : QString();
}

QString LibraryController::errorContext() const {
    return presentedError.get() ? QString::fromStdString(presentedError.get()->context) : QString();
}

QString LibraryController::errorMessage() const {
    return presentedError.get() ? QString::fromStdString(presentedError.get()->message) : QString();
}

}  // namespace velmarin::app
