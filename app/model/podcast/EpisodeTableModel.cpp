/*
 * Presents a podcast's episodes as a Qt table with three text columns, four state marks and one
 * column per shown dimension. rows_ lists record indices in display order; jobIds_ and
 * recordAdvances_ run parallel to records_, cells_ to rows_. Setting the model or podcast empties
 * the table through reconnect() and starts background reads, which end in applyRecords() and
 * setColumns(). Later signals from pipelines, store, library and settings start another read or
 * refresh cells in place. Code that reorders rows_ must bring cells_ back in step before the view
 * reads again.
 */
#include "model/podcast/EpisodeTableModel.h"

#include <algorithm>
#include <chrono>

#include <QDate>
#include <QLocale>

#include "analysis/AnalysisIndex.h"
#include "model/AppModel.h"
#include "pipeline/PipelineJob.h"
#include "platform/DateText.h"
#include "platform/EpisodeName.h"
#include "platform/QtText.h"
#include "store/PodcastStore.h"
#include "support/MediaTime.h"

namespace velmarin::app {
namespace {

constexpr int stateColumns = 4;
constexpr int firstStateColumn = 3;
// Columns 0 to 2 are text, 3 to 6 are state marks, and dimensions follow. This relies on the sort
// fields matching the fixed columns one for one, 3 + 4 = 7, because applySort() casts a column
// number straight to a field.
constexpr int firstDimensionColumn = EpisodeSorting::fieldCount;

const char* markName(StateDotKind kind) {
    switch (kind) {
    case StateDotKind::none: return "none";
    case StateDotKind::queued: return "queued";
    case StateDotKind::active: return "active";
    case StateDotKind::away: return "away";
    case StateDotKind::partial: return "partial";
    case StateDotKind::done: return "done";
    case StateDotKind::other: return "other";
    case StateDotKind::stale: return "stale";
    // Leaves the switch so that the return after it serves this kind and the function has a value
    // on every path. With no default label, a compiler can still warn about a kind that is not
    // listed.
    case StateDotKind::failed: break;
    }
    return "failed";
}

QString dateText(const std::optional<Instant>& instant) { return abbreviatedDate(instant, QStringLiteral("—")); }

QString displayName(const EpisodeRef& episode) { return qs(episodeName(episode)); }

// Removes one episode's result after the other; each removal reports its own
// failure and the next starts when it has ended. Kept alive by the removal
// under way only.
struct RemovalChain : std::enable_shared_from_this<RemovalChain> {
    using Remove = void (ResultsController::*)(const Uuid&, const std::string&, ResultsController::Done);
    // An instance has to be owned by a shared_ptr before run() is called, since run() uses
    // shared_from_this(). choose() creates it with make_shared for that reason.
    RemovalChain(ResultsController* results, Remove remove, Uuid podcast, std::vector<std::string> keys)
        : results(results), remove(remove), podcast(podcast), keys(std::move(keys)) {}

    void run(std::size_t at) {
        // Ends the chain after the last key, at once for an empty list, and also when the
        // controller has been destroyed in the meantime. Once no callback holds the chain it frees
        // itself.
        if (!results || at >= keys.size()) return;
        ((*results).*remove)(podcast, keys[at], [self = shared_from_this(), at] { self->run(at + 1); });
    }

    QPointer<ResultsController> results;
    Remove remove;
    Uuid podcast;
    std::vector<std::string> keys;
};

// How far each record's date and duration advance: those in `known` as they
// are, the others measured and added to `fresh`. Any thread.
std::vector<std::array<qreal, 2>> measureRecords(const std::vector<EpisodeRef>& records, TextAdvances& advances,
                                                 const RecordAdvances& known, RecordAdvances& fresh) {
    // Looks in the shared widths first, then in those measured during this call, and calls `text`
    // only when both miss. Two episodes of the same new duration are therefore measured once: the
    // first adds the width to `fresh`, the second finds it there.
    const auto lookUp = [](auto& knownValues, auto& freshValues, const auto& value, const auto& text) {
        if (const auto found = knownValues.find(value); found != knownValues.end()) return found->second;
        auto found = freshValues.find(value);
        if (found == freshValues.end()) found = freshValues.emplace(value, text()).first;
        return found->second;
    };
    // The texts for a missing date and a missing duration are the same for all records, so they
    // are measured once up front and need no cache entry.
    const qreal undated = advances.of(dateText(std::nullopt));
    const qreal untimed = advances.of(qs(MediaTime::text(std::nullopt)));
    std::vector<std::array<qreal, 2>> measured;
    measured.reserve(records.size());
    for (const auto& record : records) {
        const qreal date = !record.publishedAt
                               ? undated
                               : lookUp(known.dates, fresh.dates, record.publishedAt->time_since_epoch().count(),
                                        [&] { return advances.of(dateText(record.publishedAt)); });
        const qreal duration = !record.duration ? untimed
                                                : lookUp(known.durations, fresh.durations, *record.duration, [&] {
                                                      return advances.of(qs(MediaTime::text(record.duration)));
                                                  });
        // One {date, duration} pair per record, in the order of `records`. updateWidest() relies
        // on that when it indexes the result by record.
        measured.push_back({date, duration});
    }
    return measured;
}

// `known` with `fresh` added; the same when nothing is fresh. A read under
// way may still look at `known`, so it is never changed.
std::shared_ptr<const RecordAdvances> withFresh(const std::shared_ptr<const RecordAdvances>& known,
                                                RecordAdvances fresh) {
    // Handing back the same pointer avoids copying both maps when a read met no new value. A null
    // `known` goes on, so the result is never null.
    if (fresh.dates.empty() && fresh.durations.empty() && known) return known;
    auto joined = std::make_shared<RecordAdvances>(known ? *known : RecordAdvances{});
    // merge() moves over just those entries whose key is absent, so a width already known wins
    // over a fresh one.
    joined->dates.merge(fresh.dates);
    joined->durations.merge(fresh.durations);
    return joined;
}

bool isTextKind(AnalyzerDimension::Kind kind) {
    return kind == AnalyzerDimension::Kind::people || kind == AnalyzerDimension::Kind::term;
}

}  // namespace

EpisodeTableModel::EpisodeTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// Work callbacks hold their own reference to the alive flag and test it before touching this
// object, so clearing the flag turns late results into no-ops. The store subscription is dropped
// here, ahead of the remaining members.
EpisodeTableModel::~EpisodeTableModel() {
    *alive_ = false;
    storeObserver_.reset();
}

int EpisodeTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children; Qt expects 0 for them.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int EpisodeTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : firstDimensionColumn + static_cast<int>(dimensions_.size());
}

