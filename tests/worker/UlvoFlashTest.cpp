// ulvo-flash as a user runs it: real worker processes, one ulvo-sim per port on a
// pseudo-terminal, a private data and state folder.
#include "image/ImageLoader.h"
#include "records/DownloadRecordLog.h"
#include "tests/support/FlashProcesses.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempConfigHome.h"
#include "tests/support/TempDataHome.h"
#include "worker/Worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <unistd.h>

namespace {

using namespace flash_test;

// Compared with == and not contains(), both with a "text" event and with a result's "reason", so
// the punctuation counts too: the hyphen follows "canceled" with no space before it.
const char* const CancelLine = "Firmware download operation canceled- unit state unknown.";

// Shared ground for the tests below. Most start a simulator per port, run the tool to its end or
// live, sort its events with ByPort() and then read what was left on disk with Records(). Where
// the flash is compared, the simulator is stopped first and its Flash() read afterwards.
class UlvoFlash : public SimFixture {
protected:
    // The bytes a download sends are the image's; the rest of the flash stays erased.
    static void ExpectWholeImage(const QByteArray& flash, const std::string& port) {
        // Loaded on the first call and kept for the later ones, as a function-local static.
        static const FirmwareImage image = ImageLoader::Embedded();
        // An ASSERT in a helper leaves the helper, not the test that called it: after a wrong size
        // the two comparisons below are skipped, but the test goes on to its next port.
        ASSERT_EQ(flash.size(), 524288) << port;
        // Compares the half-open range from..to of the image with the same offsets of the flash.
        // The image side is plain pointer arithmetic with no bounds check, so `to` must not pass
        // the end of the image's bytes.
        const auto sent = [&](std::size_t from, std::size_t to) {
            return QByteArray(reinterpret_cast<const char*>(image.bytes.data()) + from,
                              static_cast<qsizetype>(to - from)) ==
                   flash.mid(static_cast<qsizetype>(from), static_cast<qsizetype>(to - from));
        };
        // The two ranges leave gaps on purpose of the comparison: bytes 0 to 7, 0xC000 to 0xFFFF
        // and the last byte, 0x7FFFF, are not looked at. That is 8 + 16384 + 1 = 16393 of the
        // 524288 bytes; the other 507895 must equal the image.
        EXPECT_TRUE(sent(8, 0xC000)) << port;
        EXPECT_TRUE(sent(0x10000, 0x7FFFF)) << port;
    }

    // Events keep their order of arrival within a port, which is what lets the tests take front()
    // as the start line and back() as the result. A port has a key here only if it had an event,
    // so a key that is found has a non-empty list.
    std::map<QString, std::vector<QJsonObject>> ByPort(const RunResult& run) {
        std::map<QString, std::vector<QJsonObject>> ports;
        for (const QJsonObject& event : run.events) {
            // The run's summary carries no port and is left out here; tests read it from
            // run.events instead.
            if (event.contains("port")) {
                ports[event.value("port").toString()].push_back(event);
            }
        }
        return ports;
    }

    // Reads the records file as it stands now, one JSON object per line in file order. Call it
    // after the run has ended, or a record still to come is missed.
    std::vector<QJsonObject> Records() {
        std::vector<QJsonObject> records;
        QFile file(QString::fromStdString(state_.RecordsFile()));
        // No file counts as no records, not as a failure: the tests in which nothing may be sent
        // expect an empty list.
        if (!file.open(QIODevice::ReadOnly)) {
            return records;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The newline that ends the last record makes split() return an empty piece after it:
            // "a\nb\n" gives "a", "b" and "". Counting that piece would add a record that is not
            // there.
            if (!line.isEmpty()) {
                QJsonParseError error{};
                // The object is added before the parse error is checked, so a damaged line still
                // counts as a record, an empty one, and the failure below shows its text.
                records.push_back(QJsonDocument::fromJson(line, &error).object());
                EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            }
        }
        return records;
    }

