// Start-up, the port list, the saved port and shut-down of the real window.
#include "tests/window/WindowFixture.h"

#include "link/TComm.h"
#include "platform/registry/RegistryService.h"
#include "platform/serial/CommControl.h"
#include "platform/toolkit/ProgramEnd.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

namespace {

// One row of the table. A `saved` of nullopt leaves the store without a value, which is not the
// same as an empty string; both have rows. `selected` must read COM followed by a number, because
// the test takes the expected port from it: "COM3" gives 3.
struct StartCase {
    const char* name;
    std::vector<int> mapped;
    std::optional<std::string> saved;
    QString selected;
};

class SavedPortSelection : public WindowFixture, public ::testing::WithParamInterface<StartCase> {};

TEST_P(SavedPortSelection, SelectsAndOpensThePortTheSettingNames) {
    const StartCase& c = GetParam();
    // MapPorts takes an initializer_list, which cannot be made from a vector at run time, so each
    // port is mapped by its own call.
    for (int n : c.mapped) {
        MapPorts({n});
    }
    if (c.saved) {
        SaveSetting(*c.saved);
    }
    Start();
    EXPECT_EQ(Box()->currentText(), c.selected);
    const int number = c.selected.mid(3).toInt();
    ASSERT_NE(window->Link(), nullptr);
    EXPECT_EQ(window->Link()->Port(), number);
    EXPECT_EQ(window->Link()->BaudRate(), 19200);
    EXPECT_TRUE(window->Link()->PortOpen());
    // The link's construction line never reaches the list: the listener comes after it.
    EXPECT_EQ(Lines(), QStringList{QString("Comm Port %1 opened").arg(number)});
}

// A saved text that matches no listed port falls back to the first in the list: "COM3" with ports
// 2 and 4 gives COM2. The cut to four characters works both ways: "COM3x" becomes "COM3" and
// matches, while "COM12" with ports 3 and 12 becomes "COM1", which is not there, so COM3 is
// selected although 12 is mapped.
INSTANTIATE_TEST_SUITE_P(
    Cases, SavedPortSelection,
    ::testing::Values(StartCase{"NothingSavedCom1Present", {1, 3}, std::nullopt, "COM1"},
                      StartCase{"NothingSavedCom1Absent", {3, 4}, std::nullopt, "COM3"},
                      StartCase{"SavedPresent", {1, 3}, "COM3", "COM3"},
                      StartCase{"SavedAbsent", {2, 4}, "COM3", "COM2"},
                      // Only four characters take part: a saved COM12 is looked for as COM1.
                      StartCase{"Com12WithCom1", {1, 12}, "COM12", "COM1"},
                      StartCase{"Com12WithoutCom1", {3, 12}, "COM12", "COM3"},
                      StartCase{"LowerCaseMatchesNothing", {1, 3}, "com3", "COM1"},
                      StartCase{"TrailingTextIgnored", {1, 3}, "COM3x", "COM3"},
                      StartCase{"Garbage", {2, 5}, std::string("\x01\xff zz"), "COM2"},
                      StartCase{"Empty", {2, 5}, std::string(), "COM2"}),
    [](const auto& info) { return info.param.name; });

TEST_F(WindowFixture, ListsExistingPortsInOrderWithTheirNumbers) {
    // Port 17 has a pseudo-terminal behind it and is still expected to be missing from the box, so
    // being mapped is not enough to be listed. The order 4, 1, 3 must come out as 1, 3, 4.
    MapPorts({4, 1, 3, 17});
    MapComName(2, home->Path() + "/no-such-device");
    Start();
    EXPECT_EQ(BoxItems(), (QStringList{"COM1", "COM3", "COM4"}));
    std::vector<int> data;
    for (int i = 0; i < Box()->count(); ++i) {
        data.push_back(Box()->itemData(i).toInt());
    }
    EXPECT_EQ(data, (std::vector<int>{1, 3, 4}));
}

TEST_F(WindowFixture, ShowsVersionLabelAndCarriesTheImage) {
    MapPorts({1});
    Start();
    EXPECT_EQ(window->windowTitle(), "Tarvell Ulvo BootLoader");
    EXPECT_EQ(window->findChild<QLabel*>("panel2")->text(), "Tarvell Industries");
    EXPECT_EQ(window->findChild<QLabel*>("panel3")->text(), "Version: 1.0.0");
    EXPECT_EQ(window->findChild<QLabel*>("panel4")->text(), "Ulvo 5.01.002");
    ASSERT_EQ(window->Image().size(), 524288u);
    EXPECT_EQ(window->Image().back(), 0x55);
    EXPECT_EQ(Button("cmdSendFile")->text(), "Send  File");
    EXPECT_EQ(Button("cmdExit")->text(), "E&xit");
    // Start does not show the window, so isVisible would be false for any widget here; isHidden
    // tells whether the widget itself was hidden.
    EXPECT_TRUE(Button("cmdCancel")->isHidden());
    EXPECT_TRUE(window->findChild<QCheckBox*>("chkReadVerify")->isHidden());
    EXPECT_EQ(window->findChild<QProgressBar*>("prbDownload")->value(), 0);
}

TEST_F(WindowFixture, ChoosingAnotherPortReopensTheLink) {
    MapPorts({1, 4});
    Start();
    // Setting the index in code emits the same change signal as a user's choice, and the link is
    // reopened before the call returns, so the checks need no event loop.
    Box()->setCurrentIndex(1);
    EXPECT_EQ(window->Link()->Port(), 4);
    EXPECT_TRUE(window->Link()->PortOpen());
    EXPECT_EQ(Lines(), (QStringList{"Comm Port 1 opened", "Comm Port 4 opened"}));
    // The choice is remembered only at shut-down.
    EXPECT_FALSE(SavedSetting().has_value());
}

TEST_F(WindowFixture, ReloadRestoresTheSavedPortNotTheChosenOne) {
    MapPorts({1, 3, 4});
    SaveSetting("COM3");
    Start();
    Box()->setCurrentIndex(2);
    ASSERT_EQ(Box()->currentText(), "COM4");
    // The choice of COM4 has not been stored, so reading the setting again finds COM3.
    Button("cmdReload")->click();
    EXPECT_EQ(Box()->currentText(), "COM3");
    EXPECT_EQ(window->Link()->Port(), 3);
    EXPECT_EQ(Lines().last(), "Comm Port 3 opened");
}

TEST_F(WindowFixture, ExitAndCloseBoxSaveTheBoxText) {
    for (const char* how : {"cmdExit", "closeBox"}) {
        SCOPED_TRACE(how);
        MapPorts({1, 3});
        Start();
        Box()->setCurrentIndex(1);
        if (std::string(how) == "cmdExit") {
            Button("cmdExit")->click();
        } else {
            window->close();
        }
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->Link(), nullptr);
        EXPECT_EQ(SavedSetting(), std::optional<std::string>("COM3"));
        window.reset();
        // Puts COM1 back, so that the second pass has to write COM3 itself; otherwise the value
        // left by the first pass would satisfy the check. The second pass would also start on
        // COM3, and choosing index 1 would change nothing.
        SaveSetting("COM1");
    }
}

