#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "ModelTestFixture.h"
#include "lists/EpisodeTableModel.h"
#include "pipeline/PipelineJob.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app {
namespace {

using testing::ModelFixture;

class EpisodeTableModelTest : public ModelFixture {
protected:
    void SetUp() override {
        podcast = addPodcast("Show");
        addEpisodes(podcast, {{"old", 1}, {"undated", std::nullopt}, {"new", 3}, {"mid", 2}});
        table.setAppModel(&model());
        table.setPodcastId(QString::fromStdString(podcast.id.text()));
        waitFor([&] { return table.loaded(); });
        table.setEpisodeKeys(table.allEpisodeKeys());
    }

    QStringList rowKeys() const {
        QStringList keys;
        for (int row = 0; row < table.rowCount(); ++row) keys << table.keyAt(row);
        return keys;
    }
    QString cell(const QString& key, int column, int role = EpisodeTableModel::MarkRole) const {
        return table.data(table.index(table.rowOf(key), column), role).toString();
    }
    // The rows each dataChanged signal covered, first to last.
    static std::vector<std::pair<int, int>> rowsOf(const QSignalSpy& spy) {
        std::vector<std::pair<int, int>> ranges;
        for (const auto& signal : spy) {
            ranges.emplace_back(signal.at(0).toModelIndex().row(), signal.at(1).toModelIndex().row());
        }
        return ranges;
    }
    int menuEntry(const QVariantList& menu, const QString& title) const {
        for (int i = 0; i < menu.size(); ++i)
            if (menu[i].toMap().value("title").toString() == title) return i;
        return -1;
    }