QHash<int, QByteArray> EpisodeTableModel::roleNames() const {
    return {{Qt::DisplayRole, "display"}, {KeyRole, "key"},          {HelpRole, "help"},
            {MarkRole, "mark"},           {SymbolRole, "symbol"},    {AlignmentRole, "alignment"},
            {SelectedRole, "selected"},   {CellKindRole, "cellKind"}};
}

QVariant EpisodeTableModel::data(const QModelIndex& index, int role) const {
    // Rejects indices of another model, out of range or with a parent, so cellData() can index its
    // vectors without further checks.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    QVariant value = cellData(index, role);
    // Every cell has every text role, so a delegate can require them all.
    const bool textRole = role == Qt::DisplayRole || role == HelpRole || role == MarkRole || role == SymbolRole ||
                          role == AlignmentRole || role == CellKindRole;
    if (!value.isValid() && textRole) return QString();
    return value;
}

// Answers one role for one cell from the cached cells and the record. It expects an index that
// data() has checked and may return an invalid value, which data() turns into an empty string for
// the text roles.
QVariant EpisodeTableModel::cellData(const QModelIndex& index, int role) const {
    const auto row = static_cast<std::size_t>(index.row());
    const int column = index.column();
    const EpisodeRef& episode = recordAt(row);
    const Cells& cells = cells_[row];
    switch (role) {
    // The key and the selection belong to the whole row, so they are answered before the column is
    // looked at.
    case KeyRole: return qs(episode.key);
    case SelectedRole: return cells.selected;
    default: break;
    }
    if (column >= firstStateColumn && column < firstStateColumn + stateColumns) {
        const StateMark& mark = cells.marks[static_cast<std::size_t>(column - firstStateColumn)];
        switch (role) {
        // State cells have no display text; the delegate gets the mark's name and symbol through
        // their own roles, and the label serves as help.
        case Qt::DisplayRole: return QString();
        case HelpRole:
        case Qt::ToolTipRole: return qs(mark.label);
        case MarkRole: return QString::fromLatin1(markName(mark.kind));
        case SymbolRole: return qs(StateMarks::symbol(mark.kind));
        case AlignmentRole: return QStringLiteral("center");
        case CellKindRole: return QStringLiteral("state");
        default: return {};
        }
    }
    if (column >= firstDimensionColumn) {
        const auto& dimension = dimensions_[static_cast<std::size_t>(column - firstDimensionColumn)];
        // Columns and dimension values share one offset: with seven fixed columns, column 8 reads
        // dimensions_[1] and the second value of the cell.
        const QString text = qs(AnalysisCatalog::columnText(
            cells.dimensions[static_cast<std::size_t>(column - firstDimensionColumn)], dimension));
        switch (role) {
        case Qt::DisplayRole: return text;
        case HelpRole:
        // Names and terms can be longer than their column, so the full text is repeated as help.
        // Numbers and booleans get an empty one.
        case Qt::ToolTipRole: return isTextKind(dimension.kind) ? text : QString();
        case AlignmentRole:
            return isTextKind(dimension.kind)                          ? QStringLiteral("leading")
                   : dimension.kind == AnalyzerDimension::Kind::number ? QStringLiteral("trailing")
                                                                       : QStringLiteral("center");
        case CellKindRole: return QStringLiteral("dimension");
        default: return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole:
        if (column == 0) return displayName(episode);
        if (column == 1) return dateText(episode.publishedAt);
        return qs(MediaTime::text(episode.duration));
    case HelpRole:
    case Qt::ToolTipRole: return column == 0 ? displayName(episode) : QString();
    case AlignmentRole: return column == 2 ? QStringLiteral("trailing") : QStringLiteral("leading");
    case CellKindRole: return column == 0 ? QStringLiteral("title") : QStringLiteral("secondary");
    default: return {};
    }
}

QVariant EpisodeTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return column(section).value(QStringLiteral("title"));
}

QVariantMap EpisodeTableModel::column(int section) const {
    static const char* const titles[] = {"Title", "Date", "Duration"};
    static const char* const symbols[] = {"arrow.down.circle", "waveform", "person.2.wave.2", "sparkles"};
    if (section < 0 || section >= columnCount()) return {};
    if (section < firstStateColumn) {
        // Each row is minimum, ideal and maximum. The title's ideal of 0 is replaced by 320 below,
        // while its maximum is passed on as 0; the date column gives 90, 90 and 110.
        static const int widths[3][3] = {{200, 0, 0}, {90, 90, 110}, {64, 64, 72}};
        return {{"title", tr(titles[section])},
                {"symbol", QString()},
                {"minWidth", widths[section][0]},
                {"idealWidth", widths[section][1] > 0 ? widths[section][1] : 320},
                {"maxWidth", widths[section][2]}};
    }
    if (section < firstDimensionColumn) {
        return {{"title", QString()},
                {"symbol", QString::fromLatin1(symbols[section - firstStateColumn])},
                {"minWidth", 30},
                {"idealWidth", 30},
                {"maxWidth", 30}};
    }
    const auto& dimension = dimensions_[static_cast<std::size_t>(section - firstDimensionColumn)];
    const bool text = isTextKind(dimension.kind);
    return {{"title", qs(dimension.label)},
            {"symbol", QString()},
            {"minWidth", text ? 80 : 44},
            {"idealWidth", text ? 140 : 56},
            {"maxWidth", text ? 320 : 120}};
}

// --- Inputs

QObject* EpisodeTableModel::appModelObject() const { return model_.data(); }