TEST_F(WindowFixture, FileExitEndsWithoutSaving) {
    MapPorts({1, 3});
    SaveSetting("COM1");
    Start();
    Box()->setCurrentIndex(1);
    bool ended = false;
    // The handler takes the place of ending the process, so the test can go on and look at the
    // store. It holds a reference to the local `ended` and is therefore removed before the test
    // returns.
    platform::SetEndProgramHandler([&ended] { ended = true; });
    window->findChild<QAction*>("mnuFileExit")->trigger();
    platform::SetEndProgramHandler(nullptr);
    EXPECT_TRUE(ended);
    EXPECT_EQ(SavedSetting(), std::optional<std::string>("COM1"));
}

TEST_F(WindowFixture, ClearEmptiesTheListAndLaterLinesFollow) {
    MapPorts({1, 2});
    Start();
    Button("cmdClear")->click();
    EXPECT_TRUE(Lines().isEmpty());
    Box()->setCurrentIndex(1);
    EXPECT_EQ(Lines(), QStringList{"Comm Port 2 opened"});
}

TEST_F(WindowFixture, NoPortsMeansNoLinkAndSendFileSaysSo) {
    Start();
    EXPECT_EQ(Box()->count(), 0);
    EXPECT_EQ(window->Link(), nullptr);
    EXPECT_EQ(Lines(), QStringList{"No serial ports found."});
    Button("cmdSendFile")->click();
    EXPECT_TRUE(Lines().last().contains("press Reload"));
    // Reload finds a port that has appeared since.
    MapPorts({2});
    Button("cmdReload")->click();
    ASSERT_NE(window->Link(), nullptr);
    EXPECT_EQ(Lines().last(), "Comm Port 2 opened");
}

