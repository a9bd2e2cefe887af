#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/Subscription.h"

namespace velmarin {
namespace {

TEST(Subscription, DroppingTheHandleStopsTheListenerAndOthersKeepHearing) {
    Subscribers<const std::string&> subscribers;
    std::vector<std::string> first, second;
    std::optional<Subscription> a = subscribers.add([&](const std::string& s) { first.push_back(s); });
    Subscription b = subscribers.add([&](const std::string& s) { second.push_back(s); });
    subscribers.notify("one");
    a.reset();
    subscribers.notify("two");
    b.reset();
    subscribers.notify("three");
    EXPECT_EQ(first, (std::vector<std::string>{"one"}));
    EXPECT_EQ(second, (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(subscribers.empty());
    b.reset();  // a second reset does nothing
    EXPECT_FALSE(b.active());
}

TEST(Subscription, MovesCarryTheListenerAndAssignmentDropsTheOldOne) {
    Subscribers<> subscribers;
    int heardA = 0, heardB = 0;
    Subscription held = subscribers.add([&] { ++heardA; });
    Subscription moved = std::move(held);
    EXPECT_FALSE(held.active());
    held = Subscription();  // dropping the moved-from handle leaves the listener
    subscribers.notify();
    EXPECT_EQ(heardA, 1);
    moved = subscribers.add([&] { ++heardB; });  // replaces, so A stops
    subscribers.notify();
    EXPECT_EQ(heardA, 1);
    EXPECT_EQ(heardB, 1);
}

TEST(Subscription, HandleOutlivingItsSourceDropsSafely) {
    Subscription kept;
    int heard = 0;
    {
        auto subscribers = std::make_unique<Subscribers<int>>();
        kept = subscribers->add([&](int value) { heard += value; });
        subscribers->notify(2);
    }
    kept.reset();
    EXPECT_EQ(heard, 2);
}

TEST(Subscription, ListenersMayAddAndDropListenersWhileBeingTold) {
    Subscribers<> subscribers;
    std::vector<std::string> order;
    Subscription late, victim, added;
    Subscription first = subscribers.add([&] {
        order.push_back("first");
        victim.reset();  // dropped during the call: not told this time either
        if (!added.active()) added = subscribers.add([&] { order.push_back("added"); });
    });
    victim = subscribers.add([&] { order.push_back("victim"); });
    subscribers.notify();
    subscribers.notify();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "first", "added"}));
}

TEST(Subscription, MovedSubscribersTakeTheirListenersAndTheOldOneStaysUsable) {
    Subscribers<> source;
    int heard = 0;
    Subscription subscription = source.add([&] { ++heard; });
    Subscribers<> target(std::move(source));
    source.notify();
    target.notify();
    EXPECT_EQ(heard, 1);
    Subscribers<> copy(target);  // copies start empty
    copy.notify();
    EXPECT_EQ(heard, 1);
    subscription.reset();
    EXPECT_TRUE(target.empty());
}

TEST(Subscription, ListenersAreToldAndDroppedFromSeveralThreads) {
    Subscribers<> subscribers;
    std::atomic<int> heard{0};
    std::atomic<bool> stop{false};
    std::thread notifier([&] {
        while (!stop) subscribers.notify();
    });
    for (int i = 0; i < 200; ++i) {
        Subscription subscription = subscribers.add([&] { ++heard; });
        std::this_thread::yield();
    }
    Subscription last = subscribers.add([&] { ++heard; });
    while (heard == 0) std::this_thread::yield();
    stop = true;
    notifier.join();
    last.reset();
    EXPECT_TRUE(subscribers.empty());
}

}  // namespace
}  // namespace velmarin
