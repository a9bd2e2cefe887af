/*
 * Checks the episode table's model from outside: records go in through the store or setRecords(),
 * and the tests read back rows, cells, menus and signals. Two fixtures fill a podcast with the
 * same four episodes, and the second adds an analyzer file and saved analyses for the extra
 * columns. The table loads its records some time after setPodcastId() and lists the keys it is
 * then given, so the set-up waits between the two steps. Signal spies tell an update of single
 * rows from a move or a full reset. Where the inspector or the download queue shows the same text
 * as the table, the tests compare the two.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractItemModelTester>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QSignalSpy>

#include <map>

#include "ModelTestFixture.h"
#include "analysis/Analysis.h"
#include "analysis/AnalyzerConfig.h"
#include "model/inspector/EpisodeInspectorModel.h"
#include "model/podcast/EpisodeTableModel.h"
#include "pipeline/PipelineJob.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app {
namespace {

using testing::ModelFixture;

class EpisodeTableModelTest : public ModelFixture {
protected:
    void SetUp() override {
        podcast = addPodcast("Show");
        // Added out of date order and with one date missing, so the expected order new, mid, old,
        // undated cannot come from the order of insertion.
        addEpisodes(podcast, {{"old", 1}, {"undated", std::nullopt}, {"new", 3}, {"mid", 2}});
        table.setAppModel(&model());
        table.setPodcastId(QString::fromStdString(podcast.id.text()));
        // allEpisodeKeys() depends on the load, so asking before loaded() could give an incomplete
        // list and leave the table without its rows.
        waitFor([&] { return table.loaded(); });
        table.setEpisodeKeys(table.allEpisodeKeys());
    }

    QStringList rowKeys() const {
        QStringList keys;
        for (int row = 0; row < table.rowCount(); ++row) keys << table.keyAt(row);
        return keys;
    }
    // Finds the row by its key at the moment of the call, so it stays right after a sort. Without
    // a role it reads the mark, such as "none", "queued", "active" or "done".
    QString cell(const QString& key, int column, int role = EpisodeTableModel::MarkRole) const {
        return table.data(table.index(table.rowOf(key), column), role).toString();
    }
    // The rows each dataChanged signal covered, first to last.
    static std::vector<std::pair<int, int>> rowsOf(const QSignalSpy& spy) {
        std::vector<std::pair<int, int>> ranges;
        // The first two arguments of dataChanged are the top left and the bottom right index, so
        // {1, 1} stands for a signal about row 1 alone.
        for (const auto& signal : spy) {
            ranges.emplace_back(signal.at(0).toModelIndex().row(), signal.at(1).toModelIndex().row());
        }
        return ranges;
    }
    // Gives the place in the menu, which is the number choose() takes. The title must match in
    // full: "Download" does not find "Cancel Download". -1 means there is no such entry, so tests
    // check the result before choosing.
    int menuEntry(const QVariantList& menu, const QString& title) const {
        for (int i = 0; i < menu.size(); ++i)
            if (menu[i].toMap().value("title").toString() == title) return i;
        return -1;
    }

    LibraryEntry podcast;
    EpisodeTableModel table;
    // Declared after the table, so it is built after it and destroyed before it. Attached from the
    // start, it follows the set-up as well, and Fatal ends the run at a broken model rule.
    QAbstractItemModelTester tester{&table, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(EpisodeTableModelTest, ShowsTheGivenEpisodesNewestFirstWithTheirColumns) {
    EXPECT_EQ(rowKeys(), (QStringList{"new", "mid", "old", "undated"}));
    EXPECT_EQ(table.columnCount(), 7);
    EXPECT_EQ(table.data(table.index(0, 0)).toString(), "Episode new");
    // Row 3 is the episode without a date; row 0 has a date but no duration. Both gaps are written
    // as a dash.
    EXPECT_EQ(table.data(table.index(3, 1)).toString(), "—");
    EXPECT_EQ(table.data(table.index(0, 2)).toString(), "—");
    EXPECT_EQ(cell("new", 3, EpisodeTableModel::HelpRole), "Not downloaded");
    // Analysis needs a transcript, so the help names the missing step instead of saying "Not
    // analyzed".
    EXPECT_EQ(cell("new", 6, EpisodeTableModel::HelpRole), "Transcribe first");
    EXPECT_EQ(table.column(3).value("symbol").toString(), "arrow.down.circle");
    EXPECT_EQ(table.column(0).value("title").toString(), "Title");

    // Only the keys asked for, in the table's sort.
    table.setEpisodeKeys({"old", "gone", "new"});
    EXPECT_EQ(rowKeys(), (QStringList{"new", "old"}));
    table.setEpisodeKeys({});
    EXPECT_EQ(table.rowCount(), 0);
}

// One episode's date reads the same in the table and in the inspector's facts,
// whatever the locale's own short date form is.
TEST_F(EpisodeTableModelTest, TheTableAndTheInspectorWriteOneDateForm) {
    // A default-constructed QLocale takes the default in force at this point. Setting it back at
    // the end keeps the change from reaching later tests in the same process.
    const QLocale before;
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::C),
                                  QLocale(QLocale::English, QLocale::UnitedKingdom)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        // Built anew in each round, after the default locale has changed, so no text formatted
        // under the previous one is compared.
        EpisodeTableModel fresh;
        fresh.setAppModel(&model());
        fresh.setPodcastId(QString::fromStdString(podcast.id.text()));
        waitFor([&] { return fresh.loaded(); });
        fresh.setEpisodeKeys(fresh.allEpisodeKeys());
        const QString shown = fresh.data(fresh.index(fresh.rowOf("new"), 1)).toString();
        EpisodeInspectorModel inspector;
        inspector.setAppModel(&model());
        inspector.setPodcastId(QString::fromStdString(podcast.id.text()));
        inspector.setEpisodeKey(QStringLiteral("new"));
        waitFor([&] { return !inspector.facts().isEmpty(); });
        // contains() on a string list looks for a whole entry, so one of the facts must be exactly
        // the table's date text.
        EXPECT_TRUE(inspector.facts().contains(shown))
            << shown.toStdString() << " not in " << inspector.facts().join(" | ").toStdString();
    }
    QLocale::setDefault(before);
}

// A feed may give an episode no title: the table and the inspector name it by
// its date as the table writes it, else by its audio file; nothing is stored.
TEST_F(EpisodeTableModelTest, AnUntitledEpisodeGoesByItsDateOrItsAudioFile) {
    ParsedEpisode dated, undated;
    dated.guid = "untitled-dated";
    dated.publishedAt = Instant(std::chrono::sys_days(std::chrono::year{2024} / std::chrono::January / 4));
    undated.guid = "untitled-undated";
    // With neither title nor date, the last part of this address is what remains to name the
    // episode: u7.mp3.
    undated.enclosureURL = Url::parse("https://example.com/audio/u7.mp3");
    store(podcast)->insertMissingEpisodes({dated, undated});
    EpisodeTableModel fresh;
    fresh.setAppModel(&model());
    fresh.setPodcastId(QString::fromStdString(podcast.id.text()));
    waitFor([&] { return fresh.loaded(); });
    fresh.setEpisodeKeys(fresh.allEpisodeKeys());
    const auto shown = [&](const char* key, int role) {
        return fresh.data(fresh.index(fresh.rowOf(key), 0), role).toString().toStdString();
    };
    // Taken from the table's date column rather than written out, so the expected name holds in
    // whatever locale the test runs.
    const std::string date = fresh.data(fresh.index(fresh.rowOf("untitled-dated"), 1)).toString().toStdString();
    const struct {
        const char* key;
        std::string name;
    } cases[] = {{"untitled-dated", "Episode of " + date}, {"untitled-undated", "u7.mp3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(shown(c.key, Qt::DisplayRole), c.name);
        EXPECT_EQ(shown(c.key, Qt::ToolTipRole), c.name);
        EpisodeInspectorModel inspector;
        inspector.setAppModel(&model());
        inspector.setPodcastId(QString::fromStdString(podcast.id.text()));
        inspector.setEpisodeKey(QString::fromUtf8(c.key));
        waitFor([&] { return inspector.hasEpisode(); });
        EXPECT_EQ(inspector.title().toStdString(), c.name);
        // The download it asks for is shown by that name too.
        inspector.act(QStringLiteral("audio"), QStringLiteral("download"));
        const auto titles = queuedTitles(model().pipelines().downloads());
        EXPECT_NE(std::find(titles.begin(), titles.end(), c.name), titles.end());
        // The name is made for showing. The record's title must still be empty after the table,
        // the inspector and the queue have used that name.
        EXPECT_EQ(store(podcast)->episodeRef(c.key)->title, "");
    }
}

TEST_F(EpisodeTableModelTest, AStoredChangeTellsOnlyTheRowItChanged) {
    // The spies are made after the set-up, so the signals of the first load are not among those
    // counted.
    QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&table, &QAbstractItemModel::dataChanged);
    store(podcast)->markTranscribed("mid");
    waitFor([&] { return cell("mid", 4) == "done"; });
    EXPECT_EQ(resets.count(), 0);
    // "mid" is the second newest, hence row 1. Exactly one signal is expected, although the
    // transcript mark and the analysis help both change.
    EXPECT_EQ(rowsOf(changes), (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(cell("mid", 6, EpisodeTableModel::HelpRole), "Not analyzed");
    // The developer trace marks the table's first rows once, for the start benchmark.
    const auto lines = traced();
    // Counted after the update, so a line written again by that change would make it 2.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "episode table: 4 rows"), 1);
}

// The widest text of the date and duration columns, in the view's font, as
// measuring every row's text gives it: over the rows listed, after a
// duration is learned, and in a new font. Until the font comes none is known.
TEST_F(EpisodeTableModelTest, TheWidestTextsFollowTheRowsAndTheFont) {
    const auto shows = addPodcast("Widths");
    std::vector<ParsedEpisode> items;
    using namespace std::chrono;
    const auto item = [&](const char* key, std::optional<sys_days> day, std::optional<double> duration) {
        ParsedEpisode episode;
        episode.guid = key;
        episode.title = key;
        if (day) episode.publishedAt = Instant(*day);
        episode.duration = duration;
        items.push_back(episode);
    };
    // 59 s reads 0:59, and 100 hours plus 59 s reads 100:00:59. The bare episode has neither date
    // nor duration.
    item("short", sys_days(year{2024} / May / 1), 59);
    item("long", sys_days(year{2024} / September / 30), 100 * 3600 + 59);
    item("bare", std::nullopt, std::nullopt);
    store(shows)->insertMissingEpisodes(items);
    std::vector<EpisodeRef> records = store(shows)->episodeRefs();
    ASSERT_EQ(records.size(), 3u);
    EpisodeTableModel widths;
    QAbstractItemModelTester checked(&widths, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // This table has no app model: the records are handed over directly, so the test decides when
    // they change and needs no waits.
    widths.setRecords(records);
    widths.setEpisodeKeys({"short", "long", "bare"});
    EXPECT_TRUE(widths.widestTexts().isEmpty()) << "measured before the view gave its font";

    QFont font = QGuiApplication::font();
    font.setPixelSize(13);
    // The old way: every row's text of the column, shaped in the font.
    const auto measured = [&](int column, const QFont& in) {
        const QFontMetricsF metrics(in);
        qreal widest = 0;
        for (int row = 0; row < widths.rowCount(); ++row)
            widest = std::max(widest, metrics.horizontalAdvance(widths.data(widths.index(row, column)).toString()));
        return widest;
    };
    // value() gives an empty variant for a place past the end, which reads as 0. The size is
    // therefore asserted before widths are compared, so that an expected 0 is a real entry.
    const auto widest = [&](int column) { return widths.widestTexts().value(column).toDouble(); };
    // Made once the records and keys are in, so the count at the end begins with the first font.
    QSignalSpy changes(&widths, &EpisodeTableModel::widestTextsChanged);
    widths.setCellFont(font);
    ASSERT_EQ(widths.widestTexts().size(), widths.columnCount());
    for (const int column : {1, 2}) {
        SCOPED_TRACE(column);
        EXPECT_EQ(widest(column), measured(column, font));
    }
    EXPECT_EQ(widest(2), QFontMetricsF(font).horizontalAdvance(QStringLiteral("100:00:59")));
    // Columns other than date and duration are not measured and report 0.
    for (const int column : {0, 3, 4, 5, 6}) EXPECT_EQ(widest(column), 0) << column;

    // The widest row filtered out: the next one is the widest.
    widths.setEpisodeKeys({"short", "bare"});
    EXPECT_EQ(widest(1), measured(1, font));
    EXPECT_EQ(widest(2), QFontMetricsF(font).horizontalAdvance(QStringLiteral("0:59")));

    // A duration learned: the same rows, one text longer.
    for (auto& record : records)
        if (record.key == "short") record.duration = 150 * 3600;
    widths.setRecords(records);
    EXPECT_EQ(widest(2), QFontMetricsF(font).horizontalAdvance(QStringLiteral("150:00:00")));
    EXPECT_EQ(widest(2), measured(2, font));

    // Another font: measured anew.
    QFont larger = font;
    larger.setPixelSize(20);
    widths.setCellFont(larger);
    for (const int column : {1, 2}) EXPECT_EQ(widest(column), measured(column, larger)) << column;
    // The same text must be wider at 20 pixels than at 13; an equal width would mean that the
    // earlier measurement was kept.
    EXPECT_GT(widest(2), QFontMetricsF(font).horizontalAdvance(QStringLiteral("150:00:00")));
    // One signal for each of the four steps: the first font, the shorter list, the new records and
    // the second font.
    EXPECT_EQ(changes.count(), 4);
}

TEST_F(EpisodeTableModelTest, MenuQueuesAndCancelsRealJobsAndTheMarksFollow) {
    QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
    auto menu = table.menuFor(table.rowOf("old"));
    ASSERT_EQ(menu.value(0).toMap().value("title").toString(), "Play");
    const int download = menuEntry(menu, "Download");
    ASSERT_GE(download, 0);
    QSignalSpy changes(&table, &QAbstractItemModel::dataChanged);
    // choose() takes just a number, which refers to the menu that menuFor() built last. The menu
    // must be asked for again once the state has changed, as is done below before the cancel.
    table.choose(download);
    const auto jobId = PipelineJob::id(podcast.id, "old");
    EXPECT_TRUE(model().pipelines().downloads().isQueued(jobId));
    // Either mark is right, depending on whether the job has started yet.
    EXPECT_TRUE(cell("old", 3) == "queued" || cell("old", 3) == "active");
    ASSERT_FALSE(changes.isEmpty());
    // The number of signals is left open, but each one must cover the row of "old" and no other.
    for (const auto& [first, last] : rowsOf(changes)) {
        EXPECT_EQ(first, table.rowOf("old"));
        EXPECT_EQ(last, table.rowOf("old"));
    }

    menu = table.menuFor(table.rowOf("old"));
    EXPECT_EQ(menuEntry(menu, "Download"), -1);
    const int cancel = menuEntry(menu, "Cancel Download");
    ASSERT_GE(cancel, 0);
    table.choose(cancel);
    // The cancelled job is expected to leave the queue once the held jobs have been let run, so
    // this comes before the wait.
    runHeldJobs();
    waitFor([&] { return !model().pipelines().downloads().isQueued(jobId); });
    EXPECT_EQ(cell("old", 3), "none");
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(EpisodeTableModelTest, DeletingATranscriptFromTheMenuClearsItsMark) {
    const auto file = TranscriptFiles::pathForKey("new", podcast.folder());
    // A transcript without segments is enough, since the test looks at the mark and at whether the
    // file exists.
    Transcript transcript;
    transcript.episodeKey = "new";
    transcript.model = "m";
    TranscriptFiles::save(transcript, file);
    store(podcast)->markTranscribed("new");
    waitFor([&] { return cell("new", 4) == "done"; });

    auto menu = table.menuFor(table.rowOf("new"));
    const int remove = menuEntry(menu, "Delete Transcript");
    // Asserted before use: choosing -1 would test nothing about the removal.
    ASSERT_GE(remove, 0);
    EXPECT_TRUE(menu[remove].toMap().value("destructive").toBool());
    table.choose(remove);
    // The removal's end comes back to the main queue after the file is gone.
    waitFor([&] { return cell("new", 4) == "none" && !std::filesystem::exists(file); });
}

TEST_F(EpisodeTableModelTest, SortingMovesRowsWithoutAReset) {
    QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&table, &QAbstractItemModel::layoutChanged);
    // A persistent index must be carried along by the model when rows change place. This one
    // starts in row 3 and has to point to row 0 after the last sort.
    const QPersistentModelIndex undated = table.index(table.rowOf("undated"), 0);
    table.sortBy(1);  // the date column again: oldest first, undated still last
    EXPECT_EQ(rowKeys(), (QStringList{"old", "mid", "new", "undated"}));
    // False goes with oldest first, so the newest-first order at the start counts as the reversed
    // one.
    EXPECT_FALSE(table.sortReversed());
    // Titles have the form "Episode mid", so A to Z gives mid, new, old, undated. Here undated is
    // last because of its name, and turning the order round puts it first.
    table.sortBy(0);
    EXPECT_EQ(rowKeys(), (QStringList{"mid", "new", "old", "undated"}));
    table.sortBy(0);
    EXPECT_EQ(rowKeys(), (QStringList{"undated", "old", "new", "mid"}));
    EXPECT_EQ(undated.row(), table.rowOf("undated"));
    EXPECT_EQ(resets.count(), 0);
    // One layout change per sort, and no reset, which would make a view lose its scroll place and
    // current row.
    EXPECT_EQ(layouts.count(), 3);
}

TEST_F(EpisodeTableModelTest, SelectionByClicksAndTheMenuOfASelection) {
    // Rows are new, mid, old, undated. The second argument adds or removes one row, the third
    // extends from the row clicked before: from 1 to 3 gives mid, old, undated. The range starts
    // at "mid" although no selection has been set yet, so the click itself is remembered.
    EXPECT_EQ(table.clickSelection(1, false, false), (QStringList{"mid"}));
    EXPECT_EQ(table.clickSelection(3, false, true), (QStringList{"mid", "old", "undated"}));
    table.setSelectedKeys({"mid", "old", "undated"});
    EXPECT_EQ(table.clickSelection(2, true, false), (QStringList{"mid", "undated"}));
    // clickSelection() returns the new selection without applying it. "old", taken out in the
    // result above, is therefore still selected here, and adding row 0 gives all four, in table
    // order.
    EXPECT_EQ(table.clickSelection(0, true, false), (QStringList{"new", "mid", "old", "undated"}));

    QSignalSpy changes(&table, &QAbstractItemModel::dataChanged);
    table.setSelectedKeys({"mid", "undated"});
    // Going from mid, old, undated to mid, undated changes "old" alone, so the one signal is for
    // row 2.
    EXPECT_EQ(rowsOf(changes), (std::vector<std::pair<int, int>>{{2, 2}}));
    EXPECT_TRUE(table.data(table.index(3, 0), EpisodeTableModel::SelectedRole).toBool());

    // A right click inside the selection acts on all of it, outside on the row alone.
    EXPECT_GE(menuEntry(table.menuFor(3), "Download 2 Episodes"), 0);
    EXPECT_GE(menuEntry(table.menuFor(0), "Download"), 0);

    QSignalSpy plays(&table, &EpisodeTableModel::playRequested);
    // Row 3 lies inside the selection, so playing starts with the selection's first episode in
    // table order, "mid". Row 0 lies outside and plays itself. The key is the signal's second
    // argument.
    table.activate(3);
    table.activate(0);
    ASSERT_EQ(plays.count(), 2);
    EXPECT_EQ(plays[0].at(1).toString(), "mid");
    EXPECT_EQ(plays[1].at(1).toString(), "new");
}

// The dimension columns as a person gets them: an analyzer file and analyses
// saved in the podcast's folder, read by the table through the app model.
class EpisodeTableDimensionsTest : public ModelFixture {
protected:
    void SetUp() override {
        podcast = addPodcast("Show");
        addEpisodes(podcast, {{"old", 1}, {"undated", std::nullopt}, {"new", 3}, {"mid", 2}});

        auto dimension = [](std::string key, std::string label, AnalyzerDimension::Kind kind, bool shows,
                            bool hidden = false) {
            AnalyzerDimension::Fields fields;
            fields.key = std::move(key);
            fields.label = std::move(label);
            fields.kind = kind;
            fields.showsColumn = shows;
            fields.isHidden = hidden;
            // The marks are the texts a boolean cell shows for true and false; the test expects
            // them back in the sponsored column.
            if (kind == AnalyzerDimension::Kind::boolean) {
                fields.trueMark = "Yes!";
                fields.falseMark = "no.";
            }
            return AnalyzerDimension(std::move(fields));
        };
        using Kind = AnalyzerDimension::Kind;
        auto config = AnalyzerConfig::standard(podcast.title);
        // Three of the five get a column. "mood" is not set to show, and "secret" is set to show
        // but also hidden, which wins.
        config.dimensions = {
            dimension("guests", "Guests", Kind::people, true),
            dimension("mood", "Mood", Kind::term, false),
            dimension("minutes", "Minutes", Kind::number, true),
            dimension("secret", "Secret", Kind::term, true, true),
            dimension("sponsored", "Sponsored", Kind::boolean, true),
        };
        config.save(analyzerFile(podcast));
        readSettings(podcast);

        // Values are lists of text whatever the dimension's kind. "about ten" and "perhaps" cannot
        // be read as a number or a truth, "secret" and "mood" hold values that no column shows,
        // and "undated" has no analysis at all.
        const std::vector<std::pair<std::string, std::map<std::string, std::vector<std::string>>>> analyses = {
            {"new", {{"guests", {"Ann", "Bob"}}, {"minutes", {"42"}}, {"sponsored", {"yes"}}, {"secret", {"x"}}}},
            {"mid", {{"guests", {"Zoë"}}, {"minutes", {"7.5"}}, {"sponsored", {"no"}}, {"mood", {"calm"}}}},
            {"old", {{"minutes", {"about ten"}}, {"sponsored", {"perhaps"}}}},
        };
        for (const auto& [key, values] : analyses) {
            Analysis analysis;
            analysis.episodeKey = key;
            for (const auto& [dimensionKey, list] : values) analysis.values[dimensionKey] = list;
            const std::string stem = store(podcast)->episodeRef(key)->fileStem();
            // The records are not marked as analyzed here, so the table has to take its values
            // from the files in the folder.
            AnalysisFiles::save(analysis, AnalysisFiles::url(stem, podcast.folder()));
        }

        // Comes after the analyzer file, the settings and the analyses are in place, so the first
        // load already finds the columns and their values.
        table.setAppModel(&model());
        table.setPodcastId(QString::fromStdString(podcast.id.text()));
        waitFor([&] { return table.loaded(); });
        table.setEpisodeKeys(table.allEpisodeKeys());
    }

    LibraryEntry podcast;
    EpisodeTableModel table;
    QAbstractItemModelTester tester{&table, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(EpisodeTableDimensionsTest, ShowsTheShownDimensionsOfTheAnalyzerFileWithTheSavedValues) {
    // Seven fixed columns, then the shown and not hidden dimensions in the file's order.
    ASSERT_EQ(table.columnCount(), 10);
    EXPECT_EQ(table.column(7).value("title").toString(), "Guests");
    EXPECT_EQ(table.column(8).value("title").toString(), "Minutes");
    EXPECT_EQ(table.column(9).value("title").toString(), "Sponsored");
    EXPECT_EQ(table.column(7).value("idealWidth").toInt(), 140);
    EXPECT_EQ(table.column(8).value("idealWidth").toInt(), 56);

    // Reads the three dimension cells of one episode, found by key, so the same helper serves for
    // texts, help, alignment and kind.
    auto cells = [&](const QString& key, int role = Qt::DisplayRole) {
        QStringList texts;
        for (int column = 7; column < 10; ++column)
            texts << table.data(table.index(table.rowOf(key), column), role).toString();
        return texts;
    };
    // The analyses are read off the GUI thread.
    waitFor([&] { return cells("new").front() == "Ann, Bob"; });
    EXPECT_EQ(cells("new"), (QStringList{"Ann, Bob", "42", "Yes!"}));
    EXPECT_EQ(cells("mid"), (QStringList{"Zoë", "7.5", "no."}));
    EXPECT_EQ(cells("old"), (QStringList{"", "", ""})) << "values that are no number or truth stay empty";
    EXPECT_EQ(cells("undated"), (QStringList{"", "", ""})) << "no analysis";
    // The names are repeated as help, while the number and the boolean cell give none.
    EXPECT_EQ(cells("new", EpisodeTableModel::HelpRole), (QStringList{"Ann, Bob", "", ""}));
    EXPECT_EQ(cells("new", EpisodeTableModel::AlignmentRole), (QStringList{"leading", "trailing", "center"}));
    EXPECT_EQ(cells("new", EpisodeTableModel::CellKindRole), (QStringList{"dimension", "dimension", "dimension"}));

    // A number column sorts largest first, then turns round; episodes without
    // a value stay last either way.
    table.sortBy(8);
    // 42 ahead of 7.5 shows that the cells are compared as numbers; as text, "7.5" would rank
    // above "42".
    EXPECT_EQ(table.keyAt(0), "new");
    EXPECT_EQ(table.keyAt(1), "mid");
    table.sortBy(8);
    EXPECT_EQ(table.keyAt(0), "mid");
    EXPECT_EQ(table.keyAt(1), "new");
    // A people column sorts by name first.
    table.sortBy(7);
    EXPECT_EQ(table.keyAt(0), "new");
    EXPECT_EQ(table.keyAt(1), "mid");
    for (int row = 2; row < 4; ++row) EXPECT_EQ(table.data(table.index(row, 7)).toString(), "") << row;
}

}  // namespace
}  // namespace velmarin::app
