/*
 * Checks how a worker announces itself through DNS service discovery: the bytes of its TXT record,
 * the values put in it, the error texts and the life of a registration. The record tests compare
 * against bytes built by small helpers, independent of the code being tested, and then read
 * records back. The registration tests use a fake discovery service that keeps each registration
 * with its reply callback, so a test plays the daemon by calling that callback. An advertiser
 * registers when constructed, starts as pending, turns replies into results and withdraws on stop
 * or destruction.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeServiceDiscovery.h"
#include "remote/AnnouncedRecord.h"
#include "remote/DiscoveryError.h"
#include "remote/ServiceAdvertiser.h"

namespace velmarin {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Registration = ServiceAdvertiser::Registration;

Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int value : values) out.push_back(static_cast<std::uint8_t>(value));
    return out;
}

// Builds one TXT entry: a length byte and then the text, so "p=2" becomes 3, 'p', '=', '2'. The
// text may have at most 255 bytes, as the length must fit in one byte.
Bytes entry(const std::string& text) {
    Bytes out{static_cast<std::uint8_t>(text.size())};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(ServiceTxtRecord, WritesSortedCutEntries) {
    const std::string uuid = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    const std::string key(4, 'k');
    // Key, equals sign and value add up to 4 + 1 + 295 = 300 bytes. The cut to 255 therefore keeps
    // the key and the first 250 bytes of the value.
    const std::string longValue(300 - 5, 'x');
    // Pairs are given out of order in places because the record must be sorted by key. Sorting
    // compares bytes, so "B" (66) comes before "a" (97).
    const struct {
        const char* name;
        ServiceAdvertiser::Txt txt;
        Bytes record;
    } cases[] = {
        {"empty dictionary, empty record", {}, {}},
        {"the five keys in key order",
         {{"v", "1.13.2"}, {"state", "idle"}, {"id", uuid}, {"p", "2"}, {"caps", "t,d,a"}},
         concat({entry("caps=t,d,a"), entry("id=" + uuid), entry("p=2"), entry("state=idle"), entry("v=1.13.2")})},
        {"empty value keeps the equals sign", {{"flag", ""}}, entry("flag=")},
        {"300-byte entry cut to 255", {{key, longValue}}, entry((key + "=" + longValue).substr(0, 255))},
        {"byte order, capitals first",
         {{"b", "1"}, {"B", "2"}, {"a", "3"}},
         concat({entry("B=2"), entry("a=3"), entry("b=1")})},
    };
    for (const auto& c : cases) EXPECT_EQ(ServiceAdvertiser::txtRecord(c.txt), c.record) << c.name;
}

TEST(AnnouncedRecord, AllKindsAndNoJobMake75Bytes) {
    const auto id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    // The kinds are passed in another order than they appear in "t,d,a", and the lower-case id
    // comes out in capitals: the output does not depend on how the caller writes them.
    const auto txt = announcedRecord({RemoteJobKind::analyze, RemoteJobKind::transcribe, RemoteJobKind::diarize}, id, 2,
                                     false, "1.13.2");
    EXPECT_EQ(txt, (ServiceAdvertiser::Txt{{"caps", "t,d,a"},
                                           {"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
                                           {"p", "2"},
                                           {"state", "idle"},
                                           {"v", "1.13.2"}}));
    const auto record = ServiceAdvertiser::txtRecord(txt);
    // Each entry costs its text plus a length byte: 11 + 40 + 4 + 11 + 9 = 75.
    EXPECT_EQ(record.size(), 75u);
    // The checked positions are the length bytes, each found by adding the sizes before it: 0, 11,
    // 51, 55 and 66. At 11, for instance, stands 39, for "id=" and the 36 characters of the UUID.
    EXPECT_EQ(record[0], 10);
    EXPECT_EQ(record[11], 39);
    EXPECT_EQ(record[51], 3);
    EXPECT_EQ(record[55], 10);
    EXPECT_EQ(record[66], 8);
}

TEST(AnnouncedRecord, CapsFollowTheKindsAndStateTheJob) {
    const struct {
        std::vector<RemoteJobKind> accepts;
        bool busy;
        const char* caps;
        const char* state;
    } cases[] = {
        {{}, false, "", "idle"},
        {{RemoteJobKind::analyze}, true, "a", "busy"},
        {{RemoteJobKind::diarize, RemoteJobKind::transcribe}, false, "t,d", "idle"},
    };
    for (const auto& c : cases) {
        // Without any kinds the "caps" key must still be there with an empty value, since at()
        // throws for a missing key.
        const auto txt = announcedRecord(c.accepts, Uuid(), 2, c.busy, "1.13.2");
        EXPECT_EQ(txt.at("caps"), c.caps);
        EXPECT_EQ(txt.at("state"), c.state);
    }
}

TEST(ServiceTxtRecord, RecordNeverReaches64KiB) {
    ServiceAdvertiser::Txt txt;
    // Each entry would be 7 + 1 + 300 = 308 bytes and is cut to 255, so it takes 256 with its
    // length byte. All 300 would need 76,800 bytes. Counting from 1000 keeps the keys equally long
    // and distinct.
    for (int i = 0; i < 300; ++i) txt["key" + std::to_string(1000 + i)] = std::string(300, 'v');
    const auto record = ServiceAdvertiser::txtRecord(txt);
    // 255 entries take 65,280 bytes; one more would make exactly 65,536, which a 16-bit length
    // cannot express.
    EXPECT_LT(record.size(), 65536u);
    // Whole entries only: it still reads back.
    EXPECT_EQ(ServiceAdvertiser::parseTXT(record).size(), record.size() / 256);
}

TEST(ServiceTxtRecord, ReadsEntriesUntilAZeroLengthOrAnOverrun) {
    // Reading is lenient: a damaged record gives the entries before the damage, never an error. In
    // bytes({9, 'b'}) the length claims 9 bytes but 1 follows, so reading ends there and "a=1" is
    // kept. Bytes that are not valid UTF-8 turn into U+FFFD, written here as EF BF BD.
    const struct {
        const char* name;
        Bytes record;
        ServiceAdvertiser::Txt txt;
    } cases[] = {
        {"empty record", {}, {}},
        {"zero length byte stops reading", concat({entry("a=b"), bytes({0}), entry("c=")}), {{"a", "b"}}},
        {"entry running past the end gives nothing", bytes({10, 'a', '='}), {}},
        {"overrun after a good entry keeps the good one", concat({entry("a=1"), bytes({9, 'b'})}), {{"a", "1"}}},
        {"no equals sign: key with empty value", entry("flag"), {{"flag", ""}}},
        {"split at the first equals sign", entry("k=v=w"), {{"k", "v=w"}}},
        {"the last duplicate wins", concat({entry("k=1"), entry("k=2")}), {{"k", "2"}}},
        {"empty key", entry("=x"), {{"", "x"}}},
        {"invalid UTF-8 replaced", bytes({4, 'k', '=', 0xFF, 'z'}), {{"k", "\xEF\xBF\xBDz"}}},
        {"truncated multi-byte sequence replaced", bytes({3, 'k', '=', 0xC3}), {{"k", "\xEF\xBF\xBD"}}},
        {"valid UTF-8 kept", entry("name=Zoë"), {{"name", "Zoë"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(ServiceAdvertiser::parseTXT(c.record), c.txt) << c.name;
}

TEST(ServiceTxtRecord, WhatIsWrittenReadsBack) {
    // The empty "caps" is the delicate one: it has to come back as a present key with an empty
    // value.
    const ServiceAdvertiser::Txt txt{{"caps", ""}, {"id", "x"}, {"state", "busy"}, {"v", "1.13.2"}};
    EXPECT_EQ(ServiceAdvertiser::parseTXT(ServiceAdvertiser::txtRecord(txt)), txt);
}

TEST(DiscoveryError, TextsAndEquality) {
    EXPECT_STREQ(DiscoveryError::registration(-26).what(),
                 "Couldn't announce this Velmarin on the network (dns-sd error -26).");
    EXPECT_STREQ(DiscoveryError::unresolvable().what(), "That Velmarin could not be reached.");
    // Resolving a computer that was found is not announcing this one.
    EXPECT_STREQ(DiscoveryError::lookup(-15).what(),
                 "Couldn't find that Velmarin's address on the network (dns-sd error -15).");
    EXPECT_EQ(DiscoveryError::registration(-8), DiscoveryError::registration(-8));
    EXPECT_NE(DiscoveryError::registration(-8), DiscoveryError::registration(-9));
    // Equality looks at the kind of error as well as the code, so a zero code does not make a
    // registration error equal to one without a code.
    EXPECT_NE(DiscoveryError::registration(0), DiscoveryError::unresolvable());
    EXPECT_NE(DiscoveryError::registration(-15), DiscoveryError::lookup(-15));
}

// The fake belongs to the fixture, so it outlives the advertisers that the tests create in their
// bodies and that refer to it.
class ServiceAdvertiserTest : public ::testing::Test {
protected:
    testing::FakeServiceDiscovery discovery;

    // Answers the first registration as the daemon would; at() throws if nothing has been
    // registered.
    void reply(int error, bool added, std::optional<std::string> name) {
        discovery.registrations.at(0).onReply({error, added, std::move(name)});
    }
};

TEST_F(ServiceAdvertiserTest, RegistersTheServiceWithItsRecord) {
    ServiceAdvertiser advertiser(discovery, "Studio", 47871, {{"state", "idle"}, {"p", "2"}});
    ASSERT_EQ(discovery.registrations.size(), 1u);
    const auto& call = discovery.registrations[0];
    EXPECT_EQ(call.name, "Studio");
    EXPECT_EQ(call.type, "_velmarin._tcp");
    EXPECT_EQ(call.port, 47871);
    EXPECT_EQ(call.txt, concat({entry("p=2"), entry("state=idle")}));
    EXPECT_EQ(advertiser.name(), "Studio");
    EXPECT_EQ(advertiser.port(), 47871);
    // The call itself proves nothing yet; the result stays pending until the daemon replies.
    EXPECT_EQ(advertiser.registration(), Registration::pending());
}

TEST_F(ServiceAdvertiserTest, ARefusalAtOnceFailsWithTheCode) {
    // A refusal with this code makes the constructor throw, whereas -26 in the next test leaves a
    // usable object with a failed result.
    discovery.failWith = -10;
    try {
        ServiceAdvertiser advertiser(discovery, "Studio", 47871, {});
        FAIL() << "expected a registration error";
    } catch (const DiscoveryError& error) {
        EXPECT_EQ(error, DiscoveryError::registration(-10));
    }
}

TEST_F(ServiceAdvertiserTest, AnUnreachableDaemonIsAResultNotAFailure) {
    discovery.failWith = -26;
    ServiceAdvertiser advertiser(discovery, "Studio", 47871, {});
    EXPECT_EQ(advertiser.registration(), Registration::failed(-26));
    std::vector<Registration> seen;
    // The failure is already known, so the subscriber hears of it during the call.
    advertiser.onRegistration([&](const Registration& r) { seen.push_back(r); });
    EXPECT_EQ(seen, std::vector{Registration::failed(-26)});
    // With no registration behind the object, update and stop must simply do nothing.
    advertiser.update({{"state", "busy"}});
    advertiser.stop();
    EXPECT_TRUE(discovery.registrations.empty());
}

TEST_F(ServiceAdvertiserTest, RepliesBecomeResults) {
    ServiceAdvertiser advertiser(discovery, "Studio", 1, {});
    const struct {
        const char* name;
        DnsRegistrationReply reply;
        Registration expected;
    } cases[] = {
        {"reply without the add flag is ignored", {0, false, "Studio"}, Registration::pending()},
        {"added without a name is ignored", {0, true, std::nullopt}, Registration::pending()},
        {"added under a name the daemon picked", {0, true, "Studio #2"}, Registration::registered("Studio #2")},
        {"a later error replaces it", {-26, false, std::nullopt}, Registration::failed(-26)},
        {"an error wins over the add flag", {-8, true, "Studio"}, Registration::failed(-8)},
        {"a later rename replaces the failure", {0, true, "Studio #3"}, Registration::registered("Studio #3")},
    };
    // The rows share one advertiser and run in order, so each expectation builds on the one
    // before: an ignored reply leaves the earlier result, and any later result replaces it, even a
    // failure by a success. An error counts whether or not the add flag is set.
    for (const auto& c : cases) {
        discovery.registrations[0].onReply(c.reply);
        EXPECT_EQ(advertiser.registration(), c.expected) << c.name;
    }
}

TEST_F(ServiceAdvertiserTest, OneSubscriberGetsKnownAndLaterResults) {
    ServiceAdvertiser advertiser(discovery, "Studio", 1, {});
    std::vector<Registration> first, second;
    advertiser.onRegistration([&](const Registration& r) { first.push_back(r); });
    EXPECT_TRUE(first.empty()) << "nothing known yet";
    reply(0, true, "Studio");
    EXPECT_EQ(first, std::vector{Registration::registered("Studio")});

    // There is room for one subscriber. The new one replaces the first and is given the current
    // result at once; a pending state, as seen above, is not reported.
    advertiser.onRegistration([&](const Registration& r) { second.push_back(r); });
    EXPECT_EQ(second, std::vector{Registration::registered("Studio")}) << "known result given at once";
    reply(-26, false, std::nullopt);
    EXPECT_EQ(first.size(), 1u) << "the first subscriber was dropped";
    EXPECT_EQ(second, (std::vector{Registration::registered("Studio"), Registration::failed(-26)}));
}

TEST_F(ServiceAdvertiserTest, TheSubscriberMayReadTheResult) {
    ServiceAdvertiser advertiser(discovery, "Studio", 1, {});
    std::optional<Registration> seen;
    // Reading from inside the callback works only if the new result is stored before the
    // subscriber is called and no lock is held that registration() would wait for.
    advertiser.onRegistration([&](const Registration&) { seen = advertiser.registration(); });
    reply(0, true, "Studio");
    EXPECT_EQ(seen, Registration::registered("Studio"));
}

TEST_F(ServiceAdvertiserTest, UpdatesUntilStoppedAndStopsOnce) {
    ServiceAdvertiser advertiser(discovery, "Studio", 1, {{"state", "idle"}});
    reply(0, true, "Studio");
    advertiser.update({{"state", "busy"}});
    // Copies the shared pointer to the fake's call, which records updates and whether the
    // registration has ended.
    const auto call = discovery.registrations[0].call;
    // The first record travelled with the registration, so the list holds only the later one. An
    // update sends a complete new record, not a difference.
    EXPECT_EQ(call->txtUpdates, std::vector<Bytes>{entry("state=busy")});

    advertiser.stop();
    EXPECT_TRUE(call->ended);
    advertiser.update({{"state", "idle"}});
    // Stopping twice must be harmless, as the destructor follows an explicit stop as well.
    advertiser.stop();
    EXPECT_EQ(call->txtUpdates.size(), 1u) << "no update after stop";
    EXPECT_EQ(advertiser.registration(), Registration::registered("Studio")) << "the last result stays";
}

TEST_F(ServiceAdvertiserTest, DestroyingWithdraws) {
    // Held outside the inner scope so that the end of the registration can be observed after the
    // advertiser is gone.
    std::shared_ptr<testing::FakeServiceDiscovery::Call> call;
    {
        ServiceAdvertiser advertiser(discovery, "Studio", 1, {});
        call = discovery.registrations[0].call;
        EXPECT_FALSE(call->ended);
    }
    EXPECT_TRUE(call->ended);
}

}  // namespace
}  // namespace velmarin