void EpisodeTableModel::setAppModel(QObject* model) {
    // An object of another type casts to null and is treated like no model: reconnect() then
    // empties the table and stops.
    auto* appModel = qobject_cast<AppModel*>(model);
    if (appModel == model_) return;
    model_ = appModel;
    reconnect();
    emit appModelChanged();
}

void EpisodeTableModel::setPodcastId(const QString& id) {
    if (id == podcastText_) return;
    podcastText_ = id;
    // An id that does not parse leaves podcast_ empty. The text is kept all the same, so setting
    // the same bad id again returns early.
    podcast_ = Uuid::parse(id.toStdString());
    reconnect();
    emit podcastIdChanged();
}

void EpisodeTableModel::setEpisodeKeys(const QStringList& keys) {
    if (keys == episodeKeys_) return;
    episodeKeys_ = keys;
    // Keys without a loaded record yield no row. Keys that arrive before the records are kept in
    // episodeKeys_ and take effect when applyRecords() rebuilds the rows.
    rebuildRows();
    emit episodeKeysChanged();
}

void EpisodeTableModel::setSelectedKeys(const QStringList& keys) {
    if (keys == selectedKeys_) return;
    selectedKeys_ = keys;
    selected_.clear();
    // Keys that are not shown at present are kept too. cellsOf() looks them up later, so a
    // selected episode is marked again when its row returns.
    for (const auto& key : keys) selected_.insert(key.toStdString());
    std::vector<int> changed;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        const bool now = selected_.contains(recordAt(row).key);
        if (cells_[row].selected != now) {
            cells_[row].selected = now;
            // Collected in ascending row order, which emitRowRanges() needs in order to join
            // neighbours.
            changed.push_back(static_cast<int>(row));
        }
    }
    emitRowRanges(changed);
    emit selectedKeysChanged();
}

QStringList EpisodeTableModel::allEpisodeKeys() const {
    QStringList keys;
    keys.reserve(static_cast<qsizetype>(records_.size()));
    for (const auto& record : records_) keys.append(qs(record.key));
    return keys;
}

// Passes no widths, so applyRecords() measures the texts itself if a font has been set.
void EpisodeTableModel::setRecords(std::vector<EpisodeRef> records) { applyRecords(std::move(records), std::nullopt); }

// Takes over a new list of records together with their text widths, if they were measured already.
// With the same keys in the same order it keeps the rows and refreshes only what changed;
// otherwise it resets the table.
void EpisodeTableModel::applyRecords(std::vector<EpisodeRef> records,
                                     std::optional<std::vector<std::array<qreal, 2>>> advances) {
    jobIds_.clear();
    for (const auto& record : records)
        jobIds_.push_back(podcast_ ? PipelineJob::id(*podcast_, record.key) : record.key);
    // Same rows in the same order: only the changed rows are told.
    std::vector<std::size_t> changedRecords;
    // Same length and the same key at each position. Only then do the record indices in rows_
    // still point to the same episodes. The indices gathered in changedRecords come out ascending,
    // which the binary search below needs.
    bool sameRecords = records.size() == records_.size();
    for (std::size_t i = 0; sameRecords && i < records.size(); ++i) {
        if (records[i].key != records_[i].key)
            sameRecords = false;
        else if (!(records[i] == records_[i]))
            changedRecords.push_back(i);
    }
    records_ = std::move(records);
    recordAdvances_.clear();
    // Widths are used only if there is one pair per record, since they are looked up by record
    // index.
    if (advances && advances->size() == records_.size()) {
        recordAdvances_ = std::move(*advances);
    } else if (advances_) {
        // Handed in, or measured in another font: measured here.
        RecordAdvances fresh;
        recordAdvances_ = measureRecords(records_, *advances_, *knownAdvances(), fresh);
        keepFresh(advances_->font(), std::move(fresh));
    }
    const bool wasLoaded = loaded_;
    loaded_ = true;
    // The first load goes through rebuildRows() even if it brings no records, because an empty
    // list would otherwise count as unchanged.
    if (sameRecords && wasLoaded) {
        // A changed date or state may move rows under the current sort.
        std::vector<std::size_t> sorted = rows_;
        // Tries the sort without committing to it. applySort() works on rows_, so the second swap
        // puts the old order back and leaves the result in `sorted`. With rows {0, 1} sorting to
        // {1, 0}, rows_ is {0, 1} again and still matches cells_, which relayout() needs as its
        // starting point.
        std::swap(sorted, rows_);
        applySort();
        std::swap(sorted, rows_);
        if (sorted != rows_) relayout();
        std::vector<std::size_t> rows;
        for (std::size_t row = 0; row < rows_.size(); ++row) {
            // rows_ holds record indices, so changed records are translated into row numbers here,
            // after relayout() may have moved them.
            if (std::binary_search(changedRecords.begin(), changedRecords.end(), rows_[row])) rows.push_back(row);
        }
        refreshCells(rows, false);
    } else {
        rebuildRows();
    }
    // The developer trace marks when a podcast's table first has its rows: a start benchmark waits for it.
    if (!wasLoaded && !records_.empty() && model_) {
        if (const auto services = model_->services(); services->trace)
            services->trace("episode table: " + std::to_string(records_.size()) + " rows");
    }
    emit recordsLoaded();
}

// --- Following the model