    TempStateHome state_;
};

// Ports 2 and 4 fail in two different ways, a link that vanishes and a write answered with an
// error status, between three ports that must complete. One run so shows both reasons, the mixed
// summary and the whole images of the others.
TEST_F(UlvoFlash, OnePortsFailuresNeverStopTheOthers) {
    auto com1 = StartSim(1);
    auto com2 = StartSim(2, {"--fault", "write#500:vanish"});
    auto com3 = StartSim(3);
    auto com4 = StartSim(4, {"--fault", "write#100@*:status=7"});
    auto com5 = StartSim(5);
    const RunResult run = RunFlash({"--json", "COM1", "COM2", "COM3", "COM4", "COM5"});

    EXPECT_EQ(run.exit, 1) << run.err.toStdString();
    EXPECT_EQ(run.unparsed, 0) << "--json writes only JSON lines";
    auto ports = ByPort(run);
    // Five and not six, since the summary has no port. The ASSERT also covers the lookups by name
    // further down, where operator[] would quietly make an empty entry for a missing port.
    ASSERT_EQ(ports.size(), 5u);
    std::map<QString, QJsonObject> results;
    for (auto& [port, events] : ports) {
        // The result is each port's last line, and there is exactly one.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().value("event").toString(), "result") << port.toStdString();
        int resultCount = 0;
        for (const QJsonObject& e : events) {
            // Counted over the port's whole list, because checking back() alone would miss a
            // second result earlier on.
            resultCount += e.value("event").toString() == "result" ? 1 : 0;
        }
        EXPECT_EQ(resultCount, 1) << port.toStdString();
        results[port] = events.back();
        const QJsonObject& start = events.front();
        EXPECT_EQ(start.value("event").toString(), "start");
        EXPECT_EQ(start.value("image_size").toInt(), 524288);
        // A SHA-256 is 32 bytes, so 64 hexadecimal digits.
        EXPECT_EQ(start.value("image_sha256").toString().size(), 64);
        // The start line gives the terminal device behind the COM name, not the name's own link.
        EXPECT_TRUE(start.value("device").toString().startsWith("/dev/pts/"));
    }
    for (const char* ok : {"COM1", "COM3", "COM5"}) {
        EXPECT_TRUE(results[ok].value("ok").toBool()) << ok;
        EXPECT_FALSE(results[ok].contains("reason")) << ok;
        bool sawComplete = false;
        bool sawProgress = false;
        for (const QJsonObject& e : ports[ok]) {
            // An event without "text" reads as an empty string and so does not match; every kind
            // of event can go through the same test.
            sawComplete |= e.value("text").toString() == "Firmware Write Complete.";
            if (e.value("event").toString() == "progress") {
                sawProgress = true;
                EXPECT_TRUE(e.contains("percent") && e.contains("bytes_per_s") &&
                            e.contains("seconds_left") && e.contains("bytes"));
                EXPECT_GE(e.value("percent").toInt(), 0);
                EXPECT_LE(e.value("percent").toInt(), 100);
            }
        }
        EXPECT_TRUE(sawComplete) << ok;
        EXPECT_TRUE(sawProgress) << ok;
    }
    EXPECT_FALSE(results["COM2"].value("ok").toBool());
    // The reasons are checked in pieces, since the full sentence holds details of the link that
    // this test does not fix.
    EXPECT_TRUE(results["COM2"].value("reason").toString().contains("was lost"))
        << results["COM2"].value("reason").toString().toStdString();
    // ulvo-flash has no Reload button: it is run again.
    EXPECT_TRUE(results["COM2"].value("reason").toString().contains(
        "unplugged. Plug the adapter in and try again."))
        << results["COM2"].value("reason").toString().toStdString();
    EXPECT_FALSE(results["COM2"].value("reason").toString().contains("Reload"));
    EXPECT_FALSE(results["COM4"].value("ok").toBool());
    EXPECT_TRUE(results["COM4"].value("reason").toString().contains(
        "Firmware write operation failed. (Ulvo Error: Onboard Flash Programming Failed)"))
        << results["COM4"].value("reason").toString().toStdString();

    ASSERT_FALSE(run.events.empty());
    // The summary must be the last line of the whole run, after the results of all five ports.
    const QJsonObject summary = run.events.back();
    EXPECT_EQ(summary.value("event").toString(), "summary");
    EXPECT_FALSE(summary.contains("port"));
    EXPECT_EQ(summary.value("completed").toInt(), 3);
    EXPECT_EQ(summary.value("failed").toInt(), 2);
    EXPECT_FALSE(summary.value("ok").toBool());

    // Only the three completed ports are stopped and compared; the downloads on COM2 and COM4
    // broke off, so no whole image is expected there.
    com1->Stop();
    com3->Stop();
    com5->Stop();
    ExpectWholeImage(com1->Flash(), "COM1");
    ExpectWholeImage(com3->Flash(), "COM3");
    ExpectWholeImage(com5->Flash(), "COM5");

    const std::vector<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 5u);
    std::set<QString> failed;
    for (const QJsonObject& r : records) {
        EXPECT_EQ(r.value("program").toString(), "ulvo-flash");
        // The five workers each hash the image for themselves or are told its hash; either way the
        // records must agree with COM1's start line.
        EXPECT_EQ(r.value("image_sha256").toString(),
                  ports["COM1"].front().value("image_sha256").toString());
        if (!r.value("ok").toBool()) {
            failed.insert(r.value("port").toString());
            EXPECT_FALSE(r.value("reason").toString().isEmpty());
        }
    }
    // With five records asserted above, this set says both which ports failed and that the other
    // records are marked ok.
    EXPECT_EQ(failed, (std::set<QString>{"COM2", "COM4"}));
}

// The bad name stands between two good ones. A tool that checked each port just before starting it
// would already have sent something to COM1; zero frames at both simulators shows that the whole
// list is checked first.
TEST_F(UlvoFlash, AnUnknownPortStopsTheRunBeforeAnythingIsSent) {
    auto com1 = StartSim(1);
    auto com2 = StartSim(2);
    const RunResult run = RunFlash({"COM1", "COM7", "COM2"});
    EXPECT_EQ(run.exit, 2);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith("ulvo-flash: COM7 does not exist")) << run.err.toStdString();
    // Stop() ends the simulator and returns its summary, whose frame count is the controller's own
    // word that nothing arrived.
    EXPECT_TRUE(com1->Stop().contains("frames: 0 received"));
    EXPECT_TRUE(com2->Stop().contains("frames: 0 received"));
    EXPECT_TRUE(Records().empty());
}

