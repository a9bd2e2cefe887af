// The running model sends its jobs to other computers: the pool, the
// dispatcher and the adapters as the model builds them, against a worker
// service in this process over TLS on 127.0.0.1.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include "ModelTestFixture.h"
#include "VisualTree.h"
#include "analysis/APIKeys.h"
#include "model/inspector/EpisodeInspectorModel.h"
#include "model/mainwindow/ActivityBarModel.h"
#include "model/network/NetworkWindowModel.h"
#include "model/network/PairRemoteSheetModel.h"
#include "model/podcast/EpisodeTableModel.h"
#include "platform/WindowRegistry.h"
#include "remote/FakeServiceDiscovery.h"
#include "remote/RemoteCredentials.h"
#include "remote/RemoteJobExecutor.h"
#include "remote/RemoteNode.h"
#include "remote/RemotePairing.h"
#include "remote/RemoteServer.h"
#include "remote/RemoteTLSIdentity.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app {
namespace {

namespace fs = std::filesystem;
using testing::ModelFixture;

// Saved on the host's side in SetUp and given to the worker's credentials, so both ends agree
// until a test changes one of them.
constexpr const char* secret = "s3cret-s3cret";
// Stands in the host's models folder and in the worker's capabilities, so the job can ask for a
// model that the worker says it has.
constexpr const char* modelFile = "ggml-tiny.bin";

// The Network window as the main window's registry opens it, laid out.
struct NetworkWindowShown {
    // Leaves window null when the registry cannot open it. The tests check for that first and
    // print the engine's warnings, which tell why.
    explicit NetworkWindowShown(AppModel& model)
        : windows(&model),
          load(QStringLiteral("Main.qml"), {{QStringLiteral("windows"), QVariant::fromValue<QObject*>(&windows)}}) {
        windows.attach(load.engine());
        if (windows.openWindow(QStringLiteral("network")))
            window = qobject_cast<QQuickWindow*>(windows.window(QStringLiteral("network")));
        // At most 20 rounds of up to 20 ms, about 400 ms in all, for bindings and layouts to
        // settle before positions are measured.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Declared before load, which is given its address, so the engine is destroyed before the
    // registry.
    WindowRegistry windows;
    QmlLoad load;
    QQuickWindow* window = nullptr;
};

// Holds both ends of the connection: the host is the AppModel made by start(), the worker is a
// RemoteNode behind a RemoteServer. A test calls serveWorker() first, because knowWorker() reads
// the node and the port it sets, then start(), then knowWorker(). From there a job goes from the
// model through the pool to the executor, which records it and writes a transcript for the host to
// fetch.
class WorkSentAwayTest : public ModelFixture {
protected:
    // All of this is in place before start() builds the model: the secret, a model file, the
    // dispatch switch and the worker's certificate fingerprint under its id.
    void SetUp() override {
        // The shared secret as the user saved it: the host reads it, the pool sends it.
        APIKeys(keychain_.backend(), [](const std::string&) {
            return std::optional<std::string>();
        }).saveNetworkSecret(secret);
        fs::create_directories(support_ / "models");
        std::ofstream(support_ / "models" / modelFile) << "model";
        defaults_->set("remoteDispatchEnabled", true);
        defaults_->set("remotePairedCertificatesV2", nlohmann::json{{workerID.text(), identity.fingerprint()}});
    }
    // Clearing holdJobs first lets a held job leave its loop at its next 10 ms check, so it does
    // not sit out the rest of its minute while the server stops. The server is null in a test that
    // did not serve a worker.
    void TearDown() override {
        holdJobs = false;
        if (server) server->stop();
    }

    // Puts a fake in place of network discovery, so the worker enters the pool through
    // knowWorker() and not by being found.
    AppServices services() {
        auto made = ModelFixture::services();
        made.discovery = std::make_shared<velmarin::testing::FakeServiceDiscovery>();
        return made;
    }
    // Builds the model and brings it to a state in which work can be sent. The refresh makes the
    // model file from SetUp known, and the 20 ms poll keeps the waits for the dispatcher short.
    AppModel& start() {
        model_ = std::make_unique<AppModel>(services());
        model_->setup().whisperModels().refresh();
        model_->dispatcher().setPollInterval(std::chrono::milliseconds{20});
        // The secret is read in the background. A job sent before it has arrived would go out
        // without the secret that the worker expects.
        waitFor([&] { return model_->network().hasSecret(); });
        return *model_;
    }

