/*
 * Checks when a Tracked value calls the callback it was built with. Assigning through set stays
 * silent if the type has value equality and the new value equals the old one, and tells once
 * otherwise; change edits the value in place and tells even if nothing moved. The static
 * assertions pin which types count as having value equality, and the table of cases then shows
 * what that means for an assignment.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>

#include <QSignalSpy>

#include "model/ModelRequests.h"
#include "model/Tracked.h"

namespace velmarin::app {
namespace {

// Shared objects compare by address, which says nothing of their content.
static_assert(hasValueEquality<std::map<PublishKey, PublishStage>>);
static_assert(hasValueEquality<std::optional<TabRequest>>);
// A container has value equality only if what it holds has it, so the answer must reach through
// optional, map and vector. Without that, two maps of the same pointers would look equal although
// the objects behind them had changed.
static_assert(!hasValueEquality<std::optional<ManualAnalysisQueue>>);
static_assert(!hasValueEquality<std::map<Uuid, std::shared_ptr<int>>>);
static_assert(!hasValueEquality<std::vector<std::shared_ptr<int>>>);

// How many times the views hear of one assignment.
template <class T>
int toldOnAssigning(T initial, T next) {
    // Counting starts before the property is built, so a result of 0 also shows that construction
    // itself tells nobody.
    int told = 0;
    Tracked<T> property([&] { ++told; }, std::move(initial));
    property.set(std::move(next));
    return told;
}

const Uuid podcastA = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid podcastB = *Uuid::parse("22222222-2222-4222-8222-222222222222");

TEST(NotificationRule, AssignmentsTellOnlyWhenTheValueDiffersOrHasNoEquality) {
    struct Case {
        const char* name;
        int told;
        int expected;
    };
    const auto shared = std::make_shared<int>(1);
    // Assigned to itself below and still expected to tell, as the type has no value equality to go
    // by.
    const auto queue = ManualAnalysisQueue{Uuid::random(), podcastA, {}};
    // The two errors differ in their random id alone. That is enough to tell again, so the same
    // failure happening twice is announced twice; the two reveals below work the same way.
    const PresentedError error{Uuid::random(), "Couldn't rename Daily", "The disk is full."};
    const PresentedError sameTextsAgain{Uuid::random(), "Couldn't rename Daily", "The disk is full."};
    const TranscriptReveal reveal{Uuid::random(), podcastA, "ep-1", 12.5, "moon"};
    const TranscriptReveal sameRevealAgain{Uuid::random(), podcastA, "ep-1", 12.5, "moon"};

    const Case cases[] = {
        {"equal Bool", toldOnAssigning(true, true), 0},
        {"different Bool", toldOnAssigning(true, false), 1},
        {"same selection", toldOnAssigning<std::optional<Uuid>>(podcastA, podcastA), 0},
        {"other selection", toldOnAssigning<std::optional<Uuid>>(podcastA, podcastB), 1},
        {"selection cleared", toldOnAssigning<std::optional<Uuid>>(podcastA, std::nullopt), 1},
        {"equal set", toldOnAssigning<std::set<Uuid>>({podcastA}, {podcastA}), 0},
        {"equal tab request",
         toldOnAssigning<std::optional<TabRequest>>(TabRequest{podcastA, "feed"}, TabRequest{podcastA, "feed"}), 0},
        {"same error texts, fresh id", toldOnAssigning<std::optional<PresentedError>>(error, sameTextsAgain), 1},
        {"same place revealed again", toldOnAssigning<std::optional<TranscriptReveal>>(reveal, sameRevealAgain), 1},
        {"same manual queue", toldOnAssigning<std::optional<ManualAnalysisQueue>>(queue, queue), 1},
        {"map of the same shared objects",
         toldOnAssigning<std::map<Uuid, std::shared_ptr<int>>>({{podcastA, shared}}, {{podcastA, shared}}), 1},
        {"equal publish stages",
         toldOnAssigning<std::map<PublishKey, PublishStage>>({{{podcastA, podcastB}, {PublishStage::Asking{}}}},
                                                             {{{podcastA, podcastB}, {PublishStage::Asking{}}}}),
         0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.told, c.expected) << c.name;
}

TEST(NotificationRule, InPlaceChangesAlwaysTell) {
    int told = 0;
    Tracked<std::set<Uuid>> removing([&] { ++told; });
    removing.change([](auto& set) { set.insert(podcastA); });
    removing.change([](auto& set) { set.insert(podcastA); });  // nothing new, still told
    EXPECT_EQ(told, 2);

    Tracked<std::map<std::string, std::int64_t>> revisions([&] { ++told; });
    // The missing key starts at 0 and is raised to 1. Both properties share one counter, so this
    // single change takes it from 2 to 3.
    revisions.change([](auto& table) { ++table["A/ep"]; });
    EXPECT_EQ(told, 3);
    EXPECT_EQ(revisions->at("A/ep"), 1);
}

}  // namespace
}  // namespace velmarin::app
