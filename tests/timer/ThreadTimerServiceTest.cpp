#include "platform/timer/ThreadTimerService.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

using platform::ThreadTimerService;
using namespace std::chrono_literals;

namespace {

constexpr int GenerousTimeoutMs = 5000;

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
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return seenA.size() >= 2 && seenB.size() >= 2; }, GenerousTimeoutMs));
    EXPECT_EQ(std::count(seenA.begin(), seenA.end(), a), static_cast<long>(seenA.size()));
    EXPECT_EQ(std::count(seenB.begin(), seenB.end(), b), static_cast<long>(seenB.size()));
}

TEST_F(ThreadTimerServiceTest, ResetKeepsIdAndCallbackAndCountsFromTheChange) {
    int ticks = 0;
    ThreadTimerService::TimerId tickedId = 0;
    const auto id = Start(200ms, [&](auto ticked) {
        ++ticks;
        tickedId = ticked;
    });
    QTest::qWait(100);
    QElapsedTimer sinceReset;
    sinceReset.start();
    ASSERT_TRUE(service.Reset(id, 300ms));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks > 0; }, GenerousTimeoutMs));
    // The old schedule would have ticked about 100 ms after the reset.
    EXPECT_GE(sinceReset.elapsed(), 290);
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks > 0; }, GenerousTimeoutMs));
    QTest::qWait(60);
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