    // The other computer: its worker service writes a transcript of one segment.
    void serveWorker() {
        // Settings that steer the worker, such as progressDetail, belong before this call, since
        // the executor can run as soon as the server has started.
        RemoteNode::Configuration configuration;
        configuration.hello = {workerID, "Studio", "1.13.2", 2};
        configuration.jobsRoot = jobs.path();
        configuration.hardware = {"PC", "Test CPU", 8, 0, std::int64_t{16} << 30};
        configuration.capabilities = [] { return capabilities(); };
        configuration.executor = RemoteJobExecutor{[this](const RemoteJobManifest& manifest, const fs::path& folder,
                                                          const RemoteProgress& progress, std::stop_token) {
            {
                // Recorded before anything can go wrong, so a job the worker then drops still
                // counts as received. The inner block ends the lock here; otherwise a held job
                // would keep the mutex and block a test that reads the list.
                std::scoped_lock lock(mutex);
                received.push_back(manifest);
            }
            // As when that Velmarin quits while it runs the job: the job comes back.
            if (quitsLeft > 0) {
                // Each dropped job uses up one: with 3 set, three jobs come back and the fourth is
                // run.
                --quitsLeft;
                throw RemoteNodeError::quitWhileRunning();
            }
            // Reported before the hold, so the host can show the text for as long as the job is
            // kept.
            if (!progressDetail.empty()) progress(std::nullopt, progressDetail);
            // Held until the test lets it go, for a minute at most.
            for (int waited = 0; holdJobs && waited < 6000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds{10});
            // The key and title are taken from the manifest, so the transcript belongs to the
            // episode that was sent.
            Transcript transcript;
            transcript.episodeKey = manifest.episodeKey;
            transcript.episodeTitle = manifest.title;
            transcript.segments = {{0, 1, "Made on another computer."}};
            // The same constant names the file here and in the result below, which lists what the
            // worker has made in this folder.
            TranscriptFiles::save(transcript, folder / RemoteJobManifest::transcriptFile);
            return RemoteJobResult{{std::string(RemoteJobManifest::transcriptFile)}, std::nullopt};
        }};
        node = RemoteNode::create(configuration);
        server = std::make_unique<RemoteServer>(node, identity, workerCredentials);
        // Port 0 lets the system pick a free port, so test runs side by side do not collide. The
        // port really used is kept for knowWorker().
        port = server->start(0);
    }
    // Used both for the worker's own answer and for the status in knowWorker(), so the pool's idea
    // of the worker matches what it would say.
    static RemoteCapabilities capabilities() {
        return RemoteCapabilities{{RemoteJobKind::transcribe}, {modelFile}, false, {}};
    }
    // What discovery or a typed address would have told the pool, with the
    // worker's answers: paired, reachable, idle, sent transcriptions.
    void knowWorker(AppModel& model) {
        // Needs serveWorker() to have run: the node gives the hello and the hardware, and the port
        // is the one the server got.
        RemoteInstance entry;
        entry.id = workerID.text();
        entry.name = "Studio";
        entry.instanceID = workerID;
        entry.host = "127.0.0.1";
        entry.port = port;
        entry.status = RemoteStatus(node->hello(), capabilities(), node->status().hardware, std::nullopt);
        // Pairing alone does not switch on a kind of job, as the pairing test shows, so
        // transcription has to be listed here.
        entry.sends = {RemoteJobKind::transcribe};
        // The fingerprint of the very identity the server presents over TLS, and the same one that
        // SetUp stored.
        entry.pairingFingerprint = identity.fingerprint();
        model.pool().update(entry);
    }
    // An episode whose audio is already here.
    LibraryEntry podcastWithAudio() {
        // Gives the episode a file on disk and marks it as downloaded, so a transcription can
        // start without fetching audio. The content need not be audio, because the worker here
        // does not decode it.
        const auto podcast = addPodcast("Nightly");
        addEpisodes(podcast, {{"A", 1}});
        const auto ref = store(podcast)->episodeRef("A");
        fs::create_directories(podcast.folder().audioDirectory());
        std::ofstream(podcast.folder().audioDirectory() / (ref->fileStem() + ".mp3")) << "not really audio";
        // 16 is the length in bytes of the text written above.
        store(podcast)->markDownloaded("A", ref->fileStem() + ".mp3", 16);
        return podcast;
    }