// Each row runs the program anew against the same idle simulator, and the frame count at the end
// speaks for all rows together.
TEST_F(UlvoFlash, SetUpErrorsExitTwoWithOneLine) {
    auto com1 = StartSim(1);
    struct Row {
        QStringList arguments;
        const char* error;
    };
    const QString missing = folder_.filePath("missing.hex");
    // The two --record-id rows differ in what is refused. Without --worker the option itself is
    // out of place, though its UUID is well formed; with --worker the option is allowed and the
    // text is refused for its braces and capitals.
    for (const Row& row :
         {Row{{"--image", missing, "COM1"}, "cannot be read: No such file or directory"},
          Row{{"--bogus", "COM1"}, "Unknown option 'bogus'"},
          Row{{"COM1", "COM1"}, "COM1 is given twice"},
          Row{{"LPT1"}, "\"LPT1\" is not a port name"}, Row{{}, "no port given"},
          Row{{"--record-id", "1b4e28ba-2fa1-41d2-883f-0016d3cca427", "COM1"},
              "--record-id is for a worker"},
          Row{{"--worker", "COM1", "--record-id", "{1B4E28BA-2FA1-41D2-883F-0016D3CCA427}"},
              "--record-id needs a UUID in lower case without braces"}}) {
        const RunResult run = RunFlash(row.arguments);
        EXPECT_EQ(run.exit, 2) << row.error;
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(row.error)) << run.err.toStdString();
    }
    EXPECT_TRUE(com1->Stop().contains("frames: 0 received"));
}

// A port and its unit as one argument: every way it is refused, in one line before anything is
// sent; a unit that is taken lets the port's own check speak.
TEST_F(UlvoFlash, APortWithItsUnitIsCheckedBeforeAnythingIsSent) {
    auto com1 = StartSim(1);
    struct Row {
        QStringList arguments;
        const char* error;
    };
    // In "SN\x01-2" the dash ends the hex escape; written "\x012" it would be the one character
    // 0x12. "com1=SN-2" beside "COM1=SN-1" shows that duplicates are found whatever the letter
    // case. "com9=A=B" is split at its first "=", into the port com9 and the unit A=B.
    for (const Row& row : {
             Row{{"COM1="}, "\"COM1=\" names no unit: write COM1=SERIAL"},
             Row{{"COM1=SN-1", "COM1="}, "\"COM1=\" names no unit"},
             Row{{"COM1=SN\x01-2"}, "the unit for COM1 holds a control character"},
             Row{{"COM1=" + QString(65, 'x')}, "the unit for COM1 has 65 characters"},
             Row{{"LPT1=SN"}, "\"LPT1\" is not a port name"},
             Row{{"COM1=SN-1", "com1=SN-2"}, "COM1 is given twice"},
             Row{{"COM1=SN-1", "COM1"}, "COM1 is given twice"},
             Row{{"--all", "COM1=SN-1"}, "--all takes no ports and so no units"},
             Row{{"--all", "COM1"}, "give either --all or ports, not both."},
             Row{{"--unit", "SN-1", "COM1"}, "name a port's unit as PORT=UNIT"},
             // Taken as a unit: the port, named as lines name it, is what stops the run.
             Row{{"COM1=SN-1", "com9=A=B"}, "COM9 does not exist"},
         }) {
        const RunResult run = RunFlash(row.arguments);
        const std::string shown = row.arguments.join(' ').toStdString();
        EXPECT_EQ(run.exit, 2) << shown;
        EXPECT_TRUE(run.out.isEmpty()) << shown;
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("ulvo-flash: ")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(row.error)) << shown << ": " << run.err.toStdString();
        // The message tells of the control character without repeating it, so the raw byte does
        // not reach the user's terminal.
        EXPECT_FALSE(run.err.contains('\x01')) << shown;
    }
    EXPECT_TRUE(com1->Stop().contains("frames: 0 received"));
    EXPECT_TRUE(Records().empty());
}

TEST_F(UlvoFlash, EachUnitTravelsWithItsPortToItsEventsAndRecord) {
    auto com1 = StartSim(1);
    auto com2 = StartSim(2);
    // A unit may hold "="; the port before the first one is named as records name it.
    const RunResult run = RunFlash({"--json", "COM1=SN-0042", "com2=A=B"});
    EXPECT_EQ(run.exit, 0) << run.err.toStdString();
    // Keyed by the name the events and records use: the argument said "com2", the key is COM2.
    const std::map<QString, QString> units{{"COM1", "SN-0042"}, {"COM2", "A=B"}};
    auto ports = ByPort(run);
    ASSERT_EQ(ports.size(), 2u);
    for (auto& [port, events] : ports) {
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().value("event").toString(), "start");
        EXPECT_EQ(events.front().value("unit").toString(), units.at(port)) << port.toStdString();
        EXPECT_EQ(events.back().value("event").toString(), "result");
        EXPECT_TRUE(events.back().value("ok").toBool());
        EXPECT_EQ(events.back().value("unit").toString(), units.at(port)) << port.toStdString();
    }
    const std::vector<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 2u);
    for (const QJsonObject& r : records) {
        const QString port = r.value("port").toString();
        // at() throws for an unknown key, so a record for an unexpected port is turned into a
        // plain failure before the lookup.
        ASSERT_TRUE(units.count(port)) << port.toStdString();
        EXPECT_EQ(r.value("unit").toString(), units.at(port)) << port.toStdString();
        EXPECT_TRUE(r.value("ok").toBool());
    }
    com1->Stop();
    com2->Stop();
    ExpectWholeImage(com1->Flash(), "COM1");
    ExpectWholeImage(com2->Flash(), "COM2");
}

