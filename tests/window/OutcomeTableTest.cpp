// Every way a download ends, made by the virtual controller, through the real window and through
// a real worker process side by side: the window's record, the worker's record and the worker's
// result carry the same outcome, status and reason.
#include "tests/window/WindowFixture.h"

#include "tests/support/ControllerLink.h"
#include "tests/support/FlashProcesses.h"
#include "tests/support/PumpUntil.h"

#include <QJsonDocument>
#include <QMetaObject>
#include <QProcess>
#include <QProgressBar>
#include <csignal>
#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace flash_test;

const char* const CancelLine = "Firmware download operation canceled- unit state unknown.";

struct OutcomeCase {
    const char* name;
    // At both controllers, as ulvo-sim's --fault takes them.
    const char* faults;
    // Stopped while blocks are written: "Cancel Send" in the window, SIGTERM to the worker.
    bool cancel;
    const char* outcome;
    std::optional<int> status;
    // Empty for a completed download; "<port>" and "<device>" stand for each one's own.
    const char* reason;
    // The worker's, where its advice differs: ulvo-flash has no Reload button. Null: the same.
    const char* workerReason = nullptr;
};

// The reason with the port's COM name and device put back as placeholders, so that two ports'
// reasons for the same fault compare equal.
QString Generic(QString reason, const QJsonObject& record) {
    const QString device = record.value("device").toString();
    if (!device.isEmpty()) {
        reason.replace(device, "<device>");
    }
    return reason.replace(record.value("port").toString(), "<port>");
}

