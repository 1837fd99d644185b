// TimerObject and modTimer inside this process, on the real Qt event loop, with the thread
// timer service's refusal seam where a refusing service is needed.
#include "timer/TimerObject.h"
#include "platform/component/TimerEventSink.h"
#include "platform/error/RunTimeError.h"
#include "platform/timer/ThreadTimerService.h"
#include "timer/modTimer.h"

#include "tests/support/PumpUntil.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using platform::ThreadTimerService;
using pulsix::TimerObject;
namespace modTimer = pulsix::modTimer;
using namespace std::chrono_literals;

namespace {

// A TimerObject with one connected sink that counts ticks and runs an optional extra action.
struct Ticking {
    TimerObject* object = new TimerObject;
    int ticks = 0;
    std::function<void()> onTick;

    Ticking() {
        auto* sink = new platform::TimerEventSink([this] {
            ++ticks;
            if (onTick) {
                onTick();
            }
        });
        std::uint32_t cookie = 0;
        EXPECT_EQ(object->Connect(sink, &cookie), platform::com::Ok);
        sink->Release();
    }
    ~Ticking() {
        if (object != nullptr) {
            object->Release();
        }
    }
    bool WaitForTicks(int n) {
        return PumpUntil([&] { return ticks >= n; });
    }
    // Sets the interval and switches the timer on; gives the timer's id.
    std::uint32_t Start(std::int32_t intervalMs) {
        object->setInterval(intervalMs);
        object->setEnabled(true);
        return object->TimerId();
    }
};

// The order in which the event loop delivers a test's events. Qt delivers the due timers of a
// thread in the order of their deadlines, however late the loop runs, so an order that follows
// from the deadlines holds on a busy machine too: a timer's promise is checked against marks
// set by precise timers, not against a clock.
struct EventOrder {
    std::vector<std::string> seen;
    std::vector<std::unique_ptr<QTimer>> marks;

