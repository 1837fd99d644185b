// The station's rules without a window: a Station against real ulvo-flash workers and virtual
// controllers, observed through its events and its state as any view would.
#include "image/ApprovedImages.h"
#include "image/ImageLoader.h"
#include "line/Station.h"
#include "tests/support/LineFixture.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempConfigHome.h"
#include "tests/support/UnitImage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The kernel tells the station's port watch of a COM name made or removed at once; a watch that
// was listening would have started the port well within this.
constexpr std::chrono::milliseconds NoticeCeiling{2000};
using line::PortSlot;
using line::Station;
using State = PortSlot::State;

// The result text of a download that was cancelled. The close test compares it to tell a worker
// that stopped by itself from one that was killed.
const QString Cancelled = "Firmware download operation canceled- unit state unknown.";

// Tests first create their controllers, then call Open(), then drive the station. Its signals and
// workers advance only while a wait turns the event loop, so a check made straight after a call
// sees what that call did by itself.
class StationRules : public LineFixture {
protected:
    // Members are destroyed only after TearDown has returned, so without the reset the station
    // would still be alive while the base class takes down its surroundings.
    void TearDown() override {
        line.reset();
        LineFixture::TearDown();
    }
    // Reload() reads the ports that exist at this moment, so controllers made earlier are found
    // here and later ones are left to the port watch. The reference holds until TearDown or
    // another Open().
    Station& Open() {
        line = std::make_unique<Station>();
        line->Reload();
        return *line;
    }
    // A port the station does not know reads as Absent, the same as a known port without its
    // adapter. Where the difference matters, ask Slot() for null. Open() has to come first, as
    // line is null before it.
    State StateOf(int port) const {
        const PortSlot* slot = line->Slot(port);
        return slot ? slot->CurrentState() : State::Absent;
    }
    std::string Said() const { return line->Messages().join("\n").toStdString(); }

    std::unique_ptr<Station> line;
};

TEST_F(StationRules, StartAllQueuesEveryPortAndEachResultShowsInItsSlotAndTheFigures) {
    for (int n : {1, 2, 3}) {
        Controller(n);
    }
    Station& s = Open();
    EXPECT_EQ(s.Ports(), (std::vector<int>{1, 2, 3}));
    int figuresTold = 0;
    line::ShiftFigures figures;
    // Connected before StartAll so that no notice is missed. The last figures are kept to be
    // compared with Shift(), which has to agree with what was signalled.
    QObject::connect(&s, &Station::FiguresChanged, [&](const line::ShiftFigures& f) {
        ++figuresTold;
        figures = f;
    });
    int finished = 0;
    QObject::connect(&s, &Station::PortFinished, [&] { ++finished; });
    QSignalSpy stopped(&s, &Station::AllStopped);
    std::map<int, std::vector<State>> seen;
    QObject::connect(&s, &Station::PortChanged, [&](const PortSlot& slot) {
        std::vector<State>& states = seen[slot.Port()];
        // Progress also raises PortChanged, so a state is noted only when it differs from the last
        // one. Running, Running, Passed is kept as Running, Passed.
        if (states.empty() || states.back() != slot.CurrentState()) {
            states.push_back(slot.CurrentState());
        }
    });
    s.StartAll();
    // Every port is under way at once, though no worker has been started yet: they start from
    // the event loop, one a turn.
    EXPECT_EQ(s.RunningCount(), 3);
    EXPECT_TRUE(s.WorkerProcessIds().empty());
    for (int n : {1, 2, 3}) {
        EXPECT_EQ(StateOf(n), State::Running);
        EXPECT_EQ(s.Slot(n)->Phase(), "preparing");
    }
    // The wait turns the event loop, which lets the queued workers start.
    ASSERT_TRUE(WaitFor([&] { return stopped.count() > 0; }));
    EXPECT_EQ(finished, 3);
    // Three finished downloads give three notices: the figures are told once per result and not on
    // progress.
    EXPECT_EQ(figuresTold, 3);
    EXPECT_EQ(figures.passed, 3);
    EXPECT_EQ(s.Shift().passed, 3);
    for (int n : {1, 2, 3}) {
        EXPECT_EQ(StateOf(n), State::Passed) << s.Slot(n)->ResultText().toStdString();
        EXPECT_EQ(s.Slot(n)->Percent(), 100);
        EXPECT_EQ(s.Slot(n)->DevicePath().toStdString(), controllers[n]->DevicePath());
        // Exactly one way through the states: a port that fell back to Idle or ran twice would
        // leave a longer list.
        EXPECT_EQ(seen[n], (std::vector<State>{State::Running, State::Passed}));
    }
    EXPECT_EQ(s.RunningCount(), 0);
    EXPECT_EQ(Records().size(), 3);
}

