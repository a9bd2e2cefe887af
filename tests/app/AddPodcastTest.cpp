#include <gtest/gtest.h>

#include <fstream>

#include <QSignalSpy>

#include "ModelTestFixture.h"
#include "analysis/AISolution.h"
#include "feeds/FeedError.h"
#include "kit/LoopbackServer.h"
#include "model/ModelRequests.h"
#include "model/adding/AddFeedForm.h"

namespace velmarin::app::testing {
namespace {

namespace fs = std::filesystem;
using testkit::LoopbackServer;

const char* feedXML = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd">
<channel>
  <title>Loopback Radio</title>
  <description>Shows from the loop.</description>
  <itunes:author>Ada</itunes:author>
  <item><guid>ep-1</guid><title>One</title><enclosure url="https://example.com/1.mp3" type="audio/mpeg" length="1"/></item>
  <item><guid>ep-2</guid><title>Two</title><enclosure url="https://example.com/2.mp3" type="audio/mpeg" length="1"/></item>
</channel>
</rss>)";

// A model over a real library whose feeds come from a loopback server.
class AddPodcastTest : public ModelFixture {
protected:
    AddPodcastTest() {
        fetchFeedsForReal();
        server_.serve("/feed.xml", LoopbackServer::Response::text(feedXML, 200, "application/rss+xml"));
        server_.serve("/show", LoopbackServer::Response::text(
                                   R"(<html><head><link rel="alternate" type="application/rss+xml" href="/feed.xml">
                                      </head><body>The show</body></html>)",
                                   200, "text/html"));
        server_.serve("/plain", LoopbackServer::Response::text("<html><body>No feed</body></html>", 200, "text/html"));
        form_.setAppModel(&model());
    }

    // Runs the form's look-up of `typed` to its end.
    void lookUp(const std::string& typed) {
        form_.setUrlText(QString::fromStdString(typed));
        form_.lookUp();
        waitFor([&] { return !form_.isBusy(); });
    }

    void addAndWait() {
        QSignalSpy dismissed(&form_, &AddFeedForm::dismissRequested);
        form_.add();
        waitFor([&] { return !form_.isBusy() || !dismissed.isEmpty(); });
        waitFor([&] { return !form_.isBusy() || !dismissed.isEmpty(); });
    }

    LoopbackServer server_;
    AddFeedForm form_;
};

