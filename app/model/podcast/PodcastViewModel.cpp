/*
 * Drives the view of one podcast: it reads the episodes, the analysis catalogue and the speaker
 * tally in background work, holds the open tab, filters and selection, and derives the visible
 * episodes, counts and status from them. Nothing is read until both the model and a podcast id are
 * set. A successful read stores its result and calls rederive(), whose pass feeds the table,
 * header, toolbar and status box. Filter edits go through setSelections(), which updates chips and
 * tiles at once and the episodes when the pass ends. Background callbacks that touch the view
 * check the shared alive_ flag first, since they can outlive it.
 */
#include "model/podcast/PodcastViewModel.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <tuple>
#include <utility>

#include <QUrl>
#include <QVariantMap>

#include "analysis/EpisodeTypeClassifier.h"
#include "model/AppModel.h"
#include "model/podcast/PodcastFilterLists.h"
#include "model/speakers/SpeakerNaming.h"
#include "platform/QtText.h"
#include "rules/DimensionGridRules.h"
#include "rules/EpisodeFilterIndex.h"
#include "rules/LaunchArguments.h"
#include "rules/PodcastDisplayName.h"
#include "rules/PodcastLaunchSteps.h"
#include "rules/PodcastStatusBox.h"
#include "speakers/DiarizationIndex.h"
#include "store/PodcastStore.h"
#include "support/ByteCountFormatter.h"
#include "support/Text.h"

