#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "AppTestKit.h"
#include "model/AppModel.h"
#include "speakers/SpeakerDiarizer.h"
#include "speech/engine/DiarizationResult.h"
#include "speech/models/ModelNames.h"
#include "speech/models/SpeakerModels.h"

namespace velmarin::app {
namespace {

namespace fs = std::filesystem;

// Stands in for the speech engine's loader, which would fetch the bundle from
// the model host: it writes the bundle where it was told to, or fails.
struct EngineScript {
    std::mutex mutex;
    std::vector<fs::path> directories;
    std::optional<std::string> failure;
};

class ScriptedEngine final : public DiarizationEngine {
public:
    explicit ScriptedEngine(EngineScript& script) : script_(script) {}
    void prepareModels(const fs::path& directory, std::stop_token) override {
        std::scoped_lock lock(script_.mutex);
        script_.directories.push_back(directory);
        if (script_.failure) throw std::runtime_error(*script_.failure);
        namespace names = ModelNames::OfflineDiarizer;
        const auto bundle = directory / "speaker-diarization";
        fs::create_directories(bundle);
        for (const auto name : {names::segmentationFile, names::fbankFile, names::embeddingFile, names::pldaRhoFile,
                                names::pldaParameters}) {
            std::ofstream(bundle / name) << std::string(1000, 'x');
        }
    }
    DiarizationResult process(std::span<const float>, const Progress&, std::stop_token) override { return {}; }

private:
    EngineScript& script_;
};

// The Settings' speaker-models row over the program's own wiring: the real
// diarizer front and the real look at the model folder, with the engine's
// loader scripted.
TEST(SpeakerModelsDownload, TheRowHasTheDiarizerFetchItsModelsIntoTheModelFolder) {
    testing::application();
    testing::ModelFolder folder;
    EngineScript script;
    script.failure = "The model host could not be reached.";
    auto services = folder.services();
    auto diarizer = std::make_shared<SpeakerDiarizer>(
        services.applicationSupport / "models",
        [&script](const OfflineDiarizerConfig&) { return std::make_shared<ScriptedEngine>(script); });
    services.diarizer = diarizer;
    services.prepareSpeakerModels = speakerModelsPreparer(diarizer);
    services.speakerModelsInstalled = SpeakerModels::isInstalled;
    services.speakerModelsBytes = SpeakerModels::sizeOnDisk;
    AppModel model(std::move(services));
    auto& speakers = model.speakers();
    const auto runUntil = [&](const std::function<bool()>& done) { folder.queue()->runUntil(done); };
    ASSERT_FALSE(speakers.hasSpeakerModels.get());

    // The loader's failure is the row's message; nothing counts as installed.
    speakers.installSpeakerModels();
    runUntil([&] { return !speakers.installingSpeakerModels.get(); });
    EXPECT_EQ(speakers.speakerModelsErrorText(), QStringLiteral("The model host could not be reached."));
    EXPECT_FALSE(speakers.hasSpeakerModels.get());
    EXPECT_FALSE(diarizer->holdsEngine());

    script.failure.reset();
    speakers.installSpeakerModels();
    runUntil([&] { return !speakers.installingSpeakerModels.get(); });
    EXPECT_TRUE(speakers.speakerModelsErrorText().isEmpty());
    EXPECT_TRUE(speakers.hasSpeakerModels.get());
    EXPECT_EQ(speakers.speakerModelsBytes.get(), 5000);
    EXPECT_TRUE(diarizer->holdsEngine()) << "prepared models stay loaded for the next speaker finding";
    {
        std::scoped_lock lock(script.mutex);
        ASSERT_EQ(script.directories.size(), 2u);
        EXPECT_EQ(script.directories.back(), folder.path() / "models");
    }

    // Removing them frees the engine and deletes the folder the row looks at.
    speakers.removeSpeakerModels();
    runUntil([&] { return !speakers.hasSpeakerModels.get(); });
    EXPECT_FALSE(diarizer->holdsEngine());
    EXPECT_FALSE(fs::exists(folder.path() / "models" / "speaker-diarization"));
}

}  // namespace
}  // namespace velmarin::app
