/*
 * Checks the share sheet from two sides: its model alone, and the QML built on that model, both
 * over the fixture's application model with the sharing site faked by a local server. The helpers
 * mark episodes as analysed, store a token or write a share's stage straight into the model.
 * Opening a sheet starts work that ends later with the appeared signal, so the tests connect their
 * spies, act, and wait before they read results. What reached the site is read back from the
 * server's list of requests.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include "FakePublishSite.h"
#include "ModelTestFixture.h"
#include "VisualTree.h"
#include "model/sharing/ShareSheetModel.h"
#include "sharing/Exchange.h"

namespace velmarin::app {
namespace {

using testing::FakeSite;
using testing::findItem;
using testing::ModelFixture;
using testing::QmlLoad;
using Status = SubmissionStanding::Status;

// The sharing site is the fake site's "/fans/" root.
class ShareSheetTest : public ModelFixture {
protected:
    ShareSheetTest() {
        // The address has a path of its own, so requests must arrive below it: the tests look for
        // them under /fans/api/v1/ and not /api/v1/.
        defaults_->set(Exchange::siteKey, site_.server.url("/fans/"));
        podcast_ = addPodcast("Daily");
    }
    // Marks the first `count` episodes of the podcast as analysed.
    void analyse(std::size_t count) {
        const auto refs = store(podcast_)->episodeRefs();
        // The second bound caps the count at the episodes there are. Marking starts from the first
        // episode each time, so analyse(1) followed by analyse(3) leaves three analysed, not four.
        for (std::size_t i = 0; i < count && i < refs.size(); ++i) {
            store(podcast_)->markAnalyzed(refs[i].key, "fp", "model", 1, 1);
        }
    }
    void giveToken() {
        await([&](std::function<void()> done) {
            model().sharing().setSharingToken("tok-share", [done](bool) { done(); });
        });
    }
    // A sheet over the model for the podcast, shown, once its appearance is through.
    std::unique_ptr<ShareSheetModel> sheet() {
        auto made = std::make_unique<ShareSheetModel>();
        made->setAppModel(&model());
        made->setPodcastId(QString::fromStdString(podcast_.id.text()));
        // The spy is connected before setActive(true), so the signal counts even if it comes at
        // once. The app model and the podcast are set earlier still, since the opening counts that
        // podcast's analyses.
        QSignalSpy appeared(made.get(), &ShareSheetModel::appeared);
        made->setActive(true);
        waitFor([&] { return appeared.count() == 1; });
        return made;
    }
    // Puts a stage in the table the sheet reads, without running a share or calling the site. An
    // empty optional takes the podcast's entry out, which stands for no share at all.
    void setStage(std::optional<ShareStage> stage) {
        model().sharing().shares.change([&](auto& table) {
            if (stage) {
                table[podcast_.id] = *stage;
            } else {
                table.erase(podcast_.id);
            }
        });
    }

    FakeSite site_;
    LibraryEntry podcast_;
};

TEST_F(ShareSheetTest, EachOpeningCountsAnalysesAgainStartsANewNoteAndAsksForTheStanding) {
    addEpisodes(podcast_, {{"A", 1}, {"B", 2}, {"C", 3}});
    analyse(1);
    giveToken();
    // The remembered submission id is what the opening asks the site about; with none remembered
    // there is no request, as the next test shows.
    ShareRuns::remember(*defaults_, "sub-1", podcast_.id);
    site_.later = Status::approved;

    auto shown = std::make_unique<ShareSheetModel>();
    shown->setAppModel(&model());
    shown->setPodcastId(QString::fromStdString(podcast_.id.text()));
    EXPECT_EQ(shown->analysesText(), QStringLiteral("…"));
    // Not counted yet is kept apart from counted as zero: the text is an ellipsis and
    // nothingAnalyzed stays false until the count is in.
    EXPECT_FALSE(shown->nothingAnalyzed());
    QSignalSpy appeared(shown.get(), &ShareSheetModel::appeared);
    shown->setActive(true);
    EXPECT_EQ(shown->analysesText(), QStringLiteral("…")) << "not counted yet";
    EXPECT_FALSE(shown->canShare());
    waitFor([&] { return appeared.count() == 1; });
    EXPECT_EQ(shown->analysesText(), QStringLiteral("1 episode"));
    EXPECT_EQ(shown->title(), QStringLiteral("Daily"));
    // The standing of the remembered submission is shown.
    ASSERT_TRUE(shown->hasStage());
    EXPECT_EQ(shown->progressRows().front().toMap()[QStringLiteral("text")].toString(),
              QStringLiteral("Published in exchange.velmarin.app's directory."));
    EXPECT_EQ(shown->shareTitle(), QStringLiteral("Share Again"));

    shown->setNote(QStringLiteral("hello"));
    shown->setActive(false);
    // The analyses change while the sheet is closed, so a count kept from the first opening would
    // still say 1 and fail below.
    analyse(3);
    shown->setActive(true);
    EXPECT_TRUE(shown->note().isEmpty());
    EXPECT_EQ(shown->analysesText(), QStringLiteral("…"));
    waitFor([&] { return appeared.count() == 2; });
    EXPECT_EQ(shown->analysesText(), QStringLiteral("3 episodes"));
    EXPECT_EQ(site_.server.requests("GET", "/fans/api/v1/submissions/sub-1").size(), 2u);
}

TEST_F(ShareSheetTest, APodcastWithoutEpisodesCountsNothingAndCannotBeShared) {
    giveToken();
    auto shown = sheet();
    EXPECT_EQ(shown->analysesText(), QStringLiteral("0 episodes"));
    EXPECT_TRUE(shown->nothingAnalyzed());
    // With the token and a name both given, the missing analyses are what still keeps canShare
    // false.
    shown->setSubmitter(QStringLiteral("Ann"));
    EXPECT_FALSE(shown->canShare());
    EXPECT_FALSE(shown->hasStage()) << "nothing remembered, nothing asked";
    EXPECT_TRUE(site_.server.requests().empty());
}

TEST_F(ShareSheetTest, TheSettingsAreSharedAndTheShareGetsTheTrimmedNameAndTheNoteAsTyped) {
    addEpisodes(podcast_, {{"A", 1}});
    analyse(1);
    auto shown = sheet();
    EXPECT_TRUE(shown->includeTranscripts());
    EXPECT_TRUE(shown->includeSpeakers());
    shown->setSubmitter(QStringLiteral("  \t "));
    EXPECT_FALSE(shown->canShare());
    shown->setSubmitter(QStringLiteral("  Ann Lee\t"));
    EXPECT_FALSE(shown->canShare()) << "no token yet";
    EXPECT_FALSE(shown->hasToken());

    // The open sheet has to learn of the token by itself: the spy starts after the name is set, so
    // the signal it counts comes with the token.
    QSignalSpy changed(shown.get(), &ShareSheetModel::changed);
    giveToken();
    EXPECT_GT(changed.count(), 0);
    EXPECT_TRUE(shown->canShare());

    shown->setIncludeSpeakers(false);
    shown->setNote(QStringLiteral("  Be kind.\n"));
    EXPECT_EQ(defaults_->stringValue(ShareSheetModel::submitterKey), "  Ann Lee\t");
    // The fallback passed here is true, so a false can come only from the stored setting.
    EXPECT_FALSE(defaults_->boolValue(ShareSheetModel::speakersKey, true));
    // A second sheet reads the same settings, not the note.
    auto other = sheet();
    EXPECT_EQ(other->submitter(), QStringLiteral("  Ann Lee\t"));
    EXPECT_FALSE(other->includeSpeakers());
    EXPECT_TRUE(other->note().isEmpty());

    QSignalSpy ended(&model().shareRuns(), &ShareRuns::shareEnded);
    shown->share();
    // Both are read without waiting: share() has to make the sheet busy, and rule out another
    // share, before it returns.
    EXPECT_TRUE(shown->busy());
    EXPECT_FALSE(shown->canShare());
    waitFor([&] { return ended.count() == 1; });
    const auto announce = site_.server.requests("POST", "/fans/api/v1/submissions").front();
    const auto body = nlohmann::json::parse(announce.body);
    // The name is trimmed on its way to the site, from "  Ann Lee\t" to "Ann Lee", while the
    // setting keeps it as typed. The note goes out with its spaces and line break.
    EXPECT_EQ(body.at("submitter"), "Ann Lee");
    EXPECT_EQ(body.at("note"), "  Be kind.\n");
    EXPECT_EQ(shown->shareTitle(), QStringLiteral("Share Again"));
}

TEST_F(ShareSheetTest, TheSheetLoadsHeadlessAndShowsWhatEachStageAllows) {
    addEpisodes(podcast_, {{"A", 1}});
    const QVariantMap properties{{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())},
                                 {QStringLiteral("podcastId"), QString::fromStdString(podcast_.id.text())},
                                 {QStringLiteral("active"), true}};
    QmlLoad load(QStringLiteral("sheets/ShareSheetContent.qml"), properties);
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    auto* shown = qvariant_cast<ShareSheetModel*>(load.root()->property("model"));
    ASSERT_NE(shown, nullptr);
    // The count ends later than the load. The optional gets a value even with nothing analysed,
    // here 0, so the wait ends.
    waitFor([&] { return shown->analyzed().has_value(); });
    QCoreApplication::processEvents();
    auto* root = qobject_cast<QQuickItem*>(load.root());
    // isVisible() is false too when a parent is hidden, so a control is judged together with its
    // section. An unknown name adds a failure of its own, so a misspelt one can't pass as hidden.
    const auto visible = [&](const char* name) {
        auto* item = findItem(root, QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item != nullptr && item->isVisible();
    };
    const auto text = [&](const char* name) {
        auto* item = findItem(root, QString::fromLatin1(name));
        return item ? item->property("text").toString() : QString();
    };

    // No stage: the contents and the name, Close and a disabled Share.
    EXPECT_TRUE(visible("shareTitle"));
    EXPECT_EQ(text("shareTitle"), QStringLiteral("Share with ") + shown->siteHost());
    EXPECT_TRUE(visible("introduction"));
    EXPECT_FALSE(visible("progressSection"));
    EXPECT_TRUE(visible("contentsSection"));
    EXPECT_TRUE(visible("nameSection"));
    EXPECT_TRUE(visible("nothingAnalyzedNote"));
    EXPECT_EQ(text("analysesValue"), QStringLiteral("0 episodes"));
    EXPECT_FALSE(visible("ownPromptNote"));
    EXPECT_FALSE(visible("privateFeedNote"));
    EXPECT_TRUE(visible("noTokenNote"));
    EXPECT_TRUE(visible("closeButton"));
    EXPECT_TRUE(visible("shareButton"));
    EXPECT_FALSE(findItem(root, QStringLiteral("shareButton"))->isEnabled());
    EXPECT_FALSE(visible("stopButton"));

    // A prompt of one's own and a private feed each add their notes.
    auto config = model().analysis().analyzerConfig(podcast_.id);
    config.promptOverride = "  \n ";
    model().analysis().analyzerConfigs.change([&](auto& table) { table[podcast_.id] = config; });
    QCoreApplication::processEvents();
    // An override of white space alone counts as no prompt of one's own.
    EXPECT_FALSE(visible("ownPromptNote"));
    config.promptOverride = "Summarise each episode.";
    model().analysis().analyzerConfigs.change([&](auto& table) { table[podcast_.id] = config; });
    load.root()->setProperty("privateFeed", true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(visible("ownPromptNote"));
    EXPECT_TRUE(visible("privateFeedNote"));
    EXPECT_TRUE(visible("privateTitleNote"));

    // Busy: only the progress, the spinner and Stop.
    setStage(ShareStage{ShareStage::Sending{SubmissionProgress::sending(1, 2, 10, 20)}});
    QCoreApplication::processEvents();
    EXPECT_TRUE(visible("progressSection"));
    EXPECT_FALSE(visible("contentsSection"));
    EXPECT_FALSE(visible("nameSection"));
    EXPECT_TRUE(visible("spinner"));
    EXPECT_TRUE(visible("stopButton"));
    EXPECT_FALSE(visible("closeButton"));
    EXPECT_FALSE(visible("shareButton"));

    // A failed share that can resume, and a package kept in Downloads.
    setStage(ShareStage{ShareStage::Failed{"The site can't be reached.", true, "/tmp/Daily.velmarin.zip"}});
    QCoreApplication::processEvents();
    EXPECT_TRUE(visible("contentsSection"));
    EXPECT_EQ(text("shareButton"), QStringLiteral("Try Again"));
    EXPECT_TRUE(visible("revealKeptButton"));
    // The stage holds the full path, /tmp/Daily.velmarin.zip, and the sheet shows its last part.
    // The test makes no such file, so the row doesn't depend on its being there.
    EXPECT_EQ(text("keptName"), QStringLiteral("Daily.velmarin.zip"));

    // Approved with a page.
    SubmissionStanding standing;
    standing.status = Status::approved;
    standing.page = *Url::parse("https://exchange.velmarin.app/p/daily");
    setStage(ShareStage{ShareStage::Sent{standing}});
    QCoreApplication::processEvents();
    EXPECT_TRUE(visible("showPageButton"));
    EXPECT_EQ(text("shareButton"), QStringLiteral("Share Again"));
    // Read last, so that a binding that went wrong in any of the stages above is reported here.
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app
