/*
 * Tests the sheet that hands a prompt to the user's own chatbot and takes the answer back by
 * clipboard. A test seeds episodes with podcastOf(), queues some with ask(), waits in loaded(),
 * then copies, pastes or skips and checks both the sheet's texts and what was stored. The
 * library's manualQueue is the link: setting it opens the sheet, and closing the sheet or keeping
 * the last answer empties it. podcastOf() has to come first, because the other helpers read the
 * podcast it sets.
 */
#include <gtest/gtest.h>

#include "ModelTestFixture.h"
#include "SettingsFakes.h"
#include "analysis/Analysis.h"
#include "feeds/ParsedFeed.h"
#include "model/podcast/ManualAnalysisSheetModel.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app {
namespace {

using testing::ModelFixture;
using testing::RecordingDesktop;

// One host, two guests and one topic, which are the counts the summary of a kept answer must show.
constexpr auto answer = R"({"hosts": ["Ann"], "guests": ["Bob", "Cy"], "topics": ["AI"]})";

class ManualAnalysisSheetTest : public ModelFixture {
protected:
    // Takes the fixture's services but puts in the recording desktop. The test holds the same
    // object, so it can fill the clipboard and see what was copied.
    AppServices services() {
        auto services = ModelFixture::services();
        services.desktop = desktop_;
        return services;
    }
    // Builds the model on first use and hands out the same one afterwards, so the helpers can be
    // called in any number without starting a second model.
    AppModel& built() {
        if (!model_) model_ = std::make_unique<AppModel>(services());
        return *model_;
    }
    ManualAnalysisSheetModel& sheet() {
        return *qobject_cast<ManualAnalysisSheetModel*>(built().solutions().manualSheetObject());
    }
    // A podcast of `count` episodes on copy and paste; `transcribed` of them have a transcript.
    LibraryEntry podcastOf(int count, const std::vector<std::string>& transcribed) {
        built();
        podcast_ = addPodcast("Daily");
        std::vector<testing::EpisodeSeed> seeds;
        // Keys run from E1 up to the count, and each episode's number matches its key.
        for (int i = 1; i <= count; ++i) seeds.push_back({"E" + std::to_string(i), i});
        addEpisodes(*podcast_, seeds);
        for (const auto& key : transcribed) {
            Transcript transcript;
            transcript.segments = {{0, 1, "Hello from " + key}, {1, 2, "and goodbye"}};
            TranscriptFiles::save(transcript, TranscriptFiles::pathForKey(key, podcast_->folder()));
            // Marked only after the file has been saved, so the store does not speak of a
            // transcript that is not on disk yet.
            store(*podcast_)->markTranscribed(key);
        }
        return *podcast_;
    }
    // Each key must belong to an episode of podcast_, because the looked-up reference is used
    // without a check. The queue gets a random id, so two queues differ even with the same
    // episodes in them.
    void ask(const std::vector<std::string>& keys) {
        std::vector<EpisodeRef> episodes;
        for (const auto& key : keys) episodes.push_back(*store(*podcast_)->episodeRef(key));
        built().library().manualQueue.set(ManualAnalysisQueue{Uuid::random(), podcast_->id, episodes});
    }
    // Ends on a request or on a problem: an episode without a transcript gets only a problem, and
    // waiting for a request alone would not end.
    void loaded() {
        waitFor([&] { return sheet().hasRequest() || !sheet().problem().isEmpty(); });
    }
    // Looks at the file on disk, not at what the sheet reports.
    bool analysed(const std::string& key) {
        return AnalysisFiles::load(EpisodeKey::fileStem(key), podcast_->folder()).has_value();
    }