// Run without --json, so the checks are on text. COM3 has no unit and shows that the brackets are
// left out then, not printed empty.
TEST_F(UlvoFlash, PlainResultLinesNameTheUnitBesideThePort) {
    auto com1 = StartSim(1);
    auto com2 = StartSim(2, {"--fault", "write#100:vanish"});
    auto com3 = StartSim(3);
    const RunResult run = RunFlash({"COM1=SN-0042", "COM2=SN-0043", "COM3"});
    EXPECT_EQ(run.exit, 1) << run.err.toStdString();
    const QString out = QString::fromUtf8(run.out);
    // The newline before the port ties the text to the start of a line and the one after it to the
    // end, so a longer line that merely holds these words does not pass.
    EXPECT_TRUE(out.contains("\nCOM1 (SN-0042): completed\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("\nCOM2 (SN-0043): failed: ")) << out.toStdString();
    EXPECT_TRUE(out.contains("\nCOM3: completed\n")) << out.toStdString();
    // The lines on the way stay led by the port alone.
    EXPECT_TRUE(out.contains("\nCOM1: Firmware Write Complete.\n")) << out.toStdString();
    // The text stops before the elapsed time, which differs from run to run.
    EXPECT_TRUE(out.contains("ulvo-flash: 2 of 3 ports completed in ")) << out.toStdString();
    EXPECT_TRUE(out.contains("; not completed: COM2 (SN-0043)\n")) << out.toStdString();
    EXPECT_EQ(Records().size(), 3u);
}

// A network port that cannot be reached: its record and result still name the unit.
TEST_F(UlvoFlash, AUnitOnANetworkPortThatIsNotReachedIsInItsResultAndRecord) {
    // Made first and kept to the end of the test: the address it hands out is the port's name in
    // the argument, the events and the record.
    const LoopbackListener refusing(LoopbackListener::Mode::Closed);
    const QString address = QString::fromStdString(refusing.Address("tcp"));
    const RunResult run = RunFlash({"--json", address + "=SN-9"});
    // The same status as for a COM name that does not exist, but the outcome differs otherwise:
    // that run stops with no output and no record, while this port gets both a result and a
    // record.
    EXPECT_EQ(run.exit, 2) << run.err.toStdString();
    auto ports = ByPort(run);
    ASSERT_EQ(ports.count(address), 1u) << run.out.toStdString();
    // back() needs no further check, since ByPort() makes a key only when it adds an event.
    const QJsonObject result = ports[address].back();
    EXPECT_EQ(result.value("event").toString(), "result");
    EXPECT_EQ(result.value("outcome").toString(), "set-up");
    EXPECT_EQ(result.value("unit").toString(), "SN-9");
    const std::vector<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].value("port").toString(), address);
    EXPECT_EQ(records[0].value("unit").toString(), "SN-9");
    EXPECT_EQ(records[0].value("outcome").toString(), "set-up");
}

// The worker checks a unit it is given as a set-up error that still ends in a result, and
// never passes the text on.
TEST_F(UlvoFlash, AWorkerRefusesAUnitThatIsNoSerialNumber) {
    auto com3 = StartSim(3);
    QProcess worker;
    worker.setProcessEnvironment(ProgramEnvironment());
    // The unit holds ESC [2J, which a terminal takes as an order to clear the screen. The program
    // is started directly as a worker, so it is the worker's own check that is met here.
    worker.start(ProgramPath("ulvo-flash"), {"--worker", "COM3", "--unit", "SN\x1b[2J"});
    ASSERT_TRUE(worker.waitForFinished(HangCeilingMs));
    EXPECT_EQ(worker.exitCode(), 2);
    // Only standard output is parsed; the standard error passed on is empty, so nothing in this
    // test depends on it.
    const RunResult run = ParseRun(worker.exitCode(), worker.readAllStandardOutput(), {});
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].value("event").toString(), "result");
    EXPECT_EQ(run.events[0].value("outcome").toString(), "set-up");
    // toString() gives an empty string for a missing key as well, so a result without "unit"
    // passes too. What may not appear is the refused text.
    EXPECT_EQ(run.events[0].value("unit").toString(), "");
    EXPECT_TRUE(run.events[0].value("reason").toString().startsWith(
        "the unit for COM3 holds a control character"));
    EXPECT_TRUE(com3->Stop().contains("frames: 0 received"));
    EXPECT_TRUE(Records().empty());
}

