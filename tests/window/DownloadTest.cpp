// The firmware download: the sequence with a recording view, and the real window, against the
// virtual controller on a pseudo-terminal.
#include "tests/window/WindowFixture.h"

#include "download/DownloadSequence.h"
#include "link/TComm.h"
#include "platform/error/RunTimeError.h"
#include "platform/toolkit/ProgramInfo.h"
#include "tests/support/ControllerLink.h"
#include "tests/support/DownloadCheck.h"
#include "tests/support/FlashProcesses.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/Ser2netServer.h"
#include "window/WindowDownloadView.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The image is read from the program's resources on the first call and kept in a function-local
// static, so every later call returns the same object. The reference stays valid while tests run,
// which lets callers bind to it without a copy.
const Bytes& ShippedImage() {
    static const Bytes image = platform::ProgramInfo::LoadResData(101, "BINARY");
    return image;
}

// The window's side of a download, written down in the order it happens, with the link's lines
// interleaved as they arise.
class RecordingView : public WindowDownloadView::Widgets {
public:
    void ShowMessage(const std::string& text) override { log.push_back(text); }
    void SetProgressMax(int maximum) override { progressMax = maximum; }
    // The value is stored before the callback runs, so a callback that cancels from inside still
    // finds its own value in the list. The callback is tested first because calling an empty
    // std::function throws.
    void SetProgressValue(float value) override {
        progress.push_back(value);
        if (onProgress)
            onProgress(value);
    }
    // cancelVisible follows the latest call, while cancelShown latches: once true it stays true. A
    // test can thus tell a button that was shown and hidden again from one that never appeared.
    // Both are set before the callback runs.
    void SetCancelVisible(bool visible) override {
        cancelVisible = visible;
        cancelShown = cancelShown || visible;
        if (visible && onCancelShown)
            onCancelShown();
    }
    // Boxes go into the same log as the messages, marked with "[box title]", so a test can check
    // their place among the lines. Nothing waits for an answer here.
    void ShowMessageBox(const std::string& text, const std::string& title) override {
        log.push_back("[box " + title + "] " + text);
    }

    std::vector<std::string> log;
    std::vector<float> progress;
    std::function<void(float)> onProgress;
    std::function<void()> onCancelShown;
    // Starts at -1 so that a maximum that was never set cannot pass for one set to 0 or 100.
    int progressMax = -1;
    bool cancelVisible = false;
    bool cancelShown = false;
};

// Runs a DownloadSequence without a window: the link and the controller come from ControllerLink,
// and the view is the recording one. Tests call Start once, then Run, which returns when the
// download has ended, and then read the log, the progress and the controller's frames.
class SequenceFixture : public ControllerLink {
protected:
    void TearDown() override {
        // The sequence is dropped before the base class takes down the link and the controller it
        // was working with.
        sequence.reset();
        ControllerLink::TearDown();
    }
    void Start(const std::string& faults, std::chrono::milliseconds eraseTime = 0ms,
               std::chrono::milliseconds responsePeriod = AnsweringPeriod) {
        StartLink(faults, eraseTime, responsePeriod);
        // Connected after StartLink, so what the link says while it is being set up stays out of
        // the log. That is why a first download's log starts with the prepare step, while a second
        // one, which has to reopen the port, starts with "Comm Port 2 opened".
        QObject::connect(link.get(), &TComm::Message,
                         [this](const QString& t) { view.log.push_back(t.toStdString()); });
        sequence = std::make_unique<DownloadSequence>(windowView, ShippedImage());
    }
    // The last acknowledgement may still be on its way when the port closes.
    bool PumpUntilComplete() {
        return PumpUntil([this] { return controller->Counters().completes > 0; });
    }
    // Picks the data frames whose first body byte is 3, the write command, in the order the
    // controller received them. A frame with the same raw bytes as the last one kept is a repeat
    // and is dropped: a fifth block sent several times over still counts once, so the result has 5
    // entries. An empty body is ruled out before its first byte is read.
    std::vector<sim::Frame> WriteFrames() const {
        std::vector<sim::Frame> writes;
        for (const sim::Frame& f : controller->ReceivedFrames()) {
            if (f.type == sim::Frame::TypeData && !f.body.empty() && f.body[0] == 3 &&
                (writes.empty() || writes.back().raw != f.raw)) {
                writes.push_back(f);
            }
        }
        return writes;
    }

    // Declaration order matters: windowView is built on view, so view has to be constructed before
    // it and destroyed after it.
    RecordingView view;
    WindowDownloadView windowView{view};
    std::unique_ptr<DownloadSequence> sequence;
};

