#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>

#include <nlohmann/json.hpp>

#include "AppTestKit.h"
#include "platform/SingleInstance.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

namespace {

using namespace velmarin;
using namespace velmarin::app;
using velmarin::app::testing::application;

QString pathOf(const TemporaryFolder& folder) { return QString::fromStdString(folder.path().string()); }

// A deadline that never comes: a hand-over ends only by what the socket does.
const SingleInstance::AnswerDeadline neverExpires = [](std::function<void()>) { return std::make_unique<QObject>(); };

TEST(SingleInstance, ASecondLaunchOnTheSameFolderHandsItsArgumentsOver) {
    application();
    TemporaryFolder folder("velmarin-instance-");
    SingleInstance running(pathOf(folder));
    ASSERT_TRUE(running.claim());
    EXPECT_TRUE(running.claim()) << "claiming again is harmless";
    QStringList received;
    QObject::connect(&running, &SingleInstance::argumentsReceived,
                     [&](const QStringList& arguments) { received = arguments; });

    SingleInstance second(pathOf(folder));
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(second.failure().isEmpty()) << "a held folder is handed over to, not a failure";
    const QStringList handed{QStringLiteral("velmarin"), QStringLiteral("/home/a/Show.velmarin.zip")};
    ASSERT_TRUE(second.handOver(handed, neverExpires)) << "acknowledged";
    EXPECT_EQ(received, handed) << "taken before the answer";
}

// A holder that is hung takes the connection and the bytes but never answers:
// the launch does not count that as handed over once its time is up.
TEST(SingleInstance, AHolderThatNeverAnswersIsNoHandOver) {
    application();
    TemporaryFolder folder("velmarin-instance-");
    struct Case {
        const char* name;
        bool reads;
    } const cases[] = {{"reads the whole message and says nothing", true}, {"never reads", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QLocalServer hung;
        QLocalServer::removeServer(SingleInstance::serverName(pathOf(folder)));
        ASSERT_TRUE(hung.listen(SingleInstance::serverName(pathOf(folder))));
        std::function<void()> timeIsUp;
        QByteArray got;
        bool expired = false;
        const auto deadline = [&](std::function<void()> expire) {
            timeIsUp = [&expired, expire = std::move(expire)] {
                expired = true;
                expire();
            };
            return std::make_unique<QObject>();
        };
        QObject::connect(&hung, &QLocalServer::newConnection, [&] {
            QLocalSocket* socket = hung.nextPendingConnection();
            if (!c.reads) {
                timeIsUp();
                return;
            }
            QObject::connect(socket, &QLocalSocket::readyRead, [&, socket] {
                got += socket->readAll();
                if (got.endsWith('\n')) timeIsUp();
            });
        });
        EXPECT_FALSE(
            SingleInstance(pathOf(folder)).handOver({QStringLiteral("velmarin"), QStringLiteral("a")}, deadline));
        EXPECT_TRUE(expired) << "ended by its deadline, not by the socket";
        if (c.reads) {
            EXPECT_EQ(got, QByteArray("[\"velmarin\",\"a\"]\n"));
        }
    }
}

TEST(SingleInstance, OtherFoldersAndReleasedLocksAreFree) {
    application();
    TemporaryFolder one("velmarin-instance-");
    TemporaryFolder two("velmarin-instance-");
    EXPECT_NE(SingleInstance::serverName(pathOf(one)), SingleInstance::serverName(pathOf(two)));
    {
        SingleInstance first(pathOf(one));
        ASSERT_TRUE(first.claim());
        SingleInstance elsewhere(pathOf(two));
        EXPECT_TRUE(elsewhere.claim());
    }
    SingleInstance later(pathOf(one));
    EXPECT_TRUE(later.claim()) << "the lock goes with the process that held it";
    EXPECT_FALSE(SingleInstance(pathOf(two)).handOver({QStringLiteral("velmarin")}, neverExpires))
        << "nobody listens for a folder nobody holds";
}

// A volume that reports a fixed amount of room.
class FixedRoom : public VolumeProbe {
public:
    explicit FixedRoom(std::int64_t bytes) : bytes_(bytes) {}
    std::optional<std::int64_t> availableBytes(const std::filesystem::path&) const override { return bytes_; }
    std::optional<std::string> volumeName(const std::filesystem::path&) const override { return std::nullopt; }

private:
    std::int64_t bytes_;
};

// A lock file that can't be made is not a lock someone holds: the claim says
// why, and on a full disk says that the disk is full. The file system refuses
// the lock file here (its folder would be inside a file); the volume's room is
// what tells a full disk apart.
TEST(SingleInstance, ALockFileThatCannotBeMadeIsAFailureThatNamesAFullDisk) {
    application();
    TemporaryFolder folder("velmarin-instance-");
    writeFileAtomically(folder.path() / "file", "x");
    const QString unwritable = pathOf(folder) + QStringLiteral("/file/data");

    const FixedRoom full(4096);
    SingleInstance onFullDisk(unwritable, nullptr, full);
    EXPECT_FALSE(onFullDisk.claim());
    EXPECT_EQ(onFullDisk.failure(), QStringLiteral("Velmarin can't start: the disk that holds its data folder “%1” "
                                                   "is full. Free some space on it and start Velmarin again.")
                                        .arg(unwritable));

    const FixedRoom roomy(SingleInstance::fullBelowBytes);
    SingleInstance withRoom(unwritable, nullptr, roomy);
    EXPECT_FALSE(withRoom.claim());
    EXPECT_TRUE(withRoom.failure().startsWith(QStringLiteral("Velmarin can't start: it could not make its lock file")))
        << withRoom.failure().toStdString();

    // The same folder when it can be written: claimed, whatever the volume reports.
    SingleInstance fine(pathOf(folder), nullptr, full);
    EXPECT_TRUE(fine.claim());
    EXPECT_TRUE(fine.failure().isEmpty());
}

TEST(SingleInstance, MalformedHandOversAreIgnored) {
    application();
    TemporaryFolder folder("velmarin-instance-");
    SingleInstance running(pathOf(folder));
    ASSERT_TRUE(running.claim());
    int received = 0;
    QObject::connect(&running, &SingleInstance::argumentsReceived, [&] { ++received; });
    for (const QByteArray& message : {QByteArray("not json"), QByteArray("{\"a\":1}"), QByteArray("[1,2]"),
                                      QByteArray(SingleInstance::maxMessageBytes + 10, '[')}) {
        // Ended by the connection, as earlier versions send it, or by a newline.
        for (const bool newline : {false, true}) {
            SCOPED_TRACE(newline ? "newline" : "connection");
            QLocalSocket socket;
            socket.connectToServer(SingleInstance::serverName(pathOf(folder)));
            ASSERT_TRUE(socket.waitForConnected(2000));
            socket.write(newline ? message + '\n' : message);
            socket.waitForBytesWritten(2000);
            if (!newline) socket.disconnectFromServer();
            // The holder closes the connection once it has read the message.
            for (int i = 0; i < 500 && socket.state() != QLocalSocket::UnconnectedState; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            EXPECT_EQ(socket.state(), QLocalSocket::UnconnectedState);
            EXPECT_TRUE(socket.readAll().isEmpty()) << "not acknowledged";
        }
    }
    EXPECT_EQ(received, 0);
    // A good one after them still arrives.
    ASSERT_TRUE(SingleInstance(pathOf(folder)).handOver({QStringLiteral("velmarin")}, neverExpires));
    EXPECT_EQ(received, 1);
}

}  // namespace
