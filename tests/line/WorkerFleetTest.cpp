// The one worker fleet that ulvo-flash and the station both run, against real ulvo-flash
// workers and virtual controllers: each port's events under its own key, the start queue, a
// port cancelled while it waits, the cancel grace and kill all.
#include "line/WorkerFleet.h"
#include "link/TComm.h"
#include "tests/support/LineFixture.h"
#include "tests/support/PumpUntil.h"
#include "worker/WorkerProcess.h"

#include <csignal>
#include <gtest/gtest.h>
#include <map>

namespace {

using namespace std::chrono_literals;

const QString NotStarted = "Cancelled before the download began; nothing was sent.";

bool Alive(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

WorkerFleet::Job JobFor(int port) {
    return {QString("COM%1").arg(port), {}, {}, {}};
}

// What the fleet said, by key.
struct Heard {
    explicit Heard(WorkerFleet& fleet) {
        QObject::connect(&fleet, &WorkerFleet::Started,
                         [this](int key, const WorkerStart& s) { started[key] = s; });
        QObject::connect(&fleet, &WorkerFleet::Progressed,
                         [this](int key, const WorkerProgress&) { ++progress[key]; });
        QObject::connect(&fleet, &WorkerFleet::MessageRead,
                         [this](int key, const WorkerMessage&) { ++messages[key]; });
        QObject::connect(&fleet, &WorkerFleet::Finished,
                         [this](int key, const WorkerResult& r) { finished[key] = r; });
        QObject::connect(&fleet, &WorkerFleet::GraceEnded, [this](int key) { ++graceEnded[key]; });
        QObject::connect(&fleet, &WorkerFleet::AllStopped, [this] {
            ++allStopped;
            finishedAtAllStopped = finished.size();
        });
    }

    std::map<int, WorkerStart> started;
    std::map<int, int> progress;
    std::map<int, int> messages;
    std::map<int, WorkerResult> finished;
    std::map<int, int> graceEnded;
    int allStopped = 0;
    std::size_t finishedAtAllStopped = 0;
};

class Fleet : public LineFixture {};

TEST_F(Fleet, EachPortsEventsComeUnderItsKeyAndAllStoppedOnceAfterTheLast) {
    Controller(1);
    Controller(2);
    WorkerFleet fleet("ulvo-flash", WorkerProcess::DefaultProgram());
    Heard heard(fleet);
    // Keys need not be port numbers: ulvo-flash keys its ports by their place on its line.
    fleet.Add(0);
    fleet.Add(7);
    ASSERT_TRUE(fleet.Start(0, JobFor(2)));
    ASSERT_TRUE(fleet.Start(7, JobFor(1)));
    EXPECT_FALSE(fleet.Start(7, JobFor(1))) << "a busy port was started again";
    EXPECT_FALSE(fleet.Start(3, JobFor(1))) << "a port never added was started";
    ASSERT_TRUE(WaitFor([&] { return heard.allStopped > 0; }));
    ASSERT_TRUE(PumpRoundTrip());
    EXPECT_EQ(heard.allStopped, 1);
    EXPECT_EQ(heard.finishedAtAllStopped, 2u);
    EXPECT_EQ(heard.started[0].device.toStdString(), controllers[2]->DevicePath());
    EXPECT_EQ(heard.started[7].device.toStdString(), controllers[1]->DevicePath());
    for (int key : {0, 7}) {
        EXPECT_TRUE(heard.finished[key].ok) << heard.finished[key].reason.toStdString();
        EXPECT_GT(heard.progress[key], 0);
        // Start, phases, lines, progress and the result: every message under its key.
        EXPECT_GT(heard.messages[key], heard.progress[key] + 1);
    }
    EXPECT_EQ(fleet.BusyCount(), 0);
    EXPECT_TRUE(fleet.ProcessIds().empty());
    EXPECT_EQ(Records().size(), 2);
}

TEST_F(Fleet, WorkersStartFromTheEventLoopAndOneCancelledWhileWaitingSendsNothing) {
    for (int n : {1, 2, 3}) {
        Controller(n);
    }
    WorkerFleet fleet("ulvo-station", WorkerProcess::DefaultProgram());
    Heard heard(fleet);
    for (int n : {1, 2, 3}) {
        fleet.Add(n);
        ASSERT_TRUE(fleet.Start(n, {QString("COM%1").arg(n), {}, QString("SN-%1").arg(n), {}}));
    }
    // A start costs a fork and an exec: none is made inside Start, so a start of many ports
    // never holds up the caller's event loop.
    EXPECT_TRUE(fleet.ProcessIds().empty());
    EXPECT_EQ(fleet.BusyCount(), 3);
    fleet.Cancel(3);
    ASSERT_EQ(heard.finished.count(3), 1u) << "a waiting port's cancel did not end it at once";
    EXPECT_EQ(heard.finished[3].outcome, OutcomeKind::Cancelled);
    EXPECT_EQ(heard.finished[3].reason, NotStarted);
    EXPECT_EQ(heard.finished[3].unit, "SN-3");
    EXPECT_EQ(heard.messages[3], 1) << "ulvo-flash's outputs see the result as a message";
    EXPECT_FALSE(fleet.Busy(3));
    ASSERT_TRUE(WaitFor([&] { return heard.allStopped > 0; }));
    EXPECT_EQ(heard.finishedAtAllStopped, 3u);
    EXPECT_TRUE(heard.finished[1].ok);
    EXPECT_TRUE(heard.finished[2].ok);
    EXPECT_EQ(heard.started.count(3), 0u);
    EXPECT_TRUE(controllers[3]->ReceivedBytes().empty());
    EXPECT_EQ(Records().size(), 2);
}

TEST_F(Fleet, ACancelledWorkerThatCannotReachABlockIsKilledWhenTheGraceEnds) {
    // A worker waits out three response periods for a block that is never answered; a grace
    // shorter than that would kill workers that were about to end with their result.
    EXPECT_GT(WorkerFleet::CancelGrace, 3 * TComm::ResponsePeriod);
    Controller(1, "write#1@*:silent");
    WorkerFleet fleet("ulvo-station", WorkerProcess::DefaultProgram());
    fleet.setCancelGrace(300ms);
    Heard heard(fleet);
    fleet.Add(1);
    ASSERT_TRUE(fleet.Start(1, JobFor(1)));
    // The first progress comes as the first block goes out, which is never answered.
    ASSERT_TRUE(WaitFor([&] { return heard.progress[1] > 0; }));
    const std::vector<qint64> pids = fleet.ProcessIds();
    ASSERT_EQ(pids.size(), 1u);
    fleet.Cancel(1);
    ASSERT_TRUE(WaitFor([&] { return heard.finished.count(1) == 1; }));
    EXPECT_EQ(heard.graceEnded[1], 1);
    EXPECT_EQ(heard.finished[1].outcome, OutcomeKind::WorkerLost);
    EXPECT_FALSE(Alive(pids[0]));
    EXPECT_EQ(heard.allStopped, 1);
}

TEST_F(Fleet, KillAllStopsEveryWorkerAtOnceAndEndsTheWaitingOnesUnstarted) {
    Controller(1, "write#1@*:silent");
    Controller(2, "write#1@*:silent");
    Controller(3);
    WorkerFleet fleet("ulvo-flash", WorkerProcess::DefaultProgram());
    Heard heard(fleet);
    for (int n : {1, 2, 3}) {
        fleet.Add(n);
    }
    ASSERT_TRUE(fleet.Start(1, JobFor(1)));
    ASSERT_TRUE(fleet.Start(2, JobFor(2)));
    ASSERT_TRUE(WaitFor([&] { return heard.progress[1] > 0 && heard.progress[2] > 0; }));
    const std::vector<qint64> pids = fleet.ProcessIds();
    ASSERT_EQ(pids.size(), 2u);
    ASSERT_TRUE(fleet.Start(3, JobFor(3)));
    fleet.KillAll();
    ASSERT_EQ(heard.finished.count(3), 1u);
    EXPECT_EQ(heard.finished[3].reason, NotStarted);
    ASSERT_TRUE(WaitFor([&] { return heard.allStopped > 0; }));
    for (int n : {1, 2}) {
        EXPECT_EQ(heard.finished[n].outcome, OutcomeKind::WorkerLost);
    }
    EXPECT_TRUE(heard.graceEnded.empty());
    for (qint64 pid : pids) {
        EXPECT_FALSE(Alive(pid)) << pid;
    }
    EXPECT_TRUE(controllers[3]->ReceivedBytes().empty());
}

TEST_F(Fleet, AFleetDestroyedMidDownloadLeavesNoWorkerAndSaysNothing) {
    Controller(1, {}, 20ms);
    qint64 pid = 0;
    int finished = 0;
    {
        WorkerFleet fleet("ulvo-station", WorkerProcess::DefaultProgram());
        Heard heard(fleet);
        QObject::connect(&fleet, &WorkerFleet::Finished, [&] { ++finished; });
        fleet.Add(1);
        ASSERT_TRUE(fleet.Start(1, JobFor(1)));
        ASSERT_TRUE(WaitFor([&] { return heard.progress[1] > 0; }));
        pid = fleet.ProcessIds().at(0);
    }
    EXPECT_FALSE(Alive(pid));
    EXPECT_EQ(finished, 0);
}

} // namespace
