// Figures for the timer component as the program uses it:
// - lateness of each tick of a 100 ms TimerObject against its ideal schedule, over 50 ticks
//   (goals: mean below 2 ms, worst below 10 ms);
// - time to create a TimerObject through the component service, the first one including
//   loading libPulsix.so (goal: below 20 ms).
// Runs with a private XDG_DATA_HOME so the registry lookup never touches the user's store.
#include "platform/component/ComponentService.h"
#include "platform/component/TimerObjectInterfaces.h"
#include "platform/component/TimerObjectRef.h"
#include "platform/error/RunTimeError.h"
#include "platform/registry/RegistryService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

constexpr std::int32_t PeriodMs = 100;
constexpr int Ticks = 50;
constexpr int WarmCreations = 200;

double Ms(std::int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    QCoreApplication app(argc, argv);

    try {
        QElapsedTimer clock;
        clock.start();
        // The registry store is opened (and in a fresh data folder, created) by the first
        // lookup; timed on its own so the library's share of the first creation shows.
        platform::ComponentService::RegisteredPath(platform::com::CLSID_TimerObject);
        const std::int64_t newStoreNs = clock.nsecsElapsed();
        platform::reg::CloseStore();
        clock.restart();
        platform::ComponentService::RegisteredPath(platform::com::CLSID_TimerObject);
        const std::int64_t storeNs = clock.nsecsElapsed();
        clock.restart();
        auto first = platform::TimerObjectRef::Create([] {});
        const std::int64_t coldNs = clock.nsecsElapsed();

        std::vector<std::int64_t> warmNs;
        for (int i = 0; i < WarmCreations; ++i) {
            clock.restart();
            auto timer = platform::TimerObjectRef::Create([] {});
            warmNs.push_back(clock.nsecsElapsed());
        }
        std::sort(warmNs.begin(), warmNs.end());
        std::printf("registry lookup opening the store: new store %.3f ms, existing store %.3f ms "
                    "(the program has it open before it creates its timer)\n",
                    Ms(newStoreNs), Ms(storeNs));
        std::printf("create TimerObject, first (loads libPulsix.so): %.3f ms (goal < 20 ms)\n",
                    Ms(coldNs));
        std::printf("create TimerObject, library loaded: median %.3f ms, worst %.3f ms over %d\n",
                    Ms(warmNs[warmNs.size() / 2]), Ms(warmNs.back()), WarmCreations);

        std::vector<double> latenessMs;
        QEventLoop loop;
        QElapsedTimer sinceEnable;
        auto timer = platform::TimerObjectRef::Create([&] {
            const double ideal = static_cast<double>(latenessMs.size() + 1) * PeriodMs;
            latenessMs.push_back(Ms(sinceEnable.nsecsElapsed()) - ideal);
            if (static_cast<int>(latenessMs.size()) == Ticks) {
                loop.quit();
            }
        });
        timer->setInterval(PeriodMs);
        sinceEnable.start();
        timer->setEnabled(true);
        loop.exec();
        timer->setEnabled(false);

        const double mean =
            std::accumulate(latenessMs.begin(), latenessMs.end(), 0.0) / latenessMs.size();
        const auto [early, late] = std::minmax_element(latenessMs.begin(), latenessMs.end());
        std::printf("tick lateness, %d ms period, %d ticks: mean %.3f ms, worst %.3f ms, "
                    "earliest %.3f ms (goals: mean < 2 ms, worst < 10 ms)\n",
                    PeriodMs, Ticks, mean, *late, *early);
    } catch (const platform::RunTimeError& error) {
        std::fprintf(stderr, "Run-time error %d: %s\n", error.Number(), error.what());
        return 1;
    }
    return 0;
}