    // Fixed and not random, so that a failure reads the same from run to run; SetUp needs it
    // before any worker exists.
    const Uuid workerID = *Uuid::parse("5A5A5A5A-0000-4000-8000-00000000005A");
    RemoteTLSIdentity identity = RemoteTLSIdentity::generate(std::chrono::system_clock::now());
    // A holder of its own, apart from the host's secret. Changing the secret on the host therefore
    // leaves the worker expecting the old one.
    std::shared_ptr<RemoteCredentials> workerCredentials = std::make_shared<RemoteCredentials>(
        SecretRead::value(secret));
    // Declared before node and server, so the folder outlives both of them when the fixture is
    // destroyed.
    TemporaryFolder jobs{"velmarin-jobs-"};
    std::shared_ptr<RemoteNode> node;
    std::unique_ptr<RemoteServer> server;
    std::uint16_t port = 0;
    std::mutex mutex;
    // Filled by the executor while the test goes on, so both sides take the mutex to touch it.
    std::vector<RemoteJobManifest> received;
    std::atomic<bool> holdJobs{false};  // the worker keeps each job until cleared
    std::atomic<int> quitsLeft{0};      // jobs the worker drops, as if it quit while running them
    std::string progressDetail;         // what the worker says of each job's progress; set before serving
};

// Follows one job the whole way: sent out, run by the worker, fetched back and stored in the
// podcast's folder.
TEST_F(WorkSentAwayTest, ATranscriptionOfTheModelRunsOnAPairedFreeComputerAndLandsHere) {
    serveWorker();
    AppModel& model = start();
    const auto podcast = podcastWithAudio();
    knowWorker(model);

    auto& transcriptions = model.pipelines().transcriptions();
    model.jobs().transcribe(podcast.id, {{"A", "Episode A"}});
    // This ends once the job is over, whatever came of it; completed() below then tells that it
    // succeeded.
    waitFor([&] { return transcriptions.finished() > 0; });

    EXPECT_EQ(transcriptions.completed(), 1);
    EXPECT_TRUE(transcriptions.notes().empty());
    // Work meant for this computer shows up as waiting in jobThreads_, so zero means that no local
    // run was queued.
    EXPECT_EQ(jobThreads_.waiting(), 0u) << "nothing ran here";
    {
        std::scoped_lock lock(mutex);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].episodeKey, "A");
        EXPECT_EQ(received[0].controllerName, model.network().host().name()) << "the host's name goes with the job";
        ASSERT_TRUE(received[0].transcribe);
        EXPECT_EQ(received[0].transcribe->modelFileName, modelFile);
    }
    const auto ref = store(podcast)->episodeRef("A");
    EXPECT_EQ(ref->transcriptState, TranscriptState::done);
    // Read back from the host's own folder, which proves that the file was brought over and not
    // just reported as done.
    const auto landed = TranscriptFiles::load(TranscriptFiles::path(ref->fileStem(), podcast.folder()));
    ASSERT_EQ(landed.segments.size(), 1u);
    EXPECT_EQ(landed.segments[0].text, "Made on another computer.");
    // The worker's place must be given back and the list of jobs away must be empty, or later work
    // could find the computer still taken.
    EXPECT_EQ(model.dispatcher().reservationCount(), 0u);
    EXPECT_TRUE(model.pool().outstanding().empty());
}

TEST_F(WorkSentAwayTest, WithoutAFreeComputerTheJobRunsHere) {
    serveWorker();
    AppModel& model = start();
    const auto podcast = podcastWithAudio();
    // Known and paired, but sending work away is switched off.
    knowWorker(model);
    // Done after knowWorker(), so the worker would qualify in every other way and the switch alone
    // keeps the job here.
    model.pool().setDispatchEnabled(false);

    model.jobs().transcribe(podcast.id, {{"A", "Episode A"}});
    waitFor([&] { return jobThreads_.waiting() > 0; });
    // The job already counts as running while its local work still waits in jobThreads_.
    EXPECT_EQ(model.pipelines().transcriptions().runningJobs().size(), 1u);
    std::scoped_lock lock(mutex);
    EXPECT_TRUE(received.empty());
}