void EpisodeTableModel::reconnect() {
    // Old connections go first, so that nothing from the previous model or podcast reaches the
    // table while its state is being cleared. store_ is released after its observer.
    for (auto& connection : connections_) disconnect(connection);
    connections_.clear();
    storeObserver_.reset();
    poolObserver_.reset();
    store_.reset();
    lastLive_.clear();
    shownAwayNames_.clear();
    // -1 means no count seen yet: the next pipeline change only records a baseline and does not
    // start a read.
    lastFinished_ = -1;
    // The vectors that depend on the records are emptied inside one reset, so the view never sees
    // rows without their cells. Selection and sort settings are left alone.
    beginResetModel();
    records_.clear();
    jobIds_.clear();
    recordAdvances_.clear();
    rows_.clear();
    cells_.clear();
    loaded_ = false;
    endResetModel();
    updateWidest();
    // Cleared so that noteRowsShown() can report again for the next podcast.
    if (rowsShown_) {
        rowsShown_ = false;
        emit rowsShownChanged();
    }
    if (!model_ || !podcast_) return;

    auto& library = model_->library();
    auto& pipelines = model_->pipelines();
    connections_.push_back(connect(&pipelines, &PipelinesController::changed, this, [this] { onPipelinesChanged(); }));
    // A computer renamed while a job of this podcast is there renames its marks;
    // the pool changes at every scan, so only a changed name refreshes them.
    poolObserver_ = model_->pool().subscribe([this] {
        if (awayNames() != shownAwayNames_) onPipelinesChanged();
    });
    auto reread = [this] { requestRecords(); };
    connections_.push_back(connect(&library, &LibraryController::lastRefreshChanged, this, reread));
    connections_.push_back(connect(&library, &LibraryController::importRevisionsChanged, this, reread));
    auto catalog = [this] { requestCatalog(); };
    connections_.push_back(connect(&library, &LibraryController::analysisCatalogVersionsChanged, this, catalog));
    connections_.push_back(connect(&model_->analysis(), &AnalysisController::analyzerConfigsChanged, this, [this] {
        updateDimensions();
        refreshCells({}, true);  // standings follow the settings
    }));
    requestRecords();
    requestCatalog();
    // Called even if the columns turn out the same; setColumns() then avoids a reset.
    updateDimensions();
}

// Reads the episode records in the background and applies them on return. The worker gets copies
// and shared pointers rather than this object's members, since the table may change or be
// destroyed while it runs.
void EpisodeTableModel::requestRecords() {
    if (!model_ || !podcast_) return;
    const Uuid podcast = *podcast_;
    PodcastLibrary& library = model_->library().library();
    // The store is handed back only while none is being followed, so that repeated reads do not
    // subscribe again.
    const bool needsStore = !store_;
    struct Read {
        std::vector<EpisodeRef> episodes;
        std::shared_ptr<PodcastStore> store;
        std::optional<QFont> font;  // what the texts were measured in
        std::optional<std::vector<std::array<qreal, 2>>> advances;
        RecordAdvances fresh;
    };
    auto entry = model_->library().entry(podcast);
    if (!entry) return;
    // The texts are measured beside the read, so the rows come with their widths.
    model_->work().request<std::optional<Read>>(
        "episode-table/" + std::to_string(reinterpret_cast<std::uintptr_t>(this)),
        [&library, entry = *entry, needsStore, readFont = readFont_](std::stop_token) -> std::optional<Read> {
            auto store = library.store(entry);
            Read read{store->episodeRefs(), needsStore ? store : nullptr, std::nullopt, std::nullopt, {}};
            std::shared_ptr<const RecordAdvances> known;
            {
                // The lock covers just the copying of the font and the pointer. The map behind the
                // pointer is never modified, so measuring can go on without holding up
                // setCellFont().
                std::lock_guard lock(readFont->mutex);
                read.font = readFont->font;
                known = readFont->known;
            }
            if (read.font) {
                TextAdvances advances(*read.font);
                // `known` is set wherever the font is set, under the same lock, so a font here
                // implies a map to read from.
                read.advances = measureRecords(read.episodes, advances, *known, read.fresh);
            }
            return read;
        },
        [this, alive = alive_, podcast](WorkResult<std::optional<Read>> result) {
            // The flag has to be tested before any member is read. A result for a podcast that is
            // no longer shown is dropped, as is one without a value.
            if (!*alive || podcast_ != podcast || !result.value || !*result.value) return;
            auto& read = **result.value;
            // Tested again because another read may have delivered the store since this one was
            // asked for.
            if (read.store && !store_) followStore(std::move(read.store));
            // Measured in another font than the view's now: measured again here.
            if (!read.font || !advances_ || advances_->font() != *read.font) read.advances.reset();
            // Before the records are applied, the newly measured widths join the shared map, so
            // later reads find them there.
            if (read.advances) keepFresh(*read.font, std::move(read.fresh));
            applyRecords(std::move(read.episodes), std::move(read.advances));
        });
}

void EpisodeTableModel::followStore(std::shared_ptr<PodcastStore> store) {
    store_ = std::move(store);
    auto queue = model_->work().sharedQueue();
    std::weak_ptr<bool> alive = alive_;
    QPointer<EpisodeTableModel> self(this);
    // Commits come on the writer's thread; the re-read starts on ours.
    storeObserver_ = store_->subscribe([queue, alive, self](const PodcastStoreChange& change) {
        // Commits that touch no episode do not change the records shown here.
        if (change.episodes.empty()) return;
        queue->post([alive, self] {
            // Both guards are tested on the table's own thread, inside the posted task, since the
            // table may go away between the commit and this point.
            if (auto flag = alive.lock(); flag && *flag && self) self->requestRecords();
        });
    });
}

void EpisodeTableModel::requestCatalog() {
    if (!model_ || !podcast_) return;
    auto index = model_->analysisEdits().analysisIndex(*podcast_);
    if (!index) return;
    const Uuid podcast = *podcast_;
    model_->work().request<std::shared_ptr<const AnalysisCatalog>>(
        "episode-table-catalog/" + std::to_string(reinterpret_cast<std::uintptr_t>(this)),
        [index](std::stop_token) {
            // Loading happens on the worker; the closure shares ownership of the index, so it
            // outlives a change of podcast.
            index->loadIfNeeded();
            return index->catalog();
        },
        [this, alive = alive_, podcast](WorkResult<std::shared_ptr<const AnalysisCatalog>> result) {
            if (!*alive || podcast_ != podcast || !result.value) return;
            // Passes the present columns along unchanged, so with an unchanged identity this only
            // refreshes the cells from the new catalog.
            setColumns(dimensions_, *result.value);
        });
}

void EpisodeTableModel::updateDimensions() {
    std::vector<AnalyzerDimension> shown;
    if (model_ && podcast_) {
        for (const auto& dimension : model_->analysis().analyzerConfig(*podcast_).dimensions) {
            // A hidden dimension gets no column even if its column switch is on.
            if (dimension.showsColumn && !dimension.isHidden) shown.push_back(dimension);
        }
    }
    setColumns(std::move(shown), catalog_);
}

