#include <gtest/gtest.h>

#include <QCoreApplication>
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
    ASSERT_TRUE(second.handOver(handed));
    for (int i = 0; i < 200 && received.isEmpty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(received, handed);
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
    EXPECT_FALSE(SingleInstance(pathOf(two)).handOver({QStringLiteral("velmarin")}, 200))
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
        QLocalSocket socket;
        socket.connectToServer(SingleInstance::serverName(pathOf(folder)));
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(message);
        socket.waitForBytesWritten(2000);
        socket.disconnectFromServer();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(received, 0);
    // A good one after them still arrives.
    ASSERT_TRUE(SingleInstance(pathOf(folder)).handOver({QStringLiteral("velmarin")}));
    for (int i = 0; i < 200 && received == 0; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(received, 1);
}

}  // namespace