// One secret holder: a secret changed through the host is what the pool sends next.
TEST_F(WorkSentAwayTest, ThePoolSendsTheHostsCurrentSecret) {
    serveWorker();
    AppModel& model = start();
    const auto podcast = podcastWithAudio();
    bool saved = false;
    model.network().host().setSecret("another", [&](bool ok) { saved = ok; });
    // Saving ends in a callback. Sending before it has been called could still use the old secret,
    // which the worker would accept.
    waitFor([&] { return saved; });
    knowWorker(model);

    auto& transcriptions = model.pipelines().transcriptions();
    model.jobs().transcribe(podcast.id, {{"A", "Episode A"}});
    // The worker refuses the wrong secret: the job comes back and runs here.
    waitFor([&] { return jobThreads_.waiting() > 0; });
    // Being refused does not end the job: it counts as unfinished and leaves one note that names
    // the computer.
    EXPECT_EQ(transcriptions.finished(), 0);
    ASSERT_EQ(transcriptions.notes().size(), 1u);
    EXPECT_NE(transcriptions.notes().front().find("Studio"), std::string::npos) << transcriptions.notes().front();
    std::scoped_lock lock(mutex);
    EXPECT_TRUE(received.empty());
}

// The window's rows and its list of work sent out follow a job while it is away.
TEST_F(WorkSentAwayTest, TheNetworkWindowListsTheJobWhileItIsAway) {
    // Set before the job goes out, so it stays with the worker while the texts are compared.
    holdJobs = true;
    serveWorker();
    AppModel& model = start();
    const auto podcast = podcastWithAudio();
    knowWorker(model);
    NetworkWindowModel network;
    network.setAppModel(&model);
    EXPECT_EQ(network.sentOutEmptyText(), QStringLiteral("Nothing is running elsewhere right now."));

    auto& transcriptions = model.pipelines().transcriptions();
    model.jobs().transcribe(podcast.id, {{"A", "Episode A"}});
    // The window's model gets its line some time after transcribe() returns, so the test waits for
    // the line and not for the job.
    waitFor([&] { return !network.jobs().isEmpty(); });
    EXPECT_EQ(network.sentOutEmptyText(), QString());
    const auto line = network.jobs().front().toMap();
    EXPECT_EQ(line.value(QStringLiteral("title")).toString(), QStringLiteral("Transcribing Nightly \u203a Episode A"));
    EXPECT_EQ(line.value(QStringLiteral("remote")).toString(), QStringLiteral("on Studio"));
    EXPECT_TRUE(line.value(QStringLiteral("sent")).toString().startsWith(QStringLiteral("sent ")));
    const auto row = network.instances().front().toMap();
    EXPECT_TRUE(row.value(QStringLiteral("stateText")).toString().startsWith(QStringLiteral("Busy with our job")))
        << row.value(QStringLiteral("stateText")).toString().toStdString();
    const auto rowJobs = row.value(QStringLiteral("jobs")).toList();
    ASSERT_EQ(rowJobs.size(), 1);
    EXPECT_EQ(rowJobs.front().toMap().value(QStringLiteral("remote")).toString(), QString()) << "the row names it";

    // Renamed there while the job is away: the lines give the name it has now.
    ActivityBarModel activity(model);
    // Gathers the place from every line of every row. Comparing the whole list also catches a line
    // too many, not only a wrong name.
    const auto awayPlaces = [&] {
        QStringList places;
        for (int i = 0; i < activity.rowCount(); ++i) {
            const auto texts = activity.data(activity.index(i), ActivityBarModel::RowRole).toMap();
            for (const auto& line : texts.value(QStringLiteral("lines")).toList())
                places << line.toMap().value(QStringLiteral("place")).toString();
        }
        return places;
    };
    EpisodeTableModel table;
    table.setAppModel(&model);
    table.setPodcastId(QString::fromStdString(podcast.id.text()));
    waitFor([&] { return table.loaded(); });
    // Only after loading does the table know the episodes' keys, so this has to follow the wait
    // above.
    table.setEpisodeKeys(table.allEpisodeKeys());
    // Every help text of the episode's row, and everything its inspector says.
    const auto tableSays = [&] {
        // All columns are joined into one text, so the check does not depend on which column tells
        // where the job runs.
        QString texts;
        const int row = table.rowOf(QStringLiteral("A"));
        for (int column = 0; column < table.columnCount(); ++column)
            texts += table.data(table.index(row, column), EpisodeTableModel::HelpRole).toString() + "\n";
        return texts.toStdString();
    };
    EpisodeInspectorModel inspector;
    inspector.setAppModel(&model);
    inspector.setPodcastId(QString::fromStdString(podcast.id.text()));
    inspector.setEpisodeKey(QStringLiteral("A"));
    // The whole tab as JSON text, so a name can be searched for wherever the inspector puts it.
    const auto inspectorSays = [&] {
        return QJsonDocument(QJsonObject::fromVariantMap(inspector.transcriptTab())).toJson().toStdString();
    };
    // The inspector fills in its texts later than the setters return, hence the wait before the
    // first comparison.
    waitFor([&] { return inspectorSays().find("On Studio") != std::string::npos; });
    EXPECT_NE(tableSays().find("Studio"), std::string::npos) << tableSays();

    EXPECT_EQ(awayPlaces(), QStringList{QStringLiteral("Studio:")});
    // Starts from a copy of the pool's own entry, so the pairing, address and status stay as they
    // are and only the name differs.
    auto renamed = *model.pool().instance(workerID.text());
    renamed.name = "Attic";
    model.pool().update(renamed);
    // There is no wait after the update: the new name has to be there as soon as the pool has it,
    // in every place checked here.
    EXPECT_EQ(network.jobs().front().toMap().value(QStringLiteral("remote")).toString(), QStringLiteral("on Attic"));
    EXPECT_EQ(awayPlaces(), QStringList{QStringLiteral("Attic:")});
    EXPECT_NE(tableSays().find("Attic"), std::string::npos) << tableSays();
    // The old name must be gone as well; a text that held both names would pass the check before
    // this one.
    EXPECT_EQ(tableSays().find("Studio"), std::string::npos) << tableSays();
    EXPECT_NE(inspectorSays().find("On Attic"), std::string::npos) << inspectorSays();
    EXPECT_EQ(inspectorSays().find("Studio"), std::string::npos) << inspectorSays();

    holdJobs = false;
    waitFor([&] { return transcriptions.finished() > 0; });
    EXPECT_EQ(transcriptions.completed(), 1);
    EXPECT_TRUE(network.jobs().isEmpty());
    EXPECT_EQ(network.sentOutEmptyText(), QStringLiteral("Nothing is running elsewhere right now."));
}