// Takes new columns, a new catalog or both. Columns that keep their identity are updated in place;
// others need a model reset, because their number or meaning has changed.
void EpisodeTableModel::setColumns(std::vector<AnalyzerDimension> dimensions,
                                   std::shared_ptr<const AnalysisCatalog> catalog) {
    QString identity;
    for (const auto& dimension : dimensions) {
        // Key and marks make up the identity, in column order, so reordering counts as a change.
        // The label is left out: renaming a column needs only a header update.
        identity += qs(dimension.key() + "|" + dimension.trueMark() + "|" + dimension.falseMark()) + QChar('\n');
    }
    const bool newCatalog = catalog != catalog_;
    catalog_ = std::move(catalog);
    if (identity == columnIdentity_ && dimensions.size() == dimensions_.size()) {
        dimensions_ = std::move(dimensions);  // labels may have changed
        if (!dimensions_.empty()) emit headerDataChanged(Qt::Horizontal, firstDimensionColumn, columnCount() - 1);
        // Values come from the catalog, so a new one can change cells in any row.
        if (newCatalog) refreshCells({}, true);
        return;
    }
    // Other columns: the table is built anew; selection and sort survive.
    beginResetModel();
    dimensions_ = std::move(dimensions);
    columnIdentity_ = identity;
    // The sorted column may be gone. With seven fixed columns and three dimensions, column 9 is
    // the last; after one dimension is removed there are 9 columns, 9 >= 9 holds, and the table
    // falls back to the date in reverse order.
    if (sortColumn_ >= columnCount()) {
        sortColumn_ = 1;
        sortOrder_ = SortOrder::reverse;
    }
    // Has to come before applySort(), which would otherwise take sort values from cells laid out
    // for the old columns. Empty cells make it ask the catalog.
    cells_.clear();
    applySort();
    for (std::size_t row = 0; row < rows_.size(); ++row) cells_.push_back(cellsOf(row));
    endResetModel();
    updateWidest();
    emit columnsChanged();
}

void EpisodeTableModel::onPipelinesChanged() {
    if (!model_) return;
    std::int64_t finished = 0;
    for (const auto& pipeline : model_->pipelines().pipelines()) finished += pipeline->finished();
    // A different total means some job ended and may have written a result, so the records are
    // read again. The first call after reconnect() has no earlier total to compare with.
    if (lastFinished_ >= 0 && finished != lastFinished_) requestRecords();
    lastFinished_ = finished;
    // Only rows with a job now or before can have a new mark.
    auto live = liveKeys();
    std::set<std::string> touched = live;
    // Keys that were live last time are included so that a job that has just ended loses its mark.
    // If A and B were live and now B and C are, the rows of A, B and C are refreshed and B and C
    // are remembered.
    touched.insert(lastLive_.begin(), lastLive_.end());
    lastLive_ = std::move(live);
    shownAwayNames_ = awayNames();
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (touched.contains(recordAt(row).key)) rows.push_back(row);
    }
    refreshCells(rows, false);
}

// Gathers this podcast's episodes from each stage a job can be in: pending, being placed, running
// here or outstanding elsewhere. A set is used because one episode may have jobs in several
// pipelines.
std::set<std::string> EpisodeTableModel::liveKeys() const {
    std::set<std::string> keys;
    if (!model_ || !podcast_) return keys;
    for (const auto& pipeline : model_->pipelines().pipelines()) {
        auto add = [&](const PipelineJob& job) {
            if (job.podcastID == *podcast_) keys.insert(job.key);
        };
        for (const auto& job : pipeline->pending()) add(job);
        for (const auto& job : pipeline->placingJobs()) add(job);
        for (const auto& job : pipeline->runningJobs()) add(job);
        for (const auto& away : pipeline->outstanding()) add(away.job);
    }
    return keys;
}

// The names in pipeline order, one per outstanding job, so that comparing two results shows
// whether a rename or a move concerns this table.
std::vector<std::string> EpisodeTableModel::awayNames() const {
    std::vector<std::string> names;
    if (!model_ || !podcast_) return names;
    for (const auto& pipeline : model_->pipelines().pipelines()) {
        for (const auto& away : pipeline->outstanding()) {
            if (away.job.podcastID == *podcast_) names.push_back(model_->pool().nameOf(away.remoteID, away.remoteName));
        }
    }
    return names;
}

LivePlace EpisodeTableModel::liveOf(int pipeline, const std::string& jobId) const {
    if (!model_) return {};
    const auto& list = model_->pipelines().pipelines();
    // The cast makes a negative number very large, so this one test covers both ends of the range.
    if (static_cast<std::size_t>(pipeline) >= list.size()) return {};
    const EpisodePipeline& p = *list[static_cast<std::size_t>(pipeline)];
    LivePlace live;
    live.queued = p.isQueued(jobId);
    // For a job the pipeline does not have, the default place is returned without the remaining
    // lookups.
    if (!live.queued) return live;
    live.runningHere = p.isRunningHere(jobId);
    if (auto away = p.away(jobId)) live.awayOn = model_->pool().nameOf(away->remoteID, away->remoteName);
    return live;
}

// Builds everything a row caches from scratch: marks, dimension values, their widths and the
// selection. It reads rows_[row], so rows_ must already be in its final order.
EpisodeTableModel::Cells EpisodeTableModel::cellsOf(std::size_t row) const {
    const std::size_t record = rows_[row];
    const EpisodeRef& episode = records_[record];
    const std::string& jobId = jobIds_[record];
    Cells cells;
    std::optional<AnalysisStanding> standing;
    // The standing is looked up only for finished analyses; for others the mark is chosen without
    // one.
    if (model_ && podcast_ && episode.analysisState == AnalysisState::done) {
        standing = model_->analysis().analysisStanding(*podcast_, episode);
    }
    // Pipelines in their fixed order: downloads, transcriptions, diarizations, analyses.
    cells.marks = {StateMarks::audio(episode, liveOf(0, jobId)), StateMarks::transcript(episode, liveOf(1, jobId)),
                   StateMarks::speakers(episode, liveOf(2, jobId)),
                   StateMarks::analysis(episode, liveOf(3, jobId), standing)};
    for (const auto& dimension : dimensions_) {
        // Until the catalog has arrived each dimension has no value, but the vector keeps one
        // entry per column, as cellData() and applySort() expect.
        cells.dimensions.push_back(catalog_ ? catalog_->columnValue(dimension, episode.key) : std::nullopt);
    }
    cells.advances = advancesOf(cells.dimensions);
    cells.selected = selected_.contains(episode.key);
    return cells;
}