using Log = std::vector<std::string>;

// True once the controller has taken in an erase command (it answers a set time later).
bool EraseReceived(const sim::VirtualController& controller) {
    return CommandsReceived(controller, 2) > 0;
}

// Takes a step from the event loop as soon as a condition holds, which it looks at every
// millisecond once started: for a click that must come while the controller is at work.
class StepWhen {
public:
    StepWhen(std::function<bool()> ready, std::function<void()> step) {
        poll_.setInterval(1ms);
        // The callbacks are copied into the lambda, but the timer's own address is used through
        // this, so the object has to stay where it was made until the timer stops or is destroyed.
        // The timer fires only while an event loop runs, which a download in progress provides.
        QObject::connect(&poll_, &QTimer::timeout, [this, ready, step] {
            if (ready()) {
                // Stopped before the step is taken, so the step runs once even if it runs the
                // event loop itself or the condition stays true.
                poll_.stop();
                step();
            }
        });
    }
    void Start() { poll_.start(); }

private:
    QTimer poll_;
};

TEST_F(SequenceFixture, SendsTheShippedImageExactly) {
    Start("");
    sequence->Run(*link);
    // The whole log is compared, so an extra line, such as a retry or an error, fails the test as
    // well.
    EXPECT_EQ(view.log, (Log{"Prepare to Download Complete", "Firmware Erase Complete",
                             "Firmware Write Complete.", "Firmware Download Complete"}));
    EXPECT_FALSE(link->PortOpen());
    EXPECT_FALSE(view.cancelVisible);
    EXPECT_TRUE(view.cancelShown);
    EXPECT_EQ(view.progressMax, 100);
    EXPECT_EQ(view.progress.back(), 0.0f);

    const Bytes& image = ShippedImage();
    // Flash and counters are read only after the controller has counted the complete command,
    // since Run can return and close the port a little earlier.
    ASSERT_TRUE(PumpUntilComplete());
    const Bytes flash = controller->Flash();
    for (std::size_t i = 0; i < image.size(); ++i) {
        // Two ranges are sent: 8 up to 0xBFFF and 0x10000 up to 0x7FFFE. The first eight bytes,
        // the gap from 0xC000 to 0xFFFF and everything from 0x7FFFF on must still read as erased
        // flash, 0xFF.
        const bool sent = (i >= 8 && i < 0xC000) || (i >= 0x10000 && i < 0x7FFFF);
        if (sent) {
            ASSERT_EQ(flash[i], image[i]) << "at " << i;
        } else {
            ASSERT_EQ(flash[i], 0xFF) << "nothing may be sent for index " << i;
        }
    }
    const sim::SimCounters counters = controller->Counters();
    // The total the controller is told is the data of both ranges: 0xC000 - 8 = 49144 and 0x7FFFF
    // - 0x10000 = 458751, together 507895.
    EXPECT_EQ(counters.lastCompleteTold, 507895u);
    EXPECT_TRUE(counters.lastCompleteOk);

    // Blocks 1, 2, 199, 200 and 2057: address, length, and the progress set before each.
    const std::vector<sim::Frame> writes = WriteFrames();
    // A full block carries 247 data bytes. The first range takes 199 blocks, the last with 238
    // bytes, and the second takes 1858, the last with 72, which makes 2057. The progress list has
    // one entry more, the reset to 0 at the end.
    ASSERT_EQ(writes.size(), 2057u);
    ASSERT_EQ(view.progress.size(), 2057u + 1);
    struct Block {
        std::size_t number;
        Bytes address;
        std::size_t bytesToWrite;
        float progress;
    };
    // Addresses are sent low byte first: block 199 starts at 8 + 198 * 247 = 48914 = 0xBF12, hence
    // 12 BF 00 00. The length counts the four address bytes, so 247 data bytes give 251. The
    // progress is the block's end address as a percentage of 0x7FFFF: block 1 ends at 255, and 255
    // / 524287 gives 0.048637. Block 200 jumps to 12.5 because the gap is skipped.
    for (const Block& b : {Block{1, {0x08, 0x00, 0x00, 0x00}, 251, 0.048637f},
                           Block{2, {0xFF, 0x00, 0x00, 0x00}, 251, 0.095749f},
                           Block{199, {0x12, 0xBF, 0x00, 0x00}, 242, 9.375018f},
                           Block{200, {0x00, 0x00, 0x01, 0x00}, 251, 12.547135f},
                           Block{2057, {0xB7, 0xFF, 0x07, 0x00}, 76, 100.0f}}) {
        SCOPED_TRACE(b.number);
        const sim::Frame& f = writes[b.number - 1];
        EXPECT_EQ(Bytes(f.body.begin() + 1, f.body.begin() + 5), b.address);
        EXPECT_EQ(f.body.size() - 1, b.bytesToWrite);
        // The expected values are written to six decimals, so the tolerance allows for their
        // rounding and for float arithmetic.
        EXPECT_NEAR(view.progress[b.number - 1], b.progress, 0.000005);
    }
    // Compared exactly, since the test that cancels during the last block recognises that block by
    // a progress equal to 100.
    EXPECT_EQ(view.progress[2056], 100.0f);
}