// The Network window as it opens on a screen, with notes of jobs that came
// back while one is away: each note's mark stands on its note's first line,
// and the last one above the section's footer.
TEST_F(WorkSentAwayTest, SentOutMarksEachNoteOnItsOwnFirstLine) {
    // Brings about three notes one at a time, then holds a fourth job away, so that the section
    // shows notes and a running job together.
    serveWorker();
    AppModel& model = start();
    const auto podcast = addPodcast("Nightly");
    // One title stays on a line, one wraps, one lies between. The wrapped note shows whether the
    // marks after it still line up.
    const std::vector<std::pair<std::string, std::string>> episodes{
        {"A", "Short"},
        {"B", "An episode whose title is long enough to take the note over the width of the window and onto a "
              "second line of its own"},
        {"C", "Middling: the harbour at night"},
    };
    for (const auto& [key, title] : episodes) {
        addEpisodes(podcast, {{key, 1}});
        const auto ref = store(podcast)->episodeRef(key);
        fs::create_directories(podcast.folder().audioDirectory());
        std::ofstream(podcast.folder().audioDirectory() / (ref->fileStem() + ".mp3")) << "not really audio";
        store(podcast)->markDownloaded(key, ref->fileStem() + ".mp3", 16);
    }
    // The worker drops each of these: it comes back with a note, then runs here.
    quitsLeft = int(episodes.size());
    // The worker becomes known only once the three drops are set, so the first job is already
    // dropped.
    knowWorker(model);
    auto& transcriptions = model.pipelines().transcriptions();
    std::size_t sent = 0;
    for (const auto& [key, title] : episodes) {
        model.jobs().transcribe(podcast.id, {{key, title}});
        ++sent;
        // Each returned job leaves one note, so the count of notes keeps step with the jobs sent:
        // 1 after the first, 3 after the last.
        waitFor([&] { return transcriptions.notes().size() == sent; });
        // Taken back here, so that the next job goes out first.
        transcriptions.cancel(podcast.id.text() + "/" + key);
        // The cancelled local run has to be gone from both lists, or the next job might wait
        // behind it.
        waitFor([&] { return transcriptions.pending().empty() && transcriptions.runningJobs().empty(); });
    }
    // The next job stays away while the window is open.
    holdJobs = true;
    // By now the worker has used up its drops, so this job reaches the hold and stays away.
    addEpisodes(podcast, {{"D", 2}});
    const auto held = store(podcast)->episodeRef("D");
    std::ofstream(podcast.folder().audioDirectory() / (held->fileStem() + ".mp3")) << "not really audio";
    store(podcast)->markDownloaded("D", held->fileStem() + ".mp3", 16);
    model.jobs().transcribe(podcast.id, {{"D", "Away"}});
    waitFor([&] { return !transcriptions.outstanding().empty(); });

    NetworkWindowShown shown(model);
    const auto& load = shown.load;
    auto* window = shown.window;
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    // Grabbing renders a frame, which brings pending layout up to date before the positions are
    // read.
    const QImage shot = window->grabWindow();
    // With the variable set, the picture is saved to the path it names; otherwise no file is
    // written.
    if (const QString keep = qEnvironmentVariable("VELMARIN_SCREENSHOT"); !keep.isEmpty()) shot.save(keep);

    auto* section = testing::findItem(window->contentItem(), QStringLiteral("sentOutSection"));
    ASSERT_NE(section, nullptr);
    auto* footer = testing::findItem(section, QStringLiteral("sectionFooter"));
    ASSERT_NE(footer, nullptr);
    std::vector<QQuickItem*> notes;
    for (auto* item : testing::itemsBelow(section))
        if (item->objectName() == QStringLiteral("sentOutNote") && item->isVisible()) notes.push_back(item);
    // One visible note for each dropped job; the job that is still away adds none.
    ASSERT_EQ(notes.size(), episodes.size());
    // Turns an item's rectangle into scene coordinates, so that items with different parents can
    // be compared.
    const auto scene = [](const QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    qreal lastBottom = 0;
    for (auto* note : notes) {
        auto* icon = testing::findItem(note, QStringLiteral("sentOutNoteIcon"));
        ASSERT_NE(icon, nullptr);
        QQuickItem* text = nullptr;
        // Found by class name, since the C++ class behind QML's Text is not part of Qt's public
        // headers.
        for (auto* child : note->childItems())
            if (child->inherits("QQuickText")) text = child;
        ASSERT_NE(text, nullptr);
        SCOPED_TRACE(text->property("text").toString().toStdString());
        const QRectF mark = scene(icon);
        const QRectF row = scene(note);
        // Where the note's glyphs are: from its top padding, one line after another.
        const qreal top = scene(text).top() + text->property("topPadding").toReal();
        const qreal bottom = top + text->property("contentHeight").toReal();
        // With text from 100 to 132 on two lines, a line is 16 high and the mark must be centred
        // within 2 of 108. A mark centred on the whole note would stand at 116 and fail. The floor
        // of 1 avoids dividing by zero when no line is reported.
        const qreal line = (bottom - top) / std::max(1, text->property("lineCount").toInt());
        EXPECT_GT(mark.height(), 0);
        EXPECT_NEAR(mark.center().y(), top + line / 2, 2) << "mark from " << mark.top() << ", line from " << top;
        EXPECT_GE(row.top(), lastBottom) << "notes drawn over each other";
        EXPECT_LE(bottom, row.bottom() + 1) << "the note runs out of its row";
        // Takes the lowest of the mark, the text and the row, so anything that sticks out at the
        // bottom counts against the next note.
        lastBottom = std::max({mark.bottom(), bottom, row.bottom()});
    }
    EXPECT_LE(lastBottom, scene(footer).top()) << "the last note runs over the footer";
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
    shown.windows.closeAll();
}

// A job's line as long as real ones get does not widen the Network window:
// the row's Pair Again… and Forget Pairing stay inside it, as it opens on the
// smallest screen and at its narrowest.
TEST_F(WorkSentAwayTest, ALongJobLineKeepsTheRowsButtonsInTheNetworkWindow) {
    // Holds the job and gives it a long progress text, title and computer name, which together
    // press against the buttons.
    holdJobs = true;
    progressDetail = "Transcribing 1:37:00 of audio";
    serveWorker();
    AppModel& model = start();
    const auto podcast = podcastWithAudio();
    knowWorker(model);
    auto renamed = *model.pool().instance(workerID.text());
    renamed.name = "Studio Box in the Attic";
    model.pool().update(renamed);
    NetworkWindowModel network;
    network.setAppModel(&model);
    model.jobs().transcribe(podcast.id, {{"A", "Marathon Episode 6: The Whole Night Through, Uncut and Unabridged"}});
    // The job's line can appear before its progress text, so the wait is for the text, without
    // which the line would be shorter.
    waitFor([&] {
        return !network.jobs().isEmpty() &&
               network.jobs().front().toMap().value(QStringLiteral("detail")) == QString::fromStdString(progressDetail);
    });

    NetworkWindowShown shown(model);
    const auto& load = shown.load;
    auto* window = shown.window;
    ASSERT_NE(window, nullptr) << load.warnings().toStdString();
    const auto scene = [](const QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    // Tries 760 and then the window's own minimum width, where the space for the line is smallest.
    for (const int width : {760, window->minimumWidth()}) {
        SCOPED_TRACE(width);
        window->resize(width, 620);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        // Renders a frame after each resize, so the buttons are measured in their new places and
        // not in the old ones.
        window->grabWindow();
        for (const char* name : {"pairButton", "forgetButton"}) {
            auto* button = testing::findItem(window->contentItem(), QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            ASSERT_TRUE(button->isVisible()) << name;
            // Inside this loop, shown is the button's rectangle and hides the window holder of the
            // same name.
            const QRectF shown = scene(button);
            EXPECT_GE(shown.left(), 0) << name;
            EXPECT_LE(shown.right(), window->width()) << name << " from x " << shown.left();
        }
        auto* title = testing::findItem(window->contentItem(), QStringLiteral("jobTitle"));
        ASSERT_NE(title, nullptr);
        // The title must really be cut short. If it fitted, the buttons would stay inside anyway
        // and the test would show nothing.
        EXPECT_TRUE(title->property("truncated").toBool()) << "the title gives way";
    }
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
    holdJobs = false;
    shown.windows.closeAll();
}

// Starts from a worker that is known but no longer paired, then pairs it with a wrong code, a
// right one and the right one again.
TEST_F(WorkSentAwayTest, ThePairingSheetPairsByTheCodeShownOnTheWorker) {
    serveWorker();
    AppModel& model = start();
    knowWorker(model);
    const std::string id = workerID.text();
    model.pool().forgetPairing(id);
    ASSERT_FALSE(model.pool().instance(id)->isPaired());

    // Uses a new sheet for each attempt, so no error or signal carries over. It waits until the
    // sheet is no longer busy and returns whether paired was sent exactly once, along with the
    // error text.
    const auto pairWith = [&](const std::string& code) {
        PairRemoteSheetModel sheet;
        sheet.setAppModel(&model);
        sheet.setInstanceId(QString::fromStdString(id));
        sheet.setName(QStringLiteral("Studio"));
        QSignalSpy closed(&sheet, &PairRemoteSheetModel::paired);
        sheet.pair(QString::fromStdString(code));
        waitFor([&] { return !sheet.busy(); });
        return std::make_pair(closed.count() == 1, sheet.error());
    };
    // A code copied on another computer names another instance.
    const auto [otherClosed, otherError] = pairWith(RemotePairing(Uuid::random(), identity.fingerprint()).code());
    // That code carries the right fingerprint with another id, so the id alone is what makes it
    // fail.
    EXPECT_FALSE(otherClosed);
    EXPECT_EQ(otherError, QStringLiteral("This computer's network identity has changed. Verify its pairing code on "
                                         "that computer and pair it again."));
    EXPECT_FALSE(model.pool().instance(id)->isPaired()) << "a failure stores nothing";

    // Blanks and a line break around the code do not matter.
    const std::string code = RemotePairing(workerID, identity.fingerprint()).code();
    const auto [closed, error] = pairWith("  " + code + "\n");
    EXPECT_TRUE(closed);
    EXPECT_EQ(error, QString());
    ASSERT_TRUE(model.pool().instance(id)->isPaired());
    // knowWorker() had listed transcription; after forgetting and pairing, no kind is switched on
    // and the user has to choose anew.
    EXPECT_TRUE(model.pool().instance(id)->sends.empty());

    // Pairing again switches off every kind sent there.
    model.pool().setSends(id, RemoteJobKind::transcribe, true);
    // Makes sure that something is switched on, so that finding it empty after the next pairing
    // means something.
    ASSERT_FALSE(model.pool().instance(id)->sends.empty());
    EXPECT_TRUE(pairWith(code).first);
    EXPECT_TRUE(model.pool().instance(id)->sends.empty());
    EXPECT_EQ(model.pool().storedPairing(workerID)->fingerprint, identity.fingerprint());
}

}  // namespace
}  // namespace velmarin::app