// Recomputes the given rows, or all of them, and tells the view which to redraw. With allRows set
// only cells that differ are reported; otherwise each named row is, whether its cells differ or
// not.
void EpisodeTableModel::refreshCells(const std::vector<std::size_t>& rows, bool allRows) {
    std::vector<int> changed;
    auto refresh = [&](std::size_t row) {
        Cells now = cellsOf(row);
        if (!(now == cells_[row])) {
            cells_[row] = std::move(now);
            changed.push_back(static_cast<int>(row));
        }
    };
    if (allRows) {
        for (std::size_t row = 0; row < rows_.size(); ++row) refresh(row);
    } else {
        for (std::size_t row : rows) refresh(row);
    }
    // A changed record may show other titles or dates even with equal marks.
    if (!allRows) {
        for (std::size_t row : rows) changed.push_back(static_cast<int>(row));
        // Rows that differ were added twice, so the list is sorted and made unique. Rows {2, 4}
        // with a difference in 4 give {4, 2, 4}, which becomes {2, 4}.
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    }
    updateWidest();
    emitRowRanges(changed);
}

// --- Widths of the texts

QFont EpisodeTableModel::cellFont() const { return advances_ ? advances_->font() : QFont(); }

void EpisodeTableModel::setCellFont(const QFont& font) {
    if (advances_ && advances_->font() == font) return;
    advances_.emplace(font);
    RecordAdvances fresh;
    // Starts from an empty map because widths in another font are of no use. All widths thus land
    // in `fresh`, which becomes the new shared map below.
    recordAdvances_ = measureRecords(records_, *advances_, RecordAdvances{}, fresh);
    {
        std::lock_guard lock(readFont_->mutex);
        // Font and widths are replaced under one lock, so a background read cannot pair the new
        // font with the old widths.
        readFont_->font = font;
        readFont_->known = std::make_shared<const RecordAdvances>(std::move(fresh));
    }
    for (auto& cells : cells_) cells.advances = advancesOf(cells.dimensions);
    updateWidest();
    emit cellFontChanged();
}

std::shared_ptr<const RecordAdvances> EpisodeTableModel::knownAdvances() const {
    std::lock_guard lock(readFont_->mutex);
    return readFont_->known;
}

void EpisodeTableModel::keepFresh(const QFont& font, RecordAdvances fresh) {
    std::lock_guard lock(readFont_->mutex);
    // Widths from a read that used an earlier font are discarded here rather than mixed with those
    // of the current one.
    if (readFont_->font == font) readFont_->known = withFresh(readFont_->known, std::move(fresh));
}

std::vector<qreal> EpisodeTableModel::advancesOf(
    const std::vector<std::optional<AnalysisCatalog::ColumnValue>>& dimensions) const {
    std::vector<qreal> advances;
    // Before a font is set there is nothing to measure with, and an empty list is kept;
    // setCellFont() fills it in later.
    if (!advances_) return advances;
    advances.reserve(dimensions.size());
    for (std::size_t i = 0; i < dimensions.size() && i < dimensions_.size(); ++i)
        advances.push_back(advances_->of(qs(AnalysisCatalog::columnText(dimensions[i], dimensions_[i]))));
    return advances;
}

void EpisodeTableModel::updateWidest() {
    QVariantList widest;
    if (advances_) {
        // One entry per column. The title and the state columns are not measured and stay 0.
        std::vector<qreal> columns(static_cast<std::size_t>(columnCount()), 0);
        for (std::size_t row = 0; row < rows_.size(); ++row) {
            // Dates and durations are kept per record and dimension widths per row, hence the two
            // ways of indexing. Records without a row do not count towards the widest text.
            const auto& record = recordAdvances_[rows_[row]];
            columns[1] = std::max(columns[1], record[0]);
            columns[2] = std::max(columns[2], record[1]);
            const auto& dimensions = cells_[row].advances;
            for (std::size_t i = 0; i < dimensions.size() && firstDimensionColumn + i < columns.size(); ++i)
                columns[firstDimensionColumn + i] = std::max(columns[firstDimensionColumn + i], dimensions[i]);
        }
        for (const qreal advance : columns) widest.append(advance);
    }
    // Called after many kinds of change; comparing first spares the view a new column layout when
    // no maximum moved.
    if (widest == widestTexts_) return;
    widestTexts_ = widest;
    emit widestTextsChanged();
}

// Joins neighbouring rows into one signal each. The list must be ascending and free of duplicates:
// {2, 3, 4, 7} gives one signal for rows 2 to 4 and one for row 7, and an empty list gives none.
void EpisodeTableModel::emitRowRanges(const std::vector<int>& rows) {
    const int lastColumn = columnCount() - 1;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        emit dataChanged(index(rows[i], 0), index(rows[j], lastColumn));
        i = j + 1;
    }
}

// --- Rows and sorting

std::vector<std::size_t> EpisodeTableModel::rowsOfKeys(const QStringList& keys) const {
    std::unordered_map<std::string, std::size_t> byKey;
    byKey.reserve(records_.size());
    // If two records share a key, emplace() keeps the first.
    for (std::size_t i = 0; i < records_.size(); ++i) byKey.emplace(records_[i].key, i);
    std::vector<std::size_t> rows;
    std::set<std::size_t> seen;
    for (const auto& key : keys) {
        auto found = byKey.find(key.toStdString());
        // Unknown keys are skipped and a repeated key counts once, at its first place. Each record
        // therefore has at most one row, which relayout() depends on.
        if (found != byKey.end() && seen.insert(found->second).second) rows.push_back(found->second);
    }
    return rows;
}

