/*
 * Follows the Settings row for the speaker models from the button to the files on disk, with a
 * loopback hub, a test converter or an installer written in the test. The row tests fill in the
 * services of a temporary folder, move them into an AppModel, call its speakers controller and run
 * the folder's queue until a flag changes, because the work is done in the background and reports
 * through that queue. Two further tests call the functions that word failures and progress
 * directly. Hub address, token, offline mode and converter are set through static functions and
 * outlast the call, so their order within a test matters.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>

#include "AppTestKit.h"
#include "FakeFolderWatch.h"
#include "kit/DamagedModelFile.h"
#include "kit/SpeakerSourceHub.h"
#include "model/AppModel.h"
#include "model/speakers/SpeakerModelsInstall.h"
#include "speakers/SpeakerDiarizer.h"
#include "speech/engine/DiarizationResult.h"
#include "speech/models/HFClient.h"
#include "speech/models/ModelCache.h"
#include "speech/models/ModelDownloadError.h"
#include "speech/models/SpeakerModels.h"
#include "speech/runtime/ModelLoadError.h"
#include "speech/runtime/SpeakerModelConverter.h"
#include "speech/tools/RandomModelFolder.h"
#include "support/HttpClient.h"
#include "support/JsonFile.h"
#include "support/Sha256.h"

namespace velmarin::app {
namespace {

namespace fs = std::filesystem;
using testkit::SpeakerSourceHub;

// Loads nothing and finds nobody, so preparing a diarizer succeeds with no models on disk. All
// that can be observed is whether the diarizer still holds an engine.
class IdleEngine final : public DiarizationEngine {
public:
    void prepareModels(const fs::path&, std::stop_token) override {}
    DiarizationResult process(std::span<const float>, const Progress&, std::stop_token) override { return {}; }
};

// Maps each regular file, by its path relative to the folder, to its SHA-256, so two results are
// equal only when the same files hold the same bytes. Directories and file times do not count. A
// folder that is missing gives an empty map, because the iterator reports its error through the
// code and not by throwing, and a later error ends the walk early.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = sha256FileHex(it->path());
    return files;
}

// The Settings' speaker-models row over the program's own wiring: the model
// store's installer against a loopback hub that keeps the repository gated,
// with the converter standing in (it is tested on its own).
TEST(SpeakerModelsDownload, TheRowDownloadsConvertsAndInstallsFromTheGatedHub) {
    testing::application();
    testing::ModelFolder folder;
    SpeakerSourceHub hub;
    // From here the hub answers 401 to a request without a token and 403 to one with a different
    // token. The test meets both.
    hub.requireToken("hf_app_token");
    ModelInstaller::setConverter(testkit::randomConversion);

    auto services = folder.services();
    // Works on the same models folder that the installer fills. The test keeps its own pointer,
    // since services is moved into the model below and the engine is looked at later.
    auto diarizer = std::make_shared<SpeakerDiarizer>(
        services.applicationSupport / "models",
        [](const OfflineDiarizerConfig&) { return std::make_shared<IdleEngine>(); });
    services.diarizer = diarizer;
    // The installer is given the very diarizer the services hold, so that a finished install can
    // make it let go of the engine it loaded from the older files.
    services.installSpeakerModels = speakerModelsInstaller(diarizer);
    services.speakerModelsInstalled = SpeakerModels::isInstalled;
    services.speakerModelsBytes = SpeakerModels::sizeOnDisk;
    AppModel model(std::move(services));
    auto& speakers = model.speakers();
    // The default argument is evaluated where runUntil is called, so the queue is handed the line
    // of the waiting step and not a line inside this lambda.
    const auto runUntil = [&](const std::function<bool()>& done,
                              std::source_location where = std::source_location::current()) {
        folder.queue()->runUntil(done, where);
    };
    const fs::path installed = folder.path() / "models" / "speaker-diarization";
    ASSERT_FALSE(speakers.hasSpeakerModels.get());
    ASSERT_FALSE(speakers.hasHubToken.get());

    // Without a token the hub refuses, and the row says what to do.
    speakers.installSpeakerModels();
    runUntil([&] { return !speakers.installingSpeakerModels.get(); });
    const QString refused = speakers.speakerModelsErrorText();
    EXPECT_TRUE(refused.contains("HTTP 401")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("accept the conditions of pyannote/speaker-diarization-community-1"));
    EXPECT_TRUE(refused.contains("access token"));
    EXPECT_FALSE(speakers.hasSpeakerModels.get());
    // A refusal must not leave a folder behind that could later be taken for an installation.
    EXPECT_FALSE(fs::exists(installed));

    // The token goes into the keyring, never into a file, and to the hub client.
    speakers.saveHubToken(QStringLiteral("  hf_app_token \n"));
    // Saving goes through the keyring in the background, so the token counts as stored only when
    // this flag drops.
    runUntil([&] { return !speakers.savingHubToken.get(); });
    EXPECT_TRUE(speakers.hasHubToken.get());
    EXPECT_TRUE(speakers.hubTokenErrorText().isEmpty());
    EXPECT_TRUE(speakers.speakerModelsErrorText().isEmpty()) << "the refusal is old news with a token saved";
    EXPECT_EQ(folder.keychain().count(), 1u);
    EXPECT_EQ(HFClient::huggingFaceToken(), std::optional<std::string>("hf_app_token"));

    // Download with progress: fractions, the real size, then the installed state.
    diarizer->prepareModels(DiarizationOptions{});
    ASSERT_TRUE(diarizer->holdsEngine());
    std::vector<double> fractions;
    QStringList statuses;
    // Progress is recorded as it is signalled, because the values in between are gone once
    // runUntil returns.
    QObject::connect(&speakers, &SpeakersController::installProgressChanged, [&] {
        fractions.push_back(speakers.installProgressValue());
        statuses.push_back(speakers.installStatusText());
    });
    speakers.installSpeakerModels();
    EXPECT_TRUE(speakers.speakerModelsErrorText().isEmpty()) << "a new download clears the last error";
    runUntil([&] { return !speakers.installingSpeakerModels.get(); });
    EXPECT_TRUE(speakers.speakerModelsErrorText().isEmpty()) << speakers.speakerModelsErrorText().toStdString();
    EXPECT_TRUE(speakers.hasSpeakerModels.get());
    EXPECT_GT(speakers.speakerModelsBytes.get(), 0);
    EXPECT_FALSE(diarizer->holdsEngine()) << "the next speaker finding loads the new models";
    EXPECT_EQ(ModelCache::readRevisionMarker(installed)->commit, SpeakerSourceHub::commit);
    // The bounds are strict because 0, 1 and the idle value -1 could all appear without any
    // progress having been reported along the way.
    EXPECT_TRUE(std::any_of(fractions.begin(), fractions.end(), [](double f) { return f > 0 && f < 1; }));
    // The 13 KB is the download's total for the hub's small files, so it has to be adjusted when
    // they change.
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const QString& s) {
        return s.startsWith(QStringLiteral("Downloading\u2026 ")) && s.endsWith(QStringLiteral(" of 13 KB"));
    })) << statuses.join(" | ").toStdString();
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const QString& s) {
        return s == QStringLiteral("Converting for this computer\u2026");
    }));
    EXPECT_EQ(speakers.installProgressValue(), -1.0) << "nothing is running";

    // Unreachable hub, or files the hub refuses now: the working models stay.
    const auto working = snapshot(installed);
    // Different contents on the hub give the next download something new to fetch.
    hub.publish(SpeakerSourceHub::sourceFiles('x'));
    // The unreachable hub comes first, so that the loop ends with the address pointing at the test
    // hub again, as the cancel step below needs it.
    for (const bool reachable : {false, true}) {
        if (reachable) {
            ModelRegistry::setBaseURL(hub.server.url(""));
            // The program still sends the token saved earlier. A token that is present but wrong
            // brings 403, where the missing one brought 401.
            hub.requireToken("another token");
        } else {
            // Nothing is expected to listen on port 1 of this machine, so the connection is
            // refused without leaving it.
            ModelRegistry::setBaseURL("http://127.0.0.1:1");
        }
        speakers.installSpeakerModels();
        runUntil([&] { return !speakers.installingSpeakerModels.get(); });
        const QString text = speakers.speakerModelsErrorText();
        EXPECT_TRUE(text.contains(reachable ? "HTTP 403" : "Check the network connection")) << text.toStdString();
        EXPECT_TRUE(speakers.hasSpeakerModels.get());
        EXPECT_EQ(snapshot(installed), working);
    }

    // Cancelling keeps them too. The hub holds its answer until the cancel is in.
    hub.requireToken("hf_app_token");
    std::promise<void> answer;
    // Shared, so that the route's handler can wait on a copy of its own, and more than once if it
    // is asked again.
    std::shared_future<void> released = answer.get_future().share();
    hub.server.route("GET", std::string("/api/models/") + SpeakerSourceHub::repo + "/revision/main",
                     [released](const testkit::LoopbackServer::Request&) {
                         released.wait();
                         return testkit::LoopbackServer::Response::text("{}", 200, "application/json");
                     });
    speakers.installSpeakerModels();
    // Called before the queue has run at all. The row therefore shows "Stopping…" at once, while
    // the install itself ends later.
    speakers.cancelSpeakerModelsInstall();
    EXPECT_EQ(speakers.installStatusText(), QStringLiteral("Stopping\u2026"));
    runUntil([&] { return !speakers.installingSpeakerModels.get(); });
    // Comes after the install has ended, which proves that the cancel ended it and not the hub's
    // answer. Without it the handler would go on waiting for as long as the promise exists.
    answer.set_value();
    EXPECT_TRUE(speakers.speakerModelsErrorText().isEmpty()) << "a cancelled download is no failure";
    EXPECT_EQ(snapshot(installed), working);

    // Removing the token takes it out of the keyring and out of the requests.
    speakers.removeHubToken();
    runUntil([&] { return !speakers.savingHubToken.get(); });
    EXPECT_FALSE(speakers.hasHubToken.get());
    EXPECT_EQ(folder.keychain().count(), 0u);
    // The client's token is shared by the whole process, so this also leaves none behind for the
    // tests that follow.
    EXPECT_FALSE(HFClient::huggingFaceToken());
}

TEST(SpeakerModelsDownload, FilesFetchedByHandAreConvertedFromTheChosenFolder) {
    testing::application();
    testing::ModelFolder folder;
    // Only here to be left alone: its list of requests must be empty at the end, which shows that
    // the chosen folder was the one source.
    SpeakerSourceHub hub;
    ModelInstaller::setConverter(testkit::randomConversion);
    auto services = folder.services();
    // No diarizer is passed, as this test has no loaded engine to release.
    services.installSpeakerModels = speakerModelsInstaller(nullptr);
    services.speakerModelsInstalled = SpeakerModels::isInstalled;
    services.speakerModelsBytes = SpeakerModels::sizeOnDisk;
    AppModel model(std::move(services));
    auto& speakers = model.speakers();
    const auto runUntil = [&](const std::function<bool()>& done,
                              std::source_location where = std::source_location::current()) {
        folder.queue()->runUntil(done, where);
    };

    const fs::path downloaded = folder.path() / "Downloads" / "speaker-diarization-community-1";
    for (const auto& [path, bytes] : SpeakerSourceHub::sourceFiles()) {
        // The source paths contain subfolders, and an output stream does not create them.
        fs::create_directories((downloaded / path).parent_path());
        std::ofstream(downloaded / path, std::ios::binary) << bytes;
    }
    // One file short, the folder must be refused as a whole, with words that say which files
    // belong in it.
    fs::remove(downloaded / SpeakerModelSources::embedding);
    speakers.installSpeakerModelsFrom(QUrl::fromLocalFile(QString::fromStdString(downloaded.string())));
    runUntil([&] { return !speakers.installingSpeakerModels.get(); });
    EXPECT_TRUE(speakers.speakerModelsErrorText().contains("Choose the folder that holds segmentation, embedding"))
        << speakers.speakerModelsErrorText().toStdString();
    EXPECT_FALSE(speakers.hasSpeakerModels.get());

    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the install reads it.
    std::ofstream(downloaded / SpeakerModelSources::embedding, std::ios::binary)
        << SpeakerSourceHub::sourceFiles().at(SpeakerModelSources::embedding);
    speakers.installSpeakerModelsFrom(QUrl::fromLocalFile(QString::fromStdString(downloaded.string())));
    runUntil([&] { return !speakers.installingSpeakerModels.get(); });
    EXPECT_TRUE(speakers.speakerModelsErrorText().isEmpty()) << speakers.speakerModelsErrorText().toStdString();
    EXPECT_TRUE(speakers.hasSpeakerModels.get());
    EXPECT_TRUE(hub.server.requests().empty()) << "nothing was asked of the hub";
}

TEST(SpeakerModelsDownload, FailuresSayWhatToDo) {
    // The errors are kept as exception pointers so that one table can hold several types, just as
    // the function under test receives them.
    const struct {
        std::exception_ptr error;
        const char* contains;
    } cases[] = {
        {std::make_exception_ptr(ModelDownloadError::accessDenied("pyannote/speaker-diarization-community-1", 403)),
         "accept the conditions of pyannote/speaker-diarization-community-1"},
        {std::make_exception_ptr(HttpError(HttpError::Kind::cannotConnect, "Could not connect.")),
         "Check the network connection and download again"},
        {std::make_exception_ptr(ModelDownloadError::invalidArtifact("plda/plda.npz", "SHA-256 differs")),
         "Download again."},
        {std::make_exception_ptr(ModelConversionError("embedding/pytorch_model.bin: unexpected key x")),
         "The files could not be converted: embedding/pytorch_model.bin: unexpected key x"},
        {std::make_exception_ptr(ModelDownloadError::modelNotFound("plda/plda.npz")),
         "Choose a folder holding the files fetched by hand"},
    };
    for (const auto& c : cases) {
        // The true says that working models are installed, which lets the text add that they are
        // kept. The next test covers both values.
        const std::string text = speakerModelsFailureText(c.error, true);
        EXPECT_NE(text.find(c.contains), std::string::npos) << text;
    }
    // Sizes are counted in millions of bytes, with one decimal unless it is zero: 5'000'000
    // becomes "5 MB" and 32'600'000 becomes "32.6 MB". The fraction of 0.4 does not appear in the
    // words.
    EXPECT_EQ(speakerModelsProgressText({SpeakerModelsProgress::Step::downloading, 0.4, 5'000'000, 32'600'000}),
              "Downloading\u2026 5 MB of 32.6 MB");
}

// What a failure says after another's words, and what it leaves out.
TEST(SpeakerModelsDownload, FailureTextsEndEachSentenceAndNameTheRightRemedy) {
    SpeakerSourceHub hub;  // no token in the environment or the client
    // The outer error names the file and the inner one gives the cause, and the text has to bring
    // in both. Two cases share it and differ only in whether models are installed.
    const auto lost = std::make_exception_ptr(ModelDownloadError::downloadFailed(
        "embedding/pytorch_model.bin",
        std::make_exception_ptr(HttpError(HttpError::Kind::connectionLost, "The network connection was lost."))));
    const struct {
        const char* name;
        // What the client holds while the text is made. The same 401 means a refused token when
        // there is one and a missing token when there is none, and the two need different advice.
        std::optional<std::string> token;
        std::exception_ptr error;
        std::vector<std::string> contains;
        // Parts that would give the wrong advice, repeat the punctuation or promise that models
        // are kept when there are none.
        std::vector<std::string> leavesOut;
        bool installed = true;  // whether working models stay in place
    } cases[] = {
        {"a converter message ending in a bracket",
         std::nullopt,
         std::make_exception_ptr(ModelConversionError("embedding/pytorch_model.bin: (Not a zip archive)")),
         {"(Not a zip archive). Download them again"},
         {}},
        {"a converter message ending in a shape",
         std::nullopt,
         std::make_exception_ptr(ModelConversionError("key lstm.weight_hh_l0 has shape (4, 4), expected (512, 128)")),
         {"expected (512, 128). Download them again"},
         {}},
        {"a message already a sentence",
         std::nullopt,
         std::make_exception_ptr(HttpError(HttpError::Kind::cannotConnect, "Could not connect.")),
         {"Could not connect. Check the network connection"},
         {"..", ". ."}},
        {"a token refused",
         "hf_expired",
         std::make_exception_ptr(ModelDownloadError::accessDenied("pyannote/speaker-diarization-community-1", 401)),
         {"HTTP 401", "Check the token"},
         {"accept the conditions"}},
        {"no token",
         std::nullopt,
         std::make_exception_ptr(ModelDownloadError::accessDenied("pyannote/speaker-diarization-community-1", 401)),
         {"accept the conditions of pyannote/speaker-diarization-community-1", "create an access token"},
         {"Check the token"}},
        {"conditions not accepted",
         "hf_good",
         std::make_exception_ptr(ModelDownloadError::accessDenied("pyannote/speaker-diarization-community-1", 403)),
         {"HTTP 403", "accept the conditions of pyannote/speaker-diarization-community-1"},
         {"Check the token"}},
        {"a stall after the last try",
         std::nullopt,
         std::make_exception_ptr(ModelDownloadError::stalled("embedding/pytorch_model.bin", 120)),
         {"embedding/pytorch_model.bin", "given up after 4 tries", "Check the network connection"},
         {"cancelled for retry"}},
        {"a transfer cut on every try, over installed models",
         std::nullopt,
         lost,
         {"The download of embedding/pytorch_model.bin was given up after 4 tries: The network connection was lost. "
          "Check the network connection and download again; models already installed are kept."},
         {"Couldn't reach"}},
        {"a transfer cut on every try, with none installed",
         std::nullopt,
         lost,
         {"The download of embedding/pytorch_model.bin was given up after 4 tries: The network connection was lost. "
          "Check the network connection and download again."},
         {"kept"},
         false},
        {"a transfer that failed once for want of disk space",
         std::nullopt,
         std::make_exception_ptr(ModelDownloadError::downloadFailed(
             "plda/plda.npz", std::make_exception_ptr(HttpError(HttpError::Kind::fileError, "The disk is full")))),
         {"The download of plda/plda.npz failed: The disk is full. Download again; models already installed are kept."},
         {"tries", "Check the network"}},
        {"a hub out of reach, with none installed",
         std::nullopt,
         std::make_exception_ptr(HttpError(HttpError::Kind::cannotConnect, "Could not connect.")),
         {"Could not connect. Check the network connection and download again."},
         {"kept"},
         false},
        {"converted models that do not load, with none installed",
         std::nullopt,
         std::make_exception_ptr(ModelLoadError(ModelLoadError::Kind::truncated, "Embedding.gguf", "cut short")),
         {"Download again."},
         {"kept"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the text is asked for, because the error does not say whether a token was
        // sent; the wording depends on what the client holds at that moment.
        HFClient::setUserToken(c.token);
        const std::string said = speakerModelsFailureText(c.error, c.installed);
        for (const auto& part : c.contains) EXPECT_NE(said.find(part), std::string::npos) << said;
        // The whole text is printed on a mismatch, since a missing or surplus part is hard to
        // judge alone.
        for (const auto& part : c.leavesOut) EXPECT_EQ(said.find(part), std::string::npos) << said;
    }
    HFClient::setUserToken(std::nullopt);

    // A transfer tried again says so while it runs.
    EXPECT_EQ(speakerModelsProgressText({SpeakerModelsProgress::Step::downloading, 0.4, 26'900'000, 32'800'000, 2, 4}),
              "Trying again (2 of 4)\u2026 26.9 MB of 32.8 MB");
    // With a total of 0 the size is not known, so the line stops after the count of tries and does
    // not say "0 of 0".
    EXPECT_EQ(speakerModelsProgressText({SpeakerModelsProgress::Step::downloading, 0.4, 0, 0, 3, 4}),
              "Trying again (3 of 4)\u2026");
    // When the try equals the number allowed, 4 of 4, the wording changes to announce that no
    // other follows.
    EXPECT_EQ(speakerModelsProgressText({SpeakerModelsProgress::Step::downloading, 0.4, 0, 0, 4, 4}),
              "Trying a last time (4 of 4)\u2026");
}

// A stalled transfer shows on the row that it is being tried again, and the
// failure after the last try says it was given up.
TEST(SpeakerModelsDownload, ATransferTriedAgainShowsOnTheRowUntilItIsGivenUp) {
    testing::application();
    testing::ModelFolder folder;
    std::promise<void> seen;
    std::shared_future<void> shown = seen.get_future().share();
    auto services = folder.services();
    // The installer takes no notice of the folder or of a stop request. It makes two reports,
    // waits for the test and fails, and it holds its own copy of the future because it runs apart
    // from the test.
    services.installSpeakerModels = [shown](const fs::path&, const std::optional<fs::path>&,
                                            const std::function<void(const SpeakerModelsProgress&)>& progress,
                                            std::stop_token) {
        using Step = SpeakerModelsProgress::Step;
        progress({Step::downloading, 0.4, 26'900'000, 32'800'000});
        // The same bytes again, now on the second try.
        progress({Step::downloading, 0.4, 26'900'000, 32'800'000, 2, 4});
        // Keeps the second report on the row until the test has read it. Without the wait the
        // error could replace the status first.
        shown.wait();
        throw ModelDownloadError::stalled("embedding/pytorch_model.bin", 120);
    };
    AppModel model(std::move(services));
    // The installation ends however the test does.
    struct Release {
        std::promise<void>& seen;
        bool done = false;
        void operator()() {
            // Setting a promise twice throws, and this runs both from the test and from the
            // destructor. The exchange lets only the first call through.
            if (!std::exchange(done, true)) seen.set_value();
        }
        // Being declared after the model, release is destroyed before it, so a test that stops
        // early lets the waiting installer go before the model is taken down.
        ~Release() { (*this)(); }
    } release{seen};
    auto& speakers = model.speakers();
    speakers.installSpeakerModels();
    // Waits for the second report and not for just any status, since the first one also reaches
    // the row.
    folder.queue()->runUntil([&] { return speakers.installStatusText().startsWith("Trying again"); });
    EXPECT_EQ(speakers.installStatusText(), QStringLiteral("Trying again (2 of 4)\u2026 26.9 MB of 32.8 MB"));
    // Has to come before the next wait: the installation can't end while the installer is held.
    release();
    folder.queue()->runUntil([&] { return !speakers.installingSpeakerModels.get(); });
    EXPECT_TRUE(speakers.speakerModelsErrorText().contains("given up after 4 tries"))
        << speakers.speakerModelsErrorText().toStdString();
}

// A folder that holds the models but not as they load is named as damaged
// on the row, which offers the download again; downloading mends it, and
// the damaged files are replaced only by ones that load.
TEST(SpeakerModelsDownload, ADamagedFolderIsNamedAndMendedFromTheRow) {
    testing::application();
    testing::ModelFolder folder;
    SpeakerSourceHub hub;
    ModelInstaller::setConverter(testkit::randomConversion);
    auto services = folder.services();
    services.installSpeakerModels = speakerModelsInstaller(nullptr);
    services.speakerModelsInstalled = SpeakerModels::isInstalled;
    services.speakerModelsBytes = SpeakerModels::sizeOnDisk;
    // The service that words what is wrong with the folder. With it the row can tell a damaged
    // folder from one that has never been filled.
    services.speakerModelsProblem = SpeakerModels::problem;
    AppModel model(std::move(services));
    auto& speakers = model.speakers();
    const auto runUntil = [&](const std::function<bool()>& done,
                              std::source_location where = std::source_location::current()) {
        folder.queue()->runUntil(done, where);
    };
    const fs::path installed = folder.path() / "models" / "speaker-diarization";
    // The hub was not told to ask for a token, so this install succeeds without one and gives the
    // test whole files to damage.
    speakers.installSpeakerModels();
    runUntil([&] { return !speakers.installingSpeakerModels.get(); });
    ASSERT_TRUE(speakers.hasSpeakerModels.get()) << speakers.speakerModelsErrorText().toStdString();
    EXPECT_TRUE(speakers.speakerModelsProblemText().isEmpty());

    const auto segmentation = installed / "Segmentation.gguf";
    // Cutting the file in half keeps it in place under its name, so it is its contents and not its
    // absence that has to be noticed.
    fs::resize_file(segmentation, fs::file_size(segmentation) / 2);
    // Taken after the damage, because what must stay untouched from here on is the damaged state
    // itself.
    const auto damaged = snapshot(installed);
    bool refreshed = false;
    // The look at the folder runs in the background, and the callback marks its end.
    speakers.refreshSpeakerModels([&] { refreshed = true; });
    runUntil([&] { return refreshed; });
    // A damaged folder counts as not installed. That is what makes the row offer Download, while
    // the problem text explains why.
    EXPECT_FALSE(speakers.hasSpeakerModels.get());
    EXPECT_EQ(model.settings().speakerModelsState(), QStringLiteral("notInstalled")) << "Download is offered";
    const QString problem = speakers.speakerModelsProblemText();
    EXPECT_TRUE(problem.startsWith(QString::fromStdString("The speaker models in " + installed.string() +
                                                          " can't be used: Segmentation.gguf is cut short")))
        << problem.toStdString();
    EXPECT_TRUE(problem.endsWith(QStringLiteral("Download them again, or convert the files you downloaded by hand "
                                                "with From Folder\u2026")))
        << problem.toStdString();
    EXPECT_EQ(snapshot(installed), damaged) << "looking deletes nothing";

    // Offline the download fails, and the damaged files stay as they are.
    HFClient::setOfflineMode(true);
    speakers.installSpeakerModels();
    runUntil([&] { return !speakers.installingSpeakerModels.get(); });
    // Switched back before anything is checked, because the mode holds for the whole process and
    // the next download needs the hub.
    HFClient::setOfflineMode(false);
    EXPECT_FALSE(speakers.speakerModelsErrorText().isEmpty());
    // The row keeps two texts apart: why the last download failed, and what is wrong with the
    // folder. A failed download sets the first and must not clear the second.
    EXPECT_FALSE(speakers.speakerModelsProblemText().isEmpty()) << "still named as damaged";
    EXPECT_EQ(snapshot(installed), damaged);

    speakers.installSpeakerModels();
    runUntil([&] { return !speakers.installingSpeakerModels.get(); });
    EXPECT_TRUE(speakers.speakerModelsErrorText().isEmpty()) << speakers.speakerModelsErrorText().toStdString();
    EXPECT_TRUE(speakers.hasSpeakerModels.get());
    // Only now does the problem text go, since the folder has been filled with files that load.
    EXPECT_TRUE(speakers.speakerModelsProblemText().isEmpty());
    EXPECT_EQ(model.settings().speakerModelsState(), QStringLiteral("installed"));
}

// A run that finds the installed models damaged, and can't install them
// afresh, puts its words on the row until the files in the folder change.
TEST(SpeakerModelsDownload, ARunThatFindsTheModelsDamagedSaysSoOnTheRow) {
    // Plays a run that discovers damaged models, tries to fetch them afresh and gives up. It
    // leaves the installed files alone and makes and removes only a folder beside them.
    class DamagedModels final : public Diarizing {
    public:
        explicit DamagedModels(fs::path folder) : folder_(std::move(folder)) {}
        Diarization diarize(const DecodedAudio&, const std::string&, const DiarizationOptions&,
                            const DiarizationProgress&, std::stop_token) override {
            // The failed reinstall's downloads come and go beside the folder.
            const fs::path downloads = folder_.parent_path() / ".speaker-diarization.download";
            fs::create_directories(downloads / "embedding");
            std::ofstream(downloads / "embedding" / "pytorch_model.bin") << "partial";
            fs::remove_all(downloads);
            // The error carries two wordings, a full sentence for whoever started the run and a
            // short detail that begins with the file's name. The row is built from the detail and
            // adds advice of its own, as the expected text below shows.
            throw ModelFileError(ModelFileError::Kind::damagedInstall, folder_,
                                 "The speaker models in " + folder_.string() +
                                     " are damaged or unmarked: download "
                                     "them again or choose a folder in Settings \u203a Transcription.",
                                 "Embedding.gguf: embedding.mel_count is 999, outside 1\u2026256");
        }
        void unloadModels() override {}

    private:
        fs::path folder_;
    };
    testing::application();
    testing::ModelFolder folder;
    // These files are whole, so a look at the folder finds no fault with them. That the models are
    // damaged is known only from the run's error, and this is what the test is about.
    const fs::path installed = RandomModelFolder::install(folder.path() / "models", RandomModelFolder::Size::tiny);
    // The watch says nothing by itself; a change is reported only when the test calls change.
    auto watch = std::make_shared<testing::FakeFolderWatch::State>();
    auto services = folder.services();
    services.diarizer = std::make_shared<DamagedModels>(installed);
    services.speakerModelsInstalled = SpeakerModels::isInstalled;
    services.speakerModelsBytes = SpeakerModels::sizeOnDisk;
    services.speakerModelsProblem = SpeakerModels::problem;
    services.folderWatch = testing::FakeFolderWatch::maker(watch);
    services.sleeper = std::make_shared<RecordingSleeper>();
    // Each download fails in the same way, so nothing but the files put there at the end can clear
    // the damage.
    services.installSpeakerModels = [](const fs::path&, const std::optional<fs::path>&,
                                       const std::function<void(const SpeakerModelsProgress&)>&, std::stop_token) {
        throw HttpError(HttpError::Kind::cannotConnect, "Could not connect.");
    };
    AppModel model(std::move(services));
    // Lets the first look at the folder finish, so that the row starts from "installed".
    folder.queue()->runAll();
    auto& speakers = model.speakers();
    ASSERT_TRUE(speakers.hasSpeakerModels.get());

    // The pipeline's own diarizer is the one the model hands out.
    ASSERT_NE(speakers.diarizer(), nullptr);
    // The error must still reach the caller, even though the model also takes note of it for the
    // row.
    EXPECT_THROW(speakers.diarizer()->diarize(DecodedAudio{}, "episode", DiarizationOptions{}, nullptr, {}),
                 ModelFileError);
    // The finding gets to the row through the queue, so it shows some time after the exception has
    // been caught.
    folder.queue()->runUntil([&] { return !speakers.hasSpeakerModels.get(); });
    // The file and what is wrong with it, and what to do on this very row.
    const QString damage = QString::fromStdString(
        "The speaker models in " + installed.string() +
        " can't be used: Embedding.gguf: embedding.mel_count is 999, outside 1\u2026256. Download them again, or "
        "convert the files you downloaded by hand with From Folder\u2026");
    EXPECT_EQ(speakers.speakerModelsProblemText().toStdString(), damage.toStdString());
    EXPECT_EQ(model.settings().speakerModelsState(), QStringLiteral("notInstalled"));
    bool refreshed = false;
    speakers.refreshSpeakerModels([&] { refreshed = true; });
    folder.queue()->runUntil([&] { return refreshed; });
    EXPECT_FALSE(speakers.hasSpeakerModels.get()) << "a look at the folder does not undo what the run found";

    // The watch reports the side folder the run made and removed.
    watch->change(installed);
    refreshed = false;
    speakers.refreshSpeakerModels([&] { refreshed = true; });
    folder.queue()->runUntil([&] { return refreshed; });
    // That nothing happens can't be waited for. The queue is emptied instead, so that a late
    // change of mind would have shown by now.
    folder.queue()->runAll();
    EXPECT_FALSE(speakers.hasSpeakerModels.get()) << "side folders are not the models";
    EXPECT_EQ(speakers.speakerModelsProblemText().toStdString(), damage.toStdString());

    // A download that fails leaves the folder as it was: the words stand, and
    // no working models are said to be kept.
    speakers.installSpeakerModels();
    folder.queue()->runUntil([&] { return !speakers.installingSpeakerModels.get(); });
    EXPECT_FALSE(speakers.hasSpeakerModels.get());
    EXPECT_EQ(speakers.speakerModelsProblemText().toStdString(), damage.toStdString());
    // Compared in full, so that a sentence about installed models being kept would be noticed: the
    // ones in the folder have just been found damaged.
    EXPECT_EQ(speakers.speakerModelsErrorText().toStdString(),
              "Couldn't reach the model hub: Could not connect. Check the network connection and download again.");

    // Files put there anew count again.
    RandomModelFolder::install(folder.path() / "models", RandomModelFolder::Size::tiny, 2);
    watch->change(installed);
    // No refresh is asked for here; the report from the watch has to be enough to bring the row
    // back.
    folder.queue()->runUntil([&] { return speakers.hasSpeakerModels.get(); });
    EXPECT_TRUE(speakers.speakerModelsProblemText().isEmpty());
}

// Damage that leaves every value a number (the data overwritten with 1e30,
// which overflows inside the network, or with zeros, which hear one speaker)
// is found when a run loads the models: the row names the file and offers
// Download and From Folder… again. A folder marked before the converted
// files were recorded is found by what the network then computes.
TEST(SpeakerModelsDownload, AModelFileChangedSinceItWasInstalledIsNamedOnTheRow) {
    testing::application();
    const struct {
        const char* name;
        float value;
        bool recorded;  // whether the marker holds the converted files' SHA-256
        const char* words;
    } cases[] = {
        {"1e30", 1e30f, true, "its contents changed after it was installed"},
        {"zeros", 0.0f, true, "its contents changed after it was installed"},
        {"1e30 in a folder marked by an earlier build", 1e30f, false,
         "the voice embeddings it computes are not finite numbers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder and a model of its own, so neither the damage nor the finding of
        // one case carries over to the next.
        testing::ModelFolder folder;
        const fs::path installed = RandomModelFolder::install(folder.path() / "models", RandomModelFolder::Size::tiny);
        // Rewrites the marker without the hashes of the converted files. With nothing to compare
        // the contents against, the run goes on to the network and the fault shows in the numbers
        // it computes.
        if (!c.recorded) {
            auto marker = *ModelCache::readRevisionMarker(installed);
            marker.converted.clear();
            writeFileAtomically(installed / ModelCache::revisionMarkerName, ModelCache::revisionMarkerText(marker));
        }
        // Done after the install and after the marker is written, so a recorded hash no longer
        // matches. Only the tensor data changes, which is why the model still counts as installed
        // until a run loads it.
        testkit::overwriteTensorData(installed / "Embedding.gguf", c.value);
        auto services = folder.services();
        // The program's own diarizer with its default engine, as the models have to be really
        // loaded, and in the last case run, for the damage to be found.
        services.diarizer = std::make_shared<SpeakerDiarizer>(folder.path() / "models");
        services.speakerModelsInstalled = SpeakerModels::isInstalled;
        services.speakerModelsBytes = SpeakerModels::sizeOnDisk;
        services.speakerModelsProblem = SpeakerModels::problem;
        AppModel model(std::move(services));
        folder.queue()->runAll();
        auto& speakers = model.speakers();
        ASSERT_TRUE(speakers.hasSpeakerModels.get()) << "the header reads as whole";
        // Taken with the damage already in place: neither the run nor the report that follows it
        // may change or remove these files.
        const auto before = snapshot(installed);

        // A run may try to download damaged models afresh. Offline that attempt fails, so the
        // error comes out and the files stay.
        HFClient::setOfflineMode(true);
        DecodedAudio audio;
        // The last case needs the run to get as far as the voice embeddings, so there has to be
        // some audio to work on: 48,000 samples, none of them zero.
        audio.samples.assign(16000 * 3, 0.1f);
        EXPECT_THROW(speakers.diarizer()->diarize(audio, "episode", DiarizationOptions{}, nullptr, {}), ModelFileError);
        // Restored straight after the run, because the setting would otherwise carry over into the
        // next case and the tests after it.
        HFClient::setOfflineMode(false);
        folder.queue()->runUntil([&] { return !speakers.hasSpeakerModels.get(); });
        // The text names the folder, the file and the fault, in that order, and ends with the
        // remedy. Comparing the whole of it also guards the punctuation between the parts.
        EXPECT_EQ(speakers.speakerModelsProblemText().toStdString(),
                  "The speaker models in " + installed.string() + " can't be used: Embedding.gguf: " + c.words +
                      ". Download them again, or convert the files you downloaded by hand with From Folder\u2026");
        EXPECT_EQ(model.settings().speakerModelsState(), QStringLiteral("notInstalled"));
        EXPECT_EQ(snapshot(installed), before) << "nothing deleted";
    }
}

}  // namespace
}  // namespace velmarin::app