    std::shared_ptr<RecordingDesktop> desktop_ = std::make_shared<RecordingDesktop>();
    std::optional<LibraryEntry> podcast_;
};

TEST_F(ManualAnalysisSheetTest, CopyThenPasteKeepsTheAnswerAndMovesOn) {
    podcastOf(3, {"E1", "E2", "E3"});
    ask({"E1", "E2", "E3"});
    auto& s = sheet();
    EXPECT_TRUE(s.isOpen());
    loaded();
    EXPECT_EQ(s.episodeTitle(), "Episode E1");
    EXPECT_EQ(s.progress(), "1 of 3 episodes \u00B7 0 done");
    EXPECT_EQ(s.closeTitle(), "Cancel");
    EXPECT_TRUE(s.requestText().contains("=====  THE EPISODE  ====="));
    EXPECT_TRUE(s.lengthText().endsWith(" characters"));

    s.copyPrompt();
    EXPECT_EQ(desktop_->copied.back(), s.requestText());
    EXPECT_EQ(s.copyTitle(), "Copied");

    // The chatbot's answer, with blank lines around it, handed over untrimmed.
    desktop_->clipboard = QString::fromUtf8("\n\n") + answer + "\n\n";
    // Set before pasting, so the pause after a kept answer is held and the summary can be checked
    // while the sheet is still on the first episode.
    sleeper_->setHolding(true);
    s.pasteAnswer();
    EXPECT_TRUE(s.busy());
    EXPECT_FALSE(s.pasteEnabled());
    waitFor([&] { return !s.kept().isEmpty(); });
    EXPECT_EQ(s.kept(), "Kept: 1 hosts, 2 guests, 1 topics");
    EXPECT_EQ(s.done(), 1);
    EXPECT_EQ(s.index(), 0);  // the summary shows for a moment first
    EXPECT_TRUE(analysed("E1"));
    const auto stored = AnalysisFiles::load(EpisodeKey::fileStem("E1"), podcast_->folder());
    // The stored raw response keeps the blank lines around the JSON; finding the answer in it must
    // not alter the text.
    EXPECT_EQ(stored->rawResponse, desktop_->clipboard->toStdString());
    EXPECT_EQ(stored->provider, LLMProviderKind::manual);
    EXPECT_EQ(built().library().analysisRevision(podcast_->id, "E1"), 1);

    // Waits until the pause has really begun, so that the release below has something to let go.
    sleeper_->waitUntilHeld(1);
    EXPECT_EQ(sleeper_->sleeps().back(), ManualAnalysisSheetModel::keptPause);
    sleeper_->release();
    waitFor([&] { return s.index() == 1; });
    // The index moves on before the next prompt need be ready, so the sheet is waited for once
    // more.
    loaded();
    EXPECT_EQ(s.progress(), "2 of 3 episodes \u00B7 1 done");
    EXPECT_TRUE(s.showsSkip());
    EXPECT_EQ(s.closeTitle(), "Done");
    EXPECT_EQ(s.copyTitle(), "Copy Prompt");
    EXPECT_EQ(s.kept(), "");
    EXPECT_FALSE(s.busy());

    s.skip();
    loaded();
    EXPECT_EQ(s.index(), 2);
    EXPECT_FALSE(s.showsSkip());
    // Skipping stores nothing for the episode passed over.
    EXPECT_FALSE(analysed("E2"));
    s.close();
    EXPECT_FALSE(built().library().manualQueue->has_value());
    EXPECT_FALSE(s.isOpen());
}

TEST_F(ManualAnalysisSheetTest, BadPastesSayWhatToDoAndStoreNothing) {
    podcastOf(1, {"E1"});
    ask({"E1"});
    auto& s = sheet();
    loaded();
    // A queue of one shows no progress and offers no skip. The close button says Done on the last
    // episode even with nothing kept, whereas the first of three says Cancel.
    EXPECT_EQ(s.progress(), "");
    EXPECT_FALSE(s.showsSkip());
    EXPECT_EQ(s.closeTitle(), "Done");

    struct Case {
        const char* what;
        std::optional<QString> clipboard;
        QString problem;
    };
    // Built after loaded(), because the third case needs the finished prompt text.
    const Case cases[] = {
        {"no text", std::nullopt, "The clipboard holds no text. Copy the chatbot's answer first."},
        {"blanks only", QString(" \n\t\n"), "The clipboard holds no text. Copy the chatbot's answer first."},
        {"the prompt itself", s.requestText(),
         "That is the prompt itself, still on the clipboard. Copy the chatbot's answer, then paste."},
    };
    for (const auto& c : cases) {
        desktop_->clipboard = c.clipboard;
        s.pasteAnswer();
        waitFor([&] { return !s.busy(); });
        EXPECT_EQ(s.problem(), c.problem) << c.what;
        // The request stays after a bad paste, so the user can simply try again.
        EXPECT_TRUE(s.hasRequest()) << c.what;
    }
    desktop_->clipboard = QStringLiteral("Sure! Here are the tags you asked for.");
    s.pasteAnswer();
    waitFor([&] { return !s.busy(); });
    // Only the beginning and the end are compared; between them stands the reason why the text
    // could not be read.
    EXPECT_TRUE(s.problem().startsWith("That doesn't read as the answer the prompt asked for: "));
    EXPECT_TRUE(s.problem().endsWith(" Copy the chatbot's whole reply, the JSON with its braces, and paste again."));
    EXPECT_FALSE(analysed("E1"));
    EXPECT_EQ(s.done(), 0);
    // The revision stays at 0, so nothing that follows it is told of a new analysis.
    EXPECT_EQ(built().library().analysisRevision(podcast_->id, "E1"), 0);

    // The last answer kept closes the sheet.
    desktop_->clipboard = QString::fromUtf8(answer);
    s.pasteAnswer();
    waitFor([&] { return !s.isOpen(); });
    EXPECT_TRUE(analysed("E1"));
    EXPECT_FALSE(built().library().manualQueue->has_value());
}

TEST_F(ManualAnalysisSheetTest, AnEpisodeWithoutTranscriptCanOnlyBeSkipped) {
    // Only E2 has a transcript, so the sheet starts on an episode it cannot build a prompt for.
    podcastOf(2, {"E2"});
    ask({"E1", "E2"});
    auto& s = sheet();
    loaded();
    EXPECT_EQ(s.problem(), "Transcribe the episode first; there is nothing to analyze.");
    EXPECT_FALSE(s.copyEnabled());
    EXPECT_FALSE(s.pasteEnabled());
    EXPECT_EQ(s.requestText(), "");
    EXPECT_TRUE(s.showsSkip());
    s.skip();
    loaded();
    EXPECT_EQ(s.problem(), "");
    EXPECT_TRUE(s.pasteEnabled());
    EXPECT_EQ(s.closeTitle(), "Done");
}

TEST_F(ManualAnalysisSheetTest, AnUntitledEpisodeGoesByItsName) {
    podcastOf(1, {});
    // Adds an untitled episode with the number 4 beside E1; the expected name is made from the
    // same number.
    addEpisodes(*podcast_, {{"U", 4, true, true}});
    ask({"U"});
    loaded();
    EXPECT_EQ(sheet().episodeTitle().toStdString(), testing::untitledName(4));
}

TEST_F(ManualAnalysisSheetTest, ANewQueueStartsAgainAtItsFirstEpisode) {
    podcastOf(3, {"E1", "E2", "E3"});
    ask({"E1", "E2"});
    auto& s = sheet();
    loaded();
    s.skip();
    loaded();
    ASSERT_EQ(s.index(), 1);
    // The new queue holds the old episodes in other places. A kept index of 1 would now point at
    // E1, so the sheet must go back to 0 and show E3.
    ask({"E3", "E1", "E2"});
    loaded();
    EXPECT_EQ(s.index(), 0);
    EXPECT_EQ(s.episodeTitle(), "Episode E3");
    EXPECT_EQ(s.progress(), "1 of 3 episodes \u00B7 0 done");
}

}  // namespace
}  // namespace velmarin::app
