/*
 * Runs podcast package exports through the app model and checks what a user would notice: the
 * archive on disk, the entry in the sharing controller's exports table, the alert in the library,
 * and the paths handed to the file manager. The tests start an export, wait for its callback, then
 * read that state back. GoogleTest builds a new fixture for each test, so the tables, alerts and
 * revealed paths carry over between rounds of a loop but not between tests.
 */
#include <gtest/gtest.h>

#include <variant>

#include "ModelTestFixture.h"

namespace velmarin::app {
namespace {

namespace fs = std::filesystem;
using testing::ModelFixture;

class PackageExportTest : public ModelFixture {
protected:
    // Returns once the export has called done, on success and on refusal alike, so callers can
    // check the outcome on the next line.
    void exportPackage(const Uuid& podcast, const fs::path& destination) {
        await([&](std::function<void()> done) { model().exportPackage(podcast, destination, true, std::move(done)); });
    }
    // Gives a copy of the entry, which stays valid when the table changes later, or nullopt when
    // the podcast has none.
    std::optional<ExportActivity> activity(const Uuid& podcast) {
        const auto& table = model().sharing().exports.get();
        const auto found = table.find(podcast);
        return found == table.end() ? std::nullopt : std::optional<ExportActivity>(found->second);
    }
};

TEST_F(PackageExportTest, WritesThePackageWithProgressAndShowsIt) {
    const auto podcast = addPodcast("Daily");
    addEpisodes(podcast, {{"A", 1}, {"B", 2}});
    std::vector<ExportProgress> seen;
    // Connected before the export starts, since progress is only visible while it runs; afterwards
    // the entry holds just the final stage. Changes to any other stage are skipped by get_if.
    QObject::connect(&model().sharing(), &SharingController::exportsChanged, [&] {
        const auto current = activity(podcast.id);
        if (!current) return;
        if (const auto* writing = std::get_if<ExportActivity::Writing>(&current->stage))
            seen.push_back(writing->progress);
    });
    const auto destination = temp_.path() / "Daily.velmarin.zip";
    exportPackage(podcast.id, destination);

    EXPECT_TRUE(fs::is_regular_file(destination));
    const auto written = activity(podcast.id);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->title, "Daily");
    EXPECT_EQ(written->stage, ExportActivity::Stage(ExportActivity::Written{destination}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), ExportProgress::copying(0, 0)) << "writing shows before the first report";
    // Two episodes were added, so the last copying step is 2 of 2. It is searched for rather than
    // expected at the end, which leaves room for later reports.
    EXPECT_NE(std::find(seen.begin(), seen.end(), ExportProgress::copying(2, 2)), seen.end())
        << "every episode's step reaches the activity";
    EXPECT_EQ(revealed_, std::vector<fs::path>{destination});
    const auto lines = traced();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "export: written " + destination.string()), lines.end());
    EXPECT_FALSE(model().library().presentedError.get());
}

// Without a file manager every reveal fails. The one after an export, which
// nobody pressed a button for, says so the first time only; one asked for
// says so each time.
TEST_F(PackageExportTest, AnExportsFailedRevealIsToldOnce) {
    revealFailure_ = "No file manager answers.";
    const auto podcast = addPodcast("Daily");
    const auto alert = [&] {
        const auto& error = model().library().presentedError.get();
        return error ? error->context + ": " + error->message : std::string();
    };
    for (const char* name : {"first.velmarin.zip", "second.velmarin.zip", "third.velmarin.zip"}) {
        SCOPED_TRACE(name);
        // Without this the first round's alert would still be set in the second and look like a
        // repeat.
        model().library().presentedError.set(std::nullopt);
        exportPackage(podcast.id, temp_.path() / name);
        EXPECT_TRUE(fs::is_regular_file(temp_.path() / name));
        EXPECT_EQ(alert(), name == std::string("first.velmarin.zip")
                               ? "Couldn't show it in the file manager: No file manager answers."
                               : "");
    }
    model().revealInFileManager(temp_.path() / "third.velmarin.zip");
    // The third round left no alert, so only the reveal just asked for can end this wait.
    waitFor([&] { return !alert().empty(); });
    EXPECT_EQ(alert(), "Couldn't show it in the file manager: No file manager answers.");
}

TEST_F(PackageExportTest, RefusalsAndFailures) {
    const auto podcast = addPodcast("Daily");
    const auto earlier = ExportActivity{"Daily", ExportActivity::Written{temp_.path() / "Earlier.zip"}};
    struct Case {
        const char* name;
        std::optional<Uuid> podcast;  // none: one the library doesn't know
        // Both the entry put in place before the export and the one expected after it: a refusal
        // must leave the table as it was.
        std::optional<ExportActivity> before;
        fs::path destination;
        std::optional<std::string> alert;  // none: nothing is shown
    };
    const Case cases[] = {
        {"a podcast the library doesn't know", std::nullopt, std::nullopt, temp_.path() / "x.zip", std::nullopt},
        // Removed from the library while its package was written: there is no title to name.
        {"a podcast gone while its package is written", std::nullopt, ExportActivity{"Gone", ExportActivity::Writing{}},
         temp_.path() / "z.zip", std::nullopt},
        // A second export while one is written is refused aloud, not dropped.
        {"its package is being written", podcast.id, ExportActivity{"Daily", ExportActivity::Writing{}},
         temp_.path() / "y.zip", "Couldn't export Daily"},
        // Replacing the podcast's own folder is refused; the earlier export's row comes back.
        {"the destination is the podcast's folder", podcast.id, earlier, podcast.folder().root(),
         "Couldn't export Daily"},
        {"nothing exported before", podcast.id, std::nullopt, podcast.folder().root(), "Couldn't export Daily"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Uuid id = c.podcast.value_or(Uuid::random());
        model().sharing().exports.change([&](auto& table) {
            // Several rows share the podcast's id. The fourth leaves its Written entry behind, and
            // the fifth must start with none.
            table.erase(id);
            if (c.before) table[id] = *c.before;
        });
        model().library().presentedError.set(std::nullopt);
        exportPackage(id, c.destination);
        EXPECT_EQ(activity(id), c.before);
        const auto& error = model().library().presentedError.get();
        // Only the context is compared, so the wording of the reason can change freely.
        EXPECT_EQ(error ? std::optional<std::string>(error->context) : std::nullopt, c.alert);
        EXPECT_TRUE(fs::is_directory(podcast.folder().root())) << "the podcast's own files stay";
        EXPECT_TRUE(revealed_.empty());
    }
}

}  // namespace
}  // namespace velmarin::app