// One way for a download to fail and the state it must leave behind: log, Cancel button, progress,
// port and distinct blocks sent. Only the end of the log is given, so the lines of earlier steps
// and retries need not be spelled out.
struct EndCase {
    const char* name;
    const char* faults;
    Log tail; // the last lines of the log
    bool cancelShown;
    bool cancelVisibleAtEnd;
    std::optional<float> lastProgress; // none: never touched
    bool portOpen;
    std::size_t writes;
    std::chrono::milliseconds responsePeriod;
};

class DownloadEnds : public SequenceFixture, public ::testing::WithParamInterface<EndCase> {};

TEST_P(DownloadEnds, InTheStateItsOutcomeCallsFor) {
    const EndCase& c = GetParam();
    Start(c.faults, 0ms, c.responsePeriod);
    sequence->Run(*link);
    // Has to be fatal: with a log shorter than the tail, the subtraction below would step before
    // the log's beginning.
    ASSERT_GE(view.log.size(), c.tail.size());
    EXPECT_EQ(Log(view.log.end() - static_cast<std::ptrdiff_t>(c.tail.size()), view.log.end()),
              c.tail);
    EXPECT_EQ(view.cancelShown, c.cancelShown);
    EXPECT_EQ(view.cancelVisible, c.cancelVisibleAtEnd);
    if (c.lastProgress) {
        ASSERT_FALSE(view.progress.empty());
        EXPECT_EQ(view.progress.back(), *c.lastProgress);
    } else {
        EXPECT_TRUE(view.progress.empty());
    }
    EXPECT_EQ(link->PortOpen(), c.portOpen);
    EXPECT_EQ(WriteFrames().size(), c.writes);
}

// The cases follow the order of the steps. A failed prepare ends before Cancel is shown or the bar
// is touched. A failed write is the one that leaves Cancel visible, and a failed last command the
// one that leaves the port closed. In "write#5@*:status=7" every attempt at the fifth block is
// refused; the repeats collapse in WriteFrames, so 5 writes are expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadEnds,
    ::testing::Values(
        EndCase{"PrepareFailed",
                "prepare@*:silent",
                {"Timeout waiting for response", "Prepare to Download Failed: - ",
                 "Unable to start bootloader download"},
                false,
                false,
                std::nullopt,
                true,
                0,
                SequenceFixture::SilencePeriod},
        EndCase{"EraseFailed",
                "erase@*:status=4",
                {"Timeout waiting for response", "Firmware Erase failed: ",
                 "Firmware Erase operation failure - unable to continue"},
                true,
                false,
                0.0f,
                true,
                0,
                SequenceFixture::RunOutPeriod},
        EndCase{"WriteFailed",
                "write#5@*:status=7",
                {"Timeout waiting for response", "Flash Write failed [] -   Bytes: 251",
                 "[box Flash Error] Firmware write operation failed.",
                 "Firmware write operation failed."},
                true,
                true,
                0.0f,
                true,
                5,
                SequenceFixture::RunOutPeriod},
        EndCase{"LastCommandFailed",
                "complete@*:status=10",
                {"Firmware Write Complete.", "Ulvo Error: Invalid Byte Count",
                 "Ulvo Error: Invalid Byte Count", "Ulvo Error: Invalid Byte Count",
                 "Timeout waiting for response", "Firmware Download Complete Failed: - ",
                 "[box ] Unable to complete the download"},
                true,
                false,
                0.0f,
                false,
                2057,
                SequenceFixture::RunOutPeriod}),
    [](const auto& info) { return info.param.name; });