TEST_F(StationRules, WithAUnitRequiredOnlyScannedPortsStartAPassClearsTheUnitAFailureKeepsIt) {
    // The script makes the download on COM1 fail while COM2 has none and passes, so one run shows
    // both outcomes.
    Controller(1, "write#100@*:status=7");
    Controller(2);
    Station& s = Open();
    line::StationOptions options;
    options.unitRequired = true;
    s.setOptions(options);
    s.StartAll();
    EXPECT_EQ(s.RunningCount(), 0);
    // Ports refused for the same reason share one line in the message list, while each slot also
    // keeps its own problem text.
    EXPECT_TRUE(s.Messages().contains("Start all: not started, no unit scanned: COM1, COM2."))
        << Said();
    EXPECT_EQ(s.Slot(1)->UnitProblem(),
              "A unit is required: scan the unit's serial number into COM1 first.");
    // A tab is a control character, so the scan is refused and the slot stays without a unit.
    EXPECT_FALSE(s.ScanUnit(1, QString("SN\t1")));
    EXPECT_TRUE(s.Slot(1)->Unit().isEmpty());
    ASSERT_TRUE(s.ScanUnit(1, "SN-1"));
    ASSERT_TRUE(s.ScanUnit(2, "SN-2"));
    // Outside automatic mode a scan names the unit and starts nothing.
    EXPECT_EQ(s.RunningCount(), 0);
    s.StartAll();
    EXPECT_EQ(s.RunningCount(), 2);
    // Taking it would put SN-3 in place of the unit being written.
    EXPECT_FALSE(s.ScanUnit(1, "SN-3")) << "a scan was taken while its download ran";
    ASSERT_TRUE(WaitFor([&] { return s.RunningCount() == 0; }));
    EXPECT_EQ(StateOf(1), State::Failed);
    EXPECT_EQ(s.Slot(1)->Unit(), "SN-1") << "a failed unit must be tried again";
    EXPECT_EQ(StateOf(2), State::Passed);
    EXPECT_TRUE(s.Slot(2)->Unit().isEmpty()) << "a passed unit stayed on the fixture";
    // The failure is told once, under the port and the unit it belonged to.
    EXPECT_EQ(s.Messages().filter("COM1 (SN-1): ").size(), 1) << Said();
    const QStringList records = Records();
    ASSERT_EQ(records.size(), 2);
    QStringList units;
    for (const QString& r : records) {
        units << QJsonDocument::fromJson(r.toUtf8()).object().value("unit").toString();
    }
    // The two downloads end in no fixed order, so the records are sorted before they are compared.
    units.sort();
    EXPECT_EQ(units, QStringList({"SN-1", "SN-2"}));
    // The failed unit goes again on its own scan.
    EXPECT_TRUE(s.StartPort(1));
}

TEST_F(StationRules, AutomaticModeIsAStateThatStartsWhatIsThereAPluggedInAdapterAndAScan) {
    Controller(1);
    Station& s = Open();
    QSignalSpy automatic(&s, &Station::AutomaticChanged);
    EXPECT_FALSE(s.Automatic());
    s.setAutomatic(true);
    EXPECT_TRUE(s.Automatic());
    ASSERT_EQ(automatic.count(), 1);
    EXPECT_TRUE(automatic.first().first().toBool());
    // No event loop has run since the switch, so turning the mode on starts the waiting port
    // within the call itself.
    EXPECT_EQ(s.RunningCount(), 1);
    ASSERT_TRUE(WaitFor([&] { return s.Shift().passed == 1; }));

    // A controller on a port the station did not have: the watch adds it and starts it.
    QSignalSpy ports(&s, &Station::PortsChanged);
    // Reload() is not called again, so only the port watch can bring COM4 in.
    Controller(4);
    ASSERT_TRUE(WaitFor([&] { return s.Shift().passed == 2; }));
    // At least one, as the number of notices for a single new port is not fixed.
    EXPECT_GE(ports.count(), 1);
    EXPECT_EQ(s.Ports(), (std::vector<int>{1, 4}));
    // The next board on the first fixture: a scan in automatic mode starts it.
    ASSERT_TRUE(s.ScanUnit(1, "SN-5"));
    // The scan itself started the port; there was no StartAll or StartPort.
    EXPECT_EQ(s.RunningCount(), 1);
    ASSERT_TRUE(WaitFor([&] { return s.Shift().passed == 3; }));
    // The shift total does not say which port passed. Two completions here show that the third
    // download went to COM1 again.
    EXPECT_EQ(controllers[1]->Counters().completes, 2u);

    s.setAutomatic(false);
    EXPECT_EQ(automatic.count(), 2);
    // Unplugged and plugged in again: nothing starts now.
    controllers[1].reset();
    // The old controller is destroyed on the line above, so the name goes away and comes back,
    // which the watch would see as an adapter plugged in.
    Controller(1);
    // That nothing happens cannot be waited for with a condition, so the loop is turned for as
    // long as a notice could take.
    ASSERT_TRUE(PumpPastTimersDueWithin(NoticeCeiling));
    EXPECT_EQ(s.RunningCount(), 0);
    // RunningCount alone would miss a download that started and ended in the meantime. The new
    // controller would have received its bytes.
    EXPECT_TRUE(controllers[1]->ReceivedBytes().empty());
}