// The test reads the program's output through a pipe, which is what makes it choose plain lines
// without being told.
TEST_F(UlvoFlash, PlainLinesLedByThePortWhenNotATerminal) {
    auto com1 = StartSim(1);
    const RunResult run = RunFlash({"COM1"});
    EXPECT_EQ(run.exit, 0) << run.err.toStdString();
    const QString out = QString::fromUtf8(run.out);
    EXPECT_TRUE(out.contains("COM1: Comm Port 1 opened\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("COM1: Firmware Write Complete.\n"));
    EXPECT_TRUE(out.contains("COM1: completed\n"));
    // "1 of 1 port", against "2 of 3 ports" in the test of units above: the noun follows the
    // total.
    EXPECT_TRUE(out.contains("ulvo-flash: 1 of 1 port completed in "));
    EXPECT_EQ(Records().size(), 1u);
}

// Every port has written at least `percent` of its image.
auto AllAtLeast(int ports, int percent) {
    // Returns a condition for LiveFlash::WaitFor(). The two numbers are captured by value, as the
    // condition is used after this call has returned. It looks through the events gathered so far
    // and collects port names in a set, so many lines from COM1 still count as one port. With (3,
    // 2), a port at 1 % does not count yet; with percent 0, a port's first progress line is
    // enough.
    return [ports, percent](const RunResult& run) {
        std::set<QString> far;
        for (const QJsonObject& e : run.events) {
            if (e.value("event").toString() == "progress" &&
                e.value("percent").toInt() >= percent) {
                far.insert(e.value("port").toString());
            }
        }
        return static_cast<int>(far.size()) == ports;
    };
}

TEST_F(UlvoFlash, CtrlCCancelsEveryPortAtItsNextBlock) {
    // Slow block writes, so the downloads are surely under way when the signal comes.
    auto com1 = StartSim(1, {"--write-ms", "3"});
    auto com2 = StartSim(2, {"--write-ms", "3"});
    auto com3 = StartSim(3, {"--write-ms", "3"});
    LiveFlash run({"COM1", "COM2", "COM3"});
    // The signal may go out only after this wait: a port not yet downloading has no next block to
    // be cancelled at, and its result could read differently.
    ASSERT_TRUE(run.WaitFor(AllAtLeast(3, 2), "every port at 2 %"));
    run.Signal(SIGINT);
    const RunResult result = run.Finish();
    EXPECT_EQ(result.exit, 1);
    for (auto& [port, events] : ByPort(result)) {
        bool cancelLine = false;
        for (const QJsonObject& e : events) {
            // The line has to come as an event of its own and again as the result's reason, so it
            // is looked for twice.
            cancelLine |= e.value("text").toString() == CancelLine;
        }
        EXPECT_TRUE(cancelLine) << port.toStdString();
        EXPECT_EQ(events.back().value("event").toString(), "result");
        EXPECT_EQ(events.back().value("reason").toString(), CancelLine) << port.toStdString();
    }
    // All three ports are counted under "cancelled" in the summary, the run's last event.
    EXPECT_EQ(result.events.back().value("cancelled").toInt(), 3);
    // Finish() has returned, so a worker found now would have outlived the program that started
    // it.
    EXPECT_EQ(WorkersAlive(state_.Path()), 0);
    const std::vector<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 3u);
    for (const QJsonObject& r : records) {
        EXPECT_EQ(r.value("reason").toString(), CancelLine);
    }
}

// The counterpart of the test before it: there a worker reaches its next block and ends by itself,
// here it cannot and has to be killed. The outcome is therefore worker-lost and not a cancel.
TEST_F(UlvoFlash, ASecondCtrlCStopsWorkersThatCannotReachABlock) {
    // The controllers go silent mid-download: the workers wait out their response periods
    // and cannot reach the next block soon.
    auto com1 = StartSim(1, {"--fault", "write#1@*:silent"});
    auto com2 = StartSim(2, {"--fault", "write#1@*:silent"});
    LiveFlash run({"COM1", "COM2"});
    // The first progress line comes as the first block goes out, which is never answered.
    ASSERT_TRUE(run.WaitFor(AllAtLeast(2, 0), "every port's first block"));
    // Asks the workers to cancel. They are waiting for an answer that does not come, so the run is
    // still going when the second signal follows.
    run.Signal(SIGINT);
    // Two signals sent before the first is handled would arrive as one.
    ASSERT_TRUE(run.WaitForNotice("ulvo-flash: cancelling:")) << "the first Ctrl+C was not seen";
    run.Signal(SIGINT);
    const RunResult result = run.Finish();
    EXPECT_EQ(result.exit, 1);
    // Stopped by the second signal, not by the grace period running out after the first.
    EXPECT_TRUE(result.err.contains("stopping every worker now")) << result.err.toStdString();
    // The two notices tell the two ways to a kill apart. The results alone could not, as both
    // would end the workers without a result.
    EXPECT_FALSE(result.err.contains("still running after the cancel")) << result.err.toStdString();
    // Signal 9 is SIGKILL, which a process cannot catch: the worker has no chance to write a
    // result, and the tool makes one for it.
    for (auto& [port, events] : ByPort(result)) {
        EXPECT_EQ(events.back().value("event").toString(), "result");
        EXPECT_EQ(events.back().value("reason").toString(),
                  "The download worker for " + port + " ended without a result (signal 9).");
        EXPECT_EQ(events.back().value("outcome").toString(), "worker-lost");
    }
    EXPECT_EQ(WorkersAlive(state_.Path()), 0);
    // The tool records what its killed workers could not.
    const std::vector<QJsonObject> records = Records();
    EXPECT_EQ(records.size(), 2u);
    for (const QJsonObject& r : records) {
        EXPECT_EQ(r.value("outcome").toString(), "worker-lost");
    }
}

// Every record of a run names the station of station.conf and is numbered on in its folder:
// the worker's own, and the one ulvo-flash writes for a worker it lost.
TEST_F(UlvoFlash, EveryRecordOfARunNamesTheStationAndItsSeq) {
    // A non-empty answer is the reason this machine cannot run the test, and is shown as the text
    // of the skip.
    if (const std::string why = TempConfigHome::MachineSystemFile(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    TempConfigHome config;
    // Written before the programs start, so that it is there when they read it. The station's
    // spaces and slash must come through to the records unchanged.
    ASSERT_TRUE(TempConfigHome::Write(config.UserFile(), "[line]\nstation=Linie 3 / ST-07\n"));
    auto com1 = StartSim(1);
    // COM2's silence fixes the order of the records. COM1 finishes and is recorded while COM2
    // hangs, and COM2's record is made after the kill below, so COM1 has to be seq 1 and COM2 seq
    // 2.
    auto com2 = StartSim(2, {"--fault", "write#1@*:silent"});
    LiveFlash run({"--json", "COM1", "COM2"});
    ASSERT_TRUE(run.WaitForEvent(
        [](const QJsonObject& e) {
            return e.value("event").toString() == "result" && e.value("port").toString() == "COM1";
        },
        "COM1's result"));
    ASSERT_TRUE(run.WaitFor(AllAtLeast(2, 0), "COM2's first block"));
    const std::vector<qint64> workers = WorkerIds(state_.Path());
    // COM1's result has arrived, and its process must be gone too. With two ids left, front()
    // might be the wrong worker and the kill would prove nothing.
    ASSERT_EQ(workers.size(), 1u) << "COM2's worker alone is left";
    ASSERT_EQ(::kill(static_cast<pid_t>(workers.front()), SIGKILL), 0);
    const RunResult result = run.Finish();
    EXPECT_EQ(result.exit, 1) << result.err.toStdString();
    const std::vector<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].value("port").toString(), "COM1");
    EXPECT_EQ(records[0].value("outcome").toString(), "completed");
    EXPECT_EQ(records[1].value("port").toString(), "COM2");
    EXPECT_EQ(records[1].value("outcome").toString(), "worker-lost");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(records[i].value("station").toString(), "Linie 3 / ST-07") << i;
        // Numbering starts at 1 in this test's fresh folder and runs on over both writers: the
        // worker wrote the first record, ulvo-flash the second.
        EXPECT_EQ(records[i].value("seq").toInteger(), i + 1) << i;
    }
}

