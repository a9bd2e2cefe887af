// The Network window over the running model: the pool of other computers it
// shows and drives, the deadlines it stores, the pairing sheet's states and
// the developer scan report.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "AppTestKit.h"
#include "ModelTestFixture.h"
#include "VisualTree.h"
#include "analysis/APIKeys.h"
#include "model/network/NetworkWindowModel.h"
#include "model/network/PairRemoteSheetModel.h"
#include "platform/WindowRegistry.h"
#include "remote/FakeServiceDiscovery.h"
#include "remote/RemoteDispatcher.h"

namespace velmarin::app {
namespace {

using testing::findItem;
using testing::ModelFixture;
using testing::QmlLoad;

// One id for everything about Studio: its text form is the key in the pool, the argument that
// opens the sheet and the middle part of the pairing codes.
const Uuid studioID = *Uuid::parse("5A5A5A5A-0000-4000-8000-00000000005A");

// A missing object is recorded as a failure and read as an invalid value instead of crashing. The
// test goes on, so a check for false or an empty string can still pass beside that failure.
QVariant property(QObject* object, const char* name) {
    EXPECT_NE(object, nullptr) << name;
    return object ? object->property(name) : QVariant();
}

// Everything is compared as text, so a bool reads "true" or "false" and a number "3600". A key a
// row lacks gives an empty string, which keeps positions aligned with the rows.
QStringList rowColumn(const QVariantList& rows, const char* key) {
    QStringList values;
    for (const auto& row : rows) values << row.toMap().value(QString::fromLatin1(key)).toString();
    return values;
}

// Lines the process log received while it lives.
class LogCapture {
public:
    // Qt takes a plain function as its message handler, so the lines have to be static. They are
    // emptied before the handler goes in, or an earlier capture would leak into this one. Two
    // captures alive at once would share one list.
    LogCapture() {
        std::scoped_lock lock(mutex_);
        lines_.clear();
        previous_ = qInstallMessageHandler(&LogCapture::collect);
    }
    // Puts back the handler found at construction, so nested captures have to end in reverse
    // order.
    ~LogCapture() { qInstallMessageHandler(previous_); }
    QStringList lines() const {
        std::scoped_lock lock(mutex_);
        return lines_;
    }

private:
    static void collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
        // Other message types are dropped, not passed on to the previous handler; while a capture
        // lives, warnings do not reach the usual log.
        if (type != QtInfoMsg) return;
        std::scoped_lock lock(mutex_);
        lines_ << message;
    }
    static inline std::mutex mutex_;
    static inline QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

// Adds the fake discovery to the fixture's services. The base services() is not virtual, so the
// base model() would build a model without that discovery. Each test therefore calls start()
// first, after which model_ is set and base helpers such as waitFor() work on this one.
class NetworkWindowTest : public ModelFixture {
protected:
    AppServices services() {
        auto made = ModelFixture::services();
        made.discovery = discovery_;
        return made;
    }
    AppModel& start() {
        // The new model is built before the old one is destroyed. Tests that start several reset
        // model_ in between, so that two models never share the same library and defaults.
        model_ = std::make_unique<AppModel>(services());
        return *model_;
    }
    // A computer found on the network, as the pool records its answers.
    static RemoteInstance studio(bool paired, bool answered) {
        // Three stages are used: found only (false, false), paired without an answer (true,
        // false), and paired with a status (true, true).
        RemoteInstance entry;
        entry.id = studioID.text();
        entry.name = "Studio";
        entry.instanceID = studioID;
        entry.host = "127.0.0.1";
        // The tests count on nothing listening at this loopback port, so connecting fails with a
        // network error without leaving the machine.
        entry.port = 1;
        entry.serviceName = "Studio";
        // The scan report prints this entry as "p2". An instance added by address has no such
        // entry, and its Pair button stays off.
        entry.txt = {{"p", "2"}};
        if (answered) {
            RemoteStatus status;
            status.instanceID = studioID;
            status.name = "Studio";
            status.appVersion = "0.1";
            status.protocolVersion = 2;
            status.capabilities.accepts = {RemoteJobKind::transcribe};
            // The shift is done in 64 bits because 16 << 30 does not fit in an int.
            status.hardware = {"PC", "Test CPU", 8, 0, std::int64_t{16} << 30};
            entry.status = status;
        }
        // Has the form of the last part of a pairing code, 64 hex digits, but belongs to no
        // running computer.
        if (paired) entry.pairingFingerprint = std::string(64, 'a');
        return entry;
    }

