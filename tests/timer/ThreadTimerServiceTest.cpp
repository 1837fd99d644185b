#include "platform/timer/ThreadTimerService.h"

#include "tests/support/PumpUntil.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using platform::ThreadTimerService;
using namespace std::chrono_literals;

namespace {

class ThreadTimerServiceTest : public ::testing::Test {
protected:
    ThreadTimerService& service = ThreadTimerService::ForThisThread();
    std::vector<ThreadTimerService::TimerId> started;

    ThreadTimerService::TimerId Start(std::chrono::milliseconds period,
                                      ThreadTimerService::Callback callback) {
        const auto id = service.Start(period, std::move(callback));
        started.push_back(id);
        return id;
    }
    void TearDown() override {
        for (auto id : started) {
            service.Stop(id);
        }
        service.SetRefusing(false);
        ASSERT_EQ(service.Count(), 0u);
    }
};

TEST_F(ThreadTimerServiceTest, TicksCarryTheirOwnNonzeroId) {
    std::vector<ThreadTimerService::TimerId> seenA, seenB;
    const auto a = Start(10ms, [&](auto id) { seenA.push_back(id); });
    const auto b = Start(10ms, [&](auto id) { seenB.push_back(id); });
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(a, b);
    ASSERT_TRUE(PumpUntil([&] { return seenA.size() >= 2 && seenB.size() >= 2; }));
    EXPECT_EQ(std::count(seenA.begin(), seenA.end(), a), static_cast<long>(seenA.size()));
    EXPECT_EQ(std::count(seenB.begin(), seenB.end(), b), static_cast<long>(seenB.size()));
}

TEST_F(ThreadTimerServiceTest, ResetKeepsIdAndCallbackAndCountsFromTheChange) {
    // Qt delivers the due timers of a thread in the order of their deadlines, however late the
    // loop runs, so the order of the tick and two precise marks shows when the tick was due.
    std::vector<std::string> seen;
    ThreadTimerService::TimerId tickedId = 0;
    ThreadTimerService::TimerId id = 0;
    QTimer reset;
    QTimer fullPeriod;
    for (QTimer* mark : {&reset, &fullPeriod}) {
        mark->setSingleShot(true);
        mark->setTimerType(Qt::PreciseTimer);
    }
    // Half-way through the first period: the mark for a full new period, then the reset.
    QObject::connect(&reset, &QTimer::timeout, [&] {
        seen.push_back("reset");
        fullPeriod.start(290ms);
        EXPECT_TRUE(service.Reset(id, 300ms));
    });
    QObject::connect(&fullPeriod, &QTimer::timeout, [&] { seen.push_back("full period"); });
    // Started before the timer, so it falls due before the old schedule's first tick.
    reset.start(100ms);
    id = Start(200ms, [&](auto ticked) {
        seen.push_back("tick");
        tickedId = ticked;
    });
    ASSERT_TRUE(PumpUntil([&] { return tickedId != 0; }));
    // The old schedule would have ticked about 100 ms after the reset, before the mark.
    EXPECT_EQ(seen, (std::vector<std::string>{"reset", "full period", "tick"}));
    EXPECT_EQ(tickedId, id);
    EXPECT_TRUE(service.IsRunning(id));
}

TEST_F(ThreadTimerServiceTest, ACallbackMayStopItsOwnTimer) {
    int ticks = 0;
    ThreadTimerService::TimerId id = 0;
    id = Start(5ms, [&](auto ticked) {
        ++ticks;
        EXPECT_TRUE(service.Stop(ticked));
    });
    ASSERT_TRUE(PumpUntil([&] { return ticks > 0; }));
    // The next tick of the 5 ms timer would have been due long before this.
    ASSERT_TRUE(PumpPastTimersDueWithin(60ms));
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(service.IsRunning(id));
}

TEST_F(ThreadTimerServiceTest, UnknownIdsAreReportedNotFatal) {
    EXPECT_FALSE(service.Stop(987654));
    EXPECT_FALSE(service.Reset(987654, 10ms));
}

TEST_F(ThreadTimerServiceTest, RefusalGivesZeroAndNoTimer) {
    service.SetRefusing(true);
    EXPECT_EQ(Start(10ms, [](auto) {}), 0u);
    EXPECT_EQ(service.Count(), 0u);
}

TEST_F(ThreadTimerServiceTest, IdsSkipZeroWhenTheCounterWraps) {
    service.SetNextId(0xFFFFFFFFu);
    const auto last = Start(1000ms, [](auto) {});
    const auto next = Start(1000ms, [](auto) {});
    EXPECT_EQ(last, 0xFFFFFFFFu);
    EXPECT_NE(next, 0u);
}

} // namespace