// A state folder under a plain file cannot be made, for root too.
const char* const UnwritableStateHome = "/dev/null/x";

// The one line that names the records file and the cause: a record that could not be written
// ("The download record could not be written: …"), or records that cannot be kept at all.
bool NamesTheRecordsFileAndCause(const QString& text, const char* lead, const QString& file,
                                 int error) {
    // `error` is an errno value and is turned into the system's own words, so the test holds no
    // copy of them. `lead` tells the two kinds of message apart, and the ban on a newline keeps
    // the whole to one line.
    return text.startsWith(lead) && text.contains(file) && text.contains(std::strerror(error)) &&
           !text.contains('\n');
}

// Workers alone, so their standard error is seen as they write it. A records folder that cannot
// be made stops each of them before the port is opened: a unit is never flashed without its
// record.
TEST_F(UlvoFlash, ARecordsFolderThatCannotBeMadeStopsEachWorkerBeforeAnythingIsSent) {
    auto com1 = StartSim(1);
    auto com2 = StartSim(2);
    // Set before the workers start, since a QProcess with no environment of its own inherits the
    // test's. It replaces the state folder for this test, and has to stay in scope until both
    // workers have ended.
    const ScopedVariable state("XDG_STATE_HOME", UnwritableStateHome);
    std::vector<std::unique_ptr<QProcess>> workers;
    for (const char* port : {"COM1", "COM2"}) {
        // Held by pointer because a QProcess can be neither copied nor moved, which a growing
        // vector would need.
        workers.push_back(std::make_unique<QProcess>());
        workers.back()->start(ProgramPath("ulvo-flash"), {"--worker", port});
    }
    // Both workers are started before the first is waited for, so they meet the bad folder side by
    // side.
    for (std::size_t n = 0; n < workers.size(); ++n) {
        const QString port = n == 0 ? "COM1" : "COM2";
        QProcess& worker = *workers[n];
        ASSERT_TRUE(worker.waitForFinished(HangCeilingMs)) << port.toStdString();
        const QByteArray err = worker.readAllStandardError();
        const RunResult run = ParseRun(worker.exitCode(), worker.readAllStandardOutput(), err);
        EXPECT_EQ(run.exit, 2) << port.toStdString() << ": " << err.toStdString();
        // The result alone: no start line, no record due.
        ASSERT_EQ(run.events.size(), 1u) << port.toStdString();
        const QJsonObject& result = run.events.front();
        EXPECT_EQ(result.value("event").toString(), "result");
        EXPECT_FALSE(result.value("ok").toBool());
        EXPECT_EQ(result.value("outcome").toString(), "set-up");
        EXPECT_FALSE(result.contains("record_error"));
        const QString reason = result.value("reason").toString();
        // ENOTDIR, because /dev/null is a device and no folder can be made beneath it. The path is
        // written out in full to show how the records file is named below XDG_STATE_HOME.
        EXPECT_TRUE(NamesTheRecordsFileAndCause(
            reason, "The download records cannot be kept, so nothing was sent: ",
            "/dev/null/x/ulvo/downloads.jsonl", ENOTDIR))
            << reason.toStdString();
        // The same sentence goes to two places: as the result's reason on standard output, and
        // after the port's name on standard error.
        EXPECT_TRUE(err.contains((port + ": " + reason + "\n").toUtf8())) << err.toStdString();
    }
    EXPECT_TRUE(com1->Stop().contains("frames: 0 received"));
    EXPECT_TRUE(com2->Stop().contains("frames: 0 received"));
}