namespace velmarin::app {

namespace {

// The key under which chosen episode types stand in selections_, beside the keys of the
// dimensions.
const std::string typeKey{EpisodeTypeClassifier::dimensionKey};

// Makes one map per line, in the order PodcastStatusBox gives them. The symbol follows from the
// mark alone, while the colour also depends on whether others do the work.
QVariantList statusLines(const PodcastProgress& progress, bool wide) {
    QVariantList lines;
    for (const PodcastStatusBox::Line& line : PodcastStatusBox::lines(progress, wide)) {
        lines.append(QVariantMap{
            {QStringLiteral("title"), qs(line.title)},
            {QStringLiteral("symbol"), qs(PodcastStatusBox::symbol(line.mark))},
            {QStringLiteral("colour"), qs(PodcastStatusBox::colour(line.mark, line.byOthers))},
            {QStringLiteral("open"), line.mark == PodcastProgress::Mark::open},
            {QStringLiteral("percent"), static_cast<qlonglong>(line.percent)},
            {QStringLiteral("detail"), qs(line.detail)},
            {QStringLiteral("opens"), line.opens},
            {QStringLiteral("help"), qs(line.help)},
        });
    }
    return lines;
}

// trigger() compares against these same names, so a name changed here must change there too. The
// switch has no default, which lets the compiler warn about an action left out; the return after
// it covers values outside the enum.
const char* actionName(ToolbarButton::Action action) {
    switch (action) {
    case ToolbarButton::Action::refresh: return "refresh";
    case ToolbarButton::Action::downloadAll: return "downloadAll";
    case ToolbarButton::Action::transcribeAll: return "transcribeAll";
    case ToolbarButton::Action::diarizeAll: return "diarizeAll";
    case ToolbarButton::Action::analyzeAll: return "analyzeAll";
    case ToolbarButton::Action::summarizeAll: return "summarizeAll";
    }
    return "";
}

}  // namespace

PodcastViewModel::PodcastViewModel(QObject* parent)
    : QObject(parent), chips_(new FilterChipList(this)), values_(new ValueCountList(this)) {
    // The caption is made from the chosen values and the number of visible episodes, and the
    // inspector from the selection and the stored episodes. Chaining the signals means a change of
    // either side refreshes the text without its emitter knowing of it.
    connect(this, &PodcastViewModel::gridChanged, this, &PodcastViewModel::gridCaptionChanged);
    connect(this, &PodcastViewModel::visibleEpisodeKeysChanged, this, &PodcastViewModel::gridCaptionChanged);
    connect(this, &PodcastViewModel::selectedEpisodeKeysChanged, this, &PodcastViewModel::inspectorChanged);
    connect(this, &PodcastViewModel::episodesChanged, this, &PodcastViewModel::inspectorChanged);
    // "refreshed 3 minutes ago" counts on while the window stays open.
    ageTimer_.setParent(this);
    // As a named child of this object the timer can be found with findChild().
    ageTimer_.setObjectName(QStringLiteral("refreshAgeTimer"));
    // In milliseconds, so twice a minute: a text counted in minutes is at most about half a minute
    // behind.
    ageTimer_.setInterval(30'000);
    connect(&ageTimer_, &QTimer::timeout, this, &PodcastViewModel::tick);
    ageTimer_.start();
}

// lastRefreshText() uses the clock without a null check, so a real one must be given. The header
// is announced because its age text may read differently by the new clock.
void PodcastViewModel::setClock(std::shared_ptr<const Clock> clock) {
    clock_ = std::move(clock);
    emit headerChanged();
}

// Without a refresh time the header shows no age, so there is nothing to count on.
void PodcastViewModel::tick() {
    if (snapshot_ && snapshot_->lastRefreshedAt) emit headerChanged();
}

// Callbacks still waiting hold a copy of the alive_ pointer. They find the flag false and return
// before they touch a member of the destroyed view.
PodcastViewModel::~PodcastViewModel() {
    *alive_ = false;
    // Ends the store's notifications explicitly, before the members are destroyed one after
    // another.
    observer_.reset();
}

QObject* PodcastViewModel::appModelObject() const { return model_.data(); }

// An object of another type casts to null and counts as no model. The model and the podcast id may
// be set in either order, as both setters end in start(), which waits for the second.
void PodcastViewModel::setAppModel(QObject* model) {
    auto* appModel = qobject_cast<AppModel*>(model);
    if (appModel == model_.data()) return;
    // The model is given once; a view is made anew for another.
    if (started_) return;
    model_ = appModel;
    emit appModelChanged();
    start();
}

// The id can be replaced until start() has run; after that the call is ignored. Text that gives no
// Uuid leaves podcast_ empty, and the view stays idle until a valid id arrives.
void PodcastViewModel::setPodcastId(const QString& id) {
    if (id == podcastId_ || started_) return;
    podcastId_ = id;
    podcast_ = Uuid::parse(id.toStdString());
    emit podcastIdChanged();
    start();
}

// The address sets apart the views alive at the same time, so two views of one podcast don't share
// a key, and the last part sets apart the kinds of work within one view.
std::string PodcastViewModel::workKey(const char* what) const {
    return "podcast-view/" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "/" + what;
}

// Runs its body once, when the model and the podcast are both known. The order matters: the launch
// arguments choose a tab first, connectModel() listens before any read begins, and
// takeRequestedTab() may then replace the tab from the arguments. The signals at the end announce
// the state that was set silently above.
void PodcastViewModel::start() {
    if (started_ || !model_ || !podcast_) return;
    started_ = true;
    // Stays empty when the library has no such podcast; readEpisodes() and countSpeakers() then
    // return at once.
    entry_ = model_->library().entry(*podcast_);

    // Launch arguments count when the view's state is made, as for a fresh view.
    const LaunchArguments arguments(model_->services()->arguments);
    if (const auto tab = arguments.value("--tab")) tab_ = PodcastTab::fromArgument(*tab);
    incompleteOnly_ = arguments.has("--incomplete-only");
    sharing_ = arguments.has("--share-sheet");
    publishing_ = arguments.has("--publish-sheet");
    if (const auto section = arguments.value("--episode-tab")) {
        // Letter case counts: anything else keeps the notes.
        for (const char* known : {"notes", "audio", "transcript", "speakers", "analysis"})
            if (*section == known) episodeTab_ = QString::fromLatin1(known);
    }

    // Taken before connectModel(), so the handler for changed analyzer settings has earlier keys
    // to compare with.
    dimensionKeys_ = dimensionKeys();
    connectModel();
    takeRequestedTab();
    readEpisodes();
    readCatalog();
    model_->analysis().measurePromptSizes(*podcast_);
    updateGrid();
    emit tabsChanged();
    emit tabChanged();
    emit headerChanged();
    emit incompleteOnlyChanged();
    emit sheetsChanged();
}

// Sorts the model's signals by what they make stale: some only have the header or toolbar asked
// for again, others start a new read or count. This object is the context of each connection, so
// Qt cuts them when the view is destroyed.
void PodcastViewModel::connectModel() {
    LibraryController& library = model_->library();
    AnalysisController& analysis = model_->analysis();
    auto header = [this] {
        emit headerChanged();
        emit toolbarChanged();
    };
    connect(&library, &LibraryController::refreshingChanged, this, header);
    connect(&library, &LibraryController::lastRefreshChanged, this, header);
    connect(&library, &LibraryController::entriesChanged, this, [this] {
        // When the podcast is no longer listed, the last known entry is kept, so the title and
        // folder still have a source.
        if (const auto entry = model_->library().entry(*podcast_)) entry_ = entry;
        emit headerChanged();
    });
    connect(&library, &LibraryController::requestedTabChanged, this, &PodcastViewModel::takeRequestedTab);
    connect(&library, &LibraryController::analysisCatalogVersionsChanged, this, &PodcastViewModel::readCatalog);
    // This signal and the two after it can concern another podcast. countSpeakers() compares the
    // revisions of this one and returns early when none has moved.
    connect(&library, &LibraryController::importRevisionsChanged, this, &PodcastViewModel::countSpeakers);
    connect(&library, &LibraryController::diarizationRevisionsChanged, this, &PodcastViewModel::countSpeakers);
    connect(&model_->speakers(), &SpeakersController::speakerRevisionsChanged, this, &PodcastViewModel::countSpeakers);

    connect(&analysis, &AnalysisController::analyzerConfigsChanged, this, [this] {
        // A dimension tab whose key left the settings falls back to the episodes;
        // an unknown key asked for stays until the keys next change.
        const std::vector<std::string> keys = dimensionKeys();
        // With a tab open on key b, a change from a, b to a alone drops the tab, while a change
        // from a, b to b, c keeps it.
        if (keys != dimensionKeys_) {
            dimensionKeys_ = keys;
            if (tab_.kind == PodcastTab::Kind::dimension &&
                std::find(keys.begin(), keys.end(), tab_.key) == keys.end()) {
                const PodcastTab before = tab_;
                tab_ = {};
                tabLeft(before);
            }
        }
        // Reached with unchanged keys too: labels, visible dimensions and type settings can change
        // without them, and the tabs, chips, grid and filter pass all read those settings.
        emit tabsChanged();
        emit tabChanged();
        updateChips();
        updateGrid();
        rederive();
    });
    // The changes below affect what the buttons offer, not which episodes are shown. toolbar()
    // asks the model anew on each call, so the signal is enough and no pass is needed.
    auto toolbar = [this] { emit toolbarChanged(); };
    connect(&analysis, &AnalysisController::providerReadinessChanged, this, toolbar);
    connect(&analysis, &AnalysisController::aiSolutionsChanged, this, toolbar);
    connect(&model_->speakers(), &SpeakersController::hasSpeakerModelsChanged, this, toolbar);
    connect(&model_->settings(), &SettingsController::whisperChanged, this, toolbar);
    connect(&model_->sharing(), &SharingController::exportsChanged, this, toolbar);
}

// Keeps one read under way at a time. Changes arriving meanwhile just set rereadWanted_, so ten
// writes during a read cost one more read, and that one starts late enough to see them all.
void PodcastViewModel::readEpisodes() {
    if (!entry_) return;
    if (reading_) {
        rereadWanted_ = true;
        return;
    }
    reading_ = true;
    // The flag ok is set last in the job. It tells a finished read, even of a store without
    // episodes, from the default Read handed to withPodcast() below.
    struct Read {
        bool ok = false;
        std::shared_ptr<PodcastStore> store;
        std::vector<EpisodeFacts> episodes;
        std::optional<PodcastSnapshot> snapshot;
        std::optional<std::string> artwork;  // a local picture of the podcast
    };
    PodcastLibrary* podcasts = &model_->library().library();
    // The job gets the library pointer and a copy of the entry instead of this, because it may
    // still run when the view is gone.
    model_->library().withPodcast<Read>(
        *podcast_, Read{},
        [podcasts, entry = *entry_](std::stop_token) {
            Read read;
            read.store = podcasts->store(entry);
            const std::vector<EpisodeRef> refs = read.store->episodeRefs();
            read.episodes.reserve(refs.size());
            for (const EpisodeRef& ref : refs) read.episodes.push_back(EpisodeFacts::of(ref));
            read.snapshot = read.store->snapshot();
            std::error_code error;
            const auto artwork = entry.folder().root() / "artwork.jpg";
            // With the error_code overload a missing or unreadable file gives false instead of an
            // exception, so a podcast without a picture doesn't fail the whole read.
            if (std::filesystem::is_regular_file(artwork, error)) read.artwork = artwork.string();
            read.ok = true;
            return read;
        },
        [this, alive = alive_](Read read) {
            if (!*alive) return;
            // Cleared for failed reads as well. Otherwise later changes would only set
            // rereadWanted_, and the view would never read again.
            reading_ = false;
            if (read.ok) {
                // Each read makes a new constant vector and swaps the pointer. A filter pass still
                // running keeps the vector it captured and never sees it change.
                episodes_ = std::make_shared<const std::vector<EpisodeFacts>>(std::move(read.episodes));
                snapshot_ = std::move(read.snapshot);
                artwork_ = std::move(read.artwork);
                loaded_ = true;
                // Subscribes once, at the first read that yields a store; later reads keep that
                // subscription.
                if (!store_ && read.store) {
                    store_ = read.store;
                    // Any write of the store, from whatever thread, reads the episodes again here.
                    observer_ = store_->subscribe(
                        [queue = model_->work().sharedQueue(), alive = alive_, this](const PodcastStoreChange&) {
                            // The observer can run on the writing thread, so it touches no member
                            // and only posts. The flag is read inside the posted call, where the
                            // view may have gone in the meantime.
                            queue->post([alive, this] {
                                if (*alive) readEpisodes();
                            });
                        });
                }
                emit episodesChanged();
                emit headerChanged();
                // Must come before rederive(): it may set identifyAfterPass_, which the result of
                // that pass takes up.
                followLaunchArguments();
                countSpeakers();
                rederive();
            }
            // The flag is lowered before the new read starts, so a change that arrives during that
            // read can raise it again.
            if (rereadWanted_) {
                rereadWanted_ = false;
                readEpisodes();
            }
        });
}

// Loads the index in the background and takes over its catalogue, which is shared and constant, so
// tiles and filter passes can use it without a copy.
void PodcastViewModel::readCatalog() {
    const auto index = model_->analysisEdits().analysisIndex(*podcast_);
    // Without an index the catalogue stays as it was.
    if (!index) return;
    using Catalog = std::shared_ptr<const AnalysisCatalog>;
    model_->work().request<Catalog>(
        workKey("catalog"),
        [index](std::stop_token) -> Catalog {
            index->loadIfNeeded();
            return index->catalog();
        },
        [this, alive = alive_](WorkResult<Catalog> result) {
            if (!*alive) return;
            // Set before the result is looked at: it says that a read has ended, not that a
            // catalogue was found.
            catalogRead_ = true;
            // Both a failed read and a null catalogue leave the old one in place. updateGrid()
            // dereferences catalog_ without a check, so null must not get in.
            if (!result.value || !*result.value) return;
            catalog_ = *result.value;
            updateGrid();
            rederive();
        });
}

// Gathers what the tally depends on into a key first, then has the voices counted in the
// background only if that key differs from the last one. This makes it cheap to call after every
// read of the episodes and every revision signal.
void PodcastViewModel::countSpeakers() {
    if (!entry_) return;
    // Only the speakers of episodes whose speakers count as found: a failed
    // Re-diarize leaves the earlier file, and the header would count its
    // voices beside "Speakers found 0 of 1".
    std::set<std::string, std::less<>> found;
    // The tally is asked by file stem, not by episode key, so the keys are converted here; a set
    // holds a stem once however often it comes up.
    for (const EpisodeFacts& episode : *episodes_)
        if (episode.progress.diarizationState == DiarizationState::done)
            found.insert(EpisodeKey::fileStem(episode.key));
    // The size is taken now because the set itself is moved into the job below.
    const auto diarized = static_cast<std::int64_t>(found.size());
    const auto revision = [this](const std::map<Uuid, std::int64_t>& counters) {
        const auto found = counters.find(*podcast_);
        // A podcast without a counter yet has revision 0.
        return found == counters.end() ? 0 : found->second;
    };
    // A new diarization of an episode already diarized moves only its revision.
    std::int64_t diarizations = 0;
    // The map is ordered and this prefix is shared by the podcast's keys, so the loop starts at
    // the first of them and stops at the first key of another. Two episodes at revisions 2 and 1
    // sum to 3; when the second moves to 2 the sum is 4, although the number of diarized episodes
    // is still two.
    const std::string prefix = LibraryController::revisionKey(*podcast_, "");
    const auto& counters = model_->library().diarizationRevisions.get();
    for (auto it = counters.lower_bound(prefix); it != counters.end() && it->first.starts_with(prefix); ++it)
        diarizations += it->second;
    const auto key = std::make_tuple(revision(model_->speakers().speakerRevisions.get()), diarized,
                                     revision(model_->library().importRevisions.get()), diarizations);
    // Counted again only when what it counts may have changed, never per change of filters.
    if (tallyKey_ && *tallyKey_ == key) return;
    auto index = SpeakerNaming::diarizationIndex(*model_, *podcast_);
    if (!index) return;
    // Stored before the count has finished, so further calls with the same inputs don't ask twice.
    // It isn't stored when there is no index, so the next call tries again.
    tallyKey_ = key;
    model_->work().request<SpeakerTally>(
        workKey("tally"),
        [index, found = std::move(found)](std::stop_token stop) {
            index->refresh(stop);
            return index->tally(found);
        },
        [this, alive = alive_](WorkResult<SpeakerTally> result) {
            if (!*alive) return;
            tallyRead_ = true;
            // A count that gave no value empties the tally instead of leaving an old number in the
            // header.
            tally_ = result.value;
            rederive();
        });
}

// When the view is shown and whenever its newest episode changes.
void PodcastViewModel::followLaunchArguments() {
    // The first episode in the store's order is taken as the newest; an empty store has none.
    const std::optional<std::string> newest = episodes_->empty() ? std::nullopt
                                                                 : std::optional<std::string>(episodes_->front().key);
    // The flag is needed for an empty store: newest and newest_ are then both empty, and without
    // it the first call would pass for a repeated one.
    if (argumentsFollowed_ && newest == newest_) return;
    argumentsFollowed_ = true;
    newest_ = newest;
    const PodcastLaunchFlags flags = PodcastLaunchFlags::of(LaunchArguments(model_->services()->arguments));
    auto& review = model_->speakers().speakerReviewPodcast;
    PodcastLaunchState state;
    state.newest = newest;
    state.nothingSelected = selectedKeys_.isEmpty();
    state.reviewingThisPodcast = review.get() == podcast_;
    // Asked only with a phrase to look for: asking makes the index.
    state.hasTranscriptIndex = flags.reveal && newest && model_->results().transcriptIndex(*podcast_) != nullptr;
    // PodcastLaunch decides from the flags and the state gathered above, and the lines below only
    // carry out its answer. That is why the state is complete, selection included, before anything
    // is changed.
    const PodcastLaunchSteps steps = PodcastLaunch::steps(flags, state);
    if (steps.openReview) {
        review.set(*podcast_);
        emit speakerReviewWanted();
    }
    if (steps.select) setSelectedEpisodeKeys({qs(*steps.select)});
    // The episode to reveal is read from steps.select, so a reveal step has to come with a
    // selection.
    if (steps.reveal) revealOnLaunch(*steps.reveal, *steps.select);
    // Named in the order of the filtered table, known after this read's filter pass.
    if (steps.identify) identifyAfterPass_ = steps.select;
}

// Looks for the phrase in the podcast's transcripts, has PodcastLaunch pick a time for the given
// episode from the hits, and hands that to the model as a reveal. Without an index or a result
// nothing is revealed.
void PodcastViewModel::revealOnLaunch(const std::string& phrase, const std::string& episodeKey) {
    auto index = model_->results().transcriptIndex(*podcast_);
    if (!index) return;
    // Not tied to the view: the reveal is the model's, and the inspector carries it out.
    model_->work().run<double>(
        [index, phrase, episodeKey](std::stop_token) {
            index->loadIfNeeded();
            return PodcastLaunch::revealTime(index->search(phrase, 40, 300), episodeKey);
        },
        [app = QPointer<AppModel>(model_), podcast = *podcast_, phrase, episodeKey](WorkResult<double> result) {
            // The QPointer is null once the model is destroyed. The view's own flag isn't asked,
            // as no member of the view is used here.
            if (!app || !result.value) return;
            app->library().transcriptReveal.set(
                TranscriptReveal{Uuid::random(), podcast, episodeKey, *result.value, phrase});
        });
}

// The caller passes the table's present order, which may differ from the order of the filter pass.
// An empty speaker id goes on as no id at all, and without an episode to start from nothing
// happens.
void PodcastViewModel::identifySpeaker(const QString& localSpeakerID, const QString& start,
                                       const QStringList& tableOrder) {
    if (!model_ || !podcast_ || start.isEmpty()) return;
    std::vector<std::string> order;
    order.reserve(static_cast<std::size_t>(tableOrder.size()));
    for (const QString& key : tableOrder) order.push_back(key.toStdString());
    startIdentification(localSpeakerID.isEmpty() ? std::nullopt : std::optional(localSpeakerID.toStdString()),
                        start.toStdString(), order);
}

// Shared by the view's own request and the launch step. The request is stored in the model before
// identifyWanted() goes out, so a receiver finds it there.
void PodcastViewModel::startIdentification(const std::optional<std::string>& localSpeakerID, const std::string& start,
                                           const std::vector<std::string>& tableOrder) {
    model_->speakers().speakerIdentification.set(SpeakerIdentificationRequest{
        *podcast_, PodcastLaunch::identificationRun(tableOrder, *episodes_, start), localSpeakerID});
    emit identifyWanted();
}

// Takes over a tab that was asked for through the library, both at the start and while the view is
// open. The request is cleared once taken, so it works a single time, and a call set off by the
// clearing itself returns at the first check.
void PodcastViewModel::takeRequestedTab() {
    auto& requested = model_->library().requestedTab;
    // A request for another podcast waits for that podcast's view.
    if (!requested.get() || requested.get()->podcast != *podcast_) return;
    // tabLeft() needs the old tab beside the new one, so it is copied before tab_ changes. The
    // other methods that switch tabs do the same.
    const PodcastTab before = tab_;
    tab_ = PodcastTab::fromArgument(requested.get()->tab);
    tabLeft(before);
    // Reset in place: assigning an empty optional trips GCC 12's uninitialized-use warning here.
    requested.change([](std::optional<TabRequest>& request) { request.reset(); });
    emit tabChanged();
    updateGrid();
    rederive();
}

// Works out the visible episodes, counts, progress and type values for the present filters in one
// background pass. Before the first read of the store it does nothing, since a pass over no
// episodes would give false counts; readEpisodes() calls it again when the data is there.
void PodcastViewModel::rederive() {
    if (!model_ || !podcast_ || !loaded_) return;
    AnalysisController& analysis = model_->analysis();
    const bool hasFeed = snapshot_ && snapshot_->feedURL.has_value();
    // The index travels back with the result, so the next pass can reuse it instead of starting
    // from nothing.
    struct Pass {
        PodcastViewRules::Derived derived;
        std::shared_ptr<const EpisodeFilterIndex> index;
    };
    // The inputs are captured by value here, so the job reads no member and a filter changed
    // meanwhile can't mix into it. Type values are requested only while the type tab is open.
    model_->work().request<Pass>(
        workKey("derive"),
        [episodes = episodes_, catalog = catalog_, index = filterIndex_, selections = selections_,
         incompleteOnly = incompleteOnly_, identity = analysis.analyzerIdentity(*podcast_),
         config = analysis.analyzerConfig(*podcast_), hasFeed, tally = tally_,
         withTypes = tab_.kind == PodcastTab::Kind::type](std::stop_token) mutable {
            // Made again only when the episodes, the catalogue or the type settings
            // changed; the catalogue's numbers carry over while it stays.
            if (!index || !index->isFor(episodes, catalog, config))
                index = std::make_shared<const EpisodeFilterIndex>(episodes, catalog, config, index.get());
            return Pass{
                PodcastViewRules::derive(*index, selections, incompleteOnly, identity, hasFeed, tally, withTypes),
                index};
        },
        [this, alive = alive_](WorkResult<Pass> result) {
            // A pass without a result leaves the earlier index, counts and list standing.
            if (!*alive || !result.value) return;
            filterIndex_ = std::move(result.value->index);
            derived_ = std::move(result.value->derived);
            QStringList keys;
            keys.reserve(static_cast<qsizetype>(derived_.visibleKeys.size()));
            for (const std::string& key : derived_.visibleKeys) keys.append(qs(key));
            // Compared first, so a pass that finds the same episodes in the same order doesn't
            // disturb what follows the list.
            if (keys != visibleKeys_) {
                visibleKeys_ = keys;
                emit visibleEpisodeKeysChanged();
            }
            // The type tiles take their counts from this pass and can't be right before it ends.
            // Dimension tiles come from the catalogue and need no second update.
            if (tab_.kind == PodcastTab::Kind::type) updateGrid();
            // The wish is emptied as it is taken, so later passes don't start the identification
            // again. It runs after derived_ is replaced, because the order of the episodes comes
            // from there.
            if (identifyAfterPass_) {
                // The table starts newest first, the order the filter pass keeps.
                const std::string start = *std::exchange(identifyAfterPass_, std::nullopt);
                startIdentification(std::nullopt, start, derived_.visibleKeys);
            }
            emit headerChanged();
            emit toolbarChanged();
            emit progressChanged();
            emit derived();
        });
}

// Builds the tiles in steps: the counts of the open tab, narrowed and sorted by the search text
// and sort choice, then marked with the chosen values. With a:4 and b:2 and only b chosen, the
// rows are a, 4, unmarked and b, 2, marked. A tab without a grid has no counts and so empties the
// list.
void PodcastViewModel::updateGrid() {
    std::vector<AnalysisCatalog::ValueCount> counts;
    std::string key;
    if (tab_.kind == PodcastTab::Kind::type) {
        counts = derived_.typeValues;
        key = typeKey;
    } else if (tab_.kind == PodcastTab::Kind::dimension) {
        counts = catalog_->values(tab_.key);
        key = tab_.key;
    }
    const AnalysisCatalog::Selection chosen = PodcastViewRules::selection(selections_, key);
    const auto shown = DimensionGridRules::shownValues(counts, gridQuery_.toStdString(), gridSortByName_);
    std::vector<ValueCountList::Row> rows;
    rows.reserve(shown.size());
    for (const auto& each : shown) rows.push_back({each.value, each.count, chosen.values.contains(each.value)});
    values_->setRows(std::move(rows));
    // Keeps the full counts, not the rows the search left, for the value count and the suggested
    // name. Moved only now because the steps above still read them.
    gridValues_ = std::move(counts);
    emit gridChanged();
}

// Expects tab_ to hold the new tab already. The search text and sort order survive a move from one
// dimension to another and are dropped otherwise, for example from a dimension to the types.
// Callers update the grid afterwards, which also announces the cleared values.
void PodcastViewModel::tabLeft(const PodcastTab& before) {
    if (before.kind == PodcastTab::Kind::dimension && tab_.kind == PodcastTab::Kind::dimension) return;
    gridQuery_.clear();
    gridSortByName_ = false;
}

// The text narrows the tiles, not the episodes, so the grid is rebuilt without a filter pass.
void PodcastViewModel::setGridQuery(const QString& query) {
    if (query == gridQuery_) return;
    gridQuery_ = query;
    updateGrid();
}

void PodcastViewModel::setGridSortByName(bool byName) {
    if (byName == gridSortByName_) return;
    gridSortByName_ = byName;
    updateGrid();
}

// Counts the tab's values before the search narrows them, so typing in the search field doesn't
// change the number.
QString PodcastViewModel::gridValueCountText() const {
    return qs(DimensionGridRules::valueCountText(gridValues_.size()));
}

QString PodcastViewModel::gridMergeTitle() const {
    // Counts chosen values from the filter, so those hidden by the search are included, just as
    // renameSelectedValues() includes them.
    return qs(DimensionGridRules::mergeTitle(PodcastViewRules::selection(selections_, gridKey()).values.size()));
}

QString PodcastViewModel::gridCaption() const {
    const auto chosen = PodcastViewRules::selection(selections_, gridKey());
    return qs(DimensionGridRules::episodesCaption(visibleKeys_.size(), chosen.values.size(), chosen.requireAll));
}

QStringList PodcastViewModel::chosenValues() const {
    QStringList values;
    for (const auto& value :
         DimensionGridRules::listedValues(PodcastViewRules::selection(selections_, gridKey()).values))
        values << qs(value);
    return values;
}

// Makes a chip for each chosen value: two values under one key and one under another give three
// chips. It has to run after a change of the filters and also after a change of the analyzer
// settings, which hold the labels.
void PodcastViewModel::updateChips() {
    if (!model_ || !podcast_) return;
    const auto labels = PodcastViewRules::filterLabels(model_->analysis().analyzerConfig(*podcast_));
    std::vector<FilterChipList::Chip> chips;
    for (const auto& [key, chosen] : selections_) {
        // A key without a label, such as one whose dimension has left the settings, is shown as
        // the key itself.
        const auto label = labels.find(key);
        for (const std::string& value : chosen.values)
            chips.push_back({key, label == labels.end() ? key : label->second, value});
    }
    chips_->setChips(std::move(chips));
}

// The methods that edit filters change a copy and end here, which is what makes the comparison
// with the old state possible. Chips and tiles need nothing but the new selections and follow at
// once; the episodes wait for the pass.
void PodcastViewModel::setSelections(Selections selections) {
    if (selections == selections_) return;
    selections_ = std::move(selections);
    updateChips();
    updateGrid();
    rederive();
}

// Lists the dimensions without regard to visibility, unlike tabList(). A tab opened on a hidden
// dimension therefore isn't dropped when the keys change.
std::vector<std::string> PodcastViewModel::dimensionKeys() const {
    std::vector<std::string> keys;
    for (const AnalyzerDimension& dimension : model_->analysis().analyzerConfig(*podcast_).dimensions)
        keys.push_back(dimension.key());
    return keys;
}

// The position in this list is the index the picker uses, so tabs(), tabIndex() and selectTab()
// all build on it. With two visible dimensions, 0 is the episodes, 1 and 2 are the dimensions, 3
// is the types and 7 is the feed.
std::vector<PodcastTab> PodcastViewModel::tabList() const {
    std::vector<PodcastTab> tabs{{PodcastTab::Kind::episodes, {}}};
    if (model_ && podcast_) {
        for (const AnalyzerDimension& dimension : model_->analysis().analyzerConfig(*podcast_).visibleDimensions())
            tabs.push_back({PodcastTab::Kind::dimension, dimension.key()});
    }
    for (auto kind : {PodcastTab::Kind::type, PodcastTab::Kind::speakers, PodcastTab::Kind::transcripts,
                      PodcastTab::Kind::analyzer, PodcastTab::Kind::feed})
        tabs.push_back({kind, {}});
    return tabs;
}

QVariantList PodcastViewModel::tabs() const {
    QVariantList tabs;
    // The standard settings are a stand-by for the time before the model and podcast are set.
    // tabList() has no dimension tabs then, so no dimension is looked up in them.
    const AnalyzerConfig config = model_ && podcast_ ? model_->analysis().analyzerConfig(*podcast_)
                                                     : AnalyzerConfig::standard("");
    for (const PodcastTab& tab : tabList()) {
        QString label;
        switch (tab.kind) {
        case PodcastTab::Kind::episodes: label = QStringLiteral("Episodes"); break;
        // Dereferenced without a check because the key came from the visible dimensions of these
        // same settings.
        case PodcastTab::Kind::dimension: label = qs(config.dimension(tab.key)->label); break;
        case PodcastTab::Kind::type: label = qs(std::string(EpisodeTypeClassifier::label)); break;
        case PodcastTab::Kind::speakers: label = QStringLiteral("All Speakers"); break;
        case PodcastTab::Kind::transcripts: label = QStringLiteral("Transcripts"); break;
        case PodcastTab::Kind::analyzer: label = QStringLiteral("Analyzer"); break;
        case PodcastTab::Kind::feed: label = QStringLiteral("Feed"); break;
        }
        tabs.append(QVariantMap{{QStringLiteral("label"), label},
                                {QStringLiteral("kind"), qs(PodcastTab::kindName(tab.kind))},
                                {QStringLiteral("key"), qs(tab.key)}});
    }
    return tabs;
}

// Searches by kind and key instead of storing a number, so the index stays right when dimensions
// are added, hidden or moved.
int PodcastViewModel::tabIndex() const {
    const auto tabs = tabList();
    const auto found = std::find(tabs.begin(), tabs.end(), tab_);
    // A requested dimension the picker doesn't show selects no segment.
    return found == tabs.end() ? -1 : static_cast<int>(found - tabs.begin());
}

void PodcastViewModel::selectTab(int index) {
    const auto tabs = tabList();
    // An index outside the list or of the tab already open changes nothing, so the grid's search
    // text isn't lost by a second click.
    if (index < 0 || index >= static_cast<int>(tabs.size()) || tabs[static_cast<std::size_t>(index)] == tab_) return;
    const PodcastTab before = tab_;
    const bool wasType = tab_.kind == PodcastTab::Kind::type;
    tab_ = tabs[static_cast<std::size_t>(index)];
    tabLeft(before);
    emit tabChanged();
    updateGrid();
    // Entering or leaving the type tab changes what the pass has to work out. Other moves leave
    // the filters and its result as they are, so they skip it.
    if (wasType != (tab_.kind == PodcastTab::Kind::type)) rederive();
}

// Takes the tab as text, in the form of the launch argument, and so can open a dimension the
// picker leaves out. tabIndex() is -1 in that case.
void PodcastViewModel::showTab(const QString& argument) {
    const PodcastTab tab = PodcastTab::fromArgument(argument.toStdString());
    if (tab == tab_) return;
    const PodcastTab before = tab_;
    tab_ = tab;
    tabLeft(before);
    emit tabChanged();
    updateGrid();
    rederive();
}

// The texts for types need no settings and are answered before the model is looked at. Tabs
// without a grid get an empty text, here and in the two methods below.
QString PodcastViewModel::gridTitle() const {
    if (tab_.kind == PodcastTab::Kind::type) return qs(PodcastViewRules::typeTexts().title);
    if (tab_.kind != PodcastTab::Kind::dimension || !model_) return {};
    return qs(PodcastViewRules::dimensionTexts(tab_.key, model_->analysis().analyzerConfig(*podcast_)).title);
}

QString PodcastViewModel::gridEmptyTitle() const {
    if (tab_.kind == PodcastTab::Kind::type) return qs(PodcastViewRules::typeTexts().emptyTitle);
    if (tab_.kind != PodcastTab::Kind::dimension || !model_) return {};
    return qs(PodcastViewRules::dimensionTexts(tab_.key, model_->analysis().analyzerConfig(*podcast_)).emptyTitle);
}

QString PodcastViewModel::gridEmptyDescription() const {
    if (tab_.kind == PodcastTab::Kind::type) return qs(PodcastViewRules::typeTexts().emptyDescription);
    if (tab_.kind != PodcastTab::Kind::dimension || !model_) return {};
    return qs(
        PodcastViewRules::dimensionTexts(tab_.key, model_->analysis().analyzerConfig(*podcast_)).emptyDescription);
}

// The tab of the types carries no key of its own, so the fixed one stands in. Reading and editing
// the filter both go through this key, which keeps the tiles and their marks on the same entry.
std::string PodcastViewModel::gridKey() const { return tab_.kind == PodcastTab::Kind::type ? typeKey : tab_.key; }

bool PodcastViewModel::gridRequireAll() const { return PodcastViewRules::selection(selections_, gridKey()).requireAll; }

int PodcastViewModel::chosenCount() const {
    return static_cast<int>(PodcastViewRules::selection(selections_, gridKey()).values.size());
}

QObject* PodcastViewModel::valuesObject() const { return values_; }
QObject* PodcastViewModel::chipsObject() const { return chips_; }

// erase() returns 0 when the value wasn't chosen, and it is then added. With a and b chosen,
// toggling b leaves a, and toggling c gives a, b and c. Tabs without a grid are ignored.
void PodcastViewModel::toggleValue(const QString& value) {
    if (tab_.kind != PodcastTab::Kind::type && tab_.kind != PodcastTab::Kind::dimension) return;
    Selections next = selections_;
    AnalysisCatalog::Selection chosen = PodcastViewRules::selection(next, gridKey());
    const std::string text = value.toStdString();
    if (!chosen.values.erase(text)) chosen.values.insert(text);
    PodcastViewRules::setSelection(next, gridKey(), chosen);
    setSelections(std::move(next));
}

// Keeps the chosen values and changes only how they combine, so the marks stay while the pass
// finds the episodes anew.
void PodcastViewModel::setGridRequireAll(bool all) {
    Selections next = selections_;
    AnalysisCatalog::Selection chosen = PodcastViewRules::selection(next, gridKey());
    chosen.requireAll = all;
    PodcastViewRules::setSelection(next, gridKey(), chosen);
    setSelections(std::move(next));
}

// Applies to the chosen values of the open grid, including those the search hides at the moment.
void PodcastViewModel::renameSelectedValues(const QString& name) {
    QStringList from;
    for (const auto& value : PodcastViewRules::selection(selections_, gridKey()).values) from << qs(value);
    renameValues(from, name);
}

// Gives one new name to one or more values; several at once are thereby merged. The name is
// trimmed first, and a blank name or an empty list ends the call before anything is written.
void PodcastViewModel::renameValues(const QStringList& from, const QString& name) {
    if (tab_.kind != PodcastTab::Kind::type && tab_.kind != PodcastTab::Kind::dimension) return;
    const std::string to = text::trimmed(name.toStdString());
    std::set<std::string> names;
    for (const auto& value : from) names.insert(value.toStdString());
    if (to.empty() || names.empty()) return;
    // The model re-reads the catalogue once the write is done; the tiles follow then.
    model_->analysisEdits().renameValues(*podcast_, gridKey(), names, to);
    // The filter follows the new name now, without waiting for the write. Otherwise it would go on
    // asking for names that are about to disappear.
    Selections next = selections_;
    PodcastViewRules::setSelection(
        next, gridKey(), DimensionGridRules::renamed(PodcastViewRules::selection(next, gridKey()), names, to));
    setSelections(std::move(next));
}

// Chooses from the full counts of the tab, so the suggestion doesn't depend on the search text.
QString PodcastViewModel::suggestedName(const QStringList& from) const {
    std::set<std::string> names;
    for (const auto& value : from) names.insert(value.toStdString());
    return qs(DimensionGridRules::suggestedName(gridValues_, names));
}

// Empties the filter of the open grid alone and leaves those of other dimensions; clearAllChips()
// drops them all.
void PodcastViewModel::clearGridSelection() {
    Selections next = selections_;
    auto chosen = PodcastViewRules::selection(next, gridKey());
    chosen.values.clear();
    PodcastViewRules::setSelection(next, gridKey(), chosen);
    setSelections(std::move(next));
}

// Uses the key of the chip, not that of the open tab, so a filter can be removed from any tab.
void PodcastViewModel::removeChip(const QString& key, const QString& value) {
    Selections next = selections_;
    PodcastViewRules::removeValue(next, key.toStdString(), value.toStdString());
    setSelections(std::move(next));
}

void PodcastViewModel::clearAllChips() { setSelections({}); }

// The flag is an input of the pass, so the switch moves at once and the episodes follow when the
// pass ends.
void PodcastViewModel::setIncompleteOnly(bool on) {
    if (on == incompleteOnly_) return;
    incompleteOnly_ = on;
    emit incompleteOnlyChanged();
    rederive();
}

// Lists are compared with their order, so the same keys in another order count as a change. The
// keys are kept as given, and storedSelection() sorts out those without an episode.
void PodcastViewModel::setSelectedEpisodeKeys(const QStringList& keys) {
    if (keys == selectedKeys_) return;
    selectedKeys_ = keys;
    emit selectedEpisodeKeysChanged();
}

// Stored and announced only: the filter pass doesn't take this text, so none is started.
void PodcastViewModel::setSearchText(const QString& text) {
    if (text == searchText_) return;
    searchText_ = text;
    emit searchTextChanged();
}

// Keeps the order of the selection and leaves selectedKeys_ itself alone, so an episode that comes
// back to the store counts as selected again.
QStringList PodcastViewModel::storedSelection() const {
    // Keys of episodes no longer in the store drop out here.
    std::set<std::string> stored;
    for (const EpisodeFacts& episode : *episodes_) stored.insert(episode.key);
    QStringList kept;
    for (const QString& key : selectedKeys_)
        if (stored.contains(key.toStdString())) kept << key;
    return kept;
}

// For exactly one episode the title is empty, and inspectedEpisodeKey() names the episode instead.
// With three keys selected and one of them gone from the store, the text speaks of 2 episodes.
QString PodcastViewModel::inspectorTitle() const {
    const auto selected = storedSelection().size();
    if (selected == 0) return QStringLiteral("No Episode Selected");
    if (selected == 1) return {};
    return QString::number(selected) + QStringLiteral(" Episodes Selected");
}

QString PodcastViewModel::inspectedEpisodeKey() const {
    const auto selected = storedSelection();
    return selected.size() == 1 ? selected.front() : QString();
}

void PodcastViewModel::setShowInspector(bool shown) {
    if (shown == showInspector_) return;
    showInspector_ = shown;
    emit showInspectorChanged();
}

void PodcastViewModel::setSharing(bool shown) {
    if (shown == sharing_) return;
    sharing_ = shown;
    emit sheetsChanged();
}

void PodcastViewModel::setPublishing(bool shown) {
    if (shown == publishing_) return;
    publishing_ = shown;
    emit sheetsChanged();
}

void PodcastViewModel::setEpisodeTab(const QString& tab) {
    if (tab == episodeTab_) return;
    episodeTab_ = tab;
    emit episodeTabChanged();
}

// Until the store has been read, the name comes from the library's entry, so the header isn't
// blank in the meantime.
QString PodcastViewModel::title() const {
    if (snapshot_) return qs(PodcastDisplayName::of(snapshot_->title, snapshot_->feedURL));
    return entry_ ? qs(PodcastDisplayName::of(entry_->title, std::nullopt)) : QString();
}

QString PodcastViewModel::author() const { return snapshot_ && snapshot_->author ? qs(*snapshot_->author) : QString(); }

// Shows the host alone, without the path, and falls back to the whole text for an address that has
// no host.
QString PodcastViewModel::homepageText() const {
    if (!snapshot_ || !snapshot_->homepage) return {};
    const auto host = snapshot_->homepage->host();
    return host.empty() ? qs(snapshot_->homepage->text()) : qs(std::string(host));
}

QString PodcastViewModel::homepageUrl() const {
    return snapshot_ && snapshot_->homepage ? qs(snapshot_->homepage->text()) : QString();
}

QString PodcastViewModel::imageUrl() const {
    // The feed's picture; a podcast from a package may have only its own file.
    if (snapshot_ && snapshot_->imageURL) return qs(snapshot_->imageURL->text());
    // The stored value is a plain path; it is turned into a file URL so that both sources give the
    // caller the same kind of text.
    return artwork_ ? QUrl::fromLocalFile(qs(*artwork_)).toString() : QString();
}

QString PodcastViewModel::episodeCountText() const {
    // No count before the store was read: a large feed takes a while, and "0 episodes" would be wrong.
    if (!loaded_) return {};
    return QString::number(static_cast<qlonglong>(episodes_->size())) + QStringLiteral(" episodes");
}

int PodcastViewModel::episodeCount() const { return static_cast<int>(episodes_->size()); }

// With no audio bytes the text is left out altogether instead of naming a size of zero.
QString PodcastViewModel::audioText() const {
    if (derived_.counts.audioBytes < 1) return {};
    return qs(formatByteCount(derived_.counts.audioBytes)) + QStringLiteral(" of audio");
}

QString PodcastViewModel::lastRefreshText() const {
    if (!snapshot_ || !snapshot_->lastRefreshedAt) return {};
    // The cast cuts off fractions, so an age of 90.7 seconds counts as 90. If the clock was set
    // back since the refresh, the age is negative and is passed on like that.
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(clock_->now() - *snapshot_->lastRefreshedAt);
    return qs(PodcastViewRules::refreshedText(age.count()));
}

// Empty until the library has a refresh result for this podcast. A result with 3 inserted episodes
// reads "3 new", and one with 0 says so in words, which sets it apart from no refresh at all.
QString PodcastViewModel::thisRunText() const {
    if (!model_ || !podcast_) return {};
    const auto& refreshes = model_->library().lastRefresh.get();
    const auto found = refreshes.find(*podcast_);
    if (found == refreshes.end()) return {};
    return found->second.inserted != 0 ? QString::number(found->second.inserted) + QStringLiteral(" new")
                                       : QStringLiteral("no new episodes");
}

bool PodcastViewModel::privateFeed() const { return snapshot_ && snapshot_->isPrivateFeed; }

bool PodcastViewModel::refreshing() const {
    return model_ && podcast_ && model_->library().refreshing->contains(*podcast_);
}

bool PodcastViewModel::exporting() const { return model_ && podcast_ && model_->sharing().writesPackage(*podcast_); }

// Joins the counts of the last pass with the model's present state, asked anew on each call. What
// is asked here therefore needs a signal in connectModel() that leads to toolbarChanged(), or the
// buttons would go stale.
QVariantList PodcastViewModel::toolbar() const {
    QVariantList buttons;
    if (!model_ || !podcast_) return buttons;
    ToolbarInputs inputs;
    inputs.counts = derived_.counts;
    // Overrides the counts' own flag with the present snapshot, which can be newer than the last
    // pass.
    inputs.counts.hasFeed = snapshot_ && snapshot_->feedURL.has_value();
    inputs.refreshing = refreshing();
    inputs.hasWhisperModel = model_->jobs().hasWhisperModel();
    inputs.hasSpeakerModels = model_->speakers().hasSpeakerModels.get();
    inputs.canAnalyze = model_->jobs().canAnalyze(*podcast_);
    inputs.canSummarize = model_->jobs().canSummarize(*podcast_);
    inputs.summarizeBlocker = model_->jobs().summarizeBlocker(*podcast_);
    for (const ToolbarButton& button : PodcastViewRules::toolbarButtons(inputs)) {
        buttons.append(QVariantMap{{QStringLiteral("action"), QString::fromLatin1(actionName(button.action))},
                                   {QStringLiteral("title"), qs(button.title)},
                                   {QStringLiteral("symbol"), qs(button.symbol)},
                                   {QStringLiteral("help"), qs(button.help)},
                                   {QStringLiteral("enabled"), button.enabled}});
    }
    return buttons;
}

// Takes the names made by actionName(). An unknown one, including the empty name, does nothing.
void PodcastViewModel::trigger(const QString& action) {
    if (!model_ || !podcast_) return;
    const Uuid podcast = *podcast_;
    if (action == QLatin1String("refresh"))
        model_->podcasts().refresh(podcast);
    else if (action == QLatin1String("downloadAll"))
        model_->jobs().downloadAll(podcast);
    else if (action == QLatin1String("transcribeAll"))
        model_->jobs().transcribeAll(podcast);
    else if (action == QLatin1String("diarizeAll"))
        model_->jobs().diarizeAll(podcast);
    else if (action == QLatin1String("analyzeAll"))
        model_->jobs().analyzeAll(podcast);
    else if (action == QLatin1String("summarizeAll"))
        model_->jobs().summarizeAll(podcast);
}

// An empty name opens the podcast's own folder, and "audio" opens the folder of that name inside
// it. The entry is needed for the path, so a podcast the library never listed has nothing to
// reveal.
void PodcastViewModel::revealFolder(const QString& subfolder) {
    if (!model_ || !podcast_ || !entry_) return;
    static const std::set<QString> subfolders{QStringLiteral("audio"), QStringLiteral("transcripts"),
                                              QStringLiteral("diarization"), QStringLiteral("analysis")};
    std::filesystem::path folder = entry_->folder().root();
    if (!subfolder.isEmpty()) {
        // Only the podcast's own folders: the name never comes from outside.
        if (!subfolders.contains(subfolder)) return;
        folder /= subfolder.toStdString();
    }
    model_->revealPodcastFolder(*podcast_, folder);
}

// Sets the same property as the launch step, but without emitting speakerReviewWanted().
void PodcastViewModel::reviewSpeakers() {
    if (model_ && podcast_) model_->speakers().speakerReviewPodcast.set(*podcast_);
}

// Both widths are made from the progress of the same pass, so they can't contradict each other.
// progressChanged() tells when to read them again.
QVariantList PodcastViewModel::statusWide() const { return statusLines(derived_.progress, true); }
QVariantList PodcastViewModel::statusNarrow() const { return statusLines(derived_.progress, false); }

QString PodcastViewModel::incompleteSuffix() const {
    return qs(PodcastStatusBox::incompleteSuffix(derived_.progress.incomplete));
}

}  // namespace velmarin::app
