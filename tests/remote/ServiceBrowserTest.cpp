/*
 * Checks how found services are read and how the browser keeps its list and its state flags. A
 * fake discovery service stores the callbacks of each browse, and a manual queue stands in for the
 * main thread, so nothing reaches the browser's list until a test runs the queue. Reports then
 * replace the list, call the change callback and, if the list differs, notify subscribers, while
 * states set the browsing, refusal and error flags. A browse stays in place, even a failed one,
 * until stop is called, and only then can start make a new one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeServiceDiscovery.h"
#include "remote/DiscoveredService.h"
#include "remote/LocalNetworkPermission.h"
#include "remote/ServiceAdvertiser.h"
#include "remote/ServiceBrowser.h"
#include "support/MainQueue.h"

namespace velmarin {
namespace {

constexpr int noDaemon = -26;  // Avahi's "daemon not running"
constexpr int timedOut = -15;
constexpr int disconnected = -23;  // the daemon went away
constexpr int accessDenied = -20;

// Makes a result as the daemon would report it. The TXT values are encoded to bytes, so the
// browser has to parse them; nullopt means that no record came with the result.
DnsBrowseResult result(const std::string& name, std::optional<ServiceAdvertiser::Txt> txt = std::nullopt) {
    DnsBrowseResult out{{name, "_velmarin._tcp", "local", 2}, std::nullopt};
    if (txt) out.txt = ServiceAdvertiser::txtRecord(*txt);
    return out;
}

std::vector<std::string> serviceNames(const std::vector<DiscoveredService>& services) {
    std::vector<std::string> out;
    for (const auto& service : services) out.push_back(service.name);
    return out;
}

DiscoveredService withTxt(ServiceAdvertiser::Txt txt) { return {"Studio", std::move(txt), {}}; }

TEST(DiscoveredService, ReadsItsTxtValues) {
    const auto id = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(withTxt({{"id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}}).instanceID(), id) << "lower case";
    EXPECT_EQ(withTxt({{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}}).instanceID(), id);
    // The same digits without hyphens are not accepted as an id, and a bad id reads like a missing
    // one.
    EXPECT_EQ(withTxt({{"id", "E621E1F8C36C495A93FC0C247A3E6E5F"}}).instanceID(), std::nullopt);
    EXPECT_EQ(withTxt({{"v", "1.13.2"}}).appVersion(), "1.13.2");

    const auto bare = withTxt({});
    EXPECT_EQ(bare.instanceID(), std::nullopt);
    EXPECT_EQ(bare.appVersion(), std::nullopt);
    EXPECT_EQ(bare.protocolVersion(), std::nullopt);
}

TEST(DiscoveredService, ProtocolVersionIsASignedDecimal) {
    // The whole text must be a number: one optional sign, then digits, with no spaces or trailing
    // letters. Leading zeros are plain decimal, so "007" is 7. One step past either end of the
    // 64-bit range gives no value instead of the nearest one that fits.
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"2", 2},
        {"+2", 2},
        {"-3", -3},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {" 2", std::nullopt},
        {"2 ", std::nullopt},
        {"two", std::nullopt},
        {"2a", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"+-2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(withTxt({{"p", c.text}}).protocolVersion(), c.value) << '"' << c.text << '"';
}

TEST(DiscoveredService, EqualityIgnoresTheEndpoint) {
    // The endpoints differ only in their last field, 1 against 7. Name and TXT values decide
    // equality, and so also whether a new report counts as a change.
    DiscoveredService a{"Studio", {{"p", "2"}}, {"Studio", "_velmarin._tcp", "local", 1}};
    DiscoveredService b{"Studio", {{"p", "2"}}, {"Studio", "_velmarin._tcp", "local", 7}};
    EXPECT_EQ(a, b);
    b.txt["p"] = "3";
    EXPECT_NE(a, b);
}

class ServiceBrowserTest : public ::testing::Test {
protected:
    testing::FakeServiceDiscovery discovery;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    ServiceBrowser browser{discovery, queue};
    std::vector<std::vector<DiscoveredService>> changes;
    int notifications = 0;
    // Declared after `browser`, so it is destroyed first and the subscription ends while the
    // browser still exists.
    Subscription watch;

    void SetUp() override {
        // Two ways of listening are set up side by side: this one receives the list, the
        // subscription below only a signal.
        browser.setOnChange([this](const std::vector<DiscoveredService>& list) { changes.push_back(list); });
        watch = browser.subscribe([this] { ++notifications; });
    }

    // Delivers a report and runs the queue, so its effects are visible on return. `browse` picks
    // the start whose callback is used; 0 is the first.
    void report(std::vector<DnsBrowseResult> results, std::size_t browse = 0) {
        discovery.browses.at(browse).onResults(results);
        queue->runAll();
    }
    void state(DnsBrowseState state, int error = 0, std::size_t browse = 0) {
        discovery.browses.at(browse).onState(state, error);
        queue->runAll();
    }
};

TEST_F(ServiceBrowserTest, ListsResultsByNameWithTheirTxt) {
    browser.start();
    ASSERT_EQ(discovery.browses.size(), 1u);
    EXPECT_EQ(discovery.browses[0].type, "_velmarin._tcp");
    // Calls the fake directly instead of report(), to look at the list between the delivery and
    // the run of the queue. The names are in reverse order to show the sorting.
    discovery.browses[0].onResults({result("Desk B", ServiceAdvertiser::Txt{{"p", "2"}}), result("Desk A")});
    EXPECT_TRUE(browser.services().empty()) << "reports reach the list on the main thread";
    queue->runAll();

    EXPECT_EQ(serviceNames(browser.services()), (std::vector<std::string>{"Desk A", "Desk B"}));
    EXPECT_TRUE(browser.services()[0].txt.empty()) << "no TXT record";
    EXPECT_EQ(browser.services()[1].protocolVersion(), 2);
    EXPECT_EQ(browser.services()[1].endpoint, (DnsServiceName{"Desk B", "_velmarin._tcp", "local", 2}));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], browser.services());
}

TEST_F(ServiceBrowserTest, EveryReportCallsOnChangeButOnlyChangesNotify) {
    browser.start();
    report({result("Desk A")});
    // Taken as a baseline because starting and the first report may both notify; only the
    // differences after this point matter.
    const int afterFirst = notifications;
    report({result("Desk A")});
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(notifications, afterFirst) << "an equal list notifies nobody";
    report({result("Desk A", ServiceAdvertiser::Txt{{"state", "busy"}})});
    EXPECT_EQ(notifications, afterFirst + 1) << "a changed TXT record is a change";
    EXPECT_EQ(browser.services()[0].txt.at("state"), "busy");
}

TEST_F(ServiceBrowserTest, StartsOnceAndRestartsAfterStop) {
    browser.start();
    // A second start while a browse exists is ignored and not counted.
    browser.start();
    EXPECT_EQ(discovery.browses.size(), 1u);
    EXPECT_EQ(browser.starts(), 1);

    state(DnsBrowseState::ready);
    report({result("Desk A")});
    state(DnsBrowseState::failed, timedOut);
    // A failed browse still has to be stopped: stop ends it, empties the list and leaves the last
    // error readable.
    browser.stop();
    EXPECT_TRUE(discovery.browses[0].call->ended);
    EXPECT_TRUE(browser.services().empty());
    EXPECT_FALSE(browser.isBrowsing());
    EXPECT_TRUE(browser.lastError().has_value()) << "the error stays until a browser is ready again";
    EXPECT_EQ(changes.size(), 1u) << "stop does not call onChange";

    browser.start();
    EXPECT_EQ(discovery.browses.size(), 2u);
    EXPECT_EQ(browser.starts(), 2);
}

TEST_F(ServiceBrowserTest, ReportsOfAStoppedBrowserAreDropped) {
    browser.start();
    discovery.browses[0].onResults({result("Desk A")});
    // The report is already in the queue when the browser stops. It must have no effect when it
    // runs, or services would reappear in a stopped browser.
    browser.stop();
    queue->runAll();
    EXPECT_TRUE(browser.services().empty());
    EXPECT_TRUE(changes.empty());
}

TEST_F(ServiceBrowserTest, StatesSetTheFlags) {
    browser.start();
    // The steps run on one browser, so each starts from the flags left by the previous one.
    // "Cancelled" shows an error because the timeout before it set one, and only "ready" clears
    // it. Waiting still counts as browsing while failing does not. Codes -26 and -23 mark the
    // daemon as down and also set the refusal flag; -20 sets the refusal alone, and -15 neither.
    const struct {
        const char* name;
        DnsBrowseState state;
        int error;
        bool browsing, denied, daemonDown, hasError;
    } steps[] = {
        {"set-up changes nothing", DnsBrowseState::setup, 0, false, false, false, false},
        {"ready", DnsBrowseState::ready, 0, true, false, false, false},
        {"waiting for a stopped daemon", DnsBrowseState::waiting, noDaemon, true, true, true, true},
        {"ready clears the refusal", DnsBrowseState::ready, 0, true, false, false, false},
        {"the daemon went away", DnsBrowseState::failed, disconnected, false, true, true, true},
        {"refused by the daemon", DnsBrowseState::failed, accessDenied, false, true, false, true},
        {"failed for another reason", DnsBrowseState::failed, timedOut, false, false, false, true},
        {"cancelled keeps the error", DnsBrowseState::cancelled, 0, false, false, false, true},
    };
    for (const auto& step : steps) {
        state(step.state, step.error);
        EXPECT_EQ(browser.isBrowsing(), step.browsing) << step.name;
        EXPECT_EQ(browser.isDenied(), step.denied) << step.name;
        EXPECT_EQ(browser.isDaemonDown(), step.daemonDown) << step.name;
        EXPECT_EQ(browser.lastError().has_value(), step.hasError) << step.name;
    }
}

TEST_F(ServiceBrowserTest, ErrorTextNamesTheDaemonsReason) {
    browser.start();
    state(DnsBrowseState::waiting, noDaemon);
    EXPECT_EQ(browser.lastError(), "Service discovery failed: Daemon not running (Avahi error -26).");
}

TEST_F(ServiceBrowserTest, ABrowserThatCannotBeMadeCountsAsFailed) {
    // The fake now refuses to create a browse. The attempt is still counted in starts(), and the
    // flags are set as for a state with that code.
    discovery.failWith = noDaemon;
    browser.start();
    EXPECT_EQ(browser.starts(), 1);
    EXPECT_TRUE(browser.isDenied());
    EXPECT_FALSE(browser.isBrowsing());
    browser.start();
    EXPECT_EQ(browser.starts(), 1) << "the failed browser stays until stop";
    browser.stop();
    discovery.failWith = 0;
    browser.start();
    // One browse is recorded, since the refused attempt never created any; this also shows that
    // stop clears the way after a failure.
    EXPECT_EQ(discovery.browses.size(), 1u);
}

TEST(ServiceBrowserHost, HostTextFitsAUrl) {
    // IPv6 addresses need brackets in a URL, and the percent sign before the zone must itself be
    // written as %25. The zone of an IPv4 address is dropped, and names pass unchanged.
    const struct {
        const char* host;
        const char* text;
    } cases[] = {
        {"fe80::1%en0", "[fe80::1%25en0]"}, {"fe80::1", "[fe80::1]"},     {"10.231.0.2%vethb", "10.231.0.2"},
        {"10.231.0.2", "10.231.0.2"},       {"vela.local", "vela.local"}, {"studio", "studio"},
    };
    for (const auto& c : cases) EXPECT_EQ(ServiceBrowser::hostString(c.host), c.text) << c.host;
}

}  // namespace
}  // namespace velmarin
