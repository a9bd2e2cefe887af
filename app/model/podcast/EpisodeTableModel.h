#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractTableModel>
#include <QFont>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include "analysis/AnalysisCatalog.h"
#include "analysis/AnalyzerDimension.h"
#include "platform/TextAdvances.h"
#include "rules/EpisodeContextMenu.h"
#include "rules/EpisodeSorting.h"
#include "rules/EpisodeStateMarks.h"
#include "store/EpisodeRef.h"
#include "support/Subscription.h"
#include "support/Uuid.h"

namespace velmarin {
class PodcastStore;
}

namespace velmarin::app {

class AppModel;

// How far the date and the duration texts of episodes advance in one font
// (pixels), by the value they show.
struct RecordAdvances {
    std::unordered_map<std::int64_t, qreal> dates;  // by published second
    std::unordered_map<double, qreal> durations;    // by seconds
};

// The episode table of one podcast: one row per episode of `episodeKeys`
// that the podcast's store holds, sorted by the column last clicked (newest
// first at the start); the title, date and duration columns, the four state
// columns and one column per dimension the user shows. It reads the records
// off the GUI thread and follows the store, the pipelines and the analyses:
// a change touches only the rows it changed (dataChanged), never the whole
// table. Main thread only.
class EpisodeTableModel : public QAbstractTableModel {
    Q_OBJECT
    Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModel NOTIFY appModelChanged)
    Q_PROPERTY(QString podcastId READ podcastId WRITE setPodcastId NOTIFY podcastIdChanged)
    Q_PROPERTY(QStringList episodeKeys READ episodeKeys WRITE setEpisodeKeys NOTIFY episodeKeysChanged)
    Q_PROPERTY(QStringList selectedKeys READ selectedKeys WRITE setSelectedKeys NOTIFY selectedKeysChanged)
    // Every episode of the store, newest first.
    Q_PROPERTY(QStringList allEpisodeKeys READ allEpisodeKeys NOTIFY recordsLoaded)
    Q_PROPERTY(bool loaded READ loaded NOTIFY recordsLoaded)
    Q_PROPERTY(int sortColumn READ sortColumn NOTIFY sortChanged)
    Q_PROPERTY(bool sortReversed READ sortReversed NOTIFY sortChanged)
    // Changes when dimension columns come, go, move or change their marks.
    Q_PROPERTY(QString columnIdentity READ columnIdentity NOTIFY columnsChanged)
    // The font the view draws cells in; no widths are known until it is set.
    Q_PROPERTY(QFont cellFont READ cellFont WRITE setCellFont NOTIFY cellFontChanged)
    // By column, how far the widest text of its rows advances in `cellFont`
    // (pixels): the view fits the date, duration and dimension columns to it
    // without reading every row. 0 for the title and state columns; empty
    // until the font is set.
    Q_PROPERTY(QVariantList widestTexts READ widestTexts NOTIFY widestTextsChanged)
    // A frame has shown this podcast's rows (the view says so once).
    Q_PROPERTY(bool rowsShown READ rowsShown NOTIFY rowsShownChanged)

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        HelpRole,       // the cell's help text
        MarkRole,       // a state cell's kind: "none", "queued", "active", "away", ...
        SymbolRole,     // a state cell's symbol name
        AlignmentRole,  // "leading", "trailing" or "center"
        SelectedRole,
        CellKindRole,  // "title", "secondary", "state" or "dimension"
    };
    Q_ENUM(Role)

    explicit EpisodeTableModel(QObject* parent = nullptr);
    ~EpisodeTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    QObject* appModelObject() const;
    void setAppModel(QObject* model);
    QString podcastId() const { return podcastText_; }
    void setPodcastId(const QString& id);
    QStringList episodeKeys() const { return episodeKeys_; }
    void setEpisodeKeys(const QStringList& keys);
    QStringList selectedKeys() const { return selectedKeys_; }
    void setSelectedKeys(const QStringList& keys);
    QStringList allEpisodeKeys() const;
    bool loaded() const { return loaded_; }
    int sortColumn() const { return sortColumn_; }
    bool sortReversed() const { return sortOrder_ == SortOrder::reverse; }
    QString columnIdentity() const { return columnIdentity_; }
    bool rowsShown() const { return rowsShown_; }
    QFont cellFont() const;
    void setCellFont(const QFont& font);
    QVariantList widestTexts() const { return widestTexts_; }

    // Header of a column: "title" (text or empty), "symbol", "minWidth",
    // "idealWidth", "maxWidth" (0: none).
    Q_INVOKABLE QVariantMap column(int section) const;
    // A header click: a new column sorts in its first order, the same one again
    // turns round.
    Q_INVOKABLE void sortBy(int column);
    // The selection a click on a row makes: the row alone, with `toggle` the
    // row added or taken out, with `extend` the rows from the last click on.
    Q_INVOKABLE QStringList clickSelection(int row, bool toggle, bool extend);
    // The menu for a right click on a row: the selection when it holds the row,
    // else the row alone. Each entry: "title", "enabled", "destructive",
    // "separator". Kept until the next call.
    Q_INVOKABLE QVariantList menuFor(int row);
    // Runs one entry of the last menu.
    Q_INVOKABLE void choose(int entry);
    // Double-click: plays the first episode of the selection in table order.
    Q_INVOKABLE void activate(int row);
    // The view drew a frame with rows: marked once in the developer trace.
    Q_INVOKABLE void noteRowsShown();
    Q_INVOKABLE QString keyAt(int row) const;
    Q_INVOKABLE int rowOf(const QString& key) const;

    // The store's episodes as last read, newest first; the model's reads end
    // here, and benchmarks hand records in directly.
    void setRecords(std::vector<EpisodeRef> records);
    // The dimension columns shown and the catalogue their values come from;
    // the podcast's analyzer settings and analyses by default.
    void setColumns(std::vector<AnalyzerDimension> dimensions, std::shared_ptr<const AnalysisCatalog> catalog);
    const std::vector<EpisodeRef>& records() const { return records_; }