void EpisodeTableModel::rebuildRows() {
    beginResetModel();
    rows_ = rowsOfKeys(episodeKeys_);
    // Emptied before sorting, because the old cells belong to other rows and could happen to have
    // the same count. The new cells are built after it, in the final order.
    cells_.clear();
    applySort();
    cells_.reserve(rows_.size());
    for (std::size_t row = 0; row < rows_.size(); ++row) cells_.push_back(cellsOf(row));
    endResetModel();
    updateWidest();
}

// Reorders rows_ alone; callers move or rebuild cells_ themselves. On entry cells_ must either
// match rows_ row by row or differ in size, since equal sizes are taken to mean a match.
void EpisodeTableModel::applySort() {
    if (sortColumn_ < firstDimensionColumn) {
        EpisodeSorting::sort(rows_, records_, static_cast<EpisodeSorting::Field>(sortColumn_), sortOrder_);
        return;
    }
    const auto column = static_cast<std::size_t>(sortColumn_ - firstDimensionColumn);
    // Indexed by record, not by row, because the sort compares the record indices held in rows_.
    // Records without a row keep an empty value.
    std::vector<std::optional<AnalysisCatalog::ColumnValue>> values(records_.size());
    if (cells_.size() == rows_.size()) {
        // The cells hold each row's value already.
        for (std::size_t row = 0; row < rows_.size(); ++row) values[rows_[row]] = cells_[row].dimensions[column];
    } else if (catalog_) {
        for (std::size_t record : rows_)
            values[record] = catalog_->columnValue(dimensions_[column], records_[record].key);
    }
    EpisodeSorting::sort(rows_, values, sortOrder_);
}

void EpisodeTableModel::sortBy(int column) {
    if (column < 0 || column >= columnCount()) return;
    // The sorted column flips its direction. Another column starts in the order that suits its
    // kind, with no kind given for the fixed columns.
    SortOrder order = column == sortColumn_
                          ? (sortOrder_ == SortOrder::forward ? SortOrder::reverse : SortOrder::forward)
                          : EpisodeSorting::firstOrder(
                                column >= firstDimensionColumn
                                    ? std::optional(
                                          dimensions_[static_cast<std::size_t>(column - firstDimensionColumn)].kind)
                                    : std::nullopt);
    sort(column, order == SortOrder::forward ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void EpisodeTableModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount()) return;
    sortColumn_ = column;
    sortOrder_ = order == Qt::AscendingOrder ? SortOrder::forward : SortOrder::reverse;
    relayout();
    emit sortChanged();
}

// Sorts the rows while keeping the view's persistent indices on the same episodes, so its current
// item survives. Cells are moved rather than recomputed.
void EpisodeTableModel::relayout() {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const auto persistent = persistentIndexList();
    std::vector<std::size_t> persistentRecords;
    // Remembered as record indices, which sorting does not change, while the row numbers still
    // mean the old order.
    for (const auto& index : persistent) persistentRecords.push_back(rows_[static_cast<std::size_t>(index.row())]);
    const std::vector<std::size_t> before = rows_;
    applySort();
    std::vector<Cells> byRecord(records_.size());
    // Goes by way of the record: if rows {5, 2} become {2, 5}, the cells of record 5 leave row 0
    // here and are put into row 1 below, and a persistent index on row 0 moves to row 1.
    for (std::size_t row = 0; row < before.size(); ++row) byRecord[before[row]] = std::move(cells_[row]);
    std::vector<int> rowOfRecord(records_.size(), -1);
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        cells_[row] = std::move(byRecord[rows_[row]]);
        rowOfRecord[rows_[row]] = static_cast<int>(row);
    }
    QModelIndexList moved;
    for (qsizetype i = 0; i < persistent.size(); ++i) {
        // Sorting only reorders rows_, so each remembered record still has a row and the -1 is not
        // met here.
        moved.append(index(rowOfRecord[persistentRecords[static_cast<std::size_t>(i)]], persistent[i].column()));
    }
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// --- Selection, menu, activation

void EpisodeTableModel::noteRowsShown() {
    // Reports once per podcast, and not before there are rows; reconnect() arms it again.
    if (rowsShown_ || rows_.empty()) return;
    rowsShown_ = true;
    // The start benchmark's second mark, after "episode table: N rows".
    if (model_) {
        if (const auto services = model_->services(); services->trace)
            services->trace("episode table shown: " + std::to_string(rows_.size()) + " rows");
    }
    emit rowsShownChanged();
}

QString EpisodeTableModel::keyAt(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return qs(recordAt(static_cast<std::size_t>(row)).key);
}

int EpisodeTableModel::rowOf(const QString& key) const {
    const std::string wanted = key.toStdString();
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (recordAt(row).key == wanted) return static_cast<int>(row);
    }
    return -1;
}

// Works out the selection a click leads to and returns it without applying it; the caller passes
// it to setSelectedKeys(). The anchor for later range clicks is updated here, though.
QStringList EpisodeTableModel::clickSelection(int row, bool toggle, bool extend) {
    if (row < 0 || row >= rowCount()) return selectedKeys_;
    const auto clicked = static_cast<std::size_t>(row);
    std::set<std::string> chosen;
    if (extend && anchor_) {
        // The anchor is a record index, so it follows its episode through a sort. If it has no row
        // now, the range shrinks to the clicked row.
        std::size_t anchorRow = clicked;
        for (std::size_t r = 0; r < rows_.size(); ++r)
            if (rows_[r] == *anchor_) anchorRow = r;
        // With both modifiers the range is added to the selection; with extend alone it replaces
        // it. An anchor at row 2 and a click on row 5 choose rows 2 to 5, and as the anchor stays,
        // a next click on row 3 gives 2 to 3.
        if (toggle) chosen = selected_;
        for (std::size_t r = std::min(anchorRow, clicked); r <= std::max(anchorRow, clicked); ++r) {
            chosen.insert(recordAt(r).key);
        }
    } else {
        if (toggle) {
            chosen = selected_;
            // erase() returns 0 when the key was not chosen, and only then is it inserted.
            if (!chosen.erase(recordAt(clicked).key)) chosen.insert(recordAt(clicked).key);
        } else {
            chosen.insert(recordAt(clicked).key);
        }
        anchor_ = rows_[clicked];
    }
    QStringList keys;
    // Listed in table order whatever the order of clicking; chosen keys without a row drop out.
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        if (chosen.contains(recordAt(r).key)) keys.append(qs(recordAt(r).key));
    }
    return keys;
}

