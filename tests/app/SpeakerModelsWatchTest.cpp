#include <gtest/gtest.h>

#include <fstream>

#include <QSignalSpy>

#include "AppTestKit.h"
#include "FakeFolderWatch.h"
#include "model/AppModel.h"
#include "model/setup/SetupController.h"
#include "speech/models/SpeakerModels.h"
#include "speech/tools/RandomModelFolder.h"

namespace velmarin::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeFolderWatch;

// A model over a temporary data folder whose speaker-model folder is watched
// by a fake, with the settle waits on a recording sleeper.
struct WatchHarness {
    explicit WatchHarness(const std::function<void(AppServices&)>& adjust = {}) {
        testing::application();
        auto services = folder.services();
        services.speakerModelsInstalled = SpeakerModels::isInstalled;
        services.speakerModelsBytes = SpeakerModels::sizeOnDisk;
        services.folderWatch = FakeFolderWatch::maker(watch);
        services.sleeper = sleeper;
        if (adjust) adjust(services);
        model = std::make_unique<AppModel>(std::move(services));
        folder.queue()->runAll();
    }
    ~WatchHarness() {
        model.reset();
        folder.queue()->runAll();
    }
    SpeakersController& speakers() { return model->speakers(); }
    void runUntil(const std::function<bool()>& done, std::source_location where = std::source_location::current()) {
        folder.queue()->runUntil(done, where);
    }
    fs::path modelFolder() const { return folder.path() / "models" / "speaker-diarization"; }

    testing::ModelFolder folder;
    std::shared_ptr<FakeFolderWatch::State> watch = std::make_shared<FakeFolderWatch::State>();
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
    std::unique_ptr<AppModel> model;
};

// Models written into the folder while the app runs (by the random-model tool
// or by hand) enable Find Speakers without a restart or a look at Settings;
// taking them away disables it again.
TEST(SpeakerModelsWatch, ModelsPutInTheFolderCountWithoutARestart) {
    WatchHarness h;
    auto& speakers = h.speakers();
    ASSERT_TRUE(h.watch->watches(h.modelFolder()));
    ASSERT_FALSE(speakers.hasSpeakerModels.get());
    QSignalSpy enabled(&speakers, &SpeakersController::hasSpeakerModelsChanged);

    RandomModelFolder::write(h.modelFolder(), RandomModelFolder::Size::tiny);
    RandomModelFolder::markInstalled(h.modelFolder());
    h.watch->change(h.modelFolder());
    h.runUntil([&] { return speakers.hasSpeakerModels.get(); });
    EXPECT_EQ(enabled.count(), 1) << "the views that offer Find Speakers hear of it";
    EXPECT_EQ(h.model->settings().speakerModelsState(), QStringLiteral("installed"));
    EXPECT_GT(speakers.speakerModelsBytes.get(), 0);
    EXPECT_EQ(h.sleeper->sleeps(), std::vector<Sleeper::Duration>{SettlingFolderWatch::settleTime});

    fs::remove_all(h.modelFolder());
    h.watch->change(h.modelFolder());
    h.runUntil([&] { return !speakers.hasSpeakerModels.get(); });
    EXPECT_EQ(h.model->settings().speakerModelsState(), QStringLiteral("notInstalled"));
}

// A folder being written reports a change per file and per write: the folder
// is read once they stop, a settle wait after the last one.
TEST(SpeakerModelsWatch, ABurstOfChangesIsReadOnceTheyStop) {
    WatchHarness h;
    auto& speakers = h.speakers();
    int waitsBegun = 0;
    h.sleeper->setHolding(true);
    h.sleeper->onSleep(
        [queue = h.folder.queue(), &waitsBegun](Sleeper::Duration) { queue->post([&waitsBegun] { ++waitsBegun; }); });
    RandomModelFolder::install(h.folder.path() / "models", RandomModelFolder::Size::tiny);

    h.watch->change(h.modelFolder());
    h.runUntil([&] { return waitsBegun == 1; });
    h.sleeper->waitUntilHeld(1);
    h.watch->change(h.modelFolder());
    h.watch->change(h.modelFolder());
    h.sleeper->release();
    h.runUntil([&] { return waitsBegun == 2; });
    h.sleeper->waitUntilHeld(1);
    EXPECT_FALSE(speakers.hasSpeakerModels.get()) << "changes came during the first wait";
    h.sleeper->release();
    h.runUntil([&] { return speakers.hasSpeakerModels.get(); });
    EXPECT_EQ(h.sleeper->sleeps(), std::vector<Sleeper::Duration>(2, SettlingFolderWatch::settleTime));
}

// A whisper model copied by hand into a models folder made after start is
// listed without a look at Settings; so is its going.
TEST(WhisperModelsWatch, AModelCopiedIntoAFolderMadeAfterStartIsListed) {
    WatchHarness h;
    const fs::path models = h.folder.path() / "models";
    ASSERT_FALSE(fs::exists(models));
    ASSERT_TRUE(h.watch->watches(models));
    auto& whisper = h.model->setup().whisperModels();
    ASSERT_TRUE(whisper.installed().empty());
    QSignalSpy changed(&h.model->setup(), &SetupController::changed);

    fs::create_directories(models);
    std::ofstream(models / "ggml-tiny.bin") << "model";
    h.watch->change(models);
    h.runUntil([&] { return !whisper.installed().empty(); });
    EXPECT_EQ(whisper.installed().front().fileName, "ggml-tiny.bin");
    EXPECT_FALSE(h.model->setup().whisperModelName().isEmpty());
    EXPECT_GE(changed.count(), 1) << "the views that show the model hear of it";

    fs::remove(models / "ggml-tiny.bin");
    h.watch->change(models);
    h.runUntil([&] { return whisper.installed().empty(); });
}

}  // namespace
}  // namespace velmarin::app
