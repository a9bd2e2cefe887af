/*
 * Checks DiscoveryBrowsing against a fake discovery service and a main queue that the tests run by
 * hand. For browsing, a test calls start, pushes results through the callback of the recorded
 * browse, then runs the queue so that the change handler gets the list. For resolving, the reply
 * is set up first with answer(), and resolve returns it in usable form. Resolving by connecting
 * must also reach that address, so a real loopback socket stands behind it.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <system_error>

#include "FakeServiceDiscovery.h"
#include "remote/DiscoveryBrowsing.h"
#include "remote/DiscoveryError.h"
#include "remote/ServiceAdvertiser.h"
#include "support/MainQueue.h"

namespace velmarin {
namespace {

using namespace std::chrono_literals;

const DnsServiceName studio{"Studio", "_velmarin._tcp", "local", 2};

// A loopback listener on a port the system picks; closed with the object.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        // The port was left at 0 for bind, so the number really assigned has to be read back from
        // the socket.
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        // Makes a second close harmless: a test may close early and the destructor closes again,
        // when the number could already belong to another descriptor.
        fd_ = -1;
    }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class DiscoveryBrowsingTest : public ::testing::Test {
protected:
    std::shared_ptr<testing::FakeServiceDiscovery> discovery = std::make_shared<testing::FakeServiceDiscovery>();
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
    // Declared last because it is built from the three members above, which must exist first.
    DiscoveryBrowsing browsing{discovery, queue, sleeper};

    void answer(std::string host, std::uint16_t port) {
        discovery->replyDuringResolve = [host, port](const auto& reply) {
            reply(DnsResolveReply{0, "studio.local.", host, port});
        };
    }
};

TEST_F(DiscoveryBrowsingTest, BrowsingReportsEveryListOnTheMainThread) {
    std::vector<std::vector<DiscoveredService>> lists;
    browsing.setOnChange([&](const std::vector<DiscoveredService>& services) { lists.push_back(services); });
    browsing.start();
    // A repeated start must not open a second browse.
    browsing.start();
    ASSERT_EQ(discovery->browses.size(), 1u);
    discovery->browses[0].onResults({{studio, ServiceAdvertiser::txtRecord({{"state", "idle"}})}});
    EXPECT_TRUE(lists.empty());
    queue->runAll();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 1u);
    EXPECT_EQ(lists[0][0].name, "Studio");
    EXPECT_EQ(lists[0][0].txt.at("state"), "idle");
    browsing.stop();
    EXPECT_TRUE(discovery->browses[0].call->ended);
}

TEST_F(DiscoveryBrowsingTest, ABrowseTheDaemonRefusesIsDenied) {
    discovery->failWith = -26;  // no daemon
    browsing.start();
    queue->runAll();
    EXPECT_TRUE(browsing.isDenied());
    EXPECT_TRUE(browsing.lastError());
}

TEST_F(DiscoveryBrowsingTest, ResolvedHostsCanStandInAnAddress) {
    // The percent sign before the zone is itself escaped as %25, so zone 2 gives "%25" + "2", not
    // a zone 252; the brackets keep the address's colons apart from a port.
    const std::vector<std::pair<std::string, std::string>> rows{
        {"10.0.0.7", "10.0.0.7"},
        {"fe80::1%2", "[fe80::1%252]"},
    };
    for (const auto& [reported, usable] : rows) {
        answer(reported, 47871);
        EXPECT_EQ(browsing.resolve(studio, 5s, {}), (ServiceBrowsing::HostAndPort{usable, 47871}));
    }
    EXPECT_EQ(discovery->resolves.back().service, studio);
}

TEST_F(DiscoveryBrowsingTest, ResolvingByConnectingNeedsAnAnswerAtTheAddress) {
    Listener listener;
    answer("127.0.0.1", listener.port());
    EXPECT_EQ(browsing.resolveByConnecting(studio, 5s, {}),
              (ServiceBrowsing::HostAndPort{"127.0.0.1", listener.port()}));
    // port() still returns the old number, so the same reply now leads to a port where nothing
    // listens.
    listener.close();
    EXPECT_THROW(browsing.resolveByConnecting(studio, 5s, {}), std::system_error);
    // Without a reply the resolver's time-out decides.
    discovery->replyDuringResolve = nullptr;
    EXPECT_THROW(browsing.resolveByConnecting(studio, 5s, {}), DiscoveryError);
}

}  // namespace
}  // namespace velmarin
