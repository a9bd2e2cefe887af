/*
 * Exercises the settings controller through a full app model whose data folder, keychain, desktop
 * and environment are test doubles. A harness builds that model, and each test lets pending work
 * finish by running the harness's queue, either until it is empty or until a condition holds.
 * Results are then checked from two sides: what the controller reports to the view, and what
 * landed in the defaults, the keyring, the file system or the recording desktop. Tests that need a
 * slow, failing or remote partner replace a service before the model is built, since the model
 * takes the services over at construction.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <utility>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include "AppTestKit.h"
#include "SettingsFakes.h"
#include "analysis/APIKeys.h"
#include "kit/ExternalTool.h"
#include "kit/LoopbackServer.h"
#include "model/AppModel.h"
#include "model/settings/PublishTargetList.h"
#include "model/settings/WhisperCatalogList.h"
#include "rules/ModelRules.h"
#include "sharing/PublishTarget.h"
#include "support/KeychainSecrets.h"

namespace velmarin::app {
namespace {

using testing::ModelFolder;
using testing::RecordingDesktop;
using testkit::LoopbackServer;

// A model over a temporary data folder that records what it copies and reveals.
struct SettingsHarness {
    // The adjust callback runs after the harness has set its own services, so a test can override
    // them, and before the services are moved into the model. The closing runAll finishes work
    // queued during construction, so tests start from a settled state.
    explicit SettingsHarness(std::function<void(AppServices&)> adjust = {}) {
        testing::application();
        auto services = folder.services();
        services.desktop = desktop;
        // Copies the member on each call instead of once, so a test that edits environment later
        // changes what the model sees from then on.
        services.environment = [this] { return environment; };
        if (adjust) adjust(services);
        model = std::make_unique<AppModel>(std::move(services));
        folder.queue()->runAll();
    }
    // The model goes first and the queue is drained afterwards, while the folder and its queue
    // still exist. Callbacks left behind by the model's teardown therefore run here and not on
    // destroyed members.
    ~SettingsHarness() {
        model.reset();
        folder.queue()->runAll();
    }
    SettingsController& settings() { return model->settings(); }
    // The default argument is evaluated at the call site, so the location passed on is the test's
    // own line and not this wrapper.
    void runUntil(const std::function<bool()>& done, std::source_location where = std::source_location::current()) {
        folder.queue()->runUntil(done, where);
    }
    // Lets queued signals (the settings observer's) arrive.
    void settle() {
        // The order matters: running the queue can post Qt events, and processEvents then delivers
        // them. The other way round, those events would still be pending when the test looks.
        folder.queue()->runAll();
        QCoreApplication::processEvents();
    }
    // Builds a separate reader over the same keychain backend, so a test can compare what is
    // really stored with what the controller reports.
    APIKeys keys() { return APIKeys(folder.keychain().backend()); }

    // Members are destroyed in reverse order, so folder comes first to outlive all the others, and
    // model comes last.
    ModelFolder folder;
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    Environment environment{{"HOME", "/home/ana"}, {"XDG_DATA_HOME", "/home/ana/.local/share"}};
    std::unique_ptr<AppModel> model;
};

TEST(SettingsController, EffectiveThresholdTable) {
    SettingsHarness h;
    struct Row {
        const char* name;
        std::optional<double> stored;
        double effective;
        const char* text;
    };
    // Zero and negative values count as not stored and give 0.3, while 0.01 is kept as it is.
    // Reading does not raise a small positive value to a minimum.
    const Row rows[] = {
        {"absent", std::nullopt, 0.3, "0.30"},    {"zero", 0.0, 0.3, "0.30"},
        {"negative", -0.2, 0.3, "0.30"},          {"a stored value", 0.45, 0.45, "0.45"},
        {"tiny but above 0", 0.01, 0.01, "0.01"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.stored) {
            h.folder.defaults()->set(ModelRules::matchThresholdKey, *row.stored);
        } else {
            // The rows share one harness, so the absent case has to remove the key actively.
            // Otherwise its result would depend on the order of the rows.
            h.folder.defaults()->remove(ModelRules::matchThresholdKey);
        }
        // Nothing is settled between the write and this read, so the getter has to reflect the
        // defaults at the moment it is called.
        EXPECT_DOUBLE_EQ(h.settings().matchThreshold(), row.effective);
        EXPECT_EQ(h.settings().matchThresholdText().toStdString(), row.text);
        // The diarization jobs read the same rule.
        EXPECT_DOUBLE_EQ(h.model->diarizationOptions().matchThreshold, row.effective);
    }

    // The slider writes only values of its range and step, at once.
    h.settings().setMatchThreshold(0.33);
    EXPECT_DOUBLE_EQ(h.folder.defaults()->doubleValue(ModelRules::matchThresholdKey), 0.35);
    EXPECT_DOUBLE_EQ(h.model->diarizationOptions().matchThreshold, 0.35);
    h.settings().setMatchThreshold(2);
    EXPECT_DOUBLE_EQ(h.folder.defaults()->doubleValue(ModelRules::matchThresholdKey), 0.6);
}

TEST(SettingsController, SpeakerFindingToggleIsStoredAndTakesEffect) {
    SettingsHarness h;
    EXPECT_FALSE(h.settings().diarizeAfterTranscribing());
    // The spy has to exist before the setter runs, or the emission would be missed. The check
    // below asks for at least one signal because the number of notifications is not part of the
    // contract.
    QSignalSpy changed(&h.settings(), &SettingsController::defaultsChanged);
    h.settings().setDiarizeAfterTranscribing(true);
    h.settle();
    EXPECT_TRUE(h.folder.defaults()->boolValue(ModelRules::diarizeAfterTranscribingKey));
    EXPECT_TRUE(h.settings().diarizeAfterTranscribing());
    EXPECT_GE(changed.count(), 1);
    // A transcription sent elsewhere asks for speakers from now on.
    EXPECT_TRUE(h.model->remoteDiarizationOptions().has_value());
}

TEST(SettingsController, WhisperChoiceLanguageAndCatalogueRows) {
    SettingsHarness h;
    const auto models = h.folder.path() / "models";
    std::filesystem::create_directories(models);
    // A catalogue model added by hand shows with its own size, not the catalogue's.
    std::ofstream(models / "ggml-tiny.en.bin") << std::string(1234, 'x');
    // Each temporary stream closes at the end of its statement, so both files are complete on disk
    // before windowShown is called.
    std::ofstream(models / "ggml-base.en.bin") << std::string(2000, 'x');
    h.settings().windowShown();
    h.settle();

    auto* catalog = qobject_cast<WhisperCatalogList*>(h.settings().catalogObject());
    ASSERT_NE(catalog, nullptr);
    // In Fatal mode the tester checks the list's consistency on each change and aborts on a
    // breach, so it also covers the later choice and removal. It is declared after the harness and
    // so goes away before the list does.
    QAbstractItemModelTester tester(catalog, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(catalog->rowCount(), static_cast<int>(WhisperModelCatalog::all().size()));
    const auto roleOf = [&](int row, WhisperCatalogList::Role role) {
        return catalog->data(catalog->index(row), role);
    };
    // The row is looked up by name so that the test does not depend on the catalogue's order. The
    // -1 stays if the name is missing, and the assertion below then stops the test before a bad
    // index is used.
    int tiny = -1;
    for (int row = 0; row < catalog->rowCount(); ++row) {
        if (roleOf(row, WhisperCatalogList::NameRole).toString() == QStringLiteral("tiny.en")) tiny = row;
    }
    ASSERT_GE(tiny, 0);
    EXPECT_EQ(roleOf(tiny, WhisperCatalogList::StateRole).toString(), QStringLiteral("installed"));
    // The file holds 1234 bytes, which is shown as 1 KB.
    EXPECT_EQ(roleOf(tiny, WhisperCatalogList::SizeTextRole).toString(), QStringLiteral("1 KB"));
    EXPECT_EQ(roleOf(tiny, WhisperCatalogList::UseRole).toString(), QStringLiteral("installed"));
    EXPECT_EQ(roleOf(0, WhisperCatalogList::StateRole).toString(), QStringLiteral("notInstalled"));
    EXPECT_EQ(roleOf(0, WhisperCatalogList::DownloadTitleRole).toString(), QStringLiteral("Download 1.62 GB"));
    EXPECT_FALSE(roleOf(0, WhisperCatalogList::ProminentRole).toBool());

    // Nothing chosen: the first installed model (catalogue order) is shown, nothing written.
    EXPECT_EQ(h.settings().whisperChoice(), QStringLiteral("ggml-base.en.bin"));
    EXPECT_FALSE(h.folder.defaults()->contains(WhisperModelManager::selectedModelKey));
    ASSERT_EQ(h.settings().whisperPicker().size(), 2);

    h.settings().chooseWhisperModel(QStringLiteral("ggml-tiny.en.bin"));
    EXPECT_EQ(h.folder.defaults()->stringValue(WhisperModelManager::selectedModelKey), "ggml-tiny.en.bin");
    EXPECT_EQ(h.model->modelChoice()->url.filename(), "ggml-tiny.en.bin");
    // This is a second list object over the same catalogue. Reusing the row number found in the
    // first list relies on both keeping the same order.
    auto* inUse = qobject_cast<WhisperCatalogList*>(h.settings().catalogOffersUseObject());
    EXPECT_EQ(inUse->data(inUse->index(tiny), WhisperCatalogList::UseRole).toString(), QStringLiteral("inUse"));

    // Removing the chosen model falls back to the first one left.
    h.settings().removeModel(QStringLiteral("ggml-tiny.en.bin"));
    h.settle();
    EXPECT_FALSE(std::filesystem::exists(models / "ggml-tiny.en.bin"));
    EXPECT_EQ(h.settings().whisperChoice(), QStringLiteral("ggml-base.en.bin"));
    EXPECT_EQ(roleOf(tiny, WhisperCatalogList::StateRole).toString(), QStringLiteral("notInstalled"));

    h.settings().setLanguage(QStringLiteral("de"));
    EXPECT_EQ(h.model->modelChoice()->options.language, "de");
    h.settings().setLanguage(QString());
    // The fallback "unset" would come back if the key were missing, so this tells a cleared
    // language that is stored from one whose key was removed.
    EXPECT_EQ(h.folder.defaults()->stringValue(WhisperModelManager::languageKey, "unset"), "");

    h.settings().revealModelsFolder();
    // The size is asserted, not just expected, because the next line indexes the container and
    // must not run when it is empty.
    ASSERT_EQ(h.desktop->revealed.size(), 1u);
    EXPECT_EQ(h.desktop->revealed[0], models);
}

TEST(SettingsController, StorageFollowsTheEnvironmentAndTheStoredChoice) {
    SettingsHarness h;
    const auto chosen = h.folder.path() / "elsewhere";
    std::filesystem::create_directories(chosen);
    h.settings().choosePodcastsFolder(QUrl::fromLocalFile(QString::fromStdString(chosen.string())));
    EXPECT_EQ(h.folder.defaults()->stringValue(AppPaths::podcastsFolderKey), chosen.string());
    EXPECT_EQ(h.settings().podcastsFolder().toStdString(), chosen.string());
    EXPECT_TRUE(h.settings().podcastsFolderChosen());
    EXPECT_FALSE(h.settings().podcastsFolderMissing());
    // New podcasts go there.
    EXPECT_EQ(AppPaths::defaultPodcastsRoot(*h.folder.defaults(), h.environment), chosen);

    // std::filesystem::remove throws on a directory that is not empty, so this line also relies on
    // the choice having put nothing into the folder. The missing state is then seen without a
    // refresh.
    std::filesystem::remove(chosen);
    EXPECT_TRUE(h.settings().podcastsFolderMissing());

    h.settings().resetPodcastsFolder();
    EXPECT_FALSE(h.folder.defaults()->contains(AppPaths::podcastsFolderKey));
    // With no stored choice the folder comes from XDG_DATA_HOME in the harness's environment:
    // /home/ana/.local/share plus Velmarin. It does not have to exist on the machine that runs the
    // test.
    EXPECT_EQ(h.settings().podcastsFolder().toStdString(), "/home/ana/.local/share/Velmarin");

    // Relocated: the run's folder, no choice, and choosing stores nothing.
    h.environment["VELMARIN_HOME"] = h.folder.path().string();
    EXPECT_EQ(h.settings().podcastsFolder().toStdString(), h.folder.path().string());
    EXPECT_FALSE(h.settings().canChoosePodcastsFolder());
    EXPECT_EQ(h.settings().choosePodcastsFolderHelp(), QStringLiteral("VELMARIN_HOME names the folder for this run."));
    h.settings().choosePodcastsFolder(QUrl::fromLocalFile(QStringLiteral("/tmp")));
    // This check depends on the reset above, which removed the key. Without it the earlier choice
    // would still be stored and hide whether this call wrote anything.
    EXPECT_FALSE(h.folder.defaults()->contains(AppPaths::podcastsFolderKey));
}

TEST(SettingsController, SharingTokenRow) {
    SettingsHarness h;
    EXPECT_FALSE(h.settings().hasSharingToken());
    EXPECT_EQ(h.settings().sharingTokenPlaceholder(), QStringLiteral("vsx_…"));
    // The signal's first argument says whether the save succeeded. Saving finishes later, so the
    // test waits for the count to grow before it reads that argument.
    QSignalSpy saved(&h.settings(), &SettingsController::sharingTokenSaved);

    // Blanks only: nothing happens, nothing is stored.
    h.settings().saveSharingToken(QStringLiteral(" \t "));
    // Queued work has to run before the zero count means anything, since a signal still on its way
    // would otherwise go unnoticed.
    h.settle();
    EXPECT_EQ(saved.count(), 0);
    EXPECT_FALSE(h.keys().sharingToken());

    h.settings().saveSharingToken(QStringLiteral("  vsx_abc\t"));
    h.runUntil([&] { return saved.count() == 1; });
    EXPECT_TRUE(saved.at(0).at(0).toBool());
    // Blanks at both ends are cut off before storing: "  vsx_abc" followed by a tab becomes
    // "vsx_abc".
    EXPECT_EQ(h.keys().sharingToken(), "vsx_abc");
    EXPECT_TRUE(h.settings().hasSharingToken());
    EXPECT_EQ(h.settings().sharingTokenPlaceholder(), QStringLiteral("Replace…"));

    // A refused keyring write keeps the old token and says so; the view keeps the draft.
    h.folder.keychain().failWith(KeychainStatus::interactionNotAllowed);
    h.settings().saveSharingToken(QStringLiteral("vsx_new"));
    h.runUntil([&] { return saved.count() == 2; });
    EXPECT_FALSE(saved.at(1).at(0).toBool());
    EXPECT_FALSE(h.settings().sharingTokenError().isEmpty());
    EXPECT_TRUE(h.settings().hasSharingToken());
    // The failure stays in force until it is switched back, and the reader on the next line uses
    // the same backend, so this has to come first.
    h.folder.keychain().failWith(KeychainStatus::success);
    EXPECT_EQ(h.keys().sharingToken(), "vsx_abc");

    h.settings().removeSharingToken();
    h.runUntil([&] { return !h.settings().hasSharingToken(); });
    EXPECT_FALSE(h.keys().sharingToken());
    // The message left by the refused save is gone after a successful removal.
    EXPECT_TRUE(h.settings().sharingTokenError().isEmpty());

    h.settings().setSubmitter(QStringLiteral("Ana"));
    EXPECT_EQ(h.folder.defaults()->stringValue("exchangeSubmitter"), "Ana");
    h.settings().setSubmitter(QString());
    EXPECT_EQ(h.folder.defaults()->stringValue("exchangeSubmitter", "unset"), "");
}

// A site of the user's own over HTTPS on 127.0.0.1, trusted by the model's client.
struct FakeSettingsSite {
    // Creates a self-signed certificate and starts the server with it. The address is an IP, so it
    // has to appear as a subject alternative name for host verification to pass, and -nodes leaves
    // the key without a passphrase so it can be loaded unattended. The body can use the paths
    // because members are initialised before it runs.
    FakeSettingsSite() {
        testkit::runTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                          "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                          "-keyout", key.string(), "-out", certificate.string()});
        server = std::make_unique<LoopbackServer>(LoopbackServer::TlsIdentity{certificate.string(), key.string()});
    }
    // A self-signed certificate is its own issuer, so the same file serves as the certificate
    // authority for the client.
    std::shared_ptr<HttpClient> client() const {
        return std::make_shared<HttpClient>(HttpClient::Options{.certificateAuthorityFile = certificate});
    }
    // Sets the reply for the path the app asks for under address(): "/fans/" is kept and
    // "api/v1/hello" is appended to it. Status and body are captured by value because the handler
    // runs after this call has returned. A test calls this again to change the reply.
    void answer(int status, std::string body) {
        server->route("GET", "/fans/api/v1/hello", [status, body](const LoopbackServer::Request&) {
            return LoopbackServer::Response::text(body, status, "application/json");
        });
    }
    std::string address() const { return server->url("/fans/"); }

    // The folder is declared before the paths derived from it, and the server last, so the server
    // stops before its files are deleted.
    TemporaryFolder folder{"velmarin-site-"};
    std::filesystem::path certificate = folder.path() / "site.pem";
    std::filesystem::path key = folder.path() / "site.key";
    std::unique_ptr<LoopbackServer> server;
};

TEST(SettingsController, AddingSitesAgainstAnHttpsSite) {
    // The site is declared before the harness so that the model and its client are destroyed while
    // the server is still there.
    FakeSettingsSite site;
    SettingsHarness h([&](AppServices& services) { services.http = site.client(); });
    auto& settings = h.settings();
    auto* list = qobject_cast<PublishTargetList*>(settings.sitesObject());
    ASSERT_NE(list, nullptr);
    QAbstractItemModelTester tester(list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy added(&settings, &SettingsController::siteAdded);
    // The wait works because addSite raises addingSite before it returns, as the first case below
    // checks. If the flag rose later, the wait could end before the request had begun.
    const auto addAndWait = [&](const char* name, const std::string& address, const char* token) {
        settings.addSite(QString::fromUtf8(name), QString::fromStdString(address), QString::fromUtf8(token));
        h.runUntil([&] { return !settings.addingSite(); });
    };

    // Refused: the problem names the site by its provisional name; nothing is kept.
    site.answer(401, "");
    settings.addSite(QStringLiteral("Fan Pages"), QString::fromStdString(site.address()), QStringLiteral(" tok-1 "));
    EXPECT_TRUE(settings.addingSite());
    // Address and token are both filled in here, so the refusal comes from the add that is still
    // running.
    EXPECT_FALSE(settings.canAddSite(QStringLiteral("a.example"), QStringLiteral("t")));
    h.runUntil([&] { return !settings.addingSite(); });
    EXPECT_EQ(settings.siteProblem(), QStringLiteral("Fan Pages did not accept the token."));
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(added.count(), 0);

    addAndWait("", "not an address at all", "tok-1");
    EXPECT_EQ(settings.siteProblem(), QStringLiteral("That is not a web address."));

    // Accepted without a typed name: the site's own name, token kept in the keyring.
    site.answer(200, R"({"protocol": 1, "name": "The Fan Site"})");
    addAndWait("", site.address(), " tok-1\t");
    EXPECT_TRUE(settings.siteProblem().isEmpty());
    EXPECT_EQ(added.count(), 1);
    ASSERT_EQ(list->rowCount(), 1);
    const auto index = list->index(0);
    EXPECT_EQ(list->data(index, PublishTargetList::NameRole).toString(), QStringLiteral("The Fan Site"));
    EXPECT_TRUE(list->data(index, PublishTargetList::HasTokenRole).toBool());
    EXPECT_TRUE(list->data(index, PublishTargetList::RemovableRole).toBool());
    // This copy is taken while the site exists. Its id is still needed after the removal, to ask
    // the keyring whether the token has gone.
    const auto stored = PublishTargets::load(*h.folder.defaults());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(h.keys().publishToken(stored[0].id), "tok-1");
    // The last request received is the check of the accepted site. Its header carries the token
    // already trimmed, the same form that went into the keyring.
    const auto hello = site.server->requests().back();
    EXPECT_EQ(hello.header("authorization"), "Bearer tok-1");

    // A keyring that refuses the token: nothing is saved.
    h.folder.keychain().failWith(KeychainStatus::interactionNotAllowed);
    // The site still answers 200, so the keyring is the one thing that can fail this add. The
    // stored list keeps its single entry.
    addAndWait("Second", site.address(), "tok-2");
    EXPECT_EQ(settings.siteProblem(), QStringLiteral("The token could not be kept in the keyring."));
    EXPECT_EQ(PublishTargets::load(*h.folder.defaults()).size(), 1u);
    h.folder.keychain().failWith(KeychainStatus::success);

    // Removal forgets the site and its token.
    settings.removeSite(list->data(index, PublishTargetList::TargetIdRole).toString());
    // Waits for the token to leave the keyring, not for the row to go, because the keyring is
    // changed by work that finishes later.
    h.runUntil([&] { return !h.keys().publishToken(stored[0].id).has_value(); });
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_TRUE(PublishTargets::load(*h.folder.defaults()).empty());
}

TEST(SettingsController, ProviderLogRowAndCopyLast) {
    SettingsHarness h;
    EXPECT_EQ(h.settings().providerHeadline(), QStringLiteral("None yet."));
    EXPECT_FALSE(h.settings().canCopyLastProviderError());
    EXPECT_FALSE(h.settings().canRevealProviderLog());

    ProviderIncident incident;
    incident.at = std::chrono::system_clock::now();
    incident.provider = LLMProviderKind::openAI;
    incident.model = "gpt-x";
    incident.status = 429;
    incident.message = "Rate limited";
    incident.body = "{\"error\": \"slow down\"}";
    // The entry goes straight into the log, so no provider request is needed. The controller shows
    // it without the queue being run.
    h.model->analysis().providerLog().append(ProviderLog::Entry{Uuid::random(), incident, "", "not retried"});

    // The headline starts with the entry's age, which depends on the clock, so only the fixed part
    // from " ago" onwards is compared.
    EXPECT_TRUE(
        h.settings().providerHeadline().endsWith(QStringLiteral(" ago · OpenAI · gpt-x · HTTP 429 · Rate limited")))
        << h.settings().providerHeadline().toStdString();
    EXPECT_EQ(h.settings().providerContext(), QStringLiteral("not retried"));
    EXPECT_TRUE(h.settings().canRevealProviderLog());

    h.settings().copyLastProviderError();
    ASSERT_EQ(h.desktop->copied.size(), 1);
    // The full logged text, not the one-line summary.
    EXPECT_EQ(h.desktop->copied[0].toStdString(), h.model->analysis().providerLog().recent().back().text());
    // The text "slow down" occurs only in the response body, which the headline leaves out, so
    // finding it proves that the body is copied too.
    EXPECT_TRUE(h.desktop->copied[0].contains(QStringLiteral("slow down")));
    h.settings().revealProviderLog();
    ASSERT_EQ(h.desktop->revealed.size(), 1u);
    EXPECT_EQ(h.desktop->revealed[0], h.model->analysis().providerLog().filePath());
}

TEST(SettingsController, SpeakerModelsInstallAndRemove) {
    // The counter is atomic because the installer may run on a worker thread. It is declared
    // before the harness, whose service refers to it.
    std::atomic<int> prepared = 0;
    SettingsHarness h([&](AppServices& services) {
        services.speakerModelsInstalled = [](const std::filesystem::path& folder) {
            return std::filesystem::exists(folder / "models.gguf");
        };
        services.speakerModelsBytes = [](const std::filesystem::path& folder) -> std::int64_t {
            // The error_code overload does not throw when the file is missing, so a folder without
            // models counts as 0 bytes.
            std::error_code error;
            const auto size = std::filesystem::file_size(folder / "models.gguf", error);
            return error ? 0 : static_cast<std::int64_t>(size);
        };
        services.installSpeakerModels = [&](const std::filesystem::path& folder,
                                            const std::optional<std::filesystem::path>&,
                                            const std::function<void(const SpeakerModelsProgress&)>&, std::stop_token) {
            // The first call fails and later ones succeed, which gives one failed and one good
            // download from the same service. The thrown text reappears at the end of the error
            // shown to the user.
            if (prepared++ == 0) throw std::runtime_error("The model host could not be reached.");
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "models.gguf") << std::string(3000, 'x');
        };
    });
    auto& speakers = h.model->speakers();
    auto& settings = h.settings();
    EXPECT_EQ(settings.speakerModelsState(), QStringLiteral("notInstalled"));
    EXPECT_EQ(settings.speakerModelsDownloadTitle(), QStringLiteral("Download 33 MB"));

    // A failed download leaves the Download button with the error below it.
    speakers.installSpeakerModels();
    // The state changes as soon as the download is requested, before the queue has run.
    EXPECT_EQ(settings.speakerModelsState(), QStringLiteral("downloading"));
    speakers.installSpeakerModels();  // a second press while one runs changes nothing
    h.runUntil([&] { return !speakers.installingSpeakerModels.get(); });
    // The count is read after the installation has ended. A second download started by the extra
    // press would have raised it to 2.
    EXPECT_EQ(prepared.load(), 1);
    EXPECT_EQ(speakers.speakerModelsErrorText(),
              QStringLiteral("The speaker models could not be installed: The model host could not be reached."));
    EXPECT_EQ(settings.speakerModelsState(), QStringLiteral("notInstalled"));

    // The next download clears the error.
    speakers.installSpeakerModels();
    EXPECT_TRUE(speakers.speakerModelsErrorText().isEmpty());
    h.runUntil([&] { return !speakers.installingSpeakerModels.get(); });
    EXPECT_EQ(settings.speakerModelsState(), QStringLiteral("installed"));
    EXPECT_EQ(settings.speakerModelsSize(), QStringLiteral("3 KB"));

    speakers.removeSpeakerModels();
    h.runUntil([&] { return !speakers.hasSpeakerModels.get(); });
    // Removal deletes the whole folder, not just the model file inside it.
    EXPECT_FALSE(std::filesystem::exists(h.folder.path() / "models" / "speaker-diarization"));
    EXPECT_EQ(settings.speakerModelsState(), QStringLiteral("notInstalled"));
}

// The error of a failed download stays while the models are missing and goes
// once a refresh finds them in place (put there by hand or by another run).
TEST(SettingsController, SpeakerModelsErrorGoesWhenARefreshFindsThemInstalled) {
    SettingsHarness h([](AppServices& services) {
        services.speakerModelsInstalled = [](const std::filesystem::path& folder) {
            return std::filesystem::exists(folder / "models.gguf");
        };
        services.installSpeakerModels = [](const std::filesystem::path&, const std::optional<std::filesystem::path>&,
                                           const std::function<void(const SpeakerModelsProgress&)>&,
                                           std::stop_token) { throw std::runtime_error("The hub refused."); };
    });
    auto& speakers = h.model->speakers();
    speakers.installSpeakerModels();
    h.runUntil([&] { return !speakers.installingSpeakerModels.get(); });
    ASSERT_FALSE(speakers.speakerModelsErrorText().isEmpty());

    // The refresh answers through its callback once the queue runs. The flag is captured by
    // reference, so the test must wait for it before leaving, and it is set back to false before
    // the second refresh.
    bool refreshed = false;
    speakers.refreshSpeakerModels([&] { refreshed = true; });
    h.runUntil([&] { return refreshed; });
    EXPECT_FALSE(speakers.speakerModelsErrorText().isEmpty()) << "still missing: the failure still says what to do";

    // This is the folder the installed check is given, so a file placed here by hand looks the
    // same as a finished download.
    const auto folder = h.folder.path() / "models" / "speaker-diarization";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "models.gguf") << "x";
    refreshed = false;
    speakers.refreshSpeakerModels([&] { refreshed = true; });
    h.runUntil([&] { return refreshed; });
    EXPECT_EQ(h.settings().speakerModelsState(), QStringLiteral("installed"));
    EXPECT_TRUE(speakers.speakerModelsErrorText().isEmpty()) << speakers.speakerModelsErrorText().toStdString();
}

// A refresh that overtakes the one an installation waits for (Settings opened
// just then, or the folder watch) ends the installation all the same.
TEST(SettingsController, ARefreshOvertakingTheInstallationsOwnEndsIt) {
    // A handshake between the test and the thread that checks for installed models. The installer
    // sets holdNext, the following check sets holding and blocks, and the test sets release to let
    // it go on. The mutex guards all three flags.
    struct Reads {
        std::mutex mutex;
        std::condition_variable released;
        bool holdNext = false;  // the next read waits for `release`
        bool holding = false;
        bool release = false;
    };
    // Shared ownership keeps the flags alive for as long as a service callback holds them, even
    // when it finishes late.
    auto reads = std::make_shared<Reads>();
    std::shared_ptr<MainQueue> queue;
    SettingsHarness h([&](AppServices& services) {
        // Has to be assigned before the lambda below is created, because that lambda copies the
        // pointer at that moment.
        queue = services.mainQueue;
        services.speakerModelsInstalled = [reads, queue](const std::filesystem::path& folder) {
            std::unique_lock lock(reads->mutex);
            // Taking the flag and clearing it in one step under the lock makes a single check
            // block. The overtaking refresh's check finds it false and passes through.
            if (std::exchange(reads->holdNext, false)) {
                reads->holding = true;
                // Setting a flag puts nothing on the queue, so an empty task is posted to make
                // runUntil look at its condition again. The condition needs the mutex, which wait
                // releases, so once the test sees holding the check is already waiting.
                queue->post([] {});
                reads->released.wait(lock, [&] { return reads->release; });
            }
            return std::filesystem::exists(folder / "models.gguf");
        };
        services.installSpeakerModels =
            [reads](const std::filesystem::path& folder, const std::optional<std::filesystem::path>&,
                    const std::function<void(const SpeakerModelsProgress&)>&, std::stop_token) {
                std::filesystem::create_directories(folder);
                std::ofstream(folder / "models.gguf") << "x";
                // The hold is armed after the file is written, so the check that blocks is the one
                // following the installation and not an earlier one from startup.
                std::scoped_lock lock(reads->mutex);
                reads->holdNext = true;
            };
    });
    auto& speakers = h.model->speakers();
    speakers.installSpeakerModels();
    h.runUntil([&] {
        std::scoped_lock lock(reads->mutex);
        return reads->holding;
    });
    // The model file is already in place, yet the installation still counts as running because its
    // own check has not answered.
    ASSERT_TRUE(speakers.installingSpeakerModels.get());
    bool overtakerAnswered = false;
    // Started while the installation's check is held, which makes it the newer of the two
    // refreshes. The hold is released before waiting for its answer, so the test also finishes if
    // both checks share one worker.
    speakers.refreshSpeakerModels([&] { overtakerAnswered = true; });
    {
        // The flag is set under the mutex so that the waiting thread cannot miss it between
        // testing its condition and going to sleep. The block ends before notify_all, so the woken
        // thread can take the lock at once.
        std::scoped_lock lock(reads->mutex);
        reads->release = true;
    }
    reads->released.notify_all();
    h.runUntil([&] { return overtakerAnswered; });
    EXPECT_TRUE(speakers.hasSpeakerModels.get());
    // Read as soon as the overtaking refresh has answered, without waiting separately for the one
    // that was held.
    EXPECT_FALSE(speakers.installingSpeakerModels.get());
    EXPECT_EQ(h.settings().speakerModelsState(), QStringLiteral("installed"));
}

TEST(SettingsController, NetworkStatusFromTheHostsState) {
    SettingsHarness h;
    // The status is worked out from the arguments alone, so no network host has to run. The helper
    // fills the one text parameter that these cases leave empty.
    const auto status = [&](const QString& error, const QString& phase, bool serving, const QVariantMap& job,
                            const QString& announcement, int port, bool accept) {
        return h.settings().networkStatus(error, phase, serving, job, announcement, QString(), port, accept);
    };
    EXPECT_EQ(status({}, "stopped", false, {}, "pending", 0, false).value("text").toString(), QStringLiteral("Off"));
    EXPECT_EQ(status({}, "starting", false, {}, "pending", 0, true).value("text").toString(),
              QStringLiteral("Starting…"));
    // An empty job map is what makes the line end in "idle".
    EXPECT_EQ(status({}, "serving", true, {}, "visible", 47871, true).value("text").toString(),
              QStringLiteral("Listening on port 47871 · visible on the network · idle"));
    const QVariantMap job{
        {"kindLabel", "Transcribe"}, {"title", "Episode 3"}, {"podcastTitle", "The Show"}, {"percentText", "46%"}};
    // A running job replaces the port line: kindLabel and title form the text, podcastTitle and
    // percentText the detail.
    const auto working = status({}, "serving", true, job, "visible", 47871, true);
    EXPECT_EQ(working.value("text").toString(), QStringLiteral("Transcribe: Episode 3"));
    EXPECT_EQ(working.value("detail").toString(), QStringLiteral("The Show · 46%"));
    // An error takes precedence over the phase, so its message is shown in red even while the host
    // is stopping.
    const auto failed = status("Port 80 is in use.", "stopping", false, {}, "pending", 0, true);
    EXPECT_EQ(failed.value("text").toString(), QStringLiteral("Port 80 is in use."));
    EXPECT_EQ(failed.value("tone").toString(), QStringLiteral("red"));
}

}  // namespace
}  // namespace velmarin::app