    // The Network window shown with the pairing sheet open for Studio, found
    // but not paired, at an address where nothing listens.
    struct PairingSheet {
        // Owns the QML tree that window and sheet point into, so the struct must outlive every use
        // of those two pointers.
        std::unique_ptr<QmlLoad> load;
        QQuickWindow* window = nullptr;
        PairRemoteSheetModel* sheet = nullptr;  // null when the sheet did not open
    };
    static PairingSheet openPairingSheet(AppModel& model) {
        // The pool gets the entry first, so the id passed to showPairing belongs to a computer it
        // already knows.
        model.pool().update(studio(false, false));
        PairingSheet opened;
        opened.load = std::make_unique<QmlLoad>(
            QStringLiteral("windows/NetworkWindow.qml"),
            QVariantMap{{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model)}});
        opened.window = qobject_cast<QQuickWindow*>(opened.load->root());
        // ASSERT macros need a function returning void, so the failure is added by hand and the
        // sheet stays null. Callers check the sheet before they go on.
        if (opened.window == nullptr) {
            ADD_FAILURE() << opened.load->warnings().toStdString();
            return opened;
        }
        opened.window->show();
        opened.window->requestActivate();
        // Lets the show and activation requests take effect before the sheet opens; a test checks
        // that its code field has the focus.
        QCoreApplication::processEvents();
        EXPECT_TRUE(QMetaObject::invokeMethod(opened.window, "showPairing",
                                              Q_ARG(QVariant, QString::fromStdString(studioID.text())),
                                              Q_ARG(QVariant, QStringLiteral("Studio"))));
        QCoreApplication::processEvents();
        // find() may come back empty, and qobject_cast passes null through, so a sheet that did
        // not open shows as null.
        opened.sheet = qobject_cast<PairRemoteSheetModel*>(opened.load->find(QStringLiteral("pairRemoteSheetModel")));
        return opened;
    }