TEST_F(AddPodcastTest, TypedAddressesLookedUpThroughTheModel) {
    const std::string invalid = AppError().what();
    struct Case {
        const char* name;
        std::string typed;
        std::optional<std::string> error;    // none: a preview
        std::optional<std::string> feedURL;  // the preview's address
    };
    const std::string port = std::to_string(server_.port());
    const Case cases[] = {
        {"blank", " \t ", invalid, {}},
        {"ftp", "ftp://127.0.0.1:" + port + "/feed.xml", invalid, {}},
        {"file", "file:///etc/hosts", invalid, {}},
        {"no host", "http:///feed.xml", invalid, {}},
        {"a feed", server_.url("/feed.xml"), {}, server_.url("/feed.xml")},
        {"a web page leads to its feed", "  " + server_.url("/show") + "\n", {}, server_.url("/feed.xml")},
        {"a page without a feed", server_.url("/plain"), "That page does not link to an RSS feed.", {}},
        {"a missing page", server_.url("/gone"), FeedError::httpStatus(404).what(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lookUp(c.typed);
        EXPECT_EQ(form_.urlText().toStdString(), c.typed) << "what was typed stays";
        ASSERT_EQ(form_.hasPreview(), c.feedURL.has_value()) << form_.errorMessage().toStdString();
        if (c.feedURL) {
            EXPECT_EQ(form_.preview()->feedURL.text(), *c.feedURL);
            EXPECT_EQ(form_.previewTitle(), "Loopback Radio");
            EXPECT_EQ(form_.previewAuthor(), "Ada");
            EXPECT_EQ(form_.previewEpisodes(), "2 episodes");
            EXPECT_EQ(form_.titlePrompt(), "Loopback Radio");
            EXPECT_FALSE(form_.hasError());
            EXPECT_TRUE(form_.addEnabled());
        } else {
            ASSERT_TRUE(form_.hasError());
            EXPECT_EQ(form_.errorMessage().toStdString(), *c.error);
            EXPECT_FALSE(form_.addEnabled());
            EXPECT_EQ(form_.titlePrompt(), "From the feed");
        }
    }
}

TEST_F(AddPodcastTest, NoSchemeMeansHttps) {
    // A plain HTTP server can't answer https: the failure shows which scheme was used.
    const auto url = server_.url("/feed.xml");
    lookUp(url.substr(std::string("http://").size()));
    EXPECT_FALSE(form_.hasPreview());
    EXPECT_TRUE(form_.hasError());
    EXPECT_TRUE(server_.requests().empty()) << "no plain HTTP request was made";
}

TEST_F(AddPodcastTest, ANewLookUpClearsThePreviewAndAFailureShowsOnlyTheError) {
    lookUp(server_.url("/feed.xml"));
    ASSERT_TRUE(form_.hasPreview());
    form_.setUrlText(QString::fromStdString(server_.url("/plain")));
    form_.lookUp();
    EXPECT_TRUE(form_.isBusy());
    EXPECT_FALSE(form_.hasPreview()) << "cleared at once";
    EXPECT_FALSE(form_.lookUpEnabled());
    form_.lookUp();  // a second press while one runs does nothing
    waitFor([&] { return !form_.isBusy(); });
    EXPECT_FALSE(form_.hasPreview());
    EXPECT_EQ(form_.errorMessage(), "That page does not link to an RSS feed.");
}

TEST_F(AddPodcastTest, LookUpButtonOnlyForTextBeyondSpacesAndTabs) {
    struct Case {
        const char* typed;
        bool enabled;
    };
    const Case cases[] = {{"", false}, {" \t ", false}, {"\n", true}, {" x ", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        form_.setUrlText(QString::fromUtf8(c.typed));
        EXPECT_EQ(form_.lookUpEnabled(), c.enabled);
    }
}

TEST_F(AddPodcastTest, AddingUsesThePreviewedFeedAppliesTheDefaultSolutionAndSelects) {
    AISolution paid(Uuid::random(), "Work", LLMProviderKind::anthropic, "claude-test", "high");
    model().analysis().aiSolutions.set(AISolutionList({paid}, paid.id));

    lookUp(server_.url("/show"));
    ASSERT_TRUE(form_.hasPreview());
    form_.setUrlText("https://elsewhere.example/feed.xml");  // edited after the look-up
    form_.setTitle("  My Radio \n");
    form_.setPrivateFeed(true);
    form_.setKeepAudio(false);
    addAndWait();

    const auto entries = model().library().entries.get();
    ASSERT_EQ(entries.size(), 1u);
    const auto& entry = entries.front();
    EXPECT_EQ(entry.title, "My Radio");
    EXPECT_EQ(model().library().selection.get(), entry.id);
    const auto record = library_->snapshot(entry);
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->feedURL);
    EXPECT_EQ(record->feedURL->text(), server_.url("/feed.xml"));
    EXPECT_TRUE(record->isPrivateFeed);
    EXPECT_FALSE(record->keepAudio);
    EXPECT_EQ(record->episodeCount, 2);
    EXPECT_TRUE(entry.folder().root().string().starts_with((temp_.path() / "podcasts").string()));

    const auto config = model().analysis().analyzerConfig(entry.id);
    EXPECT_EQ(config.provider, LLMProviderKind::anthropic);
    EXPECT_EQ(config.model, "claude-test");
    EXPECT_EQ(config.solutionID, paid.id);
    EXPECT_TRUE(fs::exists(analyzerFile(entry)));
}

TEST_F(AddPodcastTest, ABlankTitleTakesTheFeedsAndAMissingDefaultTheBuiltInSolution) {
    AISolution local(Uuid::random(), "Local", LLMProviderKind::ollama, "llama3");
    model().analysis().aiSolutions.set(AISolutionList({local}, Uuid::random()));
    lookUp(server_.url("/feed.xml"));
    form_.setTitle(" \n ");
    addAndWait();
    ASSERT_EQ(model().library().entries->size(), 1u);
    const auto entry = model().library().entries->front();
    EXPECT_EQ(entry.title, "Loopback Radio");
    const auto config = model().analysis().analyzerConfig(entry.id);
    EXPECT_EQ(config.provider, LLMProviderKind::manual);
    EXPECT_EQ(config.solutionID, AISolution::copyAndPasteID());
}

TEST_F(AddPodcastTest, AFailedAddKeepsThePreviewAndAddsNothing) {
    lookUp(server_.url("/feed.xml"));
    ASSERT_TRUE(form_.hasPreview());
    // A file where the podcast's folder should go.
    const auto blocker = temp_.path() / "not-a-folder";
    std::ofstream(blocker) << "x";
    form_.chooseFolder(QUrl::fromLocalFile(QString::fromStdString(blocker.string())));
    EXPECT_EQ(form_.storeInPath().toStdString(), blocker.string());
    form_.setTitle("Typed");
    QSignalSpy dismissed(&form_, &AddFeedForm::dismissRequested);
    form_.add();
    EXPECT_TRUE(form_.isBusy());
    EXPECT_TRUE(form_.hasPreview()) << "the preview stays while adding";
    waitFor([&] { return !form_.isBusy(); });
    EXPECT_TRUE(dismissed.isEmpty());
    EXPECT_TRUE(form_.hasError());
    EXPECT_TRUE(form_.hasPreview());
    EXPECT_TRUE(form_.addEnabled());
    EXPECT_EQ(form_.title(), "Typed");
    EXPECT_TRUE(model().library().entries->empty());
    EXPECT_TRUE(library_->entries().empty());
    EXPECT_FALSE(model().library().selection.get());
}

TEST_F(AddPodcastTest, FolderChoiceAndCaptionsFollowTheForm) {
    EXPECT_EQ(form_.storeInPath().toStdString(), library_->defaultRoot().string());
    form_.chooseFolder(QUrl());  // a cancelled panel
    EXPECT_EQ(form_.storeInPath().toStdString(), library_->defaultRoot().string());
    form_.chooseFolder(QUrl::fromLocalFile("/tmp/a folder"));
    EXPECT_EQ(form_.storeInPath(), "/tmp/a folder") << "a plain path, not percent-encoded";
    EXPECT_EQ(form_.keepAudioCaption(), "Episodes are archived on disk. A big podcast can take tens of gigabytes.");
    form_.setKeepAudio(false);
    EXPECT_EQ(form_.keepAudioCaption(),
              "Audio is deleted after transcription; playback streams from the podcast host.");
    EXPECT_FALSE(form_.addEnabled()) << "nothing looked up yet";
}

TEST_F(AddPodcastTest, AnAddOutlivesItsForm) {
    auto form = std::make_unique<AddFeedForm>();
    form->setAppModel(&model());
    form->setUrlText(QString::fromStdString(server_.url("/feed.xml")));
    form->lookUp();
    waitFor([&] { return !form->isBusy(); });
    form->add();
    form.reset();  // the sheet closed with Cancel
    waitFor([&] { return model().library().selection.get().has_value(); });
    ASSERT_EQ(model().library().entries->size(), 1u);
    EXPECT_EQ(model().library().selection.get(), model().library().entries->front().id);
}

}  // namespace
}  // namespace velmarin::app::testing