TEST_F(StationRules, ALockedStationOpensAndSendsOnlyApprovedImages) {
    if (const std::string why = TempConfigHome::MachineSystemFile(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    TempConfigHome config;
    const QByteArray approved = UnitImage(3);
    // Only the hash of UnitImage(3) is listed, so both the built-in image and UnitImage(4) are
    // outside the list. The file has to be written before ApprovedImages::Load() below.
    ASSERT_TRUE(TempConfigHome::Write(
        config.SystemFile(), QByteArray::fromStdString("[approved]\nlocked=true\n" +
                                                       Sha256(approved) + "=Ulvo 5.02.001\n")));
    auto& controller = Controller(1);
    Station& s = Open();
    QSignalSpy firmware(&s, &Station::FirmwareChanged);
    s.setApproved(ApprovedImages::Load());
    // Signalled although the image is still the built-in one, because its standing has changed: a
    // view has to show that it may no longer be sent.
    EXPECT_EQ(firmware.count(), 1);
    ASSERT_FALSE(s.Messages().isEmpty());
    const FirmwareImage embedded = ImageLoader::Embedded();
    const QString builtInRefusal =
        QString::fromStdString("Not an approved image: the built-in image (" + embedded.label +
                               ") (sha256 " + embedded.sha256 + "). Ask for an approved image.");
    EXPECT_EQ(s.Messages().last(), builtInRefusal);
    s.StartAll();
    EXPECT_FALSE(s.StartPort(1));
    // StartAll and StartPort each add the refusal once, so the last two messages are the same
    // text.
    EXPECT_EQ(s.Messages().mid(s.Messages().size() - 2),
              QStringList({builtInRefusal, builtInRefusal}));
    // Workers start from the event loop, so the list of processes proves something only after the
    // loop has turned.
    ASSERT_TRUE(PumpRoundTrip());
    EXPECT_TRUE(s.WorkerProcessIds().empty());

    // The QFile closes when the lambda returns, so the whole content is on disk before the path is
    // used.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        const QString path = stateHome.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    };
    const QByteArray other = UnitImage(4);
    const QString otherPath = write("other.bin", other);
    const line::ImageOpening refused = s.OpenFirmware(otherPath);
    EXPECT_FALSE(refused.used);
    // What the window puts in a box, and the message list, say the same.
    EXPECT_EQ(refused.notice.toStdString(), "Not an approved image: " + otherPath.toStdString() +
                                                " (sha256 " + Sha256(other) +
                                                "). Ask for an approved image.");
    EXPECT_EQ(s.Messages().last(), refused.notice);
    // A refused file leaves the former image in place, and no FirmwareChanged is raised for it.
    EXPECT_EQ(s.Firmware().sha256.toStdString(), embedded.sha256);
    EXPECT_EQ(firmware.count(), 1);

    const line::ImageOpening taken = s.OpenFirmware(write("approved.bin", approved));
    EXPECT_TRUE(taken.used) << Said();
    EXPECT_TRUE(taken.notice.isEmpty());
    EXPECT_EQ(firmware.count(), 2);
    EXPECT_EQ(s.Firmware().sha256.toStdString(), Sha256(approved));
    s.StartAll();
    // The image cannot change under a download, queued or running.
    EXPECT_FALSE(s.OpenFirmware(otherPath).used);
    EXPECT_EQ(s.Messages().last(), "The image cannot change while a download runs.");
    ASSERT_TRUE(WaitFor([&] { return s.RunningCount() == 0; }));
    EXPECT_EQ(StateOf(1), State::Passed) << s.Slot(1)->ResultText().toStdString();
    const std::vector<std::uint8_t> flash = controller.Flash();
    // The comparison covers the length as well as the bytes, so the flash has to be exactly as
    // long as the image.
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(flash.data()),
                           static_cast<qsizetype>(flash.size())) == approved);
}