    // Writes `name`, then takes `step`, when a precise timer of `after`, started now, fires.
    void MarkAfter(std::chrono::milliseconds after, std::string name,
                   std::function<void()> step = {}) {
        auto mark = std::make_unique<QTimer>();
        mark->setSingleShot(true);
        mark->setTimerType(Qt::PreciseTimer);
        QObject::connect(mark.get(), &QTimer::timeout, [this, name, step] {
            seen.push_back(name);
            if (step) {
                step();
            }
        });
        mark->start(after);
        marks.push_back(std::move(mark));
    }
    // Writes "tick" at every tick of `t`.
    template <typename T> void Ticks(T& t) {
        t.onTick = [this] { seen.push_back("tick"); };
    }
};

using Seen = std::vector<std::string>;

bool InTable(std::uint32_t id, const TimerObject* object) {
    const auto* table = modTimer::ActiveTimers();
    if (table == nullptr) {
        return false;
    }
    const auto found = table->find(modTimer::KeyOf(id));
    return found != table->end() && found->second == reinterpret_cast<std::uintptr_t>(object);
}

class TimerObjectTest : public ::testing::Test {
protected:
    ThreadTimerService& service = ThreadTimerService::ForThisThread();
    void TearDown() override {
        service.SetRefusing(false);
        EXPECT_EQ(service.Count(), 0u) << "a system timer outlived its object";
        ASSERT_NE(modTimer::ActiveTimers(), nullptr);
        EXPECT_TRUE(modTimer::ActiveTimers()->empty()) << "an entry outlived its object";
    }
};

TEST_F(TimerObjectTest, NewObjectIsStoppedWithIntervalOne) {
    Ticking t;
    EXPECT_EQ(t.object->Interval(), 1);
    EXPECT_FALSE(t.object->Enabled());
    EXPECT_EQ(t.object->TimerId(), 0u);
    EXPECT_EQ(service.Count(), 0u);
}

TEST_F(TimerObjectTest, EnablingTwiceMakesOneTimerAndOneEntry) {
    Ticking t;
    const auto id = t.Start(50);
    t.object->setEnabled(true);
    EXPECT_EQ(t.object->TimerId(), id);
    EXPECT_EQ(service.Count(), 1u);
    EXPECT_EQ(modTimer::ActiveTimers()->size(), 1u);
    EXPECT_TRUE(InTable(id, t.object));
    EXPECT_TRUE(t.WaitForTicks(2));
}

TEST_F(TimerObjectTest, DisableStopsTheTimerAndKeepsTheId) {
    Ticking t;
    const auto id = t.Start(20);
    t.object->setEnabled(false);
    EXPECT_EQ(t.object->TimerId(), id);
    EXPECT_FALSE(service.IsRunning(id));
    EXPECT_FALSE(InTable(id, t.object));
    // Its first tick was due long before this.
    ASSERT_TRUE(PumpPastTimersDueWithin(100ms));
    EXPECT_EQ(t.ticks, 0);
}

TEST_F(TimerObjectTest, IntervalWrittenWhileStoppedIsUsedAtTheNextEnable) {
    Ticking t;
    t.object->setInterval(300);
    EXPECT_EQ(service.Count(), 0u);
    EventOrder order;
    order.Ticks(t);
    // Due before the first tick of a 300 ms period, after that of any shorter one.
    order.MarkAfter(290ms, "290 ms");
    t.object->setEnabled(true);
    ASSERT_TRUE(t.WaitForTicks(1));
    EXPECT_EQ(order.seen, (Seen{"290 ms", "tick"}));
}

TEST_F(TimerObjectTest, WritingTheSameIntervalWhileRunningChangesNothing) {
    Ticking t;
    EventOrder order;
    order.Ticks(t);
    // Started before the timer, so the write comes half-way through its first period.
    order.MarkAfter(200ms, "write", [&t] { t.object->setInterval(400); });
    t.Start(400);
    // A restart would push the first tick to 600 ms, after this mark.
    order.MarkAfter(500ms, "500 ms");
    ASSERT_TRUE(t.WaitForTicks(1));
    EXPECT_EQ(order.seen, (Seen{"write", "tick"}));
}

// Changes made half-way through a period that must start a fresh period: the next tick is
// never earlier than one full (new) period after the change.
struct FreshPeriodCase {
    const char* name;
    std::int32_t newIntervalMs;
    bool viaOffOn; // false: write Interval while running
    bool idChanges;
};

class FreshPeriodTest : public TimerObjectTest,
                        public ::testing::WithParamInterface<FreshPeriodCase> {};

TEST_P(FreshPeriodTest, NextTickComesOneFullPeriodAfterTheChange) {
    const FreshPeriodCase& c = GetParam();
    Ticking t;
    EventOrder order;
    order.Ticks(t);
    const std::chrono::milliseconds newInterval(c.newIntervalMs);
    // Started before the timer, so the change comes half-way through its first period. The
    // mark, set just before the change, falls due a little before one full new period.
    order.MarkAfter(150ms, "change", [&] {
        order.MarkAfter(newInterval - 10ms, "full period");
        t.object->setInterval(c.newIntervalMs);
        if (c.viaOffOn) {
            t.object->setEnabled(false);
            t.object->setEnabled(true);
        }
    });
    const auto firstId = t.Start(300);
    ASSERT_TRUE(t.WaitForTicks(1));
    EXPECT_EQ(order.seen, (Seen{"change", "full period", "tick"}));
    EXPECT_EQ(t.object->TimerId() != firstId, c.idChanges);
    EXPECT_TRUE(InTable(t.object->TimerId(), t.object));
    EXPECT_EQ(modTimer::ActiveTimers()->size(), 1u);
    EXPECT_EQ(service.Count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Changes, FreshPeriodTest,
                         ::testing::Values(FreshPeriodCase{"OffThenOn", 300, true, true},
                                           FreshPeriodCase{"LongerInterval", 400, false, false},
                                           FreshPeriodCase{"ShorterInterval", 250, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TimerObjectTest, RefusedTimerLeavesEnabledFalseSilently) {
    Ticking t;
    service.SetRefusing(true);
    EXPECT_NO_THROW(t.object->setEnabled(true));
    EXPECT_FALSE(t.object->Enabled());
    EXPECT_EQ(t.object->TimerId(), 0u);
    EXPECT_TRUE(modTimer::ActiveTimers()->empty());
    // Switching it off again is a stopped object's no-op, not a removal of a missing entry.
    EXPECT_NO_THROW(t.object->setEnabled(false));
    service.SetRefusing(false);
    t.Start(10);
    EXPECT_TRUE(t.object->Enabled());
    EXPECT_TRUE(t.WaitForTicks(1));
}

TEST_F(TimerObjectTest, TickWithoutEntryRaisesNothing) {
    Ticking t;
    const auto id = t.Start(100000);
    modTimer::TimerProc(id + 1000);
    EXPECT_EQ(t.ticks, 0);
    modTimer::TimerProc(id);
    EXPECT_EQ(t.ticks, 1);
    t.object->setEnabled(false);
    modTimer::TimerProc(id); // a tick that was already on its way when the timer stopped
    EXPECT_EQ(t.ticks, 1);
}

TEST_F(TimerObjectTest, IdsFromTwoToThe31UpAreKeyedAsNegativeNumbers) {
    service.SetNextId(0x80000000u);
    Ticking t;
    t.Start(10);
    ASSERT_EQ(t.object->TimerId(), 0x80000000u);
    EXPECT_EQ(modTimer::KeyOf(t.object->TimerId()), "-2147483648");
    EXPECT_TRUE(InTable(t.object->TimerId(), t.object));
    EXPECT_TRUE(t.WaitForTicks(2));
    t.object->setEnabled(false);
    service.SetNextId(1);
}

TEST_F(TimerObjectTest, HandlerThatDisablesStopsFurtherTicks) {
    Ticking t;
    t.object->setInterval(10);
    t.onTick = [&] { t.object->setEnabled(false); };
    t.object->setEnabled(true);
    ASSERT_TRUE(t.WaitForTicks(1));
    // A second tick would have been due long before this.
    ASSERT_TRUE(PumpPastTimersDueWithin(100ms));
    EXPECT_EQ(t.ticks, 1);
    EXPECT_FALSE(t.object->Enabled());
}

TEST_F(TimerObjectTest, HandlerThatRetimesItsOwnObjectKeepsItRunning) {
    Ticking t;
    t.object->setInterval(10);
    t.onTick = [&] { t.object->setInterval(t.object->Interval() + 10); };
    t.object->setEnabled(true);
    const auto id = t.object->TimerId();
    ASSERT_TRUE(t.WaitForTicks(3));
    EXPECT_EQ(t.object->TimerId(), id);
    EXPECT_TRUE(InTable(id, t.object));
}

// Sinks whose handlers fail in the ways a client's code can: a failure result, a thrown
// error of ours, a thrown foreign exception. None of them stops the timer.
class FailingSink final : public platform::com::ITimerObjectEvents {
public:
    enum class Mode { ReturnsFailure, ThrowsRunTimeError, ThrowsOther };
    explicit FailingSink(Mode mode) : mode_(mode) {}
    int calls = 0;
    platform::com::ResultCode QueryInterface(const platform::com::Guid& iid,
                                             void** object) override {
        if (iid != platform::com::DIID_TimerObjectEvents && iid != platform::com::IID_IUnknown) {
            return platform::com::NoInterface;
        }
        *object = static_cast<ITimerObjectEvents*>(this);
        return platform::com::Ok;
    }
    std::uint32_t AddRef() override { return 2; } // lives on the test's stack
    std::uint32_t Release() override { return 1; }
    platform::com::ResultCode Timer() override {
        ++calls;
        switch (mode_) {
        case Mode::ReturnsFailure:
            return platform::com::Fail;
        case Mode::ThrowsRunTimeError:
            throw platform::RunTimeError(11, "handler", "Division by zero");
        case Mode::ThrowsOther:
            throw std::runtime_error("boom");
        }
        return platform::com::Ok;
    }

private:
    Mode mode_;
};

class FailingHandlerTest : public TimerObjectTest,
                           public ::testing::WithParamInterface<FailingSink::Mode> {};

TEST_P(FailingHandlerTest, TimerKeepsTicking) {
    FailingSink sink(GetParam());
    Ticking t;
    std::uint32_t cookie = 0;
    ASSERT_EQ(t.object->Connect(&sink, &cookie), platform::com::Ok);
    t.Start(10);
    ASSERT_TRUE(PumpUntil([&] { return sink.calls >= 3 && t.ticks >= 3; }));
    EXPECT_TRUE(t.object->Enabled());
    EXPECT_EQ(t.object->Disconnect(cookie), platform::com::Ok);
}

INSTANTIATE_TEST_SUITE_P(Modes, FailingHandlerTest,
                         ::testing::Values(FailingSink::Mode::ReturnsFailure,
                                           FailingSink::Mode::ThrowsRunTimeError,
                                           FailingSink::Mode::ThrowsOther));

TEST_F(TimerObjectTest, DestroyingARunningObjectStopsItsTimerAndRemovesItsEntry) {
    int ticksAfterRelease = 0;
    auto* t = new Ticking;
    const auto id = t->Start(10);
    ASSERT_TRUE(t->WaitForTicks(1));
    t->onTick = [&] { ++ticksAfterRelease; };
    const auto live = TimerObject::LiveObjects();
    delete t; // releases the last reference
    EXPECT_EQ(TimerObject::LiveObjects(), live - 1);
    EXPECT_FALSE(service.IsRunning(id));
    EXPECT_FALSE(modTimer::ActiveTimers()->count(modTimer::KeyOf(id)));
    // The next tick of the 10 ms timer would have been due long before this.
    ASSERT_TRUE(PumpPastTimersDueWithin(60ms));
    EXPECT_EQ(ticksAfterRelease, 0);
}

TEST_F(TimerObjectTest, HandlerMayReleaseTheLastReferenceToItsObject) {
    Ticking t;
    t.object->setInterval(10);
    t.onTick = [&] {
        TimerObject* object = std::exchange(t.object, nullptr);
        if (object != nullptr) {
            object->Release();
        }
    };
    t.object->setEnabled(true);
    ASSERT_TRUE(t.WaitForTicks(1));
    // The next tick of the 10 ms timer would have been due long before this.
    ASSERT_TRUE(PumpPastTimersDueWithin(50ms));
    EXPECT_EQ(t.ticks, 1);
    EXPECT_EQ(service.Count(), 0u);
}

TEST_F(TimerObjectTest, TwoObjectsTickIndependently) {
    Ticking a, b;
    a.object->setInterval(100000);
    b.object->setInterval(100000);
    a.object->setEnabled(true);
    b.object->setEnabled(true);
    ASSERT_NE(a.object->TimerId(), b.object->TimerId());
    EXPECT_TRUE(InTable(a.object->TimerId(), a.object));
    EXPECT_TRUE(InTable(b.object->TimerId(), b.object));
    modTimer::TimerProc(a.object->TimerId());
    modTimer::TimerProc(a.object->TimerId());
    modTimer::TimerProc(b.object->TimerId());
    EXPECT_EQ(a.ticks, 2);
    EXPECT_EQ(b.ticks, 1);

    // And on the real loop: a fast one keeps ticking while a slow one keeps its own pace, which
    // is far longer than the test.
    a.object->setInterval(10);
    b.object->setInterval(100000);
    ASSERT_TRUE(a.WaitForTicks(12));
    EXPECT_EQ(b.ticks, 1);
}

} // namespace
