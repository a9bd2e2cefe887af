/*
 * Checks how a typed address is read and how workers are ordered, both for sending a job and for
 * display. Workers come from one helper that makes them all eligible for a transcription, so a row
 * differs only in name, hardware or being busy. For sending, candidates filters and ranks while
 * choose must agree with its first entry; sortForDisplay orders a list by name alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "RemoteFixtures.h"
#include "remote/RemoteSelection.h"

namespace velmarin {
namespace {

using namespace velmarin::testing;
using RemoteSelection::Address;

// The kind appears both in what this side sends and in what the worker accepts, so eligibility
// never decides a row by accident. Memory is given in GiB and stored multiplied by gib.
RemoteInstance worker(std::string name, std::int64_t cpu, std::int64_t gpu, std::int64_t memoryGib) {
    RemoteInstance instance;
    // The id has to be built before name is moved from on the next line.
    instance.id = name + "-id";
    instance.name = std::move(name);
    instance.pairingFingerprint = std::string(64, 'a');
    instance.sends = {RemoteJobKind::transcribe};
    RemoteStatus status;
    status.protocolVersion = 2;
    status.capabilities.accepts = {RemoteJobKind::transcribe};
    status.capabilities.whisperModels = {"ggml-base.bin"};
    status.hardware = {"Mac", "", cpu, gpu, memoryGib * gib};
    instance.status = status;
    return instance;
}

std::vector<std::string> names(const std::vector<RemoteInstance>& instances) {
    std::vector<std::string> out;
    for (const auto& instance : instances) out.push_back(instance.name);
    return out;
}

TEST(RemoteSelection, ReadsAddressesTheUserTypes) {
    const struct {
        const char* text;
        std::optional<Address> expected;
    } rows[] = {
        {"mac.local", Address{"mac.local", 47871}},
        {"studio.local:47872", Address{"studio.local", 47872}},
        {"  https://mac.local:5000/ \n", Address{"mac.local", 5000}},
        {"[fe80::1%en0]", Address{"[fe80::1%en0]", 47871}},
        {"[fe80::1%en0]:6000", Address{"[fe80::1%en0]", 6000}},
        {"[::1]", Address{"[::1]", 47871}},
        {"mac.local:0", Address{"mac.local", 0}},
        {"mac.local:+80", Address{"mac.local", 80}},
        {"fe80::1", std::nullopt},
        {"mac.local:", std::nullopt},
        {":47871", std::nullopt},
        {"mac.local:65536", std::nullopt},
        {"mac.local: 80", std::nullopt},
        {"[::1]x", std::nullopt},
        {"[::1]:", std::nullopt},
        {"[::1", std::nullopt},
        {"http://mac.local", std::nullopt},
        {"HTTPS://mac.local", std::nullopt},
        {"  /// ", std::nullopt},
        {"", std::nullopt},
        {"mac\xff.local", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(RemoteSelection::parseAddress(row.text), row.expected) << "\"" << row.text << "\"";
    }
}

TEST(RemoteSelection, TriesTheStrongestFirstThenByName) {
    const auto manifest = transcribeManifest();
    // The strongest hardware in the test, yet left out entirely: a busy worker is no candidate,
    // not merely a late one.
    RemoteInstance busy = worker("Busy", 64, 64, 64);
    busy.status->isBusy = true;
    RemoteInstance broken = worker("Broken", 0, 0, 0);  // implausible: scores 0
    // Big wins with 32 GiB against 16 although Small has more CPU and GPU cores. Equal scores
    // compare by character code, B (66), Z (90), b (98). Broken is given first and would also lead
    // by name, so only its score puts it last.
    const struct {
        const char* name;
        std::vector<RemoteInstance> among;
        std::vector<std::string> expected;
    } rows[] = {
        {"none", {}, {}},
        {"none free", {busy}, {}},
        {"by power", {worker("Small", 12, 19, 16), worker("Big", 10, 16, 32)}, {"Big", "Small"}},
        {"equal scores by plain character order",
         {worker("b", 8, 0, 8), worker("B", 8, 0, 8), worker("Z", 8, 0, 8)},
         {"B", "Z", "b"}},
        {"out-of-bounds hardware last", {broken, worker("Tiny", 1, 0, 0)}, {"Tiny", "Broken"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(names(RemoteSelection::candidates(manifest, row.among)), row.expected) << row.name;
        // With no candidates choose returns nothing; otherwise it must name the same worker as the
        // head of the list.
        const auto chosen = RemoteSelection::choose(manifest, row.among);
        EXPECT_EQ(chosen ? std::optional(chosen->name) : std::nullopt,
                  row.expected.empty() ? std::nullopt : std::optional(row.expected.front()))
            << row.name;
    }

    // Equal scores and names keep their given order.
    RemoteInstance first = worker("Same", 8, 0, 8);
    RemoteInstance second = worker("Same", 8, 0, 8);
    // Names are equal and the helper would give both the id "Same-id", so only this id tells them
    // apart.
    second.id = "second";
    const auto ordered = RemoteSelection::candidates(manifest, {first, second});
    // Stops the test here on a wrong size, because the next line indexes the second element.
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[1].id, "second");
}

TEST(RemoteSelection, ListsByNameIgnoringCaseAndKeepsTies) {
    std::vector<RemoteInstance> list{worker("beta", 1, 0, 0), worker("B", 1, 0, 0), worker("Alpha", 1, 0, 0),
                                     worker("b", 1, 0, 0)};
    // Sorts the caller's vector in place. Ignoring case, "B" and "b" are equal and keep their
    // given order, and "beta" follows as the longer name with the same start.
    RemoteSelection::sortForDisplay(list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"Alpha", "B", "b", "beta"}));
}

}  // namespace
}  // namespace velmarin
