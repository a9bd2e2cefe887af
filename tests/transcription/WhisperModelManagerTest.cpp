/*
 * Drives WhisperModelManager against a temporary folder, with its settings and main queue under
 * the test's control. A copy or download runs on a thread of its own and posts its ending to that
 * queue, so nothing is finished until the test waits for the thread and then runs the queue.
 * Between start and ending a test can look at the running transfer. Downloads come from a local
 * server that takes the repository's place, with a gate to hold a response halfway. Checks cover
 * the files on disk, the stored choice, the list and the last error together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "kit/LoopbackServer.h"
#include "support/AudioDownloader.h"
#include "support/MainQueue.h"
#include "support/TemporaryFolder.h"
#include "support/UserDefaults.h"
#include "transcription/WhisperModelManager.h"

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders and replaces earlier content. The stream is a temporary, so the
// file is closed when the statement ends.
void writeFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Keeps the order of the list, so comparing the result checks sorting as well as membership.
std::vector<std::string> names(const std::vector<InstalledWhisperModel>& models) {
    std::vector<std::string> result;
    for (const auto& model : models) result.push_back(model.fileName);
    return result;
}

// Managers are locals of each test and go before these members, which they use for settings, queue
// and downloads.
class WhisperModelManagerTest : public ::testing::Test {
protected:
    fs::path models() const { return folder.path() / "models"; }
    // A sibling of the models folder inside the same temporary folder: outside for the manager,
    // yet removed along with the rest.
    fs::path outside(const std::string& name) const { return folder.path() / "elsewhere" / name; }

    std::unique_ptr<WhisperModelManager> makeManager() {
        auto manager = std::make_unique<WhisperModelManager>(models(), defaults, queue, idleDownloader);
        // Every manager made by a test adds to the same counter, so tests compare it with an
        // earlier value.
        watches.push_back(manager->subscribe([this] { ++changes; }));
        return manager;
    }

    // Lets copies finish and runs their endings on the "main thread".
    void settle(WhisperModelManager& manager) {
        // The wait has to come first. Run the other way round, the queue could be emptied before
        // the thread has posted its ending, and the transfer would still be listed.
        manager.waitForTransferThreads();
        queue->runAll();
    }

    TemporaryFolder folder{"velmarin-models-"};
    AudioDownloader idleDownloader;
    UserDefaults defaults;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    int changes = 0;
    // One per manager made; each manager may go first.
    std::vector<Subscription> watches;
};

TEST_F(WhisperModelManagerTest, ScansModelFilesInCatalogueOrderThenByName) {
    for (const char* name : {"ggml-tiny.en.bin", "ggml-zeta.bin", "ggml-alpha.bin", "ggml-large-v3.bin"}) {
        writeFile(models() / name, name);
    }
    // From here on come entries the scan must pass by: wrong case in prefix or suffix, no prefix,
    // a partial file, folders, and a link leading nowhere. The last link, with a real target, must
    // be listed.
    writeFile(models() / "GGML-x.bin", "x");
    writeFile(models() / "ggml-x.BIN", "x");
    writeFile(models() / "model.bin", "x");
    writeFile(models() / ".ggml-hidden.bin.partial-1", "x");
    fs::create_directories(models() / "ggml-x.bin");
    fs::create_directories(models() / "speaker-diarization");
    fs::create_symlink(models() / "nowhere.bin", models() / "ggml-y.bin");
    writeFile(outside("target.bin"), std::string(1234, 'z'));
    fs::create_symlink(outside("target.bin"), models() / "ggml-z.bin");

    const auto installed = WhisperModelManager::installedModels(models());
    // Catalogue models lead in catalogue order, so large-v3 precedes tiny.en. The others follow by
    // name, where "ggml-z.bin" comes before "ggml-zeta.bin" because '.' sorts before 'e'.
    EXPECT_EQ(names(installed), (std::vector<std::string>{"ggml-large-v3.bin", "ggml-tiny.en.bin", "ggml-alpha.bin",
                                                          "ggml-z.bin", "ggml-zeta.bin"}));
    const auto link = std::find_if(installed.begin(), installed.end(),
                                   [](const auto& model) { return model.fileName == "ggml-z.bin"; });
    ASSERT_NE(link, installed.end());
    // The size is that of the target, while the path below stays that of the link.
    EXPECT_EQ(link->bytes, 1234);
    EXPECT_EQ(link->url, models() / "ggml-z.bin") << "a link is listed as the link";
    // Each file was filled with its own name, so the expected size is the name's length, here 17
    // bytes.
    EXPECT_EQ(installed[0].bytes, static_cast<std::int64_t>(std::string("ggml-large-v3.bin").size()));

    // A folder that does not exist yet gives an empty list and no exception.
    EXPECT_TRUE(WhisperModelManager::installedModels(folder.path() / "missing").empty());
}

TEST_F(WhisperModelManagerTest, ChoiceAndLanguageLiveInUserDefaults) {
    auto empty = makeManager();
    EXPECT_TRUE(empty->installed().empty());
    EXPECT_EQ(empty->selectedModel(), std::nullopt);
    EXPECT_EQ(empty->language(), "");
    EXPECT_FALSE(defaults.contains("whisperLanguage")) << "reading wrote the setting back";

    writeFile(models() / "ggml-custom.bin", "c");
    writeFile(models() / "ggml-small.en.bin", "s");
    // Names a model that is not on disk, to separate the stored choice from the model actually
    // used.
    defaults.set("whisperModelFileName", "ggml-gone.bin");
    defaults.set("whisperLanguage", "de");
    auto manager = makeManager();
    EXPECT_EQ(manager->selectedFileName(), "ggml-gone.bin");
    EXPECT_EQ(manager->language(), "de");
    // The chosen file is missing: the first installed model stands in, unwritten.
    ASSERT_TRUE(manager->selectedModel().has_value());
    // small.en is a catalogue model and therefore ahead of "ggml-custom.bin", although its name
    // sorts later.
    EXPECT_EQ(manager->selectedModel()->fileName, "ggml-small.en.bin");
    EXPECT_EQ(manager->selectedModelPath(), models() / "ggml-small.en.bin");
    EXPECT_EQ(defaults.stringValue("whisperModelFileName"), "ggml-gone.bin");
    EXPECT_TRUE(manager->isInstalled(*WhisperModelCatalog::info("ggml-small.en.bin")));
    EXPECT_FALSE(manager->isInstalled(WhisperModelCatalog::all()[0]));

    manager->setSelectedFileName("ggml-custom.bin");
    EXPECT_EQ(defaults.stringValue("whisperModelFileName"), "ggml-custom.bin");
    EXPECT_EQ(manager->selectedModel()->fileName, "ggml-custom.bin");
    manager->setLanguage("");
    // An empty language is stored as an empty string. The key is kept, unlike a cleared model
    // choice, whose key is removed.
    EXPECT_EQ(defaults.value("whisperLanguage"), nlohmann::json(""));

    const int before = changes;
    // Taken away behind the manager's back, so the next line shows that setting an equal value
    // still writes it.
    defaults.remove("whisperModelFileName");
    manager->setSelectedFileName("ggml-custom.bin");  // equal: written again, nobody told
    EXPECT_EQ(defaults.stringValue("whisperModelFileName"), "ggml-custom.bin");
    EXPECT_EQ(changes, before);
    // Clearing removes the key and tells subscribers exactly once.
    manager->setSelectedFileName(std::nullopt);
    EXPECT_FALSE(defaults.contains("whisperModelFileName"));
    EXPECT_EQ(changes, before + 1);
}

TEST_F(WhisperModelManagerTest, CopiesAPickedFileAndChoosesItWhenNothingIsChosen) {
    auto manager = makeManager();
    writeFile(outside("ggml-custom.bin"), "custom weights");
    manager->addModelFile(outside("ggml-custom.bin"));
    // Still true however fast the copy is, because the entry goes only when the queue runs.
    ASSERT_TRUE(manager->isTransferring("ggml-custom.bin"));
    // A copy has no fraction to show, only the text.
    EXPECT_EQ(manager->transfers().at("ggml-custom.bin"), (WhisperModelManager::Transfer{std::nullopt, "Copying…"}));
    manager->addModelFile(outside("ggml-custom.bin"));  // already running: nothing more
    settle(*manager);

    EXPECT_TRUE(manager->transfers().empty());
    EXPECT_EQ(names(manager->installed()), std::vector<std::string>{"ggml-custom.bin"});
    EXPECT_EQ(readFile(models() / "ggml-custom.bin"), "custom weights");
    EXPECT_EQ(manager->selectedFileName(), "ggml-custom.bin");
    EXPECT_EQ(defaults.stringValue("whisperModelFileName"), "ggml-custom.bin");
    EXPECT_EQ(manager->lastError(), std::nullopt);
    // The copied model is the sole entry, so no partial file stayed behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(models()), fs::directory_iterator()), 1) << "leftovers";
}

// A file is copied under the model-file name of its name, so whatever is
// copied is listed; nothing lands under a name the folder scan passes by.
TEST_F(WhisperModelManagerTest, APickedFileIsCopiedUnderTheNameTheListKeeps) {
    // "ggml-" is put in front and ".bin" at the end only where missing, and both tests are
    // case-sensitive. "GGML-x.bin" therefore gains a prefix, and "ggml-y.BIN" a second suffix.
    const struct {
        const char* picked;
        const char* copied;
    } cases[] = {
        {"tiny-test.bin", "ggml-tiny-test.bin"},
        {"ggml-small-q5.bin", "ggml-small-q5.bin"},
        {"model", "ggml-model.bin"},
        {"GGML-x.bin", "ggml-GGML-x.bin"},
        {"ggml-y.BIN", "ggml-y.BIN.bin"},
    };
    auto manager = makeManager();
    std::vector<std::string> listed;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picked);
        EXPECT_EQ(WhisperModelManager::modelFileName(c.picked), c.copied);
        // The content is the picked name, which lets the check after the copy tell which source a
        // file came from.
        writeFile(outside(c.picked), c.picked);
        manager->addModelFile(outside(c.picked));
        // Transfers are keyed by the name of the copy, not by the name that was picked.
        EXPECT_TRUE(manager->isTransferring(c.copied));
        settle(*manager);
        EXPECT_EQ(readFile(models() / c.copied), c.picked);
        EXPECT_EQ(manager->lastError(), std::nullopt);
        listed.push_back(c.copied);
        // None of these names is in the catalogue, so the manager's order is plain order by name
        // and a sort gives the same list.
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(names(manager->installed()), listed);
    }
    EXPECT_EQ(manager->selectedFileName(), "ggml-tiny-test.bin") << "the first one added is chosen";
    EXPECT_EQ(std::distance(fs::directory_iterator(models()), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(listed.size()))
        << "a copy that is not listed";

    // Its name is a listed model's: it replaces that model, as a file of that very name does.
    writeFile(outside("elsewhere/tiny-test.bin"), "newer");
    manager->addModelFile(outside("elsewhere/tiny-test.bin"));
    settle(*manager);
    EXPECT_EQ(readFile(models() / "ggml-tiny-test.bin"), "newer");
}

TEST_F(WhisperModelManagerTest, AddingAFileAlreadyInTheFolderOnlyChoosesIt) {
    writeFile(models() / "ggml-other.bin", "o");
    auto manager = makeManager();
    // The extra "." spells the same file differently; comparing paths as plain text would start a
    // copy of the file onto itself.
    manager->addModelFile(models() / "." / "ggml-other.bin");
    EXPECT_TRUE(manager->transfers().empty());
    // Nothing was posted, so the choice below took effect within the call and needs no settling.
    EXPECT_EQ(queue->pendingCount(), 0u);
    EXPECT_EQ(manager->selectedFileName(), "ggml-other.bin");

    // Appears after the manager's scan, so adding it must also bring the list up to date.
    writeFile(models() / "ggml-base.en.bin", "x");
    manager->addModelFile(models() / "ggml-base.en.bin");
    EXPECT_EQ(manager->selectedFileName(), "ggml-other.bin") << "a choice was replaced";
    EXPECT_EQ(names(manager->installed()), (std::vector<std::string>{"ggml-base.en.bin", "ggml-other.bin"}));

    // One lying there under a name the list passes by is copied under the listed name.
    writeFile(models() / "odd-name.bin", "odd");
    manager->addModelFile(models() / "odd-name.bin");
    settle(*manager);
    EXPECT_EQ(readFile(models() / "ggml-odd-name.bin"), "odd");
    EXPECT_EQ(names(manager->installed()),
              (std::vector<std::string>{"ggml-base.en.bin", "ggml-odd-name.bin", "ggml-other.bin"}));
}

TEST_F(WhisperModelManagerTest, ReplacingAModelKeepsTheOldFileUntilTheNewOneIsComplete) {
    writeFile(models() / "ggml-base.en.bin", "old weights");
    auto manager = makeManager();

    // A copy that fails (the source is a folder) must leave the installed model alone.
    fs::create_directories(outside("broken") / "ggml-base.en.bin");
    manager->addModelFile(outside("broken") / "ggml-base.en.bin");
    settle(*manager);
    EXPECT_EQ(readFile(models() / "ggml-base.en.bin"), "old weights");
    ASSERT_TRUE(manager->lastError().has_value());
    // The message opens with the display name, so the user can tell which model failed.
    EXPECT_TRUE(manager->lastError()->starts_with("base.en: ")) << *manager->lastError();
    EXPECT_EQ(names(manager->installed()), std::vector<std::string>{"ggml-base.en.bin"});
    EXPECT_EQ(std::distance(fs::directory_iterator(models()), fs::directory_iterator()), 1) << "leftovers";

    writeFile(outside("ggml-base.en.bin"), "new weights");
    manager->addModelFile(outside("ggml-base.en.bin"));
    // Checked before settling: the error goes when the new transfer starts, not when it succeeds.
    EXPECT_EQ(manager->lastError(), std::nullopt) << "a new transfer clears the last error";
    settle(*manager);
    EXPECT_EQ(readFile(models() / "ggml-base.en.bin"), "new weights");
}

TEST_F(WhisperModelManagerTest, NamesThatLeadOutOfTheFolderAreRefused) {
    auto manager = makeManager();
    // The last parts of these paths are ".." and nothing at all, so neither yields a name for a
    // copy. The refusal comes at once, without a transfer.
    for (const fs::path& source : {fs::path(outside("sub") / ".."), fs::path("/")}) {
        manager->addModelFile(source);
        EXPECT_TRUE(manager->lastError().has_value()) << source;
        EXPECT_TRUE(manager->transfers().empty());
    }
    // The last name is built with a length of 3, because a plain literal would end at its NUL byte
    // and test only "a".
    const std::string_view unsafe[] = {"", ".", "..", "a/b", std::string_view("a\0b", 3)};
    for (std::string_view name : unsafe) {
        EXPECT_EQ(WhisperModelManager::filePath(models(), name), std::nullopt) << name;
    }
    EXPECT_EQ(WhisperModelManager::filePath(models(), "ggml-a.bin"), models() / "ggml-a.bin");

    // Removal deletes only a listed file of the models folder.
    writeFile(outside("precious.bin"), "keep");
    // The name looks proper but the path points elsewhere. The next attempt begins inside the
    // models folder and climbs out through "..".
    manager->remove(InstalledWhisperModel{"ggml-x.bin", outside("precious.bin"), 4});
    EXPECT_TRUE(fs::exists(outside("precious.bin")));
    manager->remove(InstalledWhisperModel{"../elsewhere/precious.bin", models() / "../elsewhere/precious.bin", 4});
    EXPECT_TRUE(fs::exists(outside("precious.bin")));
}

TEST_F(WhisperModelManagerTest, RemovingTheChosenModelClearsTheChoice) {
    writeFile(models() / "ggml-alpha.bin", "a");
    writeFile(models() / "ggml-tiny.en.bin", "t");
    writeFile(outside("target.bin"), "target");
    fs::create_symlink(outside("target.bin"), models() / "ggml-link.bin");
    auto manager = makeManager();
    manager->setSelectedFileName("ggml-alpha.bin");

    // The list is tiny.en, alpha, link, as the catalogue model leads. Once alpha is gone the link
    // moves up to index 1.
    manager->remove(manager->installed()[1]);  // ggml-alpha.bin, after the catalogue model
    EXPECT_FALSE(fs::exists(models() / "ggml-alpha.bin"));
    EXPECT_EQ(manager->selectedFileName(), std::nullopt);
    EXPECT_FALSE(defaults.contains("whisperModelFileName"));
    // With the choice cleared, the first installed model stands in, as it does for a choice whose
    // file is missing.
    EXPECT_EQ(manager->selectedModel()->fileName, "ggml-tiny.en.bin");

    // Copied out of the list, since removing the model changes that list.
    const auto link = manager->installed()[1];
    ASSERT_EQ(link.fileName, "ggml-link.bin");
    manager->remove(link);
    EXPECT_TRUE(fs::exists(outside("target.bin"))) << "the link's target was deleted";

    // A failed removal reports the error alone and leaves the list as it was.
    const auto tiny = manager->installed()[0];
    // Deleting the file first makes the manager's own removal fail, while its list still names the
    // model.
    fs::remove(tiny.url);
    manager->remove(tiny);
    ASSERT_TRUE(manager->lastError().has_value());
    EXPECT_EQ(*manager->lastError(), "No such file or directory.");
    // The list still shows a model whose file is gone; it takes the refresh below to drop it.
    EXPECT_EQ(names(manager->installed()), std::vector<std::string>{"ggml-tiny.en.bin"});
    manager->refresh();
    EXPECT_TRUE(manager->installed().empty());
    EXPECT_EQ(manager->selectedModel(), std::nullopt);
    EXPECT_TRUE(manager->lastError().has_value()) << "a rescan cleared the last error";
}

// Downloads from a loopback server standing in for the model repository.
class WhisperModelDownloadTest : public WhisperModelManagerTest {
protected:
    // `server` is a member and so already running when this body asks for its address. Until the
    // destructor resets it, every catalogue address in the process leads there.
    WhisperModelDownloadTest() { WhisperModelCatalog::setRepositoryBaseForTesting(server.url("/")); }
    // Without this, tests that run later in the same process would get addresses of a server that
    // no longer exists.
    ~WhisperModelDownloadTest() override { WhisperModelCatalog::setRepositoryBaseForTesting(""); }

    // The path the manager is expected to request below the replaced base. A difference between
    // them would show up as a 404.
    static std::string pathOf(const WhisperModelInfo& info) {
        return "/ggerganov/whisper.cpp/resolve/main/" + info.fileName();
    }
    std::unique_ptr<WhisperModelManager> makeDownloadingManager() {
        auto manager = std::make_unique<WhisperModelManager>(models(), defaults, queue, downloader);
        // Records every running transfer at each notification, which preserves progress that is
        // gone by the time a test has settled. `raw` stays valid when the unique_ptr is returned,
        // as only ownership moves.
        watches.push_back(manager->subscribe([this, raw = manager.get()] {
            ++changes;
            for (const auto& [name, transfer] : raw->transfers()) seen.push_back(transfer);
        }));
        return manager;
    }

    // Relies on the catalogue's display order, which the catalogue's own test fixes.
    static const WhisperModelInfo& tiny() { return WhisperModelCatalog::all()[6]; }
    static const WhisperModelInfo& base() { return WhisperModelCatalog::all()[5]; }

    // Declared before the downloader and so destroyed after it.
    testkit::LoopbackServer server;
    AudioDownloader downloader;
    std::vector<WhisperModelManager::Transfer> seen;
};

TEST_F(WhisperModelDownloadTest, DownloadsACatalogueModelAndChoosesIt) {
    server.serve(pathOf(tiny()),
                 testkit::LoopbackServer::Response::text(std::string(50'000, 't'), 200, "application/octet-stream"));
    auto manager = makeDownloadingManager();
    manager->download(tiny());
    // Seen right after the start: whatever the thread has done by now, its updates wait for the
    // queue to run.
    EXPECT_EQ(manager->transfers().at("ggml-tiny.en.bin"),
              (WhisperModelManager::Transfer{std::nullopt, "Connecting…"}));
    EXPECT_TRUE(manager->isTransferring("ggml-tiny.en.bin"));
    settle(*manager);

    EXPECT_TRUE(manager->transfers().empty());
    EXPECT_EQ(readFile(models() / "ggml-tiny.en.bin"), std::string(50'000, 't'));
    EXPECT_EQ(names(manager->installed()), std::vector<std::string>{"ggml-tiny.en.bin"});
    EXPECT_EQ(defaults.stringValue("whisperModelFileName"), "ggml-tiny.en.bin");
    EXPECT_EQ(manager->lastError(), std::nullopt);
    ASSERT_FALSE(seen.empty());
    // The total is the response's 50,000 bytes, not the 78 MB the catalogue gives for this model,
    // and units count in thousands.
    EXPECT_EQ(seen.back(), (WhisperModelManager::Transfer{1.0, "50 KB of 50 KB"}));
    EXPECT_EQ(server.requests().at(0).header("user-agent"), "Velmarin/1.13.2 (Linux podcast client)");
}

TEST_F(WhisperModelDownloadTest, ReplacesAnInstalledModelAndKeepsAValidChoice) {
    writeFile(models() / "ggml-base.en.bin", "old");
    writeFile(models() / "ggml-custom.bin", "custom");
    server.serve(pathOf(base()), testkit::LoopbackServer::Response::text("new weights"));
    server.serve(pathOf(tiny()), testkit::LoopbackServer::Response::text("tiny weights"));
    // A choice whose file exists, so the finished download must leave it alone.
    defaults.set("whisperModelFileName", "ggml-custom.bin");
    auto manager = makeDownloadingManager();
    manager->download(base());
    settle(*manager);
    EXPECT_EQ(readFile(models() / "ggml-base.en.bin"), "new weights");
    EXPECT_EQ(manager->selectedFileName(), "ggml-custom.bin") << "a valid choice was replaced";
    // Two models before and two after: the new file took the old one's place and no partial file
    // remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(models()), fs::directory_iterator()), 2) << "leftovers";

    // A choice naming a model that is gone gives way to the new download.
    manager->setSelectedFileName("ggml-gone.bin");
    manager->download(tiny());
    settle(*manager);
    EXPECT_EQ(manager->selectedFileName(), "ggml-tiny.en.bin");
}

TEST_F(WhisperModelDownloadTest, ARefusedDownloadReportsTheModelAndTheReason) {
    writeFile(models() / "ggml-tiny.en.bin", "installed");
    auto manager = makeDownloadingManager();
    manager->download(tiny());  // the server knows no such file: 404
    settle(*manager);
    ASSERT_TRUE(manager->lastError().has_value());
    // The model's display name comes first, then the reason.
    EXPECT_TRUE(manager->lastError()->starts_with("tiny.en: The audio host refused: ")) << *manager->lastError();
    // A refused download leaves the installed model of the same name untouched.
    EXPECT_EQ(readFile(models() / "ggml-tiny.en.bin"), "installed");
    EXPECT_TRUE(manager->transfers().empty());
}

// A download's error stays until the model it names is installed after all
// (put in the folder by hand, or by another way in); another model arriving
// leaves it.
TEST_F(WhisperModelDownloadTest, AFailedDownloadsErrorGoesOnceItsModelIsInstalled) {
    auto manager = makeDownloadingManager();
    manager->download(tiny());  // 404
    settle(*manager);
    ASSERT_TRUE(manager->lastError().has_value());
    // A different model arrives first, to show that the error follows the model it names and not
    // just any change in the folder.
    writeFile(models() / "ggml-base.en.bin", "other weights");
    manager->refresh();
    EXPECT_TRUE(manager->lastError().has_value()) << "another model's arrival cleared it";
    writeFile(models() / "ggml-tiny.en.bin", "weights");
    // Taken just before the refresh, so that clearing the error is shown to notify subscribers.
    const int before = changes;
    manager->refresh();
    EXPECT_EQ(manager->lastError(), std::nullopt);
    EXPECT_GT(changes, before);
}

TEST_F(WhisperModelDownloadTest, CancellingEndsSilentlyAndInstallsNothing) {
    auto gate = std::make_shared<testkit::ChunkGate>();
    testkit::LoopbackServer::Response slow;
    // Two chunks, so the download can be held with half its body received.
    slow.chunks = {std::string(1000, 'a'), std::string(1000, 'b')};
    slow.gate = gate;  // no length announced: progress against the catalogue size
    server.serve(pathOf(tiny()), slow);
    auto manager = makeDownloadingManager();
    manager->download(tiny());
    manager->download(tiny());  // a second start while running changes nothing
    gate->release(1);
    // Waits until the first chunk has left the server, so the cancellation meets a transfer under
    // way and not one still connecting.
    gate->waitUntilSent(1);
    // Only asks the transfer to stop; its entry stays until the ending has run on the queue.
    manager->cancelDownload("ggml-tiny.en.bin");
    EXPECT_TRUE(manager->isTransferring("ggml-tiny.en.bin")) << "the entry goes only when the task ends";
    // Comes before the gate opens, so the thread has to end by the cancellation alone. Opened
    // earlier, the gate could let the second chunk through and the download finish.
    manager->waitForTransferThreads();
    gate->open();
    // settle is not used because the gate has to open between the wait and this step.
    queue->runAll();

    EXPECT_TRUE(manager->transfers().empty());
    EXPECT_EQ(manager->lastError(), std::nullopt);
    EXPECT_TRUE(manager->installed().empty());
    EXPECT_FALSE(fs::exists(models() / "ggml-tiny.en.bin"));
    // A single request proves that the second start was ignored and did not merely fail.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(WhisperModelManager, DownloadProgressAgainstTheTotal) {
    struct Row {
        const char* name;
        std::int64_t received;
        std::int64_t total;
        double fraction;
        const char* detail;
    };
    // The fraction is capped at 1 while the text keeps the real figures: 2,000 of 1,000 gives 1.0
    // and "2 KB of 1 KB". A total of 0 is raised to 1, which avoids dividing by zero, so 10
    // received bytes are capped to 1.0 as well.
    const Row rows[] = {
        {"half", 39'000'000, 78'000'000, 0.5, "39 MB of 78 MB"},
        {"more than announced", 2'000, 1'000, 1.0, "2 KB of 1 KB"},
        {"no usable total", 10, 0, 1.0, "10 bytes of 1 byte"},
        {"nothing yet", 0, 1'620'000'000, 0.0, "Zero KB of 1.62 GB"},
    };
    for (const auto& row : rows) {
        const auto transfer = WhisperModelManager::downloadProgress(row.received, row.total);
        // Exact comparison of doubles works here, as 0, 0.5 and 1 have exact binary forms.
        EXPECT_EQ(transfer.fraction, row.fraction) << row.name;
        EXPECT_EQ(transfer.detail, row.detail) << row.name;
    }
}

}  // namespace
}  // namespace velmarin
