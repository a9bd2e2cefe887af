#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "analysis/AnalysisIndex.h"
#include "library/LibraryIndex.h"
#include "library/PodcastLibrary.h"
#include "model/ModelRequests.h"
#include "model/Tracked.h"
#include "platform/BackgroundWork.h"
#include "store/PodcastSchema.h"
#include "store/PodcastStore.h"
#include "support/CancellationError.h"
#include "transcription/TranscriptIndex.h"

namespace velmarin::app {

// The podcasts of the library as the views see them, the selection, the
// one-shot requests between views, the change counters views re-read files
// by, and guarded access to one podcast's files. Main thread only.
class LibraryController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList titles READ titles NOTIFY entriesChanged)
    Q_PROPERTY(QString selection READ selectionText NOTIFY selectionChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY presentedErrorChanged)
    Q_PROPERTY(QString errorContext READ errorContext NOTIFY presentedErrorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY presentedErrorChanged)
    Q_PROPERTY(bool showingAddPodcast READ showingAddPodcastValue NOTIFY showingAddPodcastChanged)

public:
    using Counters = std::map<std::string, std::int64_t>;
    using PodcastCounters = std::map<Uuid, std::int64_t>;

    LibraryController(PodcastLibrary& library, BackgroundWork& work, QObject* parent = nullptr);

    Tracked<std::vector<LibraryEntry>> entries{[this] { emit entriesChanged(); }};
    Tracked<std::optional<Uuid>> selection{[this] { emit selectionChanged(); }};
    Tracked<std::set<Uuid>> refreshing{[this] { emit refreshingChanged(); }};
    Tracked<std::set<Uuid>> removing{[this] { emit removingChanged(); }};
    Tracked<std::optional<PresentedError>> presentedError{[this] { emit presentedErrorChanged(); }};
    Tracked<std::optional<TabRequest>> requestedTab{[this] { emit requestedTabChanged(); }};
    Tracked<std::optional<TranscriptReveal>> transcriptReveal{[this] { emit transcriptRevealChanged(); }};
    Tracked<std::optional<PackageImportRequest>> importRequest{[this] { emit importRequestChanged(); }};
    Tracked<std::optional<ManualAnalysisQueue>> manualQueue{[this] { emit manualQueueChanged(); }};
    Tracked<bool> showingAddPodcast{[this] { emit showingAddPodcastChanged(); }};
    Tracked<std::map<Uuid, FeedRefreshSummary>> lastRefresh{[this] { emit lastRefreshChanged(); }};

    // Per-podcast objects made on first use and dropped when the podcast goes;
    // shared objects, so every assignment tells.
    Tracked<std::map<Uuid, std::shared_ptr<PodcastContainer>>> containers{[this] { emit containersChanged(); }};
    Tracked<std::map<Uuid, std::shared_ptr<TranscriptIndex>>> transcriptIndexes{
        [this] { emit transcriptIndexesChanged(); }};
    Tracked<std::map<Uuid, std::shared_ptr<AnalysisIndex>>> analysisIndexes{[this] { emit analysisIndexesChanged(); }};

    // Per episode, keyed by revisionKey(); per podcast, keyed by its id.
    Tracked<Counters> transcriptRevisions{[this] { emit transcriptRevisionsChanged(); }};
    Tracked<Counters> analysisRevisions{[this] { emit analysisRevisionsChanged(); }};
    Tracked<Counters> summaryRevisions{[this] { emit summaryRevisionsChanged(); }};
    Tracked<Counters> diarizationRevisions{[this] { emit diarizationRevisionsChanged(); }};
    Tracked<PodcastCounters> analysisCatalogVersions{[this] { emit analysisCatalogVersionsChanged(); }};
    Tracked<PodcastCounters> importRevisions{[this] { emit importRevisionsChanged(); }};
    // Raised once a podcast's transcript index re-read an episode, after its
    // transcript was written or removed.
    Tracked<PodcastCounters> transcriptIndexVersions{[this] { emit transcriptIndexVersionsChanged(); }};

    PodcastLibrary& library() const { return library_; }

    // The podcast's entry while it may be used: none while it is being
    // removed, while its session is closing or missing, or when unlisted.
    std::optional<LibraryEntry> entry(const Uuid& id) const;

    // Runs `operation` off the GUI thread inside a lease of the podcast and
    // hands its value to `done` on the main thread. A podcast that can't be
    // used (unknown, closing, being removed) gives `fallback` without running
    // the operation. An operation that is stopped by the podcast closing
    // still decides what it returns; one that throws gives `fallback`.
    template <class R>
    void withPodcast(const Uuid& podcast, R fallback, std::function<R(std::stop_token)> operation,
                     std::function<void(R)> done);

    // The same as the podcast's one current write: waits its turn behind the
    // podcast's other writes, first come first served, then drops the cached
    // copies of its files (beforeMutation, on the main thread) and runs the
    // operation. When the write can't start, `fallback` comes back, the
    // operation doesn't run and no cache is touched.
    template <class R>
    void withPodcastMutation(const Uuid& podcast, R fallback, std::function<R(std::stop_token)> operation,
                             std::function<void(R)> done);
    void setBeforeMutation(std::function<void(const Uuid&)> drop) { beforeMutation_ = std::move(drop); }

    // Shows the error in the main window's alert; cancellations never are.
    void present(const std::exception_ptr& error, const std::string& context);

    // The podcast's upper-case UUID, "/" and the episode key.
    static std::string revisionKey(const Uuid& podcast, std::string_view key);
    static std::int64_t counter(const Counters& counters, const Uuid& podcast, std::string_view key);
    std::int64_t transcriptRevision(const Uuid& podcast, std::string_view key) const;
    std::int64_t analysisRevision(const Uuid& podcast, std::string_view key) const;
    std::int64_t summaryRevision(const Uuid& podcast, std::string_view key) const;
    std::int64_t diarizationRevision(const Uuid& podcast, std::string_view key) const;
    // Adds one, telling every view of the whole table.
    static void raise(Tracked<Counters>& counters, const Uuid& podcast, std::string_view key);
    static void raise(Tracked<PodcastCounters>& counters, const Uuid& podcast);

    QStringList titles() const;
    QString selectionText() const;
    bool hasError() const { return presentedError.get().has_value(); }
    QString errorContext() const;
    QString errorMessage() const;
    bool showingAddPodcastValue() const { return showingAddPodcast.get(); }

    Q_INVOKABLE void dismissError() { presentedError.set(std::nullopt); }

