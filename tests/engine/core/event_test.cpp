#include "engine/core/event.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace engine {
namespace {

TEST(EventTest, RaisesInSubscriptionOrderUntilTheSubscriptionEnds)
{
    Event<int> event;
    std::vector<int> seen;
    auto first = event.Subscribe([&](int v) { seen.push_back(v); });
    {
        auto second = event.Subscribe([&](int v) { seen.push_back(v * 10); });
        event.Raise(1);
    }
    event.Raise(2);
    EXPECT_EQ(seen, (std::vector<int>{1, 10, 2}));
}

TEST(EventTest, AHandlerRemovedDuringARaiseIsNotCalled)
{
    Event<> event;
    int secondCalls = 0;
    Subscription second;
    auto first = event.Subscribe([&] { second.Reset(); });
    second = event.Subscribe([&] { ++secondCalls; });
    event.Raise();
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(event.Count(), 1u);
}

TEST(EventTest, ASubscriptionMayOutliveItsEvent)
{
    Subscription subscription;
    {
        auto event = std::make_unique<Event<>>();
        subscription = event->Subscribe([] {});
    }
    subscription.Reset(); // must not touch the destroyed event
    SUCCEED();
}

} // namespace
} // namespace engine