    LibraryEntry podcast;
    EpisodeTableModel table;
    QAbstractItemModelTester tester{&table, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(EpisodeTableModelTest, ShowsTheGivenEpisodesNewestFirstWithTheirColumns) {
    EXPECT_EQ(rowKeys(), (QStringList{"new", "mid", "old", "undated"}));
    EXPECT_EQ(table.columnCount(), 7);
    EXPECT_EQ(table.data(table.index(0, 0)).toString(), "Episode new");
    EXPECT_EQ(table.data(table.index(3, 1)).toString(), "—");
    EXPECT_EQ(table.data(table.index(0, 2)).toString(), "—");
    EXPECT_EQ(cell("new", 3, EpisodeTableModel::HelpRole), "Not downloaded");
    EXPECT_EQ(cell("new", 6, EpisodeTableModel::HelpRole), "Transcribe first");
    EXPECT_EQ(table.column(3).value("symbol").toString(), "arrow.down.circle");
    EXPECT_EQ(table.column(0).value("title").toString(), "Title");

    // Only the keys asked for, in the table's sort.
    table.setEpisodeKeys({"old", "gone", "new"});
    EXPECT_EQ(rowKeys(), (QStringList{"new", "old"}));
    table.setEpisodeKeys({});
    EXPECT_EQ(table.rowCount(), 0);
}

TEST_F(EpisodeTableModelTest, AStoredChangeTellsOnlyTheRowItChanged) {
    QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&table, &QAbstractItemModel::dataChanged);
    store(podcast)->markTranscribed("mid");
    waitFor([&] { return cell("mid", 4) == "done"; });
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(rowsOf(changes), (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(cell("mid", 6, EpisodeTableModel::HelpRole), "Not analyzed");
}

TEST_F(EpisodeTableModelTest, MenuQueuesAndCancelsRealJobsAndTheMarksFollow) {
    QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
    auto menu = table.menuFor(table.rowOf("old"));
    ASSERT_EQ(menu.value(0).toMap().value("title").toString(), "Play");
    const int download = menuEntry(menu, "Download");
    ASSERT_GE(download, 0);
    QSignalSpy changes(&table, &QAbstractItemModel::dataChanged);
    table.choose(download);
    const auto jobId = PipelineJob::id(podcast.id, "old");
    EXPECT_TRUE(model().pipelines().downloads().isQueued(jobId));
    EXPECT_TRUE(cell("old", 3) == "queued" || cell("old", 3) == "active");
    ASSERT_FALSE(changes.isEmpty());
    for (const auto& [first, last] : rowsOf(changes)) {
        EXPECT_EQ(first, table.rowOf("old"));
        EXPECT_EQ(last, table.rowOf("old"));
    }

    menu = table.menuFor(table.rowOf("old"));
    EXPECT_EQ(menuEntry(menu, "Download"), -1);
    const int cancel = menuEntry(menu, "Cancel Download");
    ASSERT_GE(cancel, 0);
    table.choose(cancel);
    runHeldJobs();
    waitFor([&] { return !model().pipelines().downloads().isQueued(jobId); });
    EXPECT_EQ(cell("old", 3), "none");
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(EpisodeTableModelTest, DeletingATranscriptFromTheMenuClearsItsMark) {
    const auto file = TranscriptFiles::pathForKey("new", podcast.folder());
    Transcript transcript;
    transcript.episodeKey = "new";
    transcript.model = "m";
    TranscriptFiles::save(transcript, file);
    store(podcast)->markTranscribed("new");
    waitFor([&] { return cell("new", 4) == "done"; });

    auto menu = table.menuFor(table.rowOf("new"));
    const int remove = menuEntry(menu, "Delete Transcript");
    ASSERT_GE(remove, 0);
    EXPECT_TRUE(menu[remove].toMap().value("destructive").toBool());
    table.choose(remove);
    // The removal's end comes back to the main queue after the file is gone.
    waitFor([&] { return cell("new", 4) == "none" && !std::filesystem::exists(file); });
}

TEST_F(EpisodeTableModelTest, SortingMovesRowsWithoutAReset) {
    QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&table, &QAbstractItemModel::layoutChanged);
    const QPersistentModelIndex undated = table.index(table.rowOf("undated"), 0);
    table.sortBy(1);  // the date column again: oldest first, undated still last
    EXPECT_EQ(rowKeys(), (QStringList{"old", "mid", "new", "undated"}));
    EXPECT_FALSE(table.sortReversed());
    table.sortBy(0);
    EXPECT_EQ(rowKeys(), (QStringList{"mid", "new", "old", "undated"}));
    table.sortBy(0);
    EXPECT_EQ(rowKeys(), (QStringList{"undated", "old", "new", "mid"}));
    EXPECT_EQ(undated.row(), table.rowOf("undated"));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(layouts.count(), 3);
}

TEST_F(EpisodeTableModelTest, SelectionByClicksAndTheMenuOfASelection) {
    EXPECT_EQ(table.clickSelection(1, false, false), (QStringList{"mid"}));
    EXPECT_EQ(table.clickSelection(3, false, true), (QStringList{"mid", "old", "undated"}));
    table.setSelectedKeys({"mid", "old", "undated"});
    EXPECT_EQ(table.clickSelection(2, true, false), (QStringList{"mid", "undated"}));
    EXPECT_EQ(table.clickSelection(0, true, false), (QStringList{"new", "mid", "old", "undated"}));

    QSignalSpy changes(&table, &QAbstractItemModel::dataChanged);
    table.setSelectedKeys({"mid", "undated"});
    EXPECT_EQ(rowsOf(changes), (std::vector<std::pair<int, int>>{{2, 2}}));
    EXPECT_TRUE(table.data(table.index(3, 0), EpisodeTableModel::SelectedRole).toBool());

    // A right click inside the selection acts on all of it, outside on the row alone.
    EXPECT_GE(menuEntry(table.menuFor(3), "Download 2 Episodes"), 0);
    EXPECT_GE(menuEntry(table.menuFor(0), "Download"), 0);

    QSignalSpy plays(&table, &EpisodeTableModel::playRequested);
    table.activate(3);
    table.activate(0);
    ASSERT_EQ(plays.count(), 2);
    EXPECT_EQ(plays[0].at(1).toString(), "mid");
    EXPECT_EQ(plays[1].at(1).toString(), "new");
}

}  // namespace
}  // namespace velmarin::app