signals:
    void appModelChanged();
    void podcastIdChanged();
    void episodeKeysChanged();
    void selectedKeysChanged();
    void recordsLoaded();
    void sortChanged();
    void columnsChanged();
    void rowsShownChanged();
    void cellFontChanged();
    void widestTextsChanged();
    // The player plays what the table asks for.
    void playRequested(const QString& podcastId, const QString& key);

private:
    struct Cells {
        std::array<StateMark, 4> marks;
        std::vector<std::optional<AnalysisCatalog::ColumnValue>> dimensions;
        std::vector<qreal> advances;  // of the dimensions' texts in the cell font
        bool selected = false;
        bool operator==(const Cells&) const = default;
    };

    QVariant cellData(const QModelIndex& index, int role) const;
    void reconnect();
    void requestRecords();
    void followStore(std::shared_ptr<PodcastStore> store);
    void requestCatalog();
    void rebuildRows();
    void applySort();
    // Re-sorts under layoutChanged: cells and persistent indexes move with their records.
    void relayout();
    // Recomputes the cells of the given rows (every row when empty) and tells
    // the view about those that changed.
    void refreshCells(const std::vector<std::size_t>& rows, bool allRows);
    Cells cellsOf(std::size_t row) const;
    std::vector<qreal> advancesOf(const std::vector<std::optional<AnalysisCatalog::ColumnValue>>& dimensions) const;
    // Takes the records with their dates' and durations' advances, measured with the read when it had the font.
    void applyRecords(std::vector<EpisodeRef> records, std::optional<std::vector<std::array<qreal, 2>>> advances);
    void updateWidest();
    std::shared_ptr<const RecordAdvances> knownAdvances() const;
    // Keeps what a measuring added to what is known, for the font it was measured in.
    void keepFresh(const QFont& font, RecordAdvances fresh);
    LivePlace liveOf(int pipeline, const std::string& key) const;
    // The computers this podcast's jobs are on, as the pool names them now.
    std::vector<std::string> awayNames() const;
    std::set<std::string> liveKeys() const;
    void onPipelinesChanged();
    void updateDimensions();
    void emitRowRanges(const std::vector<int>& rows);
    const EpisodeRef& recordAt(std::size_t row) const { return records_[rows_[row]]; }
    std::vector<std::size_t> rowsOfKeys(const QStringList& keys) const;

    QPointer<AppModel> model_;
    std::vector<QMetaObject::Connection> connections_;
    QString podcastText_;
    std::optional<Uuid> podcast_;
    QStringList episodeKeys_;
    QStringList selectedKeys_;
    std::set<std::string> selected_;
    bool loaded_ = false;
    bool rowsShown_ = false;

    std::vector<EpisodeRef> records_;  // newest first, as the store lists them
    std::vector<std::size_t> rows_;    // indices into records_, in table order
    std::vector<Cells> cells_;         // by row
    std::vector<std::string> jobIds_;  // by record

    // Text widths, once the view gave its font. The dates and durations are
    // measured with each read, off the GUI thread, each value once: a read
    // takes those measured before and brings back those it measured anew.
    // A read takes the font once it has its records, so one asked before the
    // view gave its font measures in it all the same.
    struct ReadFont {
        std::mutex mutex;
        std::optional<QFont> font;
        std::shared_ptr<const RecordAdvances> known = std::make_shared<const RecordAdvances>();
    };
    mutable std::optional<TextAdvances> advances_;
    std::shared_ptr<ReadFont> readFont_ = std::make_shared<ReadFont>();
    std::vector<std::array<qreal, 2>> recordAdvances_;  // date and duration, by record
    QVariantList widestTexts_;

    std::vector<AnalyzerDimension> dimensions_;
    std::shared_ptr<const AnalysisCatalog> catalog_;
    QString columnIdentity_;

    int sortColumn_ = 1;
    SortOrder sortOrder_ = SortOrder::reverse;
    std::optional<std::size_t> anchor_;  // record of the last plain or toggling click
    std::set<std::string> lastLive_;
    std::int64_t lastFinished_ = -1;

    std::vector<EpisodeContextMenu::Item> menu_;
    std::shared_ptr<PodcastStore> store_;
    Subscription storeObserver_;
    Subscription poolObserver_;
    std::vector<std::string> shownAwayNames_;  // the computers the marks name now
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmarin::app
