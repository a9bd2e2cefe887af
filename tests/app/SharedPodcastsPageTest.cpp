/*
 * Runs the page of shared podcasts against a loopback catalogue, from the listing to a finished,
 * failed or stopped download. Setting the app model starts the load; the page then settles as
 * listed, empty or failed, and add() downloads one package into a temporary folder that the
 * downloaded signal hands on. A test therefore sets up its catalogue before it makes the page. The
 * tests of failed and stopped downloads also look into the temporary directory, because a download
 * that isn't handed on must leave no folder there.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include "ModelTestFixture.h"
#include "TempDirectoryOverride.h"
#include "VisualTree.h"
#include "kit/LoopbackServer.h"
#include "model/adding/SharedPodcastsPageModel.h"
#include "sharing/Exchange.h"
#include "sharing/SharingFixtures.h"
#include "support/Sha256.h"

namespace velmarin::app {
namespace {

namespace fs = std::filesystem;
using testing::findItem;
using testing::ModelFixture;
using testing::QmlLoad;
using testkit::ChunkGate;
using testkit::LoopbackServer;
using Response = LoopbackServer::Response;

// These 26 bytes are no readable ZIP and are still handed on by the page: what the tests need is
// that size and hash agree with the catalogue.
const std::string archive = "PK a small package archive";

// The catalogue is a loopback site: one page of podcasts whose packages
// download from it too.
class SharedPodcastsPageTest : public ModelFixture {
protected:
    SharedPodcastsPageTest() { defaults_->set(Exchange::siteKey, server_.url("/")); }

    nlohmann::json podcast(const std::string& slug, bool isPrivate = false) {
        auto made = sharingtest::podcastJson(slug, isPrivate);
        // The address is filled in but no route is added, so a test that wants the download to
        // succeed serves the file itself. Size and hash come from the same constant as the body,
        // so they stay in step when it changes.
        made["packages"][0]["download"] = server_.url("/files/" + slug + ".zip");
        made["packages"][0]["size"] = archive.size();
        made["packages"][0]["sha256"] = sha256Hex(archive);
        return made;
    }
    void catalogue(std::vector<nlohmann::json> podcasts, int status = 200) {
        const nlohmann::json page{{"podcasts", podcasts}, {"total", podcasts.size()}, {"page", 1}, {"pages", 1}};
        // The handler owns copies of the page and the status, so it can outlive this call. Calling
        // catalogue() again changes what the next load gets, which is how a test turns a failing
        // site into an empty one.
        server_.route("GET", "/api/v1/packages", [page, status](const LoopbackServer::Request&) {
            return Response::text(status == 200 ? page.dump() : R"({"error":"Down for a moment."})", status,
                                  "application/json");
        });
    }
    std::unique_ptr<SharedPodcastsPageModel> page() {
        auto made = std::make_unique<SharedPodcastsPageModel>();
        made->setAppModel(&model());
        // Any state but loading ends the wait, a failure included, so a caller has to check which
        // one it got.
        waitFor([&] { return made->state() != QStringLiteral("loading"); });
        return made;
    }
    static QStringList slugs(const QVariantList& rows) {
        QStringList found;
        for (const auto& row : rows) found << row.toMap()[QStringLiteral("slug")].toString();
        return found;
    }
    static QVariantMap row(const QVariantList& rows, const QString& slug) {
        for (const auto& item : rows)
            if (item.toMap()[QStringLiteral("slug")] == slug) return item.toMap();
        // An unlisted slug gives an empty map, whose fields read as false or empty text.
        return {};
    }
    bool traces(const std::string& line) const {
        const auto lines = traced();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::vector<fs::path> sharedFolders() const {
        std::vector<fs::path> found;
        for (const auto& item : fs::directory_iterator(fs::temp_directory_path()))
            if (item.path().filename().string().starts_with("velmarin-shared-")) found.push_back(item.path());
        return found;
    }

    // Lies in the fixture's own temporary folder, so sharedFolders() sees the folders of this test
    // and none from other runs.
    testing::TempDirectoryOverride tmp_{temp_.path() / "tmp"};
    LoopbackServer server_;
};

TEST_F(SharedPodcastsPageTest, TheCatalogueIsListedInSectionsOrSaysWhyNot) {
    catalogue({podcast("a"), podcast("b", true), podcast("c")});
    auto listed = page();
    EXPECT_EQ(listed->state(), QStringLiteral("listed"));
    // The list is split but keeps the site's order: a, private b, c become a, c and b, while the
    // trace below counts all three.
    EXPECT_EQ(slugs(listed->publicRows()), (QStringList{"a", "c"}));
    EXPECT_EQ(slugs(listed->privateRows()), (QStringList{"b"}));
    const auto a = row(listed->publicRows(), "a");
    EXPECT_EQ(a[QStringLiteral("title")], QStringLiteral("The a"));
    EXPECT_TRUE(a[QStringLiteral("summary")].toString().startsWith(QStringLiteral("10 episodes · 9 transcripts")));
    EXPECT_FALSE(a[QStringLiteral("addDisabled")].toBool());
    EXPECT_TRUE(row(listed->privateRows(), "b")[QStringLiteral("isPrivate")].toBool());
    EXPECT_TRUE(traces("shared: 3 podcasts listed, 1 private"));

    catalogue({}, 503);
    auto failed = page();
    EXPECT_EQ(failed->state(), QStringLiteral("failed"));
    EXPECT_FALSE(failed->loadError().isEmpty());
    // Try Again goes through loading to what the site says now.
    catalogue({});
    failed->load();
    // Read without waiting: load() has to go back to loading before it returns.
    EXPECT_EQ(failed->state(), QStringLiteral("loading"));
    waitFor([&] { return failed->state() != QStringLiteral("loading"); });
    EXPECT_EQ(failed->state(), QStringLiteral("empty"));
    EXPECT_TRUE(failed->loadError().isEmpty());
}

TEST_F(SharedPodcastsPageTest, ADownloadIsHandedOnWithItsFolderAndAFailedOneSaysWhy) {
    auto unaddressed = podcast("z");
    unaddressed["packages"][0]["download"] = "not an address";
    catalogue({podcast("a"), podcast("b"), unaddressed});
    server_.serve("/files/a.zip", Response::text(archive, 200, "application/zip"));
    auto shown = page();
    EXPECT_TRUE(row(shown->publicRows(), "z")[QStringLiteral("addDisabled")].toBool());
    shown->add(QStringLiteral("z"));
    EXPECT_FALSE(shown->downloading()) << "nothing to download from";

    // b's archive is missing: the error is listed, and the page is idle again.
    shown->add(QStringLiteral("b"));
    EXPECT_TRUE(shown->downloading());
    // One download at a time: while b loads, a's row is disabled, and it's enabled again once b
    // has ended.
    EXPECT_TRUE(row(shown->publicRows(), "a")[QStringLiteral("addDisabled")].toBool());
    EXPECT_TRUE(row(shown->publicRows(), "b")[QStringLiteral("progress")].toBool());
    waitFor([&] { return !shown->downloading(); });
    EXPECT_FALSE(shown->downloadError().isEmpty());
    EXPECT_TRUE(sharedFolders().empty()) << "a failed download leaves nothing behind";
    EXPECT_FALSE(row(shown->publicRows(), "a")[QStringLiteral("addDisabled")].toBool());

    QSignalSpy handed(shown.get(), &SharedPodcastsPageModel::downloaded);
    shown->add(QStringLiteral("a"));
    EXPECT_TRUE(shown->downloadError().isEmpty()) << "a new download clears the last error";
    waitFor([&] { return handed.count() == 1; });
    // The signal carries the file, the text saying where it came from, and the folder made for it,
    // in that order.
    const fs::path file = handed.at(0).at(0).toUrl().toLocalFile().toStdString();
    const fs::path folder = handed.at(0).at(2).toUrl().toLocalFile().toStdString();
    EXPECT_EQ(handed.at(0).at(1).toString(), QStringLiteral("exchange.velmarin.app, shared by ana"));
    EXPECT_EQ(file.parent_path(), folder);
    EXPECT_TRUE(folder.filename().string().starts_with("velmarin-shared-"));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(traces("shared: downloaded a (" + std::to_string(archive.size()) + " bytes) to " + file.string()));
    EXPECT_FALSE(shown->downloading());
    // Whoever takes the signal has the folder to clear away: it's still there after the page is
    // idle, so the test removes it.
    fs::remove_all(folder);
}

TEST_F(SharedPodcastsPageTest, StoppingADownloadShowsNothingAndLeavesNoFolder) {
    catalogue({podcast("a")});
    // Shared with the handler, which may still be using it when the test body has let go of its
    // own pointer.
    auto gate = std::make_shared<ChunkGate>();
    server_.route("GET", "/files/a.zip", [gate](const LoopbackServer::Request&) {
        auto response = Response::text(archive, 200, "application/zip");
        response.chunks = {archive.substr(0, 4), archive.substr(4)};
        // The first chunk is 4 of 26 bytes while the full length is declared, so the stop falls in
        // the middle of a body with 22 bytes to come.
        response.declaredLength = archive.size();
        response.gate = gate;
        return response;
    });
    auto shown = page();
    QSignalSpy handed(shown.get(), &SharedPodcastsPageModel::downloaded);
    shown->add(QStringLiteral("a"));
    gate->release();
    gate->waitUntilSent(1);
    shown->stop();
    waitFor([&] { return !shown->downloading(); });
    // Opened after the page is idle: any earlier, the rest could arrive and finish the download
    // before the stop took effect.
    gate->open();
    // A stop is the person's own choice, so unlike the missing archive it leaves no error.
    EXPECT_TRUE(shown->downloadError().isEmpty());
    EXPECT_EQ(handed.count(), 0);
    EXPECT_TRUE(sharedFolders().empty()) << "a stopped download leaves nothing behind";
}

TEST_F(SharedPodcastsPageTest, AScriptedSlugIsAddedOnceTheCatalogueHasLoaded) {
    arguments_ = {"velmarin", "--add-shared", "c"};
    catalogue({podcast("a"), podcast("c")});
    server_.serve("/files/c.zip", Response::text(archive, 200, "application/zip"));
    // Not made with page(): the scripted download starts by itself once the list is in, so the spy
    // must be connected before the app model is set.
    auto first = std::make_unique<SharedPodcastsPageModel>();
    QSignalSpy handed(first.get(), &SharedPodcastsPageModel::downloaded);
    first->setAppModel(&model());
    waitFor([&] { return handed.count() == 1; });
    // The file is named after the title, "The c", and not after the c.zip it was fetched from.
    EXPECT_TRUE(handed.at(0).at(0).toUrl().toLocalFile().endsWith(QStringLiteral("The c.velmarin.zip")));
    EXPECT_FALSE(first->scripted());
    fs::remove_all(handed.at(0).at(2).toUrl().toLocalFile().toStdString());

    // A page made later reads the argument again; an unlisted slug does nothing.
    catalogue({podcast("a")});
    auto second = page();
    // A slug that was found is used up, as on the first page; one that isn't listed stays set and
    // starts no download.
    EXPECT_EQ(second->scripted(), std::optional<std::string>("c"));
    EXPECT_FALSE(second->downloading());
}

TEST_F(SharedPodcastsPageTest, ThePageLoadsHeadless) {
    catalogue({podcast("a"), podcast("b", true)});
    QmlLoad load(QStringLiteral("views/adding/SharedPodcastsPage.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}});
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    auto* shown = qobject_cast<SharedPodcastsPageModel*>(load.find(QStringLiteral("sharedPodcastsModel")));
    ASSERT_NE(shown, nullptr);
    waitFor([&] { return shown->state() == QStringLiteral("listed"); });
    QCoreApplication::processEvents();
    auto* root = qobject_cast<QQuickItem*>(load.root());
    const auto visible = [&](const char* name) {
        auto* item = findItem(root, QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item != nullptr && item->isVisible();
    };
    EXPECT_TRUE(visible("listedState"));
    EXPECT_FALSE(visible("loadingState"));
    EXPECT_TRUE(visible("publicSection"));
    EXPECT_TRUE(visible("privateSection"));
    EXPECT_FALSE(visible("downloadError"));
    EXPECT_TRUE(visible("cancelButton"));
    EXPECT_FALSE(visible("stopButton"));
    // The button's name ends with the slug, so a row can be picked out by its podcast.
    EXPECT_TRUE(visible("addButton-a"));
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app