signals:
    void entriesChanged();
    void selectionChanged();
    void refreshingChanged();
    void removingChanged();
    void presentedErrorChanged();
    void requestedTabChanged();
    void transcriptRevealChanged();
    void importRequestChanged();
    void manualQueueChanged();
    void showingAddPodcastChanged();
    void lastRefreshChanged();
    void containersChanged();
    void transcriptIndexesChanged();
    void analysisIndexesChanged();
    void transcriptRevisionsChanged();
    void analysisRevisionsChanged();
    void summaryRevisionsChanged();
    void diarizationRevisionsChanged();
    void analysisCatalogVersionsChanged();
    void importRevisionsChanged();
    void transcriptIndexVersionsChanged();

private:
    PodcastLibrary& library_;
    BackgroundWork& work_;
    std::function<void(const Uuid&)> beforeMutation_;
};

template <class R>
void LibraryController::withPodcast(const Uuid& podcast, R fallback, std::function<R(std::stop_token)> operation,
                                    std::function<void(R)> done) {
    auto lifetime = library_.lifetime();
    work_.run<R>(
        [lifetime, podcast, fallback, operation = std::move(operation)](std::stop_token caller) mutable -> R {
            std::shared_ptr<PodcastLifetime::Lease> lease;
            try {
                if (caller.stop_requested()) return fallback;
                lease = lifetime.acquire(podcast);
            } catch (...) {
                return fallback;
            }
            std::stop_source stop;
            lease->onCancel([stop]() mutable { stop.request_stop(); });
            std::stop_callback forward(caller, [&stop] { stop.request_stop(); });
            if (stop.stop_requested() || !lease->isCurrent()) return fallback;
            try {
                R value = operation(stop.get_token());
                lease->finish();
                return value;
            } catch (...) {
                return fallback;
            }
        },
        [done = std::move(done), fallback](WorkResult<R> result) mutable {
            done(result.value ? std::move(*result.value) : std::move(fallback));
        });
}

template <class R>
void LibraryController::withPodcastMutation(const Uuid& podcast, R fallback,
                                            std::function<R(std::stop_token)> operation, std::function<void(R)> done) {
    auto lifetime = library_.lifetime();
    // The drop runs on the main thread while the turn is held; it reaches this
    // controller only through the queue, which the controller outlives.
    auto drop = [this, podcast] {
        if (beforeMutation_) beforeMutation_(podcast);
    };
    work_.run<R>(
        [lifetime, podcast, fallback, drop, operation = std::move(operation),
         work = &work_](std::stop_token caller) mutable -> R {
            try {
                return lifetime.mutate(podcast, caller, [&](std::stop_token token) -> R {
                    work->callOnMain(drop, token);
                    return operation(token);
                });
            } catch (...) {
                return fallback;
            }
        },
        [done = std::move(done), fallback](WorkResult<R> result) mutable {
            done(result.value ? std::move(*result.value) : std::move(fallback));
        });
}

}  // namespace velmarin::app