TEST_F(SequenceFixture, CancelDuringTheEraseWritesNothing) {
    Start("", 1500ms);
    // The click comes once the controller has the erase, which it answers 1.5 s later.
    Log logAtCancel;
    StepWhen cancel([this] { return EraseReceived(*controller); },
                    [&] {
                        logAtCancel = view.log;
                        sequence->Cancel();
                    });
    // Polling starts when Cancel appears, which is after the prepare step, and the click then
    // waits for the erase to reach the controller. Both happen inside Run, whose event loop drives
    // the timer.
    view.onCancelShown = [&cancel] { cancel.Start(); };
    sequence->Run(*link);
    // Checks the test's own timing: had the click come after the erase was answered, the log would
    // already hold "Firmware Erase Complete" and the test would prove nothing about a cancel
    // during the erase.
    ASSERT_EQ(logAtCancel, Log{"Prepare to Download Complete"})
        << "the click did not come while the erase ran";
    EXPECT_EQ(view.log, (Log{"Prepare to Download Complete", "Firmware Erase Complete",
                             "Firmware download operation canceled- unit state unknown."}));
    EXPECT_TRUE(WriteFrames().empty());
    EXPECT_FALSE(view.cancelVisible);
    // The single entry is the reset to 0; a block would have added its own progress before being
    // sent.
    EXPECT_EQ(view.progress, std::vector<float>{0.0f});
    EXPECT_TRUE(link->PortOpen());
}

TEST_F(SequenceFixture, CancelDuringTheLastBlockIsNotSeen) {
    Start("");
    view.onProgress = [this](float value) {
        // Progress is set before its block is sent, so 100 arrives with the last block still to
        // go. The cancel is then too late to stop anything: all 2057 blocks are written and the
        // download completes.
        if (value == 100.0f)
            sequence->Cancel();
    };
    sequence->Run(*link);
    EXPECT_EQ(view.log.back(), "Firmware Download Complete");
    EXPECT_EQ(WriteFrames().size(), 2057u);
    EXPECT_FALSE(link->PortOpen());
}

TEST_F(SequenceFixture, CancelAfterAFailedWriteDoesNotStopTheNextDownload) {
    // The faults cover three attempts at the first write, a bad status and then two silences,
    // which is enough to fail the first download. The second one has to run to its end despite the
    // Cancel call made in between.
    Start("write#1:status=3;write#1@2:silent;write#1@3:silent", 0ms, RunOutPeriod);
    sequence->Run(*link);
    ASSERT_EQ(view.log.back(), "Firmware write operation failed.");
    sequence->Cancel(); // the button is still visible after a failed write
    view.log.clear();
    sequence->Run(*link);
    EXPECT_EQ(view.log.back(), "Firmware Download Complete");
}

TEST_F(SequenceFixture, RunTimeErrorResetsTheBarAndHidesCancelThenPassesOn) {
    Start("");
    link->ClosePort();
    controller.reset(); // the COM name now leads nowhere: opening the port fails
    // Set by hand because the failure comes before the sequence would show the button; the check
    // below then proves that Run hides it.
    view.cancelVisible = true;
    EXPECT_THROW(sequence->Run(*link), platform::RunTimeError);
    EXPECT_FALSE(view.cancelVisible);
    EXPECT_EQ(view.progress, std::vector<float>{0.0f});
    EXPECT_FALSE(sequence->Running());
}

TEST_F(SequenceFixture, AControllerThatVanishesEndsTheDownloadWithAReason) {
    Start("write#100:vanish", 0ms, RunOutPeriod);
    sequence->Run(*link);
    EXPECT_EQ(WriteFrames().size(), 100u);
    ASSERT_GE(view.log.size(), 5u);
    // The tail shows how the loss surfaces: the retry finds the port closed, and the write then
    // fails with the same lines as any failed write. The line giving the reason comes at no fixed
    // place, so it is searched for separately.
    EXPECT_EQ(Log(view.log.end() - 5, view.log.end()),
              (Log{"Comm Port is not open.", "Retry of previous command failed",
                   "Flash Write failed [] -   Bytes: 251",
                   "[box Flash Error] Firmware write operation failed.",
                   "Firmware write operation failed."}));
    const bool lostReported = std::any_of(view.log.begin(), view.log.end(), [](const auto& l) {
        return l.find("was lost") != std::string::npos && l.find("Reload") != std::string::npos;
    });
    EXPECT_TRUE(lostReported);
    EXPECT_FALSE(link->PortOpen());
}

TEST_F(SequenceFixture, ASecondDownloadReopensThePort) {
    Start("");
    sequence->Run(*link);
    ASSERT_FALSE(link->PortOpen());
    view.log.clear();
    sequence->Run(*link);
    EXPECT_EQ(view.log.front(), "Comm Port 2 opened");
    EXPECT_EQ(view.log.back(), "Firmware Download Complete");
}