// Lines from the window and from the link alike carry their whole text for hovering, since
// port lines are often wider than the list.
TEST_F(WindowFixture, EveryLineShowsItsWholeTextOnHover) {
    // With no port mapped, start-up and Send File add lines of the window's own; the reload after
    // mapping COM2 adds one from the link.
    Start();
    Button("cmdSendFile")->click();
    MapPorts({2});
    Button("cmdReload")->click();
    auto* list = window->findChild<QListWidget*>("lstMessages");
    ASSERT_EQ(Lines().last(), "Comm Port 2 opened");
    ASSERT_GE(list->count(), 2);
    for (int i = 0; i < list->count(); ++i) {
        EXPECT_EQ(list->item(i)->toolTip(), list->item(i)->text()) << i;
    }
}

TEST_F(WindowFixture, DamagedStoreStillStartsAndIsNeverReplaced) {
    MapPorts({1, 3});
    const QByteArray garbage(4096, '\x5a');
    {
        // The enclosing block ends this QFile's life, which flushes and closes it, so the bytes
        // are on disk before the window looks at the store.
        QFile store(QString::fromStdString(home->RegistryFile()));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(store).path()));
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        store.write(garbage);
    }
    Start();
    EXPECT_EQ(Box()->currentText(), "COM1");
    Box()->setCurrentIndex(1);
    // Closing is the point where COM3 would be saved; with a damaged store it must leave the
    // file's bytes as they were and show no message box.
    window->close();
    window.reset();
    QFile store(QString::fromStdString(home->RegistryFile()));
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_EQ(store.readAll(), garbage);
    EXPECT_TRUE(boxes->Boxes().empty());
}

TEST_F(WindowFixture, PortThatCannotBeOpenedIsReportedAndTheProgramGoesOn) {
    // Listed by the probe, then gone before the link opens it: the reload's error is shown as a
    // message box and the window keeps working.
    MapPorts({1, 2});
    Start();
    ports[2].reset();
    // The box was filled at Start and still offers COM2, whose name now leads to a path that does
    // not exist.
    MapComName(2, home->Path() + "/vanished");
    Box()->setCurrentIndex(1);
    ASSERT_EQ(boxes->Boxes().size(), 1u);
    EXPECT_TRUE(boxes->Boxes()[0].text.startsWith("Run-time error "));
    EXPECT_TRUE(boxes->Boxes()[0].text.contains("COM2"));
    EXPECT_FALSE(window->Link()->PortOpen());
    Box()->setCurrentIndex(0);
    EXPECT_TRUE(window->Link()->PortOpen());
}

TEST_F(WindowFixture, PortHeldByAnotherProgramIsNamedInTheBox) {
    MapPorts({1, 2});
    // Holds COM2 from within this process, through the same serial layer. It is opened before
    // Start, which is not disturbed because start-up selects COM1.
    platform::CommControl otherProgram;
    otherProgram.setCommPort(2);
    otherProgram.setPortOpen(true);
    Start();
    Box()->setCurrentIndex(1);
    ASSERT_EQ(boxes->Boxes().size(), 1u);
    EXPECT_EQ(boxes->Boxes()[0].title, "COM2");
    EXPECT_TRUE(boxes->Boxes()[0].text.contains("in use by another program"))
        << boxes->Boxes()[0].text.toStdString();
    EXPECT_FALSE(window->Link()->PortOpen());
    EXPECT_TRUE(otherProgram.PortOpen());
}

TEST_F(WindowFixture, UnwritableStoreForgetsTheChoiceSilently) {
    MapPorts({1, 3});
    SaveSetting("COM3");
    platform::reg::ReopenStoreReadOnly();
    Start();
    EXPECT_EQ(Box()->currentText(), "COM3");
    Box()->setCurrentIndex(0);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(boxes->Boxes().empty());
    // Drops the read-only store, so that the last check reads a newly opened one.
    platform::reg::CloseStore();
    EXPECT_EQ(SavedSetting(), std::optional<std::string>("COM3"));
}

} // namespace
