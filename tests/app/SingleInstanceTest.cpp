#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalSocket>

#include <nlohmann/json.hpp>

#include "AppTestKit.h"
#include "platform/SingleInstance.h"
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
