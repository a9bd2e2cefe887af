#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FakeServiceDiscovery.h"
#include "remote/DiscoveryError.h"
#include "remote/ServiceResolver.h"
#include "support/CancellationError.h"
#include "support/Clock.h"

namespace velmarin {
namespace {

using namespace std::chrono_literals;

const DnsServiceName resolvedStudio{"Studio", "_velmarin._tcp", "local", 3};

DnsResolveReply found(std::string host, std::uint16_t port = 47871) { return {0, std::move(host), std::nullopt, port}; }

DiscoveryError discoveryFailureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const DiscoveryError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a discovery error";
    return DiscoveryError::lookup(12345);
}

TEST(ServiceResolver, RepliesBecomeHostsOrErrors) {
    const struct {
        const char* name;
        DnsResolveReply reply;
        std::optional<ResolvedHost> host;
        std::optional<DiscoveryError> error;
    } cases[] = {
        {"one final dot removed", found("studio.local."), ResolvedHost{"studio.local", 47871}, std::nullopt},
        {"no final dot: unchanged", found("studio.local"), ResolvedHost{"studio.local", 47871}, std::nullopt},
        {"only one dot removed", found("studio.local.."), ResolvedHost{"studio.local.", 47871}, std::nullopt},
        {"the address is preferred",
         {0, "studio.local.", "10.231.0.1", 5000},
         ResolvedHost{"10.231.0.1", 5000},
         std::nullopt},
        {"an error code fails", {-15, "studio.local", std::nullopt, 1}, std::nullopt, DiscoveryError::lookup(-15)},
        {"no host target fails with code 0", {0, std::nullopt, "10.0.0.1", 1}, std::nullopt, DiscoveryError::lookup(0)},
        // Loopback is interface 1 in every network namespace.
        {"a link-local address names its interface",
         {0, "studio.local.", "fe80::1c2:3ff:fe04:506", 47871, 1},
         ResolvedHost{"fe80::1c2:3ff:fe04:506%lo", 47871},
         std::nullopt},
        {"a link-local address of an unknown interface names its number",
         {0, "studio.local.", "fe80::1", 47871, 999999},
         ResolvedHost{"fe80::1%999999", 47871},
         std::nullopt},
        {"a link-local address without an interface stays bare",
         {0, "studio.local.", "fe80::1", 47871, 0},
         ResolvedHost{"fe80::1", 47871},
         std::nullopt},
        {"a global IPv6 address needs no interface",
         {0, "studio.local.", "2001:db8::5", 47871, 1},
         ResolvedHost{"2001:db8::5", 47871},
         std::nullopt},
        {"nor does an IPv4 address",
         {0, "studio.local.", "10.231.0.1", 47871, 1},
         ResolvedHost{"10.231.0.1", 47871},
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto outcome = ServiceResolver::outcome(c.reply);
        if (c.host) {
            ASSERT_TRUE(std::holds_alternative<ResolvedHost>(outcome)) << c.name;
            EXPECT_EQ(std::get<ResolvedHost>(outcome), *c.host) << c.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<DiscoveryError>(outcome)) << c.name;
            EXPECT_EQ(std::get<DiscoveryError>(outcome), *c.error) << c.name;
        }
    }
}

TEST(ServiceResolver, AReplyBeforeTheWaitIsReturnedAtOnce) {
    testing::FakeServiceDiscovery discovery;
    discovery.replyDuringResolve = [](const auto& reply) { reply(found("studio.local.", 47871)); };
    RecordingSleeper sleeper;
    sleeper.setHolding(true);  // a wait would never end by itself

    const auto host = ServiceResolver::resolve(discovery, resolvedStudio, 5s, sleeper);
    EXPECT_EQ(host, (ResolvedHost{"studio.local", 47871}));
    EXPECT_TRUE(sleeper.sleeps().empty()) << "no time-out was waited for";
    ASSERT_EQ(discovery.resolves.size(), 1u);
    EXPECT_EQ(discovery.resolves[0].service, resolvedStudio);
    EXPECT_TRUE(discovery.resolves[0].call->ended);
}

TEST(ServiceResolver, NoReplyTimesOutAsUnresolvable) {
    testing::FakeServiceDiscovery discovery;
    RecordingSleeper sleeper;  // every wait runs out at once
    EXPECT_EQ(discoveryFailureOf([&] { ServiceResolver::resolve(discovery, resolvedStudio, 5s, sleeper); }),
              DiscoveryError::unresolvable());
    EXPECT_EQ(sleeper.sleeps(), std::vector<Sleeper::Duration>{5s});
    EXPECT_TRUE(discovery.resolves.at(0).call->ended) << "the lookup is released";
}

TEST(ServiceResolver, AReplyWhileWaitingEndsTheWait) {
    testing::FakeServiceDiscovery discovery;
    RecordingSleeper sleeper;
    sleeper.setHolding(true);
    std::thread replier([&] {
        sleeper.waitUntilHeld(1);
        discovery.resolves.at(0).onReply({0, "studio.local", "10.231.0.1", 47871});
    });
    const auto host = ServiceResolver::resolve(discovery, resolvedStudio, 5s, sleeper);
    replier.join();
    EXPECT_EQ(host, (ResolvedHost{"10.231.0.1", 47871}));
    EXPECT_EQ(sleeper.heldCount(), 0u) << "the time-out was called off";
}

TEST(ServiceResolver, AnErrorReplyFailsWithoutWaiting) {
    testing::FakeServiceDiscovery discovery;
    discovery.replyDuringResolve = [](const auto& reply) { reply({-26, std::nullopt, std::nullopt, 0, 0}); };
    RecordingSleeper sleeper;
    sleeper.setHolding(true);
    EXPECT_EQ(discoveryFailureOf([&] { ServiceResolver::resolve(discovery, resolvedStudio, 5s, sleeper); }),
              DiscoveryError::lookup(-26));
    EXPECT_TRUE(sleeper.sleeps().empty());
}

TEST(ServiceResolver, AnAddressIsNotAServiceAndCallsNothing) {
    testing::FakeServiceDiscovery discovery;
    RecordingSleeper sleeper;
    EXPECT_EQ(discoveryFailureOf([&] {
                  ServiceResolver::resolve(discovery, HostAndPort{"10.0.0.1", 47871}, 5s, sleeper);
              }),
              DiscoveryError::unresolvable());
    EXPECT_TRUE(discovery.resolves.empty());
}

TEST(ServiceResolver, ARefusedLookupFailsWithItsCode) {
    testing::FakeServiceDiscovery discovery;
    discovery.failWith = -26;
    RecordingSleeper sleeper;
    EXPECT_EQ(discoveryFailureOf([&] { ServiceResolver::resolve(discovery, resolvedStudio, 5s, sleeper); }),
              DiscoveryError::lookup(-26));
}

TEST(ResolveBox, TheFirstOutcomeIsFinal) {
    RecordingSleeper sleeper;
    ResolveBox box;
    EXPECT_EQ(discoveryFailureOf([&] { box.value(5s, sleeper); }), DiscoveryError::unresolvable());
    box.record(ResolvedHost{"late.local", 1});
    EXPECT_EQ(discoveryFailureOf([&] { box.value(5s, sleeper); }), DiscoveryError::unresolvable())
        << "a late reply changes nothing";
    EXPECT_EQ(sleeper.sleeps().size(), 1u) << "a decided box does not wait again";
}

TEST(ServiceResolver, AStopEndsTheWaitAsACancellation) {
    testing::FakeServiceDiscovery discovery;
    RecordingSleeper sleeper;
    sleeper.setHolding(true);
    std::stop_source stop;
    std::thread stopper([&] {
        sleeper.waitUntilHeld(1);
        stop.request_stop();
    });
    EXPECT_THROW(ServiceResolver::resolve(discovery, resolvedStudio, 5s, sleeper, stop.get_token()), CancellationError);
    stopper.join();
    EXPECT_TRUE(discovery.resolves.at(0).call->ended);
    // Stopped before it began: the daemon is not asked.
    EXPECT_THROW(ServiceResolver::resolve(discovery, resolvedStudio, 5s, sleeper, stop.get_token()), CancellationError);
    EXPECT_EQ(discovery.resolves.size(), 1u);
}

}  // namespace
}  // namespace velmarin