    std::shared_ptr<velmarin::testing::FakeServiceDiscovery> discovery_ =
        std::make_shared<velmarin::testing::FakeServiceDiscovery>();
};

TEST_F(NetworkWindowTest, TheWindowOpensFromTheRegistryAndScansWhileShown) {
    struct Case {
        const char* name;
        bool sending;
        QString sentOutEmpty;
    };
    const Case cases[] = {
        {"sending off", false,
         "Turn on Send work to other Velmarins, then Transcribe All, Diarize All, or Analyze All as usual."},
        {"sending on", true, "Nothing is running elsewhere right now."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppModel& model = start();
        // Set before the window opens, because both the empty line's wording and the scanning that
        // outlives the window depend on it.
        model.pool().setDispatchEnabled(c.sending);
        {
            // Declared before the load and so destroyed after it, since the QML holds a pointer to
            // the registry. The enclosing block ends before model_.reset(), because both of them
            // use the model.
            WindowRegistry windows(&model);
            QmlLoad load(QStringLiteral("Main.qml"),
                         {{QStringLiteral("windows"), QVariant::fromValue<QObject*>(&windows)}});
            windows.attach(load.engine());
            // Asked before opening, so a missing registration is told apart from a window that
            // fails to load.
            ASSERT_TRUE(windows.hasWindow(QStringLiteral("network")));
            ASSERT_TRUE(windows.openWindow(QStringLiteral("network"))) << load.warnings().toStdString();
            auto* window = qobject_cast<QQuickWindow*>(windows.window(QStringLiteral("network")));
            ASSERT_NE(window, nullptr);
            // A window made in QML tells it is shown from the event loop.
            QCoreApplication::processEvents();
            EXPECT_EQ(window->title(), QStringLiteral("Network"));
            EXPECT_EQ(window->minimumWidth(), 640);
            EXPECT_EQ(window->minimumHeight(), 420);
            // keepScanning() is the window's own wish and isScanning() the outcome. While the
            // window is shown both are true in either case.
            EXPECT_TRUE(model.pool().keepScanning());
            EXPECT_TRUE(model.pool().isScanning());

            auto* emptyLine = window->findChild<QObject*>(QStringLiteral("emptyListLine"));
            EXPECT_EQ(property(emptyLine, "text").toString(),
                      QStringLiteral("Looking for Velmarins on this network\u2026"));
            auto* sentOut = window->findChild<QObject*>(QStringLiteral("sentOutEmptyLine"));
            EXPECT_EQ(property(sentOut, "text").toString(), c.sentOutEmpty);
            auto* sending = window->findChild<QObject*>(QStringLiteral("sendingSwitch"));
            EXPECT_EQ(property(sending, "checked").toBool(), c.sending);

            // Closing stops the window's scanning; sending work away keeps its own.
            window->close();
            QCoreApplication::processEvents();
            EXPECT_FALSE(model.pool().keepScanning());
            // With sending off, the window was the only reason to scan and scanning ends. With
            // sending on, the second reason remains and it goes on.
            EXPECT_EQ(model.pool().isScanning(), c.sending);
            EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
            windows.closeAll();
        }
        // Destroys this case's model so that the next one starts without its pool state.
        model_.reset();
    }
}

// One request with a wrong secret over TLS from the loopback address `from`.
void guessFrom(const std::string& from, std::uint16_t port) {
    // SOCK_CLOEXEC keeps the descriptor from being inherited by any program started meanwhile.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // Ten seconds for each blocking send or receive, so a server that never answers cannot hang
    // the test.
    timeval guard{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);
    // Binding before connecting fixes the address the server sees as the peer. Linux treats the
    // whole loopback range as local, so one machine can act as many computers. The port stays 0
    // and the system picks it.
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source), 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    // A client context does not verify certificates by default, so the handshake does not depend
    // on who signed the server's one.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* tls = SSL_new(context);
    SSL_set_fd(tls, fd);
    // A handshake that fails is not reported as an error here; the request is simply skipped and
    // the sockets are cleaned up as usual.
    if (SSL_connect(tls) == 1) {
        const std::string request = "GET /v1/status HTTP/1.1\r\nHost: w\r\nAuthorization: Bearer wrong-guess\r\n\r\n";
        SSL_write(tls, request.data(), static_cast<int>(request.size()));
        char buffer[4096];
        // Reads until the server closes the connection or the ten seconds run out, so a guess has
        // been dealt with before the next one starts.
        while (SSL_read(tls, buffer, sizeof buffer) > 0) {}
    }
    SSL_free(tls);
    SSL_CTX_free(context);
    ::close(fd);
    // OpenSSL keeps its errors in a queue per thread. Leftovers from a refused connection could be
    // taken for the failure of a later, unrelated call on this thread.
    ERR_clear_error();
}

// While wrong secrets from many addresses fill this computer's limit, the
// window says so, and what a new computer can do meanwhile.
TEST_F(NetworkWindowTest, TheWindowSaysWhileGuessingFillsTheLimit) {
    // Must be saved before the model starts, as serving needs a secret and the model loads it in
    // the background.
    APIKeys(keychain_.backend()).saveNetworkSecret("s3cret-s3cret");
    AppModel& model = start();
    waitFor([&] { return model.network().hasSecret(); });
    model.network().serveAtLaunch({"velmarin", "--serve", "0"});
    waitFor([&] { return model.network().isServing(); });
    // The server was started with port 0, so the guesses need the number it really got.
    const auto port = static_cast<std::uint16_t>(model.network().servingPort());
    {
        WindowRegistry windows(&model);
        QmlLoad load(QStringLiteral("Main.qml"),
                     {{QStringLiteral("windows"), QVariant::fromValue<QObject*>(&windows)}});
        windows.attach(load.engine());
        ASSERT_TRUE(windows.openWindow(QStringLiteral("network"))) << load.warnings().toStdString();
        auto* window = qobject_cast<QQuickWindow*>(windows.window(QStringLiteral("network")));
        ASSERT_NE(window, nullptr);
        QCoreApplication::processEvents();
        auto* line = window->findChild<QObject*>(QStringLiteral("guessingLine"));
        // Hidden at first, so its appearance below can only come from the guesses.
        EXPECT_FALSE(property(line, "visible").toBool());

        // Five addresses use what peers with failures may, fresh ones the rest.
        for (int i = 0; i < 65; ++i) guessFrom("127.0.0." + std::to_string(i < 50 ? 10 + i % 5 : 100 + i), port);
        // Of the 65 guesses, the first 50 go round the last numbers 10 to 14, ten from each.
        // Guesses 50 to 64 come once each from 150 to 164. They all ran on this thread without the
        // queue being pumped, so the window learns of them only during this wait.
        waitFor([&] { return property(line, "visible").toBool(); });
        auto* network = window->findChild<QObject*>(QStringLiteral("networkWindowModel"));
        const QString notice = property(network, "guessingNotice").toString();
        EXPECT_TRUE(notice.contains(QStringLiteral("another computer may have to wait until they stop")))
            << notice.toStdString();
        bool shown = false;
        // Searches all descendants by text, so the check does not depend on how the line is nested
        // inside.
        for (auto* label : line->findChildren<QQuickItem*>()) {
            if (label->property("text").toString() == notice) shown = true;
        }
        EXPECT_TRUE(shown);
        EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
        windows.closeAll();
    }
    // The registry and the QML went with the block above, so nothing in the window refers to the
    // model any more.
    model_.reset();
}

TEST_F(NetworkWindowTest, AddingByAddressKeepsARefusedTextAndClearsAnAcceptedOne) {
    AppModel& model = start();
    QmlLoad load(QStringLiteral("windows/NetworkWindow.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model)}});
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    // The section's add() is called directly below, so the refusal is tested even where the button
    // would not allow a click.
    auto* section = load.find(QStringLiteral("otherVelmarinsSection"));
    auto* field = load.find(QStringLiteral("addressField"));
    auto* add = load.find(QStringLiteral("addButton"));
    auto* error = load.find(QStringLiteral("addressError"));
    // This object lives in the loaded QML, not in the test, and is gone when the load goes.
    auto* network = qobject_cast<NetworkWindowModel*>(load.find(QStringLiteral("networkWindowModel")));
    ASSERT_NE(network, nullptr);

    struct Step {
        const char* typed;
        bool addEnabled;
        QString fieldAfter;
        bool errorShown;
        int rows;
    };
    // The steps share one window and build on each other: the row count carries over, and an error
    // shown by one step must be gone after the next accepted address.
    const Step steps[] = {
        // Return runs the add even when the button is off; the pool refuses blanks.
        {"   ", false, "   ", true, 0},
        {"studio.local:7777", true, "", false, 1},
        {"not an address:99999", true, "not an address:99999", true, 1},
        // Already listed: taken again, no second row.
        {" studio.local:7777 ", true, "", false, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        field->setProperty("text", QString::fromUtf8(step.typed));
        EXPECT_EQ(property(add, "enabled").toBool(), step.addEnabled);
        ASSERT_TRUE(QMetaObject::invokeMethod(section, "add"));
        EXPECT_EQ(property(field, "text").toString(), step.fieldAfter);
        EXPECT_EQ(property(error, "visible").toBool(), step.errorShown);
        // Counts the rows listed so far, not the rows this step added: 0, 1, 1, 1.
        EXPECT_EQ(network->instances().size(), step.rows);
    }
    // Two accepted entries leave one address. The surrounding spaces are trimmed before comparing,
    // so the second is recognised as the first.
    EXPECT_EQ(model.pool().manualAddresses(), (std::vector<std::string>{"studio.local:7777"}));
    EXPECT_EQ(rowColumn(network->instances(), "manualAddress"), QStringList{"studio.local:7777"});
    EXPECT_EQ(rowColumn(network->instances(), "stateText"), QStringList{"Not paired \u00b7 no work will be sent"});
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

TEST_F(NetworkWindowTest, RowsActOnThePoolAndShowWhatItHolds) {
    AppModel& model = start();
    // Used on its own, without any QML, so these checks cover the rows themselves and not how they
    // are drawn.
    NetworkWindowModel network;
    network.setAppModel(&model);
    model.pool().update(studio(true, true));
    model.pool().addManual("studio.local:7777");

    ASSERT_EQ(network.instances().size(), 2);
    // Both helpers fetch the rows anew on each call. A row kept in a variable would be a copy and
    // would miss the changes made below.
    auto row = [&](int index) { return network.instances().at(index).toMap(); };
    auto sends = [&](int index) { return row(index).value(QStringLiteral("sends")).toList(); };
    EXPECT_EQ(rowColumn(network.instances(), "name"), (QStringList{"Studio", "studio.local:7777"}));
    EXPECT_EQ(row(0).value(QStringLiteral("pairTitle")).toString(), QStringLiteral("Pair Again\u2026"));
    EXPECT_TRUE(row(0).value(QStringLiteral("pairEnabled")).toBool());
    EXPECT_EQ(row(0).value(QStringLiteral("offers")).toString(), QStringLiteral("Transcribe (no models)"));
    // The three switches come in the order transcribe, diarize, analyze. Studio's status accepts
    // only transcribe, so only the first can be turned on.
    EXPECT_EQ(rowColumn(sends(0), "enabled"), (QStringList{"true", "false", "false"}));
    EXPECT_EQ(row(1).value(QStringLiteral("pairTitle")).toString(), QStringLiteral("Pair\u2026"));
    EXPECT_FALSE(row(1).value(QStringLiteral("pairEnabled")).toBool()) << "no protocol known yet";

    network.setSends(studioID.text().c_str(), QStringLiteral("transcribe"), true);
    // Looks into the pool itself, which shows that the change went past the window's rows to the
    // state that lasts.
    EXPECT_EQ(model.pool().instance(studioID.text())->sends, std::set<RemoteJobKind>{RemoteJobKind::transcribe});
    EXPECT_EQ(rowColumn(sends(0), "checked"), (QStringList{"true", "false", "false"}));
    EXPECT_EQ(row(0).value(QStringLiteral("stateText")).toString(), QStringLiteral("Idle"));

    // Forgetting takes more than the pairing: the offers line empties, and the transcribe switch
    // turned on above is off again and disabled.
    network.forgetPairing(studioID.text().c_str());
    EXPECT_EQ(row(0).value(QStringLiteral("pairTitle")).toString(), QStringLiteral("Pair\u2026"));
    EXPECT_FALSE(row(0).value(QStringLiteral("paired")).toBool());
    EXPECT_EQ(row(0).value(QStringLiteral("offers")).toString(), QString());
    EXPECT_EQ(rowColumn(sends(0), "checked"), (QStringList{"false", "false", "false"}));
    EXPECT_EQ(rowColumn(sends(0), "enabled"), (QStringList{"false", "false", "false"}));

    // Only the row added by address goes; Studio was found on the network and stays although it is
    // no longer paired.
    network.removeManual(QStringLiteral("studio.local:7777"));
    EXPECT_EQ(rowColumn(network.instances(), "name"), QStringList{"Studio"});
    EXPECT_TRUE(model.pool().manualAddresses().empty());
}

TEST_F(NetworkWindowTest, TheProblemLineAndTheLastScan) {
    // Set before the model starts, so the very first browse already meets the failure.
    discovery_->failWith = -65537;
    AppModel& model = start();
    NetworkWindowModel network;
    network.setAppModel(&model);
    EXPECT_EQ(network.problem(), QString());
    EXPECT_EQ(network.lastScanText(), QString());
    // Nothing scans yet, hence this text; with scanning under way the same line says it is
    // looking.
    EXPECT_EQ(network.emptyListText(), QStringLiteral("None found yet."));

    network.setActive(true);
    // The failure arrives through the queue, so the problem is still empty right after
    // setActive().
    waitFor([&] { return !network.problem().isEmpty(); });
    EXPECT_EQ(network.problem().toStdString(), model.pool().browseProblem().value_or(""));
    bool scanned = false;
    model.pool().scanNow([&] { scanned = true; });
    waitFor([&] { return scanned; });
    // The middle part is elapsed time and varies from run to run, so only the fixed start and end
    // are compared.
    EXPECT_TRUE(network.lastScanText().startsWith(QStringLiteral("Checked "))) << network.lastScanText().toStdString();
    EXPECT_TRUE(network.lastScanText().endsWith(QStringLiteral(" ago")));
}

TEST_F(NetworkWindowTest, DeadlinePickersWriteTheDispatchersValueWhenShownAndThePickAfter) {
    // Written before the model starts, to stand for values left by an earlier run: 5400 is a
    // deadline that is no choice in the picker, and 30 is one the dispatcher may not use as it
    // stands.
    defaults_->set(RemoteDispatcher::deadlineKey(RemoteJobKind::diarize), 5400.0);
    defaults_->set(RemoteDispatcher::deadlineKey(RemoteJobKind::analyze), 30.0);
    AppModel& model = start();
    // Taken from the dispatcher instead of written out, so the expectations below follow its
    // defaults.
    const double transcribeDefault = model.dispatcher().deadline(RemoteJobKind::transcribe);
    const double analyzeDefault = model.dispatcher().deadline(RemoteJobKind::analyze);
    // Tells "nothing stored" apart from a stored number, which doubleValue() alone would not show.
    const auto stored = [&](RemoteJobKind kind) -> std::optional<double> {
        const auto key = RemoteDispatcher::deadlineKey(kind);
        if (!defaults_->contains(key)) return std::nullopt;
        return defaults_->doubleValue(key);
    };

    NetworkWindowModel network;
    network.setAppModel(&model);
    // Until the window is shown the pickers hold their start value of 3600, even for diarize with
    // 5400 already stored.
    EXPECT_EQ(rowColumn(network.deadlines(), "seconds"), (QStringList{"3600", "3600", "3600"})) << "before it is shown";
    network.setActive(true);
    EXPECT_EQ(rowColumn(network.deadlines(), "seconds"),
              (QStringList{QString::number(transcribeDefault), "5400", QString::number(analyzeDefault)}));
    // Showing is a change of each picker: what differs from its start is written.
    EXPECT_EQ(stored(RemoteJobKind::transcribe),
              transcribeDefault == 3600 ? std::nullopt : std::optional<double>(transcribeDefault));
    // 5400 differs from the start value, so showing the picker writes it back; the stored number
    // stays the same.
    EXPECT_EQ(stored(RemoteJobKind::diarize), 5400.0);
    // If the dispatcher turns 30 into 3600, the picker does not change and the stored 30 stays.
    // With another answer the picker changes, and that answer replaces the 30.
    EXPECT_EQ(stored(RemoteJobKind::analyze),
              analyzeDefault == 3600 ? std::optional<double>(30.0) : std::optional<double>(analyzeDefault));

    network.setDeadline(QStringLiteral("diarize"), 1800);
    EXPECT_EQ(stored(RemoteJobKind::diarize), 1800.0);
    // The dispatcher is asked directly, to show that a pick takes effect without a restart.
    EXPECT_EQ(model.dispatcher().deadline(RemoteJobKind::diarize), 1800.0);
    EXPECT_EQ(rowColumn(network.deadlineChoices(), "label"),
              (QStringList{"30 min", "1 h", "2 h", "4 h", "8 h", "24 h"}));

    // The picker shows the stored value; one that is no choice selects nothing.
    network.setDeadline(QStringLiteral("diarize"), 5400);
    QmlLoad load(QStringLiteral("windows/NetworkWindow.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model)}});
    ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(load.root());
    window->show();
    QCoreApplication::processEvents();
    // 5400 seconds is an hour and a half, between the choices "1 h" and "2 h", so no entry is
    // selected.
    EXPECT_EQ(property(findItem(window->contentItem(), QStringLiteral("deadline-diarize")), "currentIndex").toInt(),
              -1);
    const auto choices = RemoteDispatcher::deadlineChoices;
    // The position is worked out from the choices, so the check holds for any default among them.
    // A default outside the list would give the list's size here and fail the comparison.
    const auto transcribeIndex = std::find(choices.begin(), choices.end(), transcribeDefault) - choices.begin();
    EXPECT_EQ(property(findItem(window->contentItem(), QStringLiteral("deadline-transcribe")), "currentIndex").toInt(),
              transcribeIndex);
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

TEST_F(NetworkWindowTest, ThePairingSheetShowsTheFailureAndRunsOnePairingAtATime) {
    AppModel& model = start();
    // Kept in a local for the whole test, because the pointers taken from it below die with its
    // load.
    const PairingSheet opened = openPairingSheet(model);
    ASSERT_NE(opened.sheet, nullptr);
    QmlLoad& load = *opened.load;
    QQuickWindow* window = opened.window;
    PairRemoteSheetModel* sheet = opened.sheet;
    auto* code = load.find(QStringLiteral("pairingCode"));
    auto* pair = load.find(QStringLiteral("pairSheetButton"));
    EXPECT_EQ(sheet->title(), QStringLiteral("Pair with Studio"));
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(code->property("activeFocus").toBool()) << "the code field has the focus as the sheet opens";

    // The one message for a code that fails the check before any connection is tried. Comparing
    // with it later tells such failures from network ones.
    const QString invalid = QStringLiteral(
        "Copy the full pairing code from the other computer's Settings \u203a Network.");
    struct Case {
        const char* name;
        QString code;
        bool pairEnabled;
    };
    // A complete code except that its 64 hex digits are capitals, which is enough to be refused.
    const QString capitals = QStringLiteral("VELMARIN2:") + QString::fromStdString(studioID.text()) +
                             QStringLiteral(":") + QString(64, QLatin1Char('A'));
    const Case cases[] = {
        {"blank, by Return", QStringLiteral(" \n "), false},
        {"capital hex digits", capitals, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Text that is not blank turns the button on even when the code is wrong; the code itself
        // is judged in pair().
        EXPECT_EQ(sheet->pairEnabled(c.code), c.pairEnabled);
        // Called directly, as Return would, so the blank row reaches the check although its button
        // is off.
        sheet->pair(c.code);
        waitFor([&] { return !sheet->busy(); });
        EXPECT_EQ(sheet->error(), invalid);
    }
    // Pasting a new code takes the old code's failure away.
    QGuiApplication::clipboard()->setText(capitals);
    // Real key events replace the whole text, which counts as an edit by the user. The pasted code
    // is itself a refused one, so the error vanishes because of the edit and not because the code
    // is good.
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(code->property("text").toString(), capitals);
    EXPECT_EQ(sheet->error(), QString());
    EXPECT_FALSE(property(load.find(QStringLiteral("pairError")), "visible").toBool());
    // Brings the error back, so the next steps can show what leaves it in place and what clears
    // it.
    sheet->pair(QStringLiteral(" "));
    waitFor([&] { return !sheet->busy(); });
    ASSERT_EQ(sheet->error(), invalid);
    // Text set from outside is no edit and leaves the error; the next pairing clears it while it runs.
    code->setProperty("text", QStringLiteral("VELMARIN2:") + QString::fromStdString(studioID.text()) +
                                  QStringLiteral(":") + QString(64, QLatin1Char('a')));
    EXPECT_EQ(sheet->error(), invalid);
    EXPECT_TRUE(property(pair, "enabled").toBool());
    sheet->pair(code->property("text").toString());
    // Still busy on return means the code passed the check and a connection is being tried. The
    // second start below needs this pairing to be under way.
    ASSERT_TRUE(sheet->busy()) << "nothing listens at the address: the failure comes from the network";
    EXPECT_EQ(sheet->error(), QString());
    EXPECT_FALSE(sheet->pairEnabled(code->property("text").toString()));
    // A second start while one runs does nothing, not even the code check.
    sheet->pair(QStringLiteral("garbage"));
    // Had the second start been taken, "garbage" would have produced the invalid-code message.
    // Ending with a different error shows that it was ignored.
    waitFor([&] { return !sheet->busy(); });
    EXPECT_FALSE(sheet->error().isEmpty());
    EXPECT_NE(sheet->error(), invalid) << sheet->error().toStdString();
    EXPECT_FALSE(model.pool().instance(studioID.text())->isPaired()) << "a failure stores nothing";
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

TEST_F(NetworkWindowTest, PairIsClickableAgainOnceAPairingFailed) {
    // start() returns a reference to the model the fixture owns, so it stays valid after this
    // line.
    const PairingSheet opened = openPairingSheet(start());
    // If the sheet did not open there is nothing to search; the null button then stops the test at
    // the assertion.
    auto* pair = opened.sheet ? qobject_cast<QQuickItem*>(opened.load->find(QStringLiteral("pairSheetButton")))
                              : nullptr;
    ASSERT_NE(pair, nullptr);
    PairRemoteSheetModel& sheet = *opened.sheet;
    const auto clickPair = [&] {
        QTest::mouseClick(opened.window, Qt::LeftButton, {},
                          pair->mapToScene(QPointF(pair->width() / 2, pair->height() / 2)).toPoint());
        QCoreApplication::processEvents();
    };
    EXPECT_FALSE(pair->isEnabled()) << "no code yet";
    // Typed with key events, so the button has to react to the field as it would for a user.
    testing::typeText(opened.window, QStringLiteral("VELMARIN2:") + QString::fromStdString(studioID.text()) +
                                         QStringLiteral(":") + QString(64, QLatin1Char('a')));
    ASSERT_TRUE(pair->isEnabled());

    // Nothing listens at the address, so each pairing fails on the network.
    for (const int attempt : {1, 2}) {
        SCOPED_TRACE(attempt);
        clickPair();
        ASSERT_TRUE(sheet.busy()) << "the click started a pairing";
        // Off while a pairing runs, although the field still holds a usable code.
        EXPECT_FALSE(pair->isEnabled());
        waitFor([&] { return !sheet.busy(); });
        EXPECT_FALSE(sheet.error().isEmpty());
        // The second round depends on this: only a button that recovered can start the next
        // pairing.
        EXPECT_TRUE(pair->isEnabled()) << "the code is still in the field";
    }
    EXPECT_TRUE(opened.load->warnings().isEmpty()) << opened.load->warnings().toStdString();
}

TEST_F(NetworkWindowTest, TheScanReportLogsWhatThePoolFound) {
    AppModel& model = start();
    // Paired but without a status, so no version is known and the report prints "v?".
    model.pool().update(studio(true, false));
    // Asked once already, so the report's own scan is the only one under way.
    bool asked = false;
    model.pool().scanNow([&] { asked = true; });
    waitFor([&] { return asked; });
    const auto error = model.pool().instance(studioID.text())->lastError;
    // The address must have failed already, or the report line checked below would have no error
    // to show.
    ASSERT_TRUE(error.has_value()) << "nothing listens there";

    // Started after the first scan, so that the two expected lines are the first ones captured.
    LogCapture log;
    // A zero delay shortens the report's wait, but it still comes later from the event loop and
    // not inside this call.
    model.logScan(std::chrono::milliseconds{0});
    EXPECT_TRUE(model.pool().keepScanning()) << "scanning starts before the report";
    // The report waits on a timer of the Qt event loop.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Two loops have to turn: qWaitFor runs Qt's events and so the timer, while runAll()
            // runs the main queue. Without this call, work posted to the queue would sit there
            // until the minute is over.
            queue_->runAll();
            return log.lines().size() >= 2;
        },
        60000));
    EXPECT_EQ(log.lines().at(0), QStringLiteral("Scan found 1 Velmarin(s)"));
    // The error is read again rather than reused from above, because the report's own scan may
    // have replaced it. The two spaces at the end belong to the line.
    EXPECT_EQ(log.lines().at(1).toStdString(), "  Studio at 127.0.0.1:1 v? p2 unreachable: " +
                                                   model.pool().instance(studioID.text())->lastError.value_or("") +
                                                   "  ");
    // Ends the scanning that logScan() switched on, before the fixture is taken down.
    model.pool().setKeepScanning(false);
}

TEST_F(NetworkWindowTest, ScanAtLaunchKeepsThePoolScanning) {
    // The run without the flag comes first and shows that launch alone starts no scan; only then
    // does the second run say something about the flag.
    for (const bool scan : {false, true}) {
        SCOPED_TRACE(scan);
        // Must come before start(), which copies the arguments into the model's services.
        arguments_ = scan ? std::vector<std::string>{"velmarin", "--scan"} : std::vector<std::string>{"velmarin"};
        AppModel& model = start();
        bool done = false;
        // The completion is expected in both runs, so the wait also ends when there was nothing to
        // start.
        model.startNetworkAtLaunch([&] { done = true; });
        waitFor([&] { return done; });
        EXPECT_EQ(model.pool().keepScanning(), scan);
        EXPECT_EQ(model.pool().isScanning(), scan);
        // Also ends the scanning of the second run, since the pool goes with its model.
        model_.reset();
    }
}

}  // namespace
}  // namespace velmarin::app
