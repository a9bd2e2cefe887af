/*
 * Runs a NetworkController over in-memory settings and keychain, a temporary support folder and a
 * fake discovery. Tests first store what the controller should find, then call make(), then pump
 * the queue until the state they wait for appears. Serving is real and listens on a port the
 * system picks, but jobs are handed straight to the server's node instead of being sent over a
 * connection.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include "AppTestKit.h"
#include "analysis/APIKeys.h"
#include "model/network/NetworkController.h"
#include "remote/FakeServiceDiscovery.h"
#include "remote/RemoteJobManifest.h"
#include "remote/RemoteServer.h"
#include "rules/SettingsRules.h"
#include "support/InMemoryKeychain.h"
#include "support/TemporaryFolder.h"

namespace velmarin::app {
namespace {

using testing::PumpedMainQueue;

// The controller is declared last and so destroyed first, while the folder, keychain and queue it
// was given still exist.
class NetworkControllerTest : public ::testing::Test {
protected:
    NetworkControllerTest() { testing::application(); }

    // Call it after preparing defaults and keychain. A second call destroys the earlier
    // controller, and references to that one dangle.
    NetworkController& make() {
        NetworkController::Dependencies dependencies;
        dependencies.defaults = defaults;
        dependencies.mainQueue = queue;
        dependencies.applicationSupport = folder.path();
        dependencies.keychain = keychain.backend();
        dependencies.discovery = discovery;
        controller = std::make_unique<NetworkController>(std::move(dependencies));
        return *controller;
    }

    std::shared_ptr<PumpedMainQueue> queue = std::make_shared<PumpedMainQueue>();
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    std::shared_ptr<velmarin::testing::FakeServiceDiscovery> discovery =
        std::make_shared<velmarin::testing::FakeServiceDiscovery>();
    InMemoryKeychain keychain;
    TemporaryFolder folder{"velmarin-test-"};
    std::unique_ptr<NetworkController> controller;
};

TEST_F(NetworkControllerTest, KindsAreRawValuesInKindOrder) {
    NetworkController& network = make();
    // Nothing is stored yet, and an absent list means that all three kinds are accepted.
    EXPECT_EQ(network.acceptedKinds(), (QStringList{"transcribe", "diarize", "analyze"}));
    network.setKindAccepted("diarize", false);
    // An unknown kind is ignored rather than stored. The getter answers in kind order, while the
    // stored list is alphabetical, hence "analyze" first in the defaults.
    network.setKindAccepted("summarize", true);
    EXPECT_EQ(network.acceptedKinds(), (QStringList{"transcribe", "analyze"}));
    EXPECT_EQ(defaults->stringList("remoteAcceptedKinds"), (std::vector<std::string>{"analyze", "transcribe"}));
    // The order given does not count either: analyze before diarize comes back as diarize,
    // analyze, with the unknown word dropped.
    network.setAcceptedKinds({"analyze", "nonsense", "diarize"});
    EXPECT_EQ(network.acceptedKinds(), (QStringList{"diarize", "analyze"}));
}

TEST_F(NetworkControllerTest, ServingShowsItsPortCodeAndJob) {
    APIKeys(keychain.backend(), [](const std::string&) {
        return std::optional<std::string>();
    }).saveNetworkSecret("s3cret-s3cret");
    std::filesystem::create_directories(folder.path() / "models");
    // The manifest further down names this file as its model. A few bytes are enough, as no
    // transcription runs here.
    std::ofstream(folder.path() / "models" / "ggml-base.bin") << "model";
    NetworkController& network = make();
    QSignalSpy changed(&network, &NetworkController::changed);
    // The saved secret reaches the controller through the queue, so it is not there right after
    // make().
    queue->runUntil([&] { return network.hasSecret(); });
    EXPECT_EQ(network.phase(), "stopped");
    EXPECT_EQ(network.servingPort(), 0);
    EXPECT_TRUE(network.pairingCode().isEmpty());

    // Port 0 lets the system choose a free one, so parallel runs do not collide; the real number
    // is read back from servingPort().
    network.serveAtLaunch({"velmarin", "--serve", "0"});
    queue->runUntil([&] { return network.isServing(); });
    EXPECT_EQ(network.phase(), "serving");
    EXPECT_GT(network.servingPort(), 0);
    EXPECT_TRUE(network.pairingCode().startsWith("VELMARIN2:"));
    EXPECT_EQ(network.announcement(), "pending");
    EXPECT_TRUE(network.lastError().isEmpty());
    EXPECT_GT(changed.count(), 0);

    RemoteJobManifest manifest;
    manifest.id = Uuid::random();
    manifest.kind = RemoteJobKind::transcribe;
    manifest.title = "Episode 12";
    manifest.podcastTitle = "The Show";
    manifest.episodeKey = "https://example.com/ep12.mp3";
    manifest.inputs = {"audio.mp3"};
    // The spec must be engaged before its model file name can be set through the arrow below.
    manifest.transcribe = RemoteTranscribeSpec{};
    manifest.transcribe->modelFileName = "ggml-base.bin";
    // Only the manifest is handed over, never the audio it lists. The job therefore stays at
    // "accepted" with no percentage, which the last checks rely on.
    const auto outcome = network.host().session()->node->submit(manifest);
    // Stops here on a refusal and prints its reason; otherwise the wait for a job would only time
    // out.
    ASSERT_EQ(outcome.outcome, RemoteSubmitOutcome::Case::accepted) << outcome.reason;
    queue->runUntil([&] { return network.hasJob(); });
    const QVariantMap job = network.currentJob();
    EXPECT_EQ(job.value("kind"), "transcribe");
    EXPECT_EQ(job.value("kindLabel"), "Transcribe");
    EXPECT_EQ(job.value("title"), "Episode 12");
    EXPECT_EQ(job.value("podcastTitle"), "The Show");
    // The manifest names no controller, so the name is empty rather than invented.
    EXPECT_EQ(job.value("controllerName"), "");
    EXPECT_EQ(job.value("percentText"), "");
    EXPECT_EQ(job.value("state"), "accepted");
}

// A secret saved before the length rule: serving fails with a reason in
// words, and the secret row says so before anything starts.
TEST_F(NetworkControllerTest, AShortSavedSecretServesNothingAndSaysSo) {
    // Written directly through APIKeys, which takes a one-character secret here.
    APIKeys(keychain.backend(), [](const std::string&) { return std::optional<std::string>(); }).saveNetworkSecret("x");
    NetworkController& network = make();
    queue->runUntil([&] { return network.hasSecret(); });
    EXPECT_EQ(network.savedSecretProblem().toStdString(), SettingsRules::savedSecretProblem("x"));

    network.serveAtLaunch({"velmarin", "--serve", "0"});
    // Waits for the error and not for isServing(), which never becomes true in this case.
    queue->runUntil([&] { return !network.lastError().isEmpty(); });
    EXPECT_FALSE(network.isServing());
    // Compared with the error type's own text, so the wording can change in one place without
    // touching this test.
    EXPECT_STREQ(network.lastError().toStdString().c_str(),
                 RemoteServerError(RemoteServerError::Case::secretTooShort).what());
}

}  // namespace
}  // namespace velmarin::app