std::string Text(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

class BothRecords : public WindowFixture, public ::testing::WithParamInterface<OutcomeCase> {
protected:
    void TearDown() override {
        if (worker.state() != QProcess::NotRunning) {
            worker.kill();
            worker.waitForFinished(HangCeilingMs);
        }
        window.reset();
        windowController.reset();
        workerController.reset();
        WindowFixture::TearDown();
    }

    std::unique_ptr<sim::VirtualController> Controller(const std::string& comName) {
        sim::ControllerOptions options = UnpacedController(comName, GetParam().faults);
        options.eraseTime = 0ms;
        // A stop must find blocks still to write, however late it is handled.
        options.blockWriteTime = GetParam().cancel ? 2ms : 0ms;
        return std::make_unique<sim::VirtualController>(options);
    }

    void StartWorker() {
        worker.setProcessEnvironment(ProgramEnvironment());
        worker.start(ProgramPath("ulvo-flash"), {"--worker", "COM2"});
        ASSERT_TRUE(worker.waitForStarted(HangCeilingMs)) << "the worker did not start";
    }

    // Reads the worker's lines until one is a progress event, keeping what it read.
    bool WaitForWorkerProgress() {
        while (worker.state() != QProcess::NotRunning || worker.bytesAvailable() > 0) {
            while (worker.canReadLine()) {
                const QByteArray line = worker.readLine();
                workerOut += line;
                if (line.contains("\"event\":\"progress\"")) {
                    return true;
                }
            }
            if (!worker.waitForReadyRead(HangCeilingMs) && !worker.canReadLine()) {
                return false;
            }
        }
        return false;
    }

    void ClickCancelOnceTheBarMoves() {
        auto* bar = window->findChild<QProgressBar*>("prbDownload");
        // Queued, so the click arrives from the event loop as a person's does.
        QObject::connect(bar, &QProgressBar::valueChanged, window.get(), [this](int value) {
            if (value > 0 && !cancelClicked) {
                cancelClicked = true;
                QMetaObject::invokeMethod(
                    window.get(), [this] { Button("cmdCancel")->click(); }, Qt::QueuedConnection);
            }
        });
    }

    std::unique_ptr<sim::VirtualController> windowController;
    std::unique_ptr<sim::VirtualController> workerController;
    QProcess worker;
    QByteArray workerOut;
    bool cancelClicked = false;
};

TEST_P(BothRecords, SayTheSame) {
    const OutcomeCase& c = GetParam();
    windowController = Controller("COM1");
    workerController = Controller("COM2");
    Start();
    window->show();
    ASSERT_NO_FATAL_FAILURE(StartWorker());
    if (c.cancel) {
        ASSERT_TRUE(WaitForWorkerProgress()) << "the worker never wrote a block";
        ::kill(static_cast<pid_t>(worker.processId()), SIGTERM);
        ClickCancelOnceTheBarMoves();
    }
    // The window downloads while the worker does.
    Button("cmdSendFile")->click();
    // The window's download runs the event loop, so the worker may be seen to end there.
    ASSERT_TRUE(worker.state() == QProcess::NotRunning || worker.waitForFinished(HangCeilingMs))
        << "the worker did not end";
    ASSERT_EQ(worker.exitStatus(), QProcess::NormalExit);
    workerOut += worker.readAllStandardOutput();
    if (c.cancel) {
        ASSERT_TRUE(cancelClicked) << "the window's download ended before its bar moved";
    }

    const RunResult run = ParseRun(worker.exitCode(), workerOut, {});
    ASSERT_FALSE(run.events.empty());
    const QJsonObject result = run.events.back();
    ASSERT_EQ(result.value("event").toString(), "result") << Text(result);

    std::optional<QJsonObject> windowRecord, workerRecord;
    for (const QJsonObject& record : ReadRecords(home->RecordsFile())) {
        (record.value("program").toString() == "UlvoBootLoader" ? windowRecord : workerRecord) =
            record;
    }
    ASSERT_TRUE(windowRecord) << "the window wrote no record";
    ASSERT_TRUE(workerRecord) << "the worker wrote no record";

    // The result names no device; the worker's record says which it was.
    QJsonObject resultWithDevice = result;
    resultWithDevice.insert("device", workerRecord->value("device"));
    for (const auto& [who, object] :
         {std::pair{"window record", *windowRecord}, std::pair{"worker record", *workerRecord},
          std::pair{"worker result", resultWithDevice}}) {
        SCOPED_TRACE(std::string(who) + ": " + Text(object));
        EXPECT_EQ(object.value("outcome").toString().toStdString(), c.outcome);
        EXPECT_EQ(object.value("ok").toBool(), std::string(c.outcome) == "completed");
        if (c.status) {
            EXPECT_TRUE(object.value("status").isDouble());
            EXPECT_EQ(object.value("status").toInt(), *c.status);
        } else {
            EXPECT_FALSE(object.contains("status"));
        }
        const bool window = std::string(who) == "window record";
        EXPECT_EQ(Generic(object.value("reason").toString(), object).toStdString(),
                  window || c.workerReason == nullptr ? c.reason : c.workerReason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BothRecords,
    ::testing::Values(
        OutcomeCase{"Completed", "", false, "completed", std::nullopt, ""},
        OutcomeCase{"Cancelled", "", true, "cancelled", std::nullopt, CancelLine},
        OutcomeCase{"Timeout", "write#5@*:silent", false, "timeout", std::nullopt,
                    "Firmware write operation failed. (Timeout waiting for response)"},
        OutcomeCase{"ControllerStatus", "write#5@*:status=7", false, "controller-status", 7,
                    "Firmware write operation failed. (Ulvo Error: Onboard Flash Programming "
                    "Failed)"},
        OutcomeCase{"ControllerStatusAtTheEnd", "complete@*:status=10", false, "controller-status",
                    10, "Unable to complete the download (Ulvo Error: Invalid Byte Count)"},
        OutcomeCase{"BadAnswer", "erase@*:code=7,noack", false, "bad-answer", std::nullopt,
                    "Firmware Erase operation failure - unable to continue (Unknown Response "
                    "from Ulvo: 7)"},
        OutcomeCase{"LineLost", "write#5:vanish", false, "line-lost", std::nullopt,
                    "Firmware write operation failed. (<port> (<device>) was lost: the device "
                    "hung up or was unplugged. Plug the adapter in, press Reload and open the "
                    "port again.)",
                    "Firmware write operation failed. (<port> (<device>) was lost: the device "
                    "hung up or was unplugged. Plug the adapter in and try again.)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The port cannot be opened when "Send  File" is clicked (its controller hung up and went):
// nothing was sent, and the record says so with the error the window's box shows.
TEST_F(WindowFixture, APortThatCannotBeOpenedEndsAsSetUp) {
    auto controller = StartController("COM1");
    Start();
    controller.reset();
    ASSERT_TRUE(PumpUntil([this] { return !window->Link()->PortOpen(); }))
        << "the window never saw its port go";
    Button("cmdSendFile")->click();
    ASSERT_EQ(boxes->Boxes().size(), 1u) << Lines().join(" | ").toStdString();
    const std::vector<QJsonObject> records = ReadRecords(home->RecordsFile());
    ASSERT_EQ(records.size(), 1u);
    const QJsonObject& record = records[0];
    EXPECT_EQ(record.value("outcome").toString(), "set-up") << Text(record);
    EXPECT_FALSE(record.contains("status"));
    EXPECT_EQ(record.value("bytes_sent").toInteger(), 0);
    const QString reason = record.value("reason").toString();
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(boxes->Boxes()[0].text.contains(reason)) << boxes->Boxes()[0].text.toStdString();
}

// The worker's own set-up refusals: nothing was sent, so there is no record, and the result says
// set-up with the refusal as its reason.
struct SetUpCase {
    const char* name;
    QStringList arguments;
    const char* reasonStart;
};

class WorkerSetUp : public WindowFixture, public ::testing::WithParamInterface<SetUpCase> {};

TEST_P(WorkerSetUp, EndsAsSetUpWithItsLine) {
    QProcess worker;
    worker.setProcessEnvironment(ProgramEnvironment());
    worker.start(ProgramPath("ulvo-flash"), GetParam().arguments);
    ASSERT_TRUE(worker.waitForFinished(HangCeilingMs)) << "the worker did not end";
    EXPECT_EQ(worker.exitCode(), 2);
    const RunResult run = ParseRun(worker.exitCode(), worker.readAllStandardOutput(), {});
    ASSERT_FALSE(run.events.empty());
    const QJsonObject& result = run.events.back();
    EXPECT_EQ(result.value("event").toString(), "result") << Text(result);
    EXPECT_EQ(result.value("outcome").toString(), "set-up") << Text(result);
    EXPECT_FALSE(result.contains("status"));
    EXPECT_TRUE(result.value("reason").toString().startsWith(GetParam().reasonStart))
        << Text(result);
    EXPECT_TRUE(ReadRecords(home->RecordsFile()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerSetUp,
    ::testing::Values(
        SetUpCase{"NotAPortName", {"--worker", "PORT7"}, "\"PORT7\" is not a port name"},
        SetUpCase{"NoSuchPort", {"--worker", "COM9"}, "COM9 does not exist"},
        SetUpCase{"ImageRefused",
                  {"--worker", "COM9", "--image", "/nonexistent/image.hex"},
                  "/nonexistent/image.hex: cannot be read"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