QVariantList EpisodeTableModel::menuFor(int row) {
    // Cleared before the early returns, so choose() cannot act on entries of an earlier menu.
    menu_.clear();
    QVariantList entries;
    if (!model_ || !podcast_ || row < 0 || row >= rowCount()) return entries;
    const auto clicked = static_cast<std::size_t>(row);
    std::vector<EpisodeRef> episodes;
    // A click inside the selection concerns all selected rows, in table order; a click outside it
    // concerns the clicked row alone and leaves the selection as it is.
    if (cells_[clicked].selected) {
        for (std::size_t r = 0; r < rows_.size(); ++r)
            if (cells_[r].selected) episodes.push_back(recordAt(r));
    } else {
        episodes.push_back(recordAt(clicked));
    }
    const auto entry = model_->library().entry(*podcast_);
    if (!entry) return entries;
    const auto pipelines = model_->pipelines().pipelines();
    const Uuid podcast = *podcast_;
    auto isQueued = [&](PipelineKind kind, const std::string& key) {
        // The kind's number is used as the position in the pipeline list, so both have to keep the
        // same order.
        return pipelines.at(static_cast<std::size_t>(kind))->isQueued(PipelineJob::id(podcast, key));
    };
    EpisodeContextMenu::Readiness ready{model_->jobs().hasWhisperModel(), model_->speakers().hasSpeakerModels.get(),
                                        model_->jobs().canAnalyze(podcast), model_->jobs().canSummarize(podcast)};
    menu_ = EpisodeContextMenu::build(episodes, isQueued, ready, entry->folder());
    for (const auto& item : menu_) {
        // Separators are listed as well, so an entry's position here equals its position in menu_,
        // which choose() takes.
        entries.append(QVariantMap{{"title", qs(item.title)},
                                   {"enabled", item.enabled},
                                   {"destructive", item.destructive},
                                   {"separator", item.action == EpisodeContextMenu::Action::separator}});
    }
    return entries;
}

void EpisodeTableModel::choose(int entry) {
    using EpisodeContextMenu::Action;
    if (!model_ || !podcast_ || entry < 0 || static_cast<std::size_t>(entry) >= menu_.size()) return;
    // Copied, so the action does not depend on menu_ staying as it is while signals and jobs run.
    const auto item = menu_[static_cast<std::size_t>(entry)];
    if (!item.enabled) return;
    const Uuid podcast = *podcast_;
    std::vector<EpisodeItem> pairs;
    for (const auto& key : item.keys) {
        auto found = std::find_if(records_.begin(), records_.end(), [&](const EpisodeRef& e) { return e.key == key; });
        // The key stands in for the name when a re-read has removed the record since the menu was
        // built.
        pairs.push_back({key, found != records_.end() ? episodeName(*found) : key});
    }
    auto& jobs = model_->jobs();
    auto& results = model_->results();
    auto cancelOn = [&](EpisodePipeline& pipeline) {
        for (const auto& key : item.keys) pipeline.cancel(PipelineJob::id(podcast, key));
    };
    auto removeInTurn = [&](RemovalChain::Remove remove) {
        // The local pointer ends with this statement; the callback of the first removal keeps the
        // chain alive from there.
        std::make_shared<RemovalChain>(&results, remove, podcast, item.keys)->run(0);
    };
    auto& pipelines = model_->pipelines();
    switch (item.action) {
    case Action::separator: return;
    case Action::play: emit playRequested(podcastText_, qs(item.keys.front())); return;
    case Action::download: jobs.download(podcast, pairs); return;
    case Action::transcribe:
    case Action::retranscribe: jobs.transcribe(podcast, pairs); return;
    case Action::findSpeakers:
    case Action::rediarize: jobs.diarize(podcast, pairs, item.force); return;
    case Action::analyze:
    case Action::reanalyze: jobs.analyze(podcast, pairs, false); return;
    case Action::summarize:
    case Action::resummarize: jobs.summarize(podcast, pairs); return;
    case Action::cancelDownload: cancelOn(pipelines.downloads()); return;
    case Action::cancelTranscription: cancelOn(pipelines.transcriptions()); return;
    case Action::cancelDiarization: cancelOn(pipelines.diarizations()); return;
    case Action::cancelAnalysis: cancelOn(pipelines.analyses()); return;
    case Action::cancelSummary: cancelOn(pipelines.summaries()); return;
    case Action::deleteAudio: removeInTurn(&ResultsController::removeAudio); return;
    case Action::deleteTranscript: removeInTurn(&ResultsController::removeTranscript); return;
    case Action::deleteDiarization: removeInTurn(&ResultsController::removeDiarization); return;
    case Action::deleteAnalysis: removeInTurn(&ResultsController::removeAnalysis); return;
    case Action::deleteSummary: removeInTurn(&ResultsController::removeSummary); return;
    case Action::revealAudio:
    case Action::revealTranscript:
    case Action::revealAnalysis: model_->revealPodcastFolder(podcast, item.file); return;
    }
}

void EpisodeTableModel::activate(int row) {
    if (row < 0 || row >= rowCount()) return;
    // The first selected row in table order when the click was in the
    // selection, else the clicked one.
    for (std::size_t r = 0; r < rows_.size() && cells_[static_cast<std::size_t>(row)].selected; ++r) {
        if (cells_[r].selected) {
            emit playRequested(podcastText_, qs(recordAt(r).key));
            return;
        }
    }
    emit playRequested(podcastText_, keyAt(row));
}

}  // namespace velmarin::app