// The worker found its records file fine, then the file was replaced by a folder of that name
// while the download ran: the record the tool writes for its killed worker cannot be written.
TEST_F(UlvoFlash, ALostWorkersRecordThatCannotBeWrittenIsToldInItsResult) {
    auto com1 = StartSim(1, {"--fault", "write#1@*:silent"});
    LiveFlash run({"--json", "COM1"});
    // By the first block the worker is past its check of the records file. Swapping the file
    // earlier would stop it at that check, and no download would be lost.
    ASSERT_TRUE(run.WaitFor(AllAtLeast(1, 0), "the first block"));
    const QString records = QString::fromStdString(state_.RecordsFile());
    // Asserted, so the file must exist already, although no record has been written yet.
    ASSERT_TRUE(QFile::remove(records));
    // A folder now bears the file's name. Opening it for writing fails with EISDIR, for root as
    // well, which a change of permissions would not ensure.
    ASSERT_TRUE(QDir().mkpath(records));
    run.Signal(SIGINT);
    ASSERT_TRUE(run.WaitForNotice("ulvo-flash: cancelling:")) << "the first Ctrl+C was not seen";
    // The second signal kills the silent worker, and so leaves its record to the tool, whose write
    // is the one that fails.
    run.Signal(SIGINT);
    const RunResult result = run.Finish();
    // A lost worker alone gives exit status 1, as in the tests above; the record that could not be
    // written raises it to 3.
    EXPECT_EQ(result.exit, 3) << "a record is missing";
    auto ports = ByPort(result);
    ASSERT_FALSE(ports["COM1"].empty());
    const QJsonObject& made = ports["COM1"].back();
    EXPECT_EQ(made.value("outcome").toString(), "worker-lost");
    const QString recordError = made.value("record_error").toString();
    EXPECT_TRUE(NamesTheRecordsFileAndCause(
        recordError, "The download record could not be written: ", records, EISDIR))
        << recordError.toStdString();
    // The reason is the usual sentence for a lost worker, a space, and then the text of
    // record_error unchanged.
    EXPECT_EQ(made.value("reason").toString(),
              "The download worker for COM1 ended without a result (signal 9). " + recordError);
    EXPECT_TRUE(result.err.contains(("COM1: " + recordError + "\n").toUtf8()))
        << result.err.toStdString();
}

// A worker whose record fills the records file: its append moves the file aside, and the
// compression of the moved file waits until the worker has given its result, so the program
// waiting for that result never waits for a compression. Killed between its record and its
// result, the worker leaves its own record, the only one: ulvo-flash finds it by the
// download's record_id and writes none for the lost worker.
struct RecordEndRow {
    // Also the last part of the test's name, so it is limited to letters and digits, with no
    // spaces.
    const char* name;
    bool killedAfterRecord;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RecordEndRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const RecordEndRow& row, std::ostream* os) {
    *os << row.name;
}

// WithParamInterface adds GetParam() without a second ::testing::Test base; UlvoFlash already has
// one.
class UlvoFlashRecordEnd : public UlvoFlash, public ::testing::WithParamInterface<RecordEndRow> {};