// ---- the real window -------------------------------------------------------------------------

class WindowDownload : public WindowFixture {
protected:
    void StartWith(const std::string& faults, std::chrono::milliseconds eraseTime = 0ms) {
        // The controller comes first, so that COM1 exists by the time the window starts and opens
        // it.
        controller = StartController("COM1", faults, eraseTime);
        Start();
    }
    void TearDown() override {
        // The window goes before the controller, so its port is not pulled away while it is still
        // open.
        window.reset();
        controller.reset();
        WindowFixture::TearDown();
    }
    std::unique_ptr<sim::VirtualController> controller;
};

TEST_F(WindowDownload, ControlsAreDisabledWhileItRunsAndTheListShowsEveryStep) {
    StartWith("", 1500ms);
    std::vector<bool> during;
    // Looked at once the download is under way (prepared, erasing for 1.5 s), however slowly the
    // machine got there.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Takes one sample, at the first tick after the prepare line; the empty check keeps later
        // ticks from overwriting it with the state of a later step.
        if (during.empty() && Lines().contains("Prepare to Download Complete")) {
            during = {Button("cmdSendFile")->isEnabled(), Button("cmdReload")->isEnabled(),
                      Box()->isEnabled(), Button("cmdCancel")->isVisible()};
        }
    });
    watch.start(10ms);
    // Needed for the Cancel check: isVisible is false for a child of a window that is not shown.
    window->show();
    // click returns when the download has ended. The timer fires in between because the download
    // runs the event loop, so what follows sees the final state.
    Button("cmdSendFile")->click();
    watch.stop();
    EXPECT_EQ(during, (std::vector<bool>{false, false, false, true}));
    EXPECT_TRUE(Button("cmdSendFile")->isEnabled());
    EXPECT_TRUE(Button("cmdReload")->isEnabled());
    EXPECT_TRUE(Box()->isEnabled());
    EXPECT_FALSE(Button("cmdCancel")->isVisible());
    EXPECT_EQ(Lines(), (QStringList{"Comm Port 1 opened", "Prepare to Download Complete",
                                    "Firmware Erase Complete", "Firmware Write Complete.",
                                    "Firmware Download Complete"}));
    EXPECT_EQ(window->findChild<QProgressBar*>("prbDownload")->value(), 0);
    EXPECT_TRUE(boxes->Boxes().empty());
}

TEST_F(WindowDownload, ClosingDuringADownloadCancelsItThenShutsDown) {
    StartWith("", 1500ms);
    window->show();
    // The close comes once the controller has the erase, which it answers 1.5 s later.
    StepWhen close([this] { return EraseReceived(*controller); }, [this] { window->close(); });
    // Can be started before the click, since no erase has been received yet and the condition
    // stays false until the download gets that far.
    close.Start();
    Button("cmdSendFile")->click();
    // The confirmation was answered with yes; the close itself comes from the event loop.
    EXPECT_TRUE(PumpUntil([this] { return !window->isVisible(); })) << "the window stayed open";
    ASSERT_EQ(boxes->Boxes().size(), 1u) << Lines().join("\n").toStdString();
    EXPECT_TRUE(boxes->Boxes()[0].text.contains("download is running"));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(Lines().last(), "Firmware download operation canceled- unit state unknown.")
        << Lines().join("\n").toStdString();
    EXPECT_EQ(window->Link(), nullptr);
    EXPECT_EQ(SavedSetting(), std::optional<std::string>("COM1"));
}

