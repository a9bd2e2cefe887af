/*
 * Drives the episode inspector's model, its QML view and the list of a podcast's speakers against
 * a store and files written to the podcast's folder. The fixture writes a file and then marks the
 * episode's record, since the model is expected to go by the record before it reads the file.
 * Tests point an inspector at an episode, wait until the loads they need have landed, and compare
 * texts, rows and scroll places with a few known segments. Checks that follow a setter with no
 * wait between them test what holds before a load answers. The view tests reach the same models
 * through the "model" property of the loaded item.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include "ModelTestFixture.h"
#include "VisualTree.h"
#include "WindowBeside.h"
#include "analysis/Analysis.h"
#include "analysis/EpisodeSummary.h"
#include "model/inspector/EpisodeInspectorModel.h"
#include "model/podcast/AllSpeakersModel.h"
#include "speakers/DiarizationFiles.h"
#include "store/PodcastStore.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app {
namespace {

using testing::EpisodeSeed;
using testing::QmlLoad;

// Lays the texts out on a fixed clock: a segment lasts 2 s and the next starts 3 s after it began,
// which leaves a gap of 1 s. Three texts give 0 to 2, 3 to 5 and 6 to 8 s. The reveal and
// playing-row tests count on these times and on the gaps, so a change here moves their expected
// rows.
Transcript transcriptOf(const std::string& key, const std::vector<std::string>& texts) {
    Transcript transcript;
    transcript.episodeKey = key;
    transcript.model = "ggml-base.en.bin";
    double at = 0;
    for (const auto& text : texts) {
        transcript.segments.push_back({at, at + 2, text});
        at += 3;
    }
    return transcript;
}

// A podcast with episodes "a" and "b", each transcribed with its own lines,
// "a" also diarized, analysed and summarised.
class EpisodeInspectorTest : public testing::ModelFixture {
protected:
    void SetUp() override {
        entry = addPodcast("Show");
        addEpisodes(entry, {{"a", 1}, {"b", 2}});
        // Keys are found by title. The conditional picks the variable to assign: "Episode a" fills
        // keyA and the other title fills keyB, which works for exactly two episodes. Both must be
        // set before stem() or writeTranscript() is called.
        for (const auto& ref : store(entry)->episodeRefs()) {
            (ref.title == "Episode a" ? keyA : keyB) = ref.key;
        }
        writeTranscript(keyA, {"Hello and welcome", "Café talk", "Goodbye"});
        writeTranscript(keyB, {"Second episode", "More cafe"});

        // The speakers change at 4 s, inside the second segment (3 to 5 s), so turns and segments
        // do not coincide: three segments become two turns. A cluster's last value is its seconds
        // of speech; the 5 of S2 returns as "0:05" in the speaker list.
        Diarization diarization;
        diarization.episodeKey = keyA;
        diarization.segments = {{"S1", 0, 4}, {"S2", 4, 9}};
        diarization.clusters = {{"S1", {}, 4}, {"S2", {}, 5}};
        DiarizationFiles::save(diarization, DiarizationFiles::url(stem(keyA), entry.folder()));
        store(entry)->markDiarized(keyA);

        Analysis analysis;
        analysis.episodeKey = keyA;
        analysis.model = "m";
        analysis.values["episode_type"] = {"interview"};
        // The flag and the count come back in the inspector's truncation note, where 300000 is
        // written as 300,000.
        analysis.transcriptTruncated = true;
        analysis.transcriptChars = 300000;
        AnalysisFiles::save(analysis, AnalysisFiles::url(stem(keyA), entry.folder()));
        // The last two numbers bring out both forms of the analysis tab's text: 999 stays whole,
        // 12345 is shortened to 12k.
        store(entry)->markAnalyzed(keyA, "fingerprint", "m", 999, 12345);

        EpisodeSummary summary;
        summary.episodeKey = keyA;
        summary.model = "m";
        // 150 words make one minute at the rate the summary tab reckons with, hence "about 1:00
        // aloud". The space left at the end adds no word.
        for (int i = 0; i < 150; ++i) summary.text += "word ";
        SummaryFiles::save(summary, SummaryFiles::url(stem(keyA), entry.folder()));
        store(entry)->markSummarized(keyA);
    }

    // The file name shared by an episode's transcript, diarization, analysis and summary. The key
    // must be one the store holds, since the record is dereferenced directly.
    std::string stem(const std::string& key) { return store(entry)->episodeRef(key)->fileStem(); }

    // Writes the file first and marks the record second, so a record that says transcribed has its
    // file by then. A test that needs the two to disagree changes the record afterwards.
    void writeTranscript(const std::string& key, const std::vector<std::string>& texts) {
        TranscriptFiles::save(transcriptOf(key, texts), TranscriptFiles::path(stem(key), entry.folder()));
        store(entry)->markTranscribed(key);
    }

    // Goes from the app model to the podcast to the episode, as a key means something only within
    // its podcast. It returns without waiting for the loads, so callers follow it with waitFor().
    // Calling it again on the same inspector moves that inspector to another episode.
    void show(EpisodeInspectorModel& inspector, const std::string& key) {
        inspector.setAppModel(&model());
        inspector.setPodcastId(QString::fromStdString(entry.id.text()));
        inspector.setEpisodeKey(QString::fromStdString(key));
    }

    LibraryEntry entry;
    std::string keyA, keyB;
};

TEST_F(EpisodeInspectorTest, ShowsTheEpisodeAndItsFourFiles) {
    EpisodeInspectorModel inspector;
    show(inspector, keyA);
    // The four files may land at different times, so the wait covers all of them before a text is
    // compared.
    waitFor([&] {
        return inspector.transcriptLoaded() && inspector.diarizationLoaded() && inspector.currentAnalysis() &&
               inspector.currentSummary();
    });
    EXPECT_EQ(inspector.title(), QStringLiteral("Episode a"));
    // The model name loses its "ggml-" start and its ".bin" end. The last part of the text fits
    // these segments, which hold a start, an end and a text but no word times.
    EXPECT_EQ(inspector.transcriptTab().value(QStringLiteral("text")).toString(),
              QStringLiteral("Transcribed · 3 segments · base.en · before word timing"));
    EXPECT_EQ(inspector.speakersTab().value(QStringLiteral("text")).toString(), QStringLiteral("2 speakers · 2 turns"));
    // 28 characters reach up to the space after "12k"; whatever the tab writes after that is left
    // out of the comparison.
    EXPECT_EQ(inspector.analysisTab().value(QStringLiteral("text")).toString().left(28),
              QStringLiteral("Analyzed · m · 999 in / 12k "));
    EXPECT_EQ(inspector.summaryTab().value(QStringLiteral("text")).toString(),
              QStringLiteral("Summarized · 150 words, about 1:00 aloud · m"));
    EXPECT_EQ(inspector.truncationNote(), QStringLiteral("The transcript was cut at 300,000 characters."));
    // A loaded speaker finding shows the turns.
    EXPECT_TRUE(inspector.bySpeaker());
    const auto speakers = inspector.speakerRows();
    ASSERT_EQ(speakers.size(), 2);
    EXPECT_EQ(speakers[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Speaker 1"));
    // With the speaker view off the list has one row per segment, 3 rows in place of the two
    // turns.
    inspector.setBySpeaker(false);
    auto* rows = qobject_cast<QAbstractItemModel*>(inspector.rowsObject());
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->rowCount(), 3);
}

TEST_F(EpisodeInspectorTest, AStateNotDoneShowsNoFileEvenWhenOneExists) {
    // The file is there, the record says not transcribed: it is never read.
    store(entry)->clearTranscript(keyB);
    EpisodeInspectorModel inspector;
    show(inspector, keyB);
    waitFor([&] { return inspector.hasEpisode(); });
    // Running the queue gives a read that was started by mistake the time to land. Without it the
    // next check could pass merely by being early.
    queue_->runAll();
    EXPECT_FALSE(inspector.transcriptLoaded());
    EXPECT_EQ(inspector.transcriptTab().value(QStringLiteral("text")).toString(), QStringLiteral("Not transcribed"));

    // A loaded transcript whose state leaves done is cleared at once.
    show(inspector, keyA);
    waitFor([&] { return inspector.transcriptLoaded(); });
    store(entry)->markTranscriptFailed(keyA, "broke");
    waitFor([&] { return !inspector.transcriptLoaded(); });
    EXPECT_EQ(inspector.lastError(), QStringLiteral("broke"));
}

TEST_F(EpisodeInspectorTest, AnotherEpisodesValueIsNeverShown) {
    EpisodeInspectorModel inspector;
    show(inspector, keyA);
    waitFor([&] { return inspector.transcriptLoaded(); });
    // The checks up to the next wait run before b's data is in. Title and rows must be empty then,
    // so the inspector shows nothing for a moment rather than a mix of two episodes.
    inspector.setEpisodeKey(QString::fromStdString(keyB));
    // Episode a's transcript is still held, but not as b's.
    EXPECT_FALSE(inspector.transcriptLoaded());
    EXPECT_EQ(inspector.title(), QString());
    // Fetched once and used across the change of episode: the inspector has to refill this same
    // list model, not replace it.
    auto* rows = qobject_cast<QAbstractItemModel*>(inspector.rowsObject());
    EXPECT_EQ(rows->rowCount(), 0);
    waitFor([&] { return inspector.transcriptLoaded(); });
    EXPECT_EQ(inspector.currentTranscript()->episodeKey, keyB);
    EXPECT_EQ(rows->rowCount(), 2);
    // Back and forth before anything answers: only the last episode's read lands.
    inspector.setEpisodeKey(QString::fromStdString(keyA));
    inspector.setEpisodeKey(QString::fromStdString(keyB));
    inspector.setEpisodeKey(QString::fromStdString(keyA));
    waitFor([&] { return inspector.transcriptLoaded(); });
    // The wait may end as soon as a's read lands. Draining the queue lets a late answer for b
    // arrive as well, and the transcript must still be a's afterwards.
    queue_->runAll();
    EXPECT_EQ(inspector.currentTranscript()->episodeKey, keyA);
}

TEST_F(EpisodeInspectorTest, ARevealWaitsForItsOwnEpisodesTranscript) {
    EpisodeInspectorModel inspector;
    show(inspector, keyA);
    waitFor([&] { return inspector.transcriptLoaded(); });
    inspector.setBySpeaker(false);

    // The search asks for episode b while a is on screen: nothing happens yet.
    TranscriptReveal reveal;
    // A reveal names its podcast and episode besides the time and the query, so the inspector can
    // tell that the request is not for the episode it shows and hold it back.
    reveal.podcast = entry.id;
    reveal.episodeKey = keyB;
    reveal.time = 4;
    reveal.query = "cafe";
    model().library().transcriptReveal.set(reveal);
    EXPECT_TRUE(inspector.revealPending());
    EXPECT_EQ(inspector.tab(), QStringLiteral("notes"));
    // Typing meanwhile moves nothing: the reveal will set the place.
    const int tokenWhilePending = inspector.scrollToken();
    inspector.setTranscriptQuery(QStringLiteral("welcome"));
    EXPECT_EQ(inspector.scrollToken(), tokenWhilePending);
    EXPECT_EQ(inspector.countText(), QStringLiteral("1 of 1"));

    // The view moves to b; a's transcript is still held and must not take it.
    inspector.setEpisodeKey(QString::fromStdString(keyB));
    EXPECT_TRUE(inspector.revealPending());
    // Read after the change of episode, so a scroll caused by the change itself is not taken for
    // the reveal's.
    const int tokenBefore = inspector.scrollToken();
    waitFor([&] { return !inspector.revealPending(); });
    EXPECT_EQ(inspector.currentTranscript()->episodeKey, keyB);
    EXPECT_EQ(inspector.tab(), QStringLiteral("transcript"));
    EXPECT_EQ(inspector.transcriptQuery(), QStringLiteral("cafe"));
    // 4 s lies in row 1 of b ("More cafe", 3 to 5 s), which matches.
    EXPECT_EQ(inspector.scrollRow(), 1);
    EXPECT_GT(inspector.scrollToken(), tokenBefore);
    EXPECT_EQ(inspector.countText(), QStringLiteral("1 of 1"));
    // A reveal is used up when it lands. With the shared value empty, there is nothing left to
    // repeat the jump.
    EXPECT_FALSE(model().library().transcriptReveal.get().has_value());
}

TEST_F(EpisodeInspectorTest, FindStepsAndARevealOfTheShownEpisodeIsImmediate) {
    EpisodeInspectorModel inspector;
    show(inspector, keyA);
    waitFor([&] { return inspector.transcriptLoaded(); });
    inspector.setBySpeaker(false);
    // Case is ignored: the capitals find "Café talk" in row 1.
    inspector.setTranscriptQuery(QStringLiteral("CAFÉ"));
    EXPECT_EQ(inspector.countText(), QStringLiteral("1 of 1"));
    EXPECT_EQ(inspector.scrollRow(), 1);
    inspector.setTranscriptQuery(QStringLiteral("o"));  // rows 0, 2
    EXPECT_EQ(inspector.countText(), QStringLiteral("1 of 2"));
    // Stepping back from the first match wraps round to the last: 1 of 2 in row 0 becomes 2 of 2
    // in row 2.
    inspector.stepMatch(-1);
    EXPECT_EQ(inspector.countText(), QStringLiteral("2 of 2"));
    EXPECT_EQ(inspector.scrollRow(), 2);
    // A query of blanks counts as no query, although the segments do contain spaces: the count
    // text is empty and the scroll row is -1.
    inspector.setTranscriptQuery(QStringLiteral("   "));
    EXPECT_EQ(inspector.countText(), QString());
    EXPECT_EQ(inspector.scrollRow(), -1);

    // 7 s lies in row 2 (6 to 8 s), whose "Goodbye" contains "good". The wanted transcript is
    // already on screen, so the checks follow without a wait.
    inspector.revealTranscript(7, QStringLiteral("good"));
    EXPECT_FALSE(inspector.revealPending());
    EXPECT_EQ(inspector.scrollRow(), 2);
    EXPECT_EQ(inspector.transcriptQuery(), QStringLiteral("good"));
}

TEST_F(EpisodeInspectorTest, TheRowsKeepTheListContractAndMarkThePlayingRow) {
    EpisodeInspectorModel inspector;
    auto* rows = qobject_cast<QAbstractItemModel*>(inspector.rowsObject());
    // Attached before an episode is set, so the tester also watches the first filling of the list.
    // In Fatal mode a broken model rule ends the run.
    QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    show(inspector, keyA);
    waitFor([&] { return inspector.transcriptLoaded() && inspector.diarizationLoaded(); });
    inspector.setBySpeaker(false);
    ASSERT_EQ(rows->rowCount(), 3);
    // Finds a role's number by the name QML uses. QHash::key() gives 0 for an unknown name, which
    // is Qt::DisplayRole, so a misspelt name reads another role instead of failing here.
    const auto role = [&](const char* name) { return rows->roleNames().key(name); };
    // Typed without its accent, the query still finds "Café talk", which makes row 1 the current
    // match and puts a bold run into its rich text.
    inspector.setTranscriptQuery(QStringLiteral("cafe"));
    EXPECT_TRUE(rows->index(1, 0).data(role("current")).toBool());
    EXPECT_TRUE(rows->index(1, 0).data(role("richText")).toString().contains(QStringLiteral("<b style")));
    EXPECT_EQ(rows->index(2, 0).data(role("timeText")).toString(), QStringLiteral("0:06"));

    // Rows 0 to 2 s, 3 to 5 s, 6 to 8 s; only while this episode plays.
    inspector.setPlayerTime(3.5);
    EXPECT_FALSE(rows->index(1, 0).data(role("playing")).toBool());
    inspector.setNowPlaying(true);
    EXPECT_TRUE(rows->index(1, 0).data(role("playing")).toBool());
    // 5.5 s falls in the gap between row 1, which ends at 5 s, and row 2, which starts at 6 s, so
    // neither is marked.
    inspector.setPlayerTime(5.5);
    EXPECT_FALSE(rows->index(1, 0).data(role("playing")).toBool());
    EXPECT_FALSE(rows->index(2, 0).data(role("playing")).toBool());
    inspector.setBySpeaker(true);
    EXPECT_EQ(rows->rowCount(), 2);
    EXPECT_TRUE(rows->index(0, 0).data(role("turn")).toBool());
    // The number in a label does not follow who speaks first: S1 opens the episode, with 4 s of
    // speech to the 5 s of S2, and the first turn is still "Speaker 2".
    EXPECT_EQ(rows->index(0, 0).data(role("label")).toString(), QStringLiteral("Speaker 2"));
}

TEST_F(EpisodeInspectorTest, ASpeakerChangeReloadsTheSpeakersAndTurnsAgain) {
    EpisodeInspectorModel inspector;
    show(inspector, keyA);
    waitFor([&] { return inspector.diarizationLoaded() && inspector.transcriptLoaded(); });
    // Switched off by hand, so that a later true must come from the reload.
    inspector.setBySpeaker(false);
    // Raising the podcast's speaker revision announces a change of speakers; no file is touched
    // here. The reload turns the speaker view on again and must leave the loaded transcript in
    // place.
    LibraryController::raise(model().speakers().speakerRevisions, entry.id);
    waitFor([&] { return inspector.bySpeaker(); });
    EXPECT_TRUE(inspector.transcriptLoaded());
}

TEST_F(EpisodeInspectorTest, EveryTabLoadsHeadlessWithoutWarnings) {
    QmlLoad load(QStringLiteral("views/inspector/EpisodeInspector.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())},
                  {QStringLiteral("podcastId"), QString::fromStdString(entry.id.text())},
                  {QStringLiteral("episodeKey"), QString::fromStdString(keyA)}});
    auto* root = qobject_cast<QQuickItem*>(load.root());
    ASSERT_NE(root, nullptr) << load.warnings().toStdString();
    root->setSize(QSizeF(480, 800));
    auto* inspector = qobject_cast<EpisodeInspectorModel*>(root->property("model").value<QObject*>());
    ASSERT_NE(inspector, nullptr);
    waitFor([&] { return inspector->transcriptLoaded() && inspector->currentSummary() != nullptr; });
    for (const char* tab : {"notes", "audio", "transcript", "speakers", "analysis"}) {
        SCOPED_TRACE(tab);
        root->setProperty("tab", QString::fromUtf8(tab));
        // Events come first, so the view reacts to the new tab, then the queued work this may have
        // started. The stack's index must equal the tab's place in the list, for example 2 for
        // "transcript".
        QCoreApplication::processEvents();
        queue_->runAll();
        EXPECT_EQ(load.find(QStringLiteral("tabStack"))->property("currentIndex").toInt(),
                  QStringList({"notes", "audio", "transcript", "speakers", "analysis"}).indexOf(tab));
    }
    // The analysis tab is the last shown: its summary section is there.
    EXPECT_TRUE(load.find(QStringLiteral("summarySection"))->property("visible").toBool());
    EXPECT_EQ(load.find(QStringLiteral("truncationNote"))->property("text").toString(),
              QStringLiteral("The transcript was cut at 300,000 characters."));
    // Two rows and not three: the speakers have loaded, so the list shows turns.
    EXPECT_EQ(load.find(QStringLiteral("transcriptList"))->property("count").toInt(), 2);
    // QML functions with untyped parameters take QVariant arguments, hence the Q_ARG types. "bye"
    // occurs in "Goodbye" alone, while 1.0 s lies in the first segment; the count is 1 of 1 and
    // the tab goes from analysis to transcript.
    QMetaObject::invokeMethod(root, "revealTranscript", Q_ARG(QVariant, 1.0), Q_ARG(QVariant, QStringLiteral("bye")));
    queue_->runAll();
    EXPECT_EQ(load.find(QStringLiteral("matchCount"))->property("text").toString(), QStringLiteral("1 of 1"));
    EXPECT_EQ(inspector->tab(), QStringLiteral("transcript"));
    // Asked for last, so it covers the loading, the five tabs and the reveal.
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// A control of one row the repeater made.
QObject* inRow(const QmlLoad& load, int row, const char* name) {
    // Stays null if the repeater has no such row, and the function then returns null, as it does
    // for an object name the row lacks. Rows must exist by then, which is why the tests run
    // processEvents() after the model has changed.
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(load.find(QStringLiteral("speakerList")), "itemAt", Q_RETURN_ARG(QQuickItem*, item),
                              Q_ARG(int, row));
    return item ? item->findChild<QObject*>(QString::fromUtf8(name)) : nullptr;
}

TEST_F(EpisodeInspectorTest, AllSpeakersListOrdersRenamesAndMerges) {
    SpeakerRegistry registry;
    auto ada = registry.speakerCreatingNamed("Ada");
    auto bo = registry.speakerCreatingNamed("Bo");
    registry.save(entry.folder());
    Diarization diarization = DiarizationFiles::load(stem(keyA), entry.folder()).value();
    // Cluster 1 is S2. Tying it to Bo and confirming it gives him one episode, one confirmed and
    // 0:05; S1 stays unnamed and adds nothing to the header's count of two.
    diarization.clusters[1].globalSpeakerID = bo.id;
    diarization.clusters[1].confirmed = true;
    DiarizationFiles::save(diarization, DiarizationFiles::url(stem(keyA), entry.folder()));

    QmlLoad load(QStringLiteral("views/podcast/AllSpeakersList.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())},
                  {QStringLiteral("podcastId"), QString::fromStdString(entry.id.text())}});
    auto* root = qobject_cast<QQuickItem*>(load.root());
    ASSERT_NE(root, nullptr) << load.warnings().toStdString();
    root->setSize(QSizeF(700, 500));
    auto* speakers = qobject_cast<AllSpeakersModel*>(root->property("model").value<QObject*>());
    ASSERT_NE(speakers, nullptr);
    waitFor([&] { return speakers->speakers().size() == 2 && !speakers->stats().empty(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(load.find(QStringLiteral("speakersHeader"))->property("text").toString(),
              QStringLiteral("2 named speakers"));
    // Bo speaks in one episode, Ada in none: Bo first.
    EXPECT_EQ(inRow(load, 0, "speakerName")->property("text").toString(), QStringLiteral("Bo"));
    EXPECT_EQ(inRow(load, 0, "speakerStats")->property("text").toString(),
              QStringLiteral("1 episode · 1 confirmed · 0:05"));
    ASSERT_NE(inRow(load, 1, "mergeMenu"), nullptr);
    EXPECT_TRUE(inRow(load, 1, "mergeMenu")->property("visible").toBool());

    // An edit left without Return stores nothing; Return stores the trimmed name.
    const auto adaId = QString::fromStdString(ada.id.text());
    speakers->editName(adaId, QStringLiteral("  Ada Lovelace "));
    // Runs whatever editName() might have queued, so a save would have reached the file before it
    // is read back.
    queue_->runAll();
    EXPECT_EQ(SpeakerRegistry::load(entry.folder()).speaker(ada.id)->name, "Ada");
    speakers->commitName(adaId);
    waitFor([&] { return SpeakerRegistry::load(entry.folder()).speaker(ada.id)->name == "Ada Lovelace"; });
    // The name on disk and the name in the model's list are separate steps, so the list gets its
    // own wait. Ada is still at index 1, since Bo is the one with an episode.
    waitFor([&] {
        return speakers->speakers().size() == 2 &&
               speakers->speakers()[1].toMap().value(QStringLiteral("name")) == QStringLiteral("Ada Lovelace");
    });

    // Bo folded into Ada: one speaker left, with Bo's episode.
    speakers->merge(QString::fromStdString(bo.id.text()), adaId);
    // contains() matters here: counts left from before the merge could be non-empty without an
    // entry for Ada, which at() below needs.
    waitFor([&] {
        return speakers->speakers().size() == 1 && !speakers->stats().empty() && speakers->stats().contains(ada.id);
    });
    EXPECT_EQ(speakers->header(), QStringLiteral("1 named speaker"));
    EXPECT_EQ(speakers->stats().at(ada.id).episodes, 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(speakers->speakers()[0].toMap().value(QStringLiteral("mergeTargets")).toList().isEmpty());
    // With one speaker left the menu object still exists but is hidden, as there is nobody to
    // merge into.
    auto* menu = inRow(load, 0, "mergeMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->property("visible").toBool());
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// At the width the list has beside the inspector in the smallest main window,
// the name field gives way before a speaker's counts are cut.
TEST_F(EpisodeInspectorTest, AllSpeakersListShowsTheCountsWholeInANarrowColumn) {
    SpeakerRegistry registry;
    registry.speakerCreatingNamed("Ada");
    auto bo = registry.speakerCreatingNamed("Bo");
    registry.save(entry.folder());
    Diarization diarization = DiarizationFiles::load(stem(keyA), entry.folder()).value();
    diarization.clusters[1].globalSpeakerID = bo.id;
    diarization.clusters[1].confirmed = true;
    DiarizationFiles::save(diarization, DiarizationFiles::url(stem(keyA), entry.folder()));

    // Both values are required properties, so they must be passed in when the window is created.
    // They are handed on through the window's id, because "appModel: appModel" would bind the
    // list's property to itself.
    static const QByteArray source = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    id: window
    required property QtObject appModel
    required property string podcastId
    width: 580; height: 500; visible: true
    AllSpeakersList {
        objectName: "allSpeakersList"
        anchors.fill: parent
        appModel: window.appModel
        podcastId: window.podcastId
    }
}
)";
    QmlLoad load(QStringLiteral("components/Caption.qml"));
    auto* window = qobject_cast<QQuickWindow*>(
        testing::loadWindowBeside(load, source, QStringLiteral("views/podcast/AllSpeakersWindow.qml"),
                                  {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())},
                                   {QStringLiteral("podcastId"), QString::fromStdString(entry.id.text())}}));
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    auto* list = window->findChild<QQuickItem*>(QStringLiteral("allSpeakersList"));
    auto* speakers = qobject_cast<AllSpeakersModel*>(list->property("model").value<QObject*>());
    ASSERT_NE(speakers, nullptr);
    waitFor([&] { return speakers->speakers().size() == 2 && !speakers->stats().empty(); });
    QCoreApplication::processEvents();
    // The same window is resized, so the layout must hold in the narrow case and adapt again when
    // there is room.
    for (const int width : {580, 900}) {
        SCOPED_TRACE(width);
        window->setWidth(width);
        QCoreApplication::processEvents();
        int rows = 0;
        for (auto* stats : testing::itemsBelow(window->contentItem())) {
            if (stats->objectName() != QStringLiteral("speakerStats")) continue;
            // Searched from the parent of the counts, so the two items compared belong to one
            // speaker's row.
            auto* name = testing::findItem(stats->parentItem(), QStringLiteral("speakerName"));
            ASSERT_NE(name, nullptr);
            const QString text = stats->property("text").toString();
            // An empty text is not truncated, so without this check the next one would pass on a
            // row that shows nothing.
            ASSERT_FALSE(text.isEmpty());
            EXPECT_FALSE(stats->property("truncated").toBool()) << text.toStdString() << " in " << stats->width();
            EXPECT_GE(name->width(), 120) << "the name stays long enough to edit";
            EXPECT_LE(name->width(), 220);
            ++rows;
        }
        // Shows that the loop met both speakers; had no item matched, its checks would not have
        // run at all.
        EXPECT_EQ(rows, 2);
    }
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app
