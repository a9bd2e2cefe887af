/*
 * Checks how version strings compare and how a RemoteInstance judges another computer: whether it
 * may take a job, which version it runs, its address and its power score. idleStatus() builds the
 * report of an idle worker, and ready() wraps it into an instance that passes the availability
 * checks for transcribing. Most tests take a fresh ready() instance, spoil one or more fields and
 * compare the exact answer, so changing a fixture value can shift expectations in several tests.
 * The version and address tests also start from an empty instance, to show what is used when no
 * status is there.
 */
#include <gtest/gtest.h>

#include <compare>
#include <functional>
#include <optional>
#include <string>

#include "RemoteFixtures.h"
#include "remote/AppVersion.h"
#include "remote/RemoteInstance.h"

namespace velmarin {
namespace {

using namespace velmarin::testing;

RemoteStatus idleStatus() {
    RemoteStatus status;
    // parse() gives a result that is dereferenced unchecked, so the literal must stay a valid
    // UUID.
    status.instanceID = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    status.name = "Studio";
    status.appVersion = "1.13.2";
    status.protocolVersion = 2;
    // Analyze is left out, but both transcribing and diarizing are accepted, so a refusal for
    // either kind in these tests comes from another check.
    status.capabilities.accepts = {RemoteJobKind::transcribe, RemoteJobKind::diarize};
    status.capabilities.whisperModels = {"ggml-base.bin"};
    status.hardware = {"Mac14,6", "M2", 12, 38, 32 * gib};
    return status;
}

// Paired, sending transcriptions, reachable, idle, accepting them.
RemoteInstance ready() {
    RemoteInstance instance;
    instance.id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    instance.name = "Studio";
    // Taken from the same status that is stored below, so the instance and its report agree on
    // identity.
    instance.instanceID = idleStatus().instanceID;
    instance.host = "studio.local";
    instance.port = 47871;
    instance.status = idleStatus();
    instance.sends = {RemoteJobKind::transcribe};
    // Availability needs a fingerprint to be present; resetting it makes the instance count as
    // unpaired.
    instance.pairingFingerprint = std::string(64, 'a');
    return instance;
}

// Missing trailing components count as zero, and empty ones are dropped: "1..13" reads as 1.13,
// not 1.0.13. Other characters are dropped within a component, so "2-beta3" becomes 23. A
// component that overflows counts as 0. Comparing as numbers puts 1.13.2 before 1.13.10, which
// comparing as text would reverse.
TEST(AppVersion, ComparesComponentsAsNumbers) {
    const struct {
        const char* a;
        const char* b;
        std::strong_ordering expected;
    } rows[] = {
        {"1.13", "1.13.0", std::strong_ordering::equal},
        {"1.13.2", "1.13.10", std::strong_ordering::less},
        {"1.14", "1.13.9", std::strong_ordering::greater},
        {"", "0", std::strong_ordering::equal},
        {"1..13", "1.13", std::strong_ordering::equal},
        {"x7", "7", std::strong_ordering::equal},
        {"2-beta3", "23", std::strong_ordering::equal},
        {"1.٣", "1.0", std::strong_ordering::equal},  // a number, but not plain digits
        {"99999999999999999999", "0", std::strong_ordering::equal},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(AppVersion::compare(row.a, row.b), row.expected) << row.a << " vs " << row.b;
    }
}

// The messages depend on the order of the checks. Pairing comes before the kinds sent, and those
// come before the busy state, so rows that break several things at once pin that order.
TEST(RemoteInstance, AvailabilityNamesTheFirstProblem) {
    const struct {
        const char* name;
        std::function<void(RemoteInstance&)> change;
        std::optional<std::string> expected;
    } rows[] = {
        {"available", [](RemoteInstance&) {}, std::nullopt},
        {"unpaired, whatever else",
         [](RemoteInstance& i) {
             // Three conditions fail together here, and only the pairing message may come back.
             i.pairingFingerprint.reset();
             i.sends.clear();
             i.status.reset();
         },
         "Pair this computer before sending credentials or jobs."},
        {"kind not sent, though idle", [](RemoteInstance& i) { i.sends = {RemoteJobKind::diarize}; },
         "Not used for transcribing."},
        {"kind not sent, though busy",
         [](RemoteInstance& i) {
             i.sends.clear();
             i.status->isBusy = true;
         },
         "Not used for transcribing."},
        {"no status", [](RemoteInstance& i) { i.status.reset(); }, "Not reachable."},
        {"failed poll with a status kept", [](RemoteInstance& i) { i.lastError = "Timed out (studio.local:47871)"; },
         "Timed out (studio.local:47871)"},
        {"other protocol", [](RemoteInstance& i) { i.status->protocolVersion = 3; },
         "Speaks protocol 3, this Velmarin speaks 2."},
        {"busy", [](RemoteInstance& i) { i.status->isBusy = true; }, "Busy."},
        {"kind not accepted", [](RemoteInstance& i) { i.status->capabilities.accepts = {RemoteJobKind::analyze}; },
         "Does not accept transcribe jobs."},
    };
    for (const auto& row : rows) {
        // A new instance for each row keeps one row's change from leaking into the next.
        RemoteInstance instance = ready();
        row.change(instance);
        EXPECT_EQ(instance.availability(RemoteJobKind::transcribe), row.expected) << row.name;
    }

    RemoteInstance speakers = ready();
    // The wording follows the job kind asked for: diarizing reads as "finding speakers".
    speakers.sends.clear();
    EXPECT_EQ(speakers.availability(RemoteJobKind::diarize), "Not used for finding speakers.");
}

TEST(RemoteInstance, RefusalAddsWhatTheWorkerLacksForThisVeryJob) {
    EXPECT_EQ(ready().refusal(transcribeManifest()), std::nullopt);
    auto missingModel = transcribeManifest();
    // The ready worker lists only ggml-base.bin, so this name cannot be matched.
    missingModel.transcribe->modelFileName = "ggml-large.bin";
    EXPECT_EQ(ready().refusal(missingModel), "The whisper model ggml-large.bin is not installed here.");
    RemoteInstance busy = ready();
    busy.status->isBusy = true;
    // Busy and lacking the model at once: the general availability problem is reported before the
    // one specific to the job.
    EXPECT_EQ(busy.refusal(missingModel), "Busy.");
}

TEST(RemoteInstance, VersionsComeFromTheStatusElseFromTheAnnouncement) {
    RemoteInstance announced;
    // A leading plus sign is accepted in the announced protocol number, so "+2" reads as 2.
    announced.txt = {{"v", "1.13.2"}, {"p", "+2"}};
    EXPECT_EQ(announced.protocolVersion(), 2);
    EXPECT_TRUE(announced.isCompatible());
    EXPECT_EQ(announced.versionNote(), std::nullopt);

    for (const char* p : {"2.0", "", "two"}) {
        // The announced app version stays 1.13.2, so the "update" note comes from the unreadable
        // protocol alone.
        announced.txt["p"] = p;
        EXPECT_EQ(announced.protocolVersion(), std::nullopt) << p;
        EXPECT_FALSE(announced.isCompatible()) << p;
        EXPECT_EQ(announced.versionNote(), "update") << p;
    }

    announced.txt = {{"v", "0.1"}, {"p", "9"}, {"state", "busy"}};
    announced.status = idleStatus();  // the status wins
    EXPECT_EQ(announced.appVersion(), "1.13.2");
    EXPECT_EQ(announced.protocolVersion(), 2);
    EXPECT_FALSE(announced.isBusy());
    // Without a status the announced state counts again, and it still says busy.
    announced.status.reset();
    EXPECT_TRUE(announced.isBusy());

    const struct {
        const char* version;
        std::optional<std::string> note;
    } notes[] = {{"1.13.1", "update"}, {"1.13.2", std::nullopt}, {"1.13.10", "newer"}, {"1.13.2.0", std::nullopt}};
    for (const auto& row : notes) {
        RemoteInstance instance = ready();
        instance.status->appVersion = row.version;
        EXPECT_EQ(instance.versionNote(), row.note) << row.version;
    }
    // With neither a status nor an announcement there is nothing to compare, so no note is given.
    EXPECT_EQ(RemoteInstance{}.versionNote(), std::nullopt);
}

TEST(RemoteInstance, AddressIsHostAndPortElseTheManualText) {
    RemoteInstance instance;
    instance.manualAddress = "not an address";
    EXPECT_EQ(instance.address(), "not an address");
    instance.host = "[fe80::1%en0]";
    EXPECT_EQ(instance.address(), "not an address");  // a host without a port
    instance.port = 6000;
    EXPECT_EQ(instance.address(), "[fe80::1%en0]:6000");
    // The URL form of a zone, as discovery gives it, reads as the system writes it.
    instance.host = "[fe80::1%25veth-b2]";
    EXPECT_EQ(instance.address(), "[fe80::1%veth-b2]:6000");
    // The escape is undone only once: %2525 becomes %25, which stands for a zone named 25. A
    // second pass would damage that name.
    instance.host = "[fe80::1%2525]";
    EXPECT_EQ(instance.address(), "[fe80::1%25]:6000");
    // The digits 25 without a percent sign must stay untouched.
    instance.host = "10.0.0.25";
    EXPECT_EQ(instance.address(), "10.0.0.25:6000");
    RemoteInstance discovered;
    discovered.host = "mac.local";
    EXPECT_EQ(discovered.address(), std::nullopt);
}

// The score is CPU cores plus twice the GPU cores plus memory in GiB: 10 + 2 * 16 + 32 = 74. One
// implausible value makes the whole score 0, such as no CPU cores, 4097 GPU cores or more than
// 2^50 bytes of memory. Exactly 2^50 bytes still counts, as 1,048,576 GiB, and zero GPU cores are
// allowed.
TEST(RemoteInstance, PowerScoreCountsOnlyPlausibleHardware) {
    const struct {
        std::int64_t cpu, gpu, memory, score;
    } rows[] = {
        {10, 16, 32 * gib, 74},
        {12, 19, 16 * gib, 66},
        {0, 16, 32 * gib, 0},
        {8, 4097, 8 * gib, 0},
        {8, 0, (std::int64_t{1} << 50) + 1, 0},
        {8, 0, std::int64_t{1} << 50, 8 + 1'048'576},
    };
    for (const auto& row : rows) {
        RemoteInstance instance = ready();
        instance.status->hardware = {"Mac", "", row.cpu, row.gpu, row.memory};
        EXPECT_EQ(instance.powerScore(), row.score) << row.cpu << "/" << row.gpu << "/" << row.memory;
    }
    EXPECT_EQ(RemoteInstance{}.powerScore(), 0);
}

TEST(RemoteInstance, EveryFieldCountsForEquality) {
    RemoteInstance a = ready();
    RemoteInstance b = ready();
    EXPECT_EQ(a, b);
    // ready() leaves the poll time at its default, and setting it to the clock's epoch must be
    // enough to make the two differ.
    b.lastPolled = Clock::TimePoint{};
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace velmarin