TEST_P(UlvoFlashRecordEnd, OneDownloadLeavesOneRecord) {
    auto com1 = StartSim(1);
    const std::string folder =
        QFileInfo(QString::fromStdString(state_.RecordsFile())).path().toStdString();
    // No program has run yet in this state folder, so the folder for the records may be missing,
    // and open() does not make it.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    {
        // One record short of full; sparse, so it costs no disk.
        const int fd = ::open(state_.RecordsFile().c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // Ten bytes below the limit. A record's id alone is 36 characters, so whatever else the
        // record holds, the worker's first append must pass the limit.
        ASSERT_EQ(::ftruncate(fd, DownloadRecordLog::RotateAtBytes - 10), 0);
        ::close(fd);
    }
    // An optional, so that the variable can be set in one row and still last to the end of the
    // test. A ScopedVariable declared inside the if would be gone before RunFlash().
    std::optional<ScopedVariable> kill;
    if (GetParam().killedAfterRecord) {
        kill.emplace(Worker::KillAfterRecordVariable, "1");
    }
    const RunResult run = RunFlash({"--json", "COM1"});
    auto ports = ByPort(run);
    ASSERT_FALSE(ports["COM1"].empty()) << run.err.toStdString();
    const QJsonObject& start = ports["COM1"].front();
    ASSERT_EQ(start.value("event").toString(), "start");
    const QString recordId = start.value("record_id").toString();
    // Eight digits, three groups of four and one of twelve, 36 characters with the dashes: the
    // lower-case form without braces that --record-id asks for.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$")
                    .match(recordId)
                    .hasMatch())
        << recordId.toStdString();
    const QJsonObject& result = ports["COM1"].back();
    // In the killed row the result and the record disagree, and both are right: the tool lost its
    // worker, while the download had completed and been recorded as such.
    EXPECT_EQ(result.value("outcome").toString(),
              GetParam().killedAfterRecord ? "worker-lost" : "completed");
    EXPECT_EQ(run.exit, GetParam().killedAfterRecord ? 1 : 0) << run.err.toStdString();

    // Reads the file under its usual name. One clean record there shows that the filler went away
    // with the old file; a record appended to the filler would share a line with its zero bytes
    // and fail to parse.
    const std::vector<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 1u) << "one download, one record";
    EXPECT_EQ(records[0].value("record_id").toString(), recordId);
    EXPECT_EQ(records[0].value("outcome").toString(), "completed") << "the worker's own";
    // Both names are looked up so that each row can ask for exactly one of them: the moved file as
    // it was, or its compressed form with the plain one removed.
    const bool plain = QFile::exists(QString::fromStdString(folder + "/downloads-000001.jsonl"));
    const bool compressed =
        QFile::exists(QString::fromStdString(folder + "/downloads-000001.jsonl.gz"));
    if (GetParam().killedAfterRecord) {
        EXPECT_TRUE(plain && !compressed) << "compressed before the result was given";
    } else {
        EXPECT_TRUE(compressed && !plain) << "compressed once the result was given";
    }
    com1->Stop();
    // Holds for the killed row too, since the worker is killed after its record and so after the
    // whole image was sent.
    ExpectWholeImage(com1->Flash(), "COM1");
}

// The lambda puts the row's name in place of an index, so a failure reads KilledAfterItsRecord and
// not 1.
INSTANTIATE_TEST_SUITE_P(Rows, UlvoFlashRecordEnd,
                         ::testing::Values(RecordEndRow{"EndingWithItsResult", false},
                                           RecordEndRow{"KilledAfterItsRecord", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two workers started by hand, without the program that usually reads them. The first names a port
// that does not exist and ends with status 2 and a lone result; the second completes a download.
TEST_F(UlvoFlash, AWorkerAloneFollowsTheContract) {
    QProcess worker;
    worker.start(ProgramPath("ulvo-flash"), {"--worker", "COM9"});
    ASSERT_TRUE(worker.waitForFinished(HangCeilingMs));
    EXPECT_EQ(worker.exitCode(), 2);
    const RunResult run = ParseRun(worker.exitCode(), worker.readAllStandardOutput(), {});
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].value("event").toString(), "result");
    EXPECT_EQ(run.events[0].value("port").toString(), "COM9");
    EXPECT_FALSE(run.events[0].value("ok").toBool());
    EXPECT_TRUE(run.events[0].value("reason").toString().startsWith("COM9 does not exist"));

    auto com3 = StartSim(3);
    QProcess good;
    good.start(ProgramPath("ulvo-flash"), {"--worker", "COM3", "--program", "ulvo-station"});
    ASSERT_TRUE(good.waitForFinished(HangCeilingMs));
    EXPECT_EQ(good.exitCode(), 0);
    // The exit status has just been checked, so 0 is passed as it is; what matters here are the
    // parsed events.
    const RunResult ok = ParseRun(0, good.readAllStandardOutput(), {});
    ASSERT_FALSE(ok.events.empty());
    std::vector<QString> phases;
    for (const QJsonObject& e : ok.events) {
        EXPECT_EQ(e.value("port").toString(), "COM3");
        if (e.value("event").toString() == "phase") {
            phases.push_back(e.value("phase").toString());
        }
    }
    // Compared as a list, so a phase that is missing, repeated or out of order fails.
    EXPECT_EQ(phases, (std::vector<QString>{"preparing", "erasing", "writing", "completing"}));
    EXPECT_TRUE(ok.events.back().value("ok").toBool());
    const std::vector<QJsonObject> records = Records();
    // One record from two workers: the one for COM9 left none. The name in it is the one given
    // with --program, not that of the program that ran.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].value("program").toString(), "ulvo-station");
}

} // namespace