TEST_F(StationRules, AClosePutOffForRunningDownloadsCancelsThemAndGoesThroughOnceAllStopped) {
    for (int n : {1, 2, 3}) {
        Controller(n, {}, 20ms);
    }
    Station& s = Open();
    EXPECT_EQ(s.RequestClose(), Station::CloseAnswer::Close) << "an idle station is kept open";
    s.StartAll();
    // Progress on all three ports means that three workers exist and are sending. Otherwise the
    // cancel could meet a port that is still queued.
    ASSERT_TRUE(WaitFor([&] {
        return s.Slot(1)->Percent() > 0 && s.Slot(2)->Percent() > 0 && s.Slot(3)->Percent() > 0;
    }));
    const std::vector<qint64> pids = s.WorkerProcessIds();
    ASSERT_EQ(pids.size(), 3u);

    // In a kiosk nobody answers a question: the station stays open and says why.
    line::StationOptions kiosk;
    kiosk.kiosk = true;
    s.setOptions(kiosk);
    EXPECT_EQ(s.RequestClose(), Station::CloseAnswer::Stay);
    ASSERT_FALSE(s.Messages().isEmpty());
    EXPECT_EQ(s.Messages().last(), "Downloads are running on 3 port(s): the station stays open. "
                                   "Cancel all, then close it.");
    // Default options end the kiosk mode, so the same request is now answered with a question.
    s.setOptions({});
    ASSERT_EQ(s.RequestClose(), Station::CloseAnswer::Ask);
    // Ask only reports: until ConfirmClose() is called the downloads go on, and the operator can
    // still say no.
    EXPECT_EQ(s.RunningCount(), 3) << "asking cancelled something";

    QSignalSpy ready(&s, &Station::CloseReady);
    QSignalSpy stopped(&s, &Station::AllStopped);
    s.ConfirmClose();
    EXPECT_TRUE(s.Closing());
    // The workers need the event loop to stop, so the station cannot be ready yet when
    // ConfirmClose() returns.
    EXPECT_EQ(ready.count(), 0);
    // Once closing has begun, a further request is told to stay and is not asked again.
    EXPECT_EQ(s.RequestClose(), Station::CloseAnswer::Stay);
    EXPECT_FALSE(s.StartPort(1));
    EXPECT_FALSE(s.Slot(1)->MayStart());
    ASSERT_TRUE(WaitFor([&] { return ready.count() > 0; }));
    EXPECT_EQ(stopped.count(), 1);
    // One notice for the whole station, after the last port has stopped, and not one per port.
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(s.RequestClose(), Station::CloseAnswer::Close);
    // Each worker stopped at a block and said so: none was killed after the grace.
    for (int n : {1, 2, 3}) {
        EXPECT_EQ(s.Slot(n)->ResultText(), Cancelled);
    }
    // A cancelled download leaves a record like any other that began.
    EXPECT_EQ(Records().size(), 3);
}

TEST_F(StationRules, AViewThatComesLaterFindsWhatTheStationSaidAndItsPorts) {
    Controller(2);
    Station& s = Open();
    // Called before any view could be connected, so its message can be found later only if the
    // station keeps it.
    s.PinSlots();
    s.StartPort(2);
    // A queued port counts as running from the call on, so this does not end before the download
    // has.
    ASSERT_TRUE(WaitFor([&] { return s.RunningCount() == 0; }));
    // A second view made now reads the same state the first was told of.
    EXPECT_EQ(s.Ports(), std::vector<int>{2});
    EXPECT_EQ(s.Slot(2)->CurrentState(), State::Passed);
    EXPECT_GE(s.Messages().size(), 1) << "the pin line was not kept";
    // A port that was never there gives null and not an empty slot, so callers have to check.
    EXPECT_EQ(s.Slot(7), nullptr);
}

} // namespace