// A COM name that stands for a serial server's port is a port of the box like any other, and
// the download goes through the server (RFC 2217, so the image's bytes 0xFF go doubled) to the
// controller behind it; the record names the COM name and, as its device, the address.
TEST_F(WindowDownload, AComNameThatStandsForANetworkPortIsOfferedAndDownloadedTo) {
    // Given no COM name of its own, so the network mapping is the one port the box can offer.
    controller = StartController("");
    Ser2netServer server(controller->DevicePath(), Ser2netServer::Accepter::Rfc2217);
    MapComName(3, server.Address());
    Start();
    EXPECT_EQ(BoxItems(), QStringList{"COM3"});
    ASSERT_EQ(Box()->currentText(), "COM3");
    window->show();
    Button("cmdSendFile")->click();
    EXPECT_EQ(Lines(), (QStringList{"Comm Port 3 opened", "Prepare to Download Complete",
                                    "Firmware Erase Complete", "Firmware Write Complete.",
                                    "Firmware Download Complete"}));
    EXPECT_TRUE(boxes->Boxes().empty());
    // Compares the whole flash, so a byte 0xFF lost or doubled on its way through the server would
    // show up as shifted or wrong data.
    EXPECT_EQ(controller->Flash(), FlashAfterDownload(ShippedImage(), controller->Flash().size()));

    QFile records(QString::fromStdString(home->RecordsFile()));
    ASSERT_TRUE(records.open(QIODevice::ReadOnly)) << home->RecordsFile();
    // Trimmed first, because the newline that ends the last record would otherwise give an empty
    // extra line and spoil the count.
    const QList<QByteArray> lines = records.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1);
    const QJsonObject record = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(record.value("port").toString(), "COM3") << lines[0].toStdString();
    EXPECT_EQ(record.value("device").toString().toStdString(), server.Address());
    EXPECT_EQ(record.value("outcome").toString(), "completed") << lines[0].toStdString();
}

// The controller takes longer to erase than the window waits for an answer, so the erase goes
// out again and is answered twice; then it refuses "download complete" every time it comes. The
// spare answer to the erase must not stand in for a later command's: the download fails at its
// end with the controller's reason, although every block went into the flash.
TEST_F(WindowDownload, ARefusalAfterALateEraseIsNotTurnedIntoAPass) {
    sim::ControllerOptions options = UnpacedController("COM1", "complete@*:status=17");
    options.eraseTime = 6000ms;
    // Each block takes a little while, so its replies come apart from the next one's.
    options.blockWriteTime = 2ms;
    controller = std::make_unique<sim::VirtualController>(options);
    Start();
    window->show();
    Button("cmdSendFile")->click();

    const std::string shown = Lines().join("\n").toStdString();
    EXPECT_TRUE(Lines().contains("Ulvo Error: Firmware Verify Failed")) << shown;
    EXPECT_FALSE(Lines().contains("Firmware Download Complete")) << shown;
    ASSERT_EQ(boxes->Boxes().size(), 1u) << shown;
    EXPECT_EQ(boxes->Boxes()[0].text, "Unable to complete the download");

    const std::vector<QJsonObject> records = flash_test::ReadRecords(home->RecordsFile());
    ASSERT_EQ(records.size(), 1u);
    const QJsonObject& record = records[0];
    const std::string text = QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_EQ(record.value("outcome").toString(), "controller-status") << text;
    EXPECT_FALSE(record.value("ok").toBool()) << text;
    EXPECT_EQ(record.value("status").toInt(-1), 17) << text;
    EXPECT_TRUE(record.value("reason").toString().contains("Firmware Verify Failed")) << text;
    EXPECT_EQ(controller->Flash(), FlashAfterDownload(ShippedImage(), controller->Flash().size()));
    // The premise: the erase went out again, so an answer came late.
    EXPECT_GE(CommandsReceived(*controller, 2), 2u);
}

// A failure's box carries its title: the failed step's, or the program's name for the last
// command. Cancel stays shown after a failed write, as the sequence leaves it.
struct FailureBoxCase {
    const char* name;
    const char* faults;
    const char* title;
    const char* text;
    bool cancelVisible;
};

class FailureBox : public WindowDownload, public ::testing::WithParamInterface<FailureBoxCase> {};

TEST_P(FailureBox, CarriesItsTitle) {
    const FailureBoxCase& c = GetParam();
    StartWith(c.faults);
    Button("cmdSendFile")->click();
    ASSERT_EQ(boxes->Boxes().size(), 1u);
    EXPECT_EQ(boxes->Boxes()[0].title, c.title);
    EXPECT_EQ(boxes->Boxes()[0].text, c.text);
    // isVisibleTo asks whether the button would show if the window did. This test never shows the
    // window, so isVisible would be false in both cases.
    EXPECT_EQ(Button("cmdCancel")->isVisibleTo(window.get()), c.cancelVisible);
    EXPECT_TRUE(Button("cmdSendFile")->isEnabled());
}

// The first case also makes the last command fail. A single box titled "Flash Error" therefore
// shows that the failed write ended the download without going on to that command.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailureBox,
    ::testing::Values(FailureBoxCase{"WriteFailed", "write#2@*:status=7;complete@*:status=10",
                                     "Flash Error", "Firmware write operation failed.", true},
                      FailureBoxCase{"LastCommandFailed", "complete@*:status=10", "UlvoBootLoader",
                                     "Unable to complete the download", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
