// The port tile on its own, painting a slot it is given: the device name it shows, progress
// repaints held back, the result that stays when the adapter goes, what a scan leaves in its
// field.
#include "station/PortTile.h"
#include "line/PortSlot.h"
#include "station/FittedWord.h"
#include "tests/support/PumpUntil.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using line::PortSlot;
using station::PortTile;

// A slot and the tile that paints it, changed as the Station changes them: each change, then a
// repaint; a scan typed into the tile goes to the slot.
struct Painted {
    explicit Painted(int port) : slot(port), tile(slot) {
        QObject::connect(&tile, &PortTile::UnitEntered, [this](int, const QString& text) {
            accepted += slot.ScanUnit(text) ? 1 : 0;
            tile.Refresh();
        });
    }
    void ShowStarting() {
        slot.Start();
        tile.Refresh();
    }
    void ShowProgress(const WorkerProgress& progress) {
        slot.setProgress(progress);
        tile.Refresh();
    }
    void ShowResult(const WorkerResult& result) {
        slot.Finish(result);
        tile.Refresh();
    }
    void setPresent(bool present) {
        slot.setPresent(present);
        tile.Refresh();
    }

    PortSlot slot;
    PortTile tile;
    // Scans the slot took.
    int accepted = 0;
};

struct DeviceRow {
    const char* name;
    const char* path;
    const char* id;
    const char* shown;
};

class ShortDeviceName : public ::testing::TestWithParam<DeviceRow> {};

TEST_P(ShortDeviceName, ShowsTheAdapterNotItsBus) {
    const DeviceRow& row = GetParam();
    EXPECT_EQ(PortTile::ShortDeviceName(row.path, row.id).toStdString(), row.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ShortDeviceName,
    ::testing::Values(
        DeviceRow{"ById", "/dev/ttyUSB0", "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                  "FTDI FT232R USB UART A50285BI"},
        DeviceRow{"ByIdPathOnly", "/dev/serial/by-id/usb-Prolific_PL2303-if00-port0", "",
                  "Prolific PL2303"},
        DeviceRow{"NoInterfaceSuffix", "/dev/ttyACM0", "usb-Arduino_Uno_1234", "Arduino Uno 1234"},
        DeviceRow{"PseudoTerminal", "/dev/pts/7", "", "/dev/pts/7"}),
    [](const auto& info) { return std::string(info.param.name); });

WorkerProgress At(int percent) {
    WorkerProgress p;
    p.percent = percent;
    p.bytes = percent * 5243;
    p.bytes_per_s = 1900;
    p.seconds_left = 100.0 - percent;
    return p;
}

TEST(PortTile, ProgressRepaintsAreHeldBackToAFewASecond) {
    Painted painted(3);
    PortTile& tile = painted.tile;
    painted.ShowStarting();
    int shown = 0;
    QObject::connect(tile.findChild<QProgressBar*>("progress"), &QProgressBar::valueChanged,
                     [&] { ++shown; });
    // A burst of reports: none shows before the repaint clock ticks, then only the latest.
    for (int percent = 1; percent <= 10; ++percent) {
        painted.ShowProgress(At(percent));
    }
    EXPECT_EQ(tile.ProgressPercent(), 0);
    EXPECT_TRUE(PumpUntil([&] { return tile.ProgressPercent() == 10; }));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(tile.findChild<QLabel*>("detail")->text(), "1.9 kB/s · 1:30 left");
}

// Speed and time left in the words every program uses for them, hours included; before the
// worker has an estimate the tile says so.
struct DetailRow {
    const char* name;
    std::optional<double> bytes_per_s;
    std::optional<double> seconds_left;
    const char* detail;
};

class TileDetail : public ::testing::TestWithParam<DetailRow> {};

TEST_P(TileDetail, ShowsSpeedAndTimeLeft) {
    Painted painted(4);
    PortTile& tile = painted.tile;
    painted.ShowStarting();
    WorkerProgress p;
    p.percent = 3;
    p.bytes_per_s = GetParam().bytes_per_s;
    p.seconds_left = GetParam().seconds_left;
    painted.ShowProgress(p);
    ASSERT_TRUE(PumpUntil([&] { return tile.ProgressPercent() == 3; }))
        << "waiting for the repaint tick";
    EXPECT_EQ(tile.findChild<QLabel*>("detail")->text().toStdString(), GetParam().detail);
}

INSTANTIATE_TEST_SUITE_P(Rows, TileDetail,
                         ::testing::Values(DetailRow{"Minutes", 1900, 90, "1.9 kB/s · 1:30 left"},
                                           DetailRow{"Hours", 950, 3723, "950 B/s · 1:02:03 left"},
                                           DetailRow{"NoEstimateYet", std::nullopt, std::nullopt,
                                                     "estimating time left"},
                                           DetailRow{"SpeedWithoutTimeLeft", 19200, std::nullopt,
                                                     "19.2 kB/s · estimating time left"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortTile, EveryTileWithNewsRepaintsOnTheSameTick) {
    Painted pa(1);
    PortTile& a = pa.tile;
    Painted pb(2);
    PortTile& b = pb.tile;
    pa.ShowStarting();
    pb.ShowStarting();
    // B's news comes 100 ms after A's, well inside the tick A's news started. Qt delivers due
    // timers in the order of their deadlines, so it comes before that tick however late the
    // loop runs.
    bool bToldAtTick = false;
    QTimer bNews;
    bNews.setSingleShot(true);
    bNews.setTimerType(Qt::PreciseTimer);
    QObject::connect(&bNews, &QTimer::timeout, [&] { pb.ShowProgress(At(7)); });
    bNews.start(100ms);
    pa.ShowProgress(At(5));
    QObject::connect(a.findChild<QProgressBar*>("progress"), &QProgressBar::valueChanged,
                     [&] { bToldAtTick = !bNews.isActive(); });
    EXPECT_TRUE(PumpUntil([&] { return a.ProgressPercent() == 5; }));
    ASSERT_TRUE(bToldAtTick) << "the tick came before B's news";
    EXPECT_EQ(b.ProgressPercent(), 7);
}

TEST(PortTile, AFailureStaysInViewWhenTheAdapterGoes) {
    Painted painted(2);
    PortTile& tile = painted.tile;
    painted.ShowStarting();
    EXPECT_FALSE(tile.findChild<QPushButton*>("start")->isEnabled());
    EXPECT_TRUE(tile.findChild<QPushButton*>("cancel")->isEnabled());
    painted.setPresent(false);
    WorkerResult failed;
    failed.reason = "The serial port COM2 was lost (adapter unplugged or controller gone).";
    painted.ShowResult(failed);
    painted.setPresent(false);
    EXPECT_EQ(tile.CurrentState(), PortTile::State::Failed);
    EXPECT_EQ(tile.ResultText(), failed.reason);
    EXPECT_EQ(tile.toolTip(), failed.reason);
    // Nothing to start on until the adapter is back.
    EXPECT_FALSE(tile.findChild<QPushButton*>("start")->isEnabled());
    painted.setPresent(true);
    EXPECT_TRUE(tile.findChild<QPushButton*>("start")->isEnabled());
}

// A download whose record could not be written does not look like any other: the tile says so
// beside the download's own result, once.
TEST(PortTile, AResultWithoutItsRecordSaysSo) {
    const QString unrecorded =
        "The download record could not be written: /s/downloads.jsonl: cannot write the record: "
        "No space left on device; the download's record is lost.";
    const struct {
        bool ok;
        QString reason;
        QString record_error;
        QString shown;
    } cases[] = {
        {true, "", "", "Passed"},
        {true, "", unrecorded, "Passed. " + unrecorded},
        {false, "Firmware write operation failed.", unrecorded,
         "Firmware write operation failed. " + unrecorded},
        // A lost worker's made result already carries it in its reason.
        {false, "The download worker for COM1 ended without a result (signal 9). " + unrecorded,
         unrecorded,
         "The download worker for COM1 ended without a result (signal 9). " + unrecorded},
    };
    for (const auto& c : cases) {
        Painted painted(1);
        PortTile& tile = painted.tile;
        painted.ShowStarting();
        WorkerResult result;
        result.ok = c.ok;
        result.reason = c.reason;
        result.record_error = c.record_error;
        painted.ShowResult(result);
        EXPECT_EQ(tile.ResultText(), c.shown);
        EXPECT_EQ(tile.CurrentState(), c.ok ? PortTile::State::Passed : PortTile::State::Failed);
    }
}

// The result reads from across the room: a passed unit's tile is green, a failed one's red, and
// neither looks like a tile at rest or at work.
TEST(PortTile, ResultsShowInTheirColours) {
    Painted painted(1);
    PortTile& tile = painted.tile;
    const auto background = [&tile] { return tile.palette().color(QPalette::Window); };
    const QColor idle = background();
    painted.ShowStarting();
    const QColor running = background();
    WorkerResult passed;
    passed.ok = true;
    painted.ShowResult(passed);
    const QColor green = background();
    painted.ShowStarting();
    WorkerResult failed;
    failed.reason = "Firmware write operation failed.";
    painted.ShowResult(failed);
    const QColor red = background();
    EXPECT_GT(green.green(), green.red());
    EXPECT_GT(red.red(), red.green());
    for (const QColor& rest : {idle, running}) {
        EXPECT_NE(green, rest);
        EXPECT_NE(red, rest);
    }
    EXPECT_NE(idle, running);
}

// What a scan into the unit field does: a scanner types the serial number and ends with Enter.
// Keys cannot carry a control character into a line edit, but a paste or a scanner's raw mode
// can, so the refused rows put their text in as a paste does.
struct ScanRow {
    const char* name;
    QString text;
    bool typed;          // through key presses; else put in as a paste
    const char* refusal; // empty when the unit is taken
};

class UnitScan : public ::testing::TestWithParam<ScanRow> {};

TEST_P(UnitScan, TakesAPrintableSerialAndRefusesTheRestOnTheTile) {
    const ScanRow& row = GetParam();
    Painted painted(3);
    PortTile& tile = painted.tile;
    auto* field = tile.findChild<QLineEdit*>("unit");
    ASSERT_NE(field, nullptr);
    if (row.typed) {
        QTest::keyClicks(field, row.text);
    } else {
        field->insert(row.text);
    }
    QTest::keyClick(field, Qt::Key_Enter);
    if (QString(row.refusal).isEmpty()) {
        EXPECT_EQ(tile.Unit(), row.text);
        EXPECT_EQ(painted.accepted, 1);
        EXPECT_TRUE(field->text().isEmpty()) << "the field is not ready for the next scan";
        EXPECT_EQ(tile.findChild<QLabel*>("unitShown")->text(), "Unit " + row.text);
        EXPECT_TRUE(tile.UnitProblemText().isEmpty());
    } else {
        EXPECT_TRUE(tile.Unit().isEmpty());
        EXPECT_EQ(painted.accepted, 0);
        EXPECT_NE(tile.UnitProblemText().indexOf(row.refusal), -1)
            << tile.UnitProblemText().toStdString();
        // The next scan replaces the refused text rather than adding to it.
        EXPECT_FALSE(field->text().isEmpty()) << "the refused text is gone from the field";
        EXPECT_EQ(field->selectedText(), field->text());
        QTest::keyClicks(field, "SN-7");
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(tile.Unit(), "SN-7");
        EXPECT_TRUE(tile.UnitProblemText().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnitScan,
    ::testing::Values(ScanRow{"Serial", "SN-0042", true, ""},
                      ScanRow{"SixtyFourCharacters", QString(64, 'x'), true, ""},
                      ScanRow{"SixtyFiveCharacters", QString(65, 'x'), true,
                              "the unit for COM3 has 65 characters"},
                      ScanRow{"GroupSeparator", QString("SN") + QChar(0x1d) + "0042", false,
                              "the unit for COM3 holds a control character"},
                      ScanRow{"TabInside", "SN\t0042", false,
                              "the unit for COM3 holds a control character"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortTile, AScanWhileItsDownloadRunsIsRefused) {
    Painted painted(2);
    PortTile& tile = painted.tile;
    auto* field = tile.findChild<QLineEdit*>("unit");
    QTest::keyClicks(field, "SN-1");
    QTest::keyClick(field, Qt::Key_Enter);
    painted.ShowStarting();
    QTest::keyClicks(field, "SN-2");
    QTest::keyClick(field, Qt::Key_Enter);
    EXPECT_EQ(tile.Unit(), "SN-1");
    EXPECT_EQ(tile.UnitProblemText(),
              "COM2 is still downloading to SN-1: scan the next unit once it has ended.");
}

// A pass ends the unit: the next board needs its own scan. A failure keeps it for a retry.
// Either way the result line names the unit.
TEST(PortTile, APassEndsTheUnitAndAFailureKeepsItForARetry) {
    const struct {
        bool ok;
        QString reason;
        QString shown;
        QString unitAfter;
        const char* verdict;
    } cases[] = {
        {true, "", "SN-9: Passed", "", "PASS"},
        {false, "Firmware write operation failed.", "SN-9: Firmware write operation failed.",
         "SN-9", "FAIL"},
    };
    for (const auto& c : cases) {
        Painted painted(1);
        PortTile& tile = painted.tile;
        auto* field = tile.findChild<QLineEdit*>("unit");
        QTest::keyClicks(field, "SN-9");
        QTest::keyClick(field, Qt::Key_Enter);
        painted.ShowStarting();
        auto* verdict = tile.findChild<station::FittedWord*>("verdict");
        EXPECT_TRUE(verdict->isHidden());
        WorkerResult result;
        result.ok = c.ok;
        result.reason = c.reason;
        result.unit = "SN-9";
        painted.ShowResult(result);
        EXPECT_EQ(tile.ResultText(), c.shown);
        EXPECT_EQ(tile.Unit(), c.unitAfter);
        EXPECT_FALSE(verdict->isHidden());
        EXPECT_EQ(verdict->Text(), c.verdict);
        // The word is far larger than the tile's other text, on a tile of a station's size.
        tile.resize(270, 210);
        tile.layout()->activate();
        EXPECT_GE(verdict->FittedFont().pixelSize(), 2 * QFontInfo(tile.font()).pixelSize());
        // The next scan is the next board: the result shown was the last one's.
        QTest::keyClicks(field, "SN-10");
        QTest::keyClick(field, Qt::Key_Enter);
        EXPECT_EQ(tile.CurrentState(), PortTile::State::Idle);
        EXPECT_TRUE(verdict->isHidden());
        EXPECT_TRUE(tile.ResultText().isEmpty());
        EXPECT_EQ(tile.Unit(), "SN-10");
    }
}

// The tile decides nothing: its buttons and its unit field only say what the operator did, for
// its own port, and its parts keep the names the window's other views and tests find them by.
TEST(PortTile, HandsTheOperatorsClicksAndScansOnForItsPort) {
    Painted painted(5);
    PortTile& tile = painted.tile;
    EXPECT_EQ(tile.objectName(), "tile_COM5");
    for (const char* name : {"slot", "device", "unit", "unitShown", "unitProblem", "verdict",
                             "phase", "progress", "detail", "result", "start", "cancel"}) {
        EXPECT_NE(tile.findChild<QWidget*>(name), nullptr) << name;
    }
    std::vector<std::pair<std::string, int>> told;
    QObject::connect(&tile, &PortTile::StartRequested,
                     [&](int port) { told.emplace_back("start", port); });
    QObject::connect(&tile, &PortTile::CancelRequested,
                     [&](int port) { told.emplace_back("cancel", port); });
    QObject::connect(&tile, &PortTile::UnitEntered, [&](int port, const QString& text) {
        told.emplace_back("unit " + text.toStdString(), port);
    });
    auto* start = tile.findChild<QPushButton*>("start");
    auto* cancel = tile.findChild<QPushButton*>("cancel");
    EXPECT_FALSE(cancel->isEnabled());
    start->click();
    // Clicking starts nothing by itself: the tile shows what its slot says.
    EXPECT_EQ(tile.CurrentState(), PortTile::State::Idle);
    painted.ShowStarting();
    EXPECT_FALSE(start->isEnabled());
    cancel->click();
    auto* field = tile.findChild<QLineEdit*>("unit");
    QTest::keyClicks(field, "SN-5");
    QTest::keyClick(field, Qt::Key_Enter);
    EXPECT_EQ(told, (std::vector<std::pair<std::string, int>>{
                        {"start", 5}, {"cancel", 5}, {"unit SN-5", 5}}));
}

// Relative luminance and contrast ratio as WCAG defines them.
double Luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A result's text reads on its colour from two metres: at least 4.5:1, as for body text.
TEST(PortTile, AResultsTextStandsOutOnItsColour) {
    for (const bool ok : {true, false}) {
        Painted painted(1);
        PortTile& tile = painted.tile;
        painted.ShowStarting();
        WorkerResult result;
        result.ok = ok;
        result.reason = "Firmware write operation failed.";
        painted.ShowResult(result);
        const QPalette p = tile.findChild<station::FittedWord*>("verdict")->palette();
        EXPECT_GE(Contrast(p.color(QPalette::WindowText), tile.palette().color(QPalette::Window)),
                  4.5)
            << (ok ? "pass" : "fail");
    }
}

} // namespace

namespace {

// A tile as the station's grid sizes it, shown, its face laid out.
void ShowAt(PortTile& tile, QSize size) {
    tile.resize(size);
    tile.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile, HangCeilingMs));
    ASSERT_TRUE(PumpRoundTrip());
}

WorkerResult Ended(bool ok, std::optional<OutcomeKind> outcome) {
    WorkerResult result;
    result.ok = ok;
    result.outcome = outcome;
    result.reason =
        ok ? QString() : "Firmware write operation failed. (Timeout waiting for response)";
    result.unit = "SN-1003";
    return result;
}

// The text a tile shows in its labels and large words, as an operator sees it.
QStringList ShownWords(const PortTile& tile) {
    QStringList shown;
    for (const QLabel* label : tile.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&tile) && label->height() > 0) {
            shown << label->text();
        }
    }
    for (const station::FittedWord* word : tile.findChildren<station::FittedWord*>()) {
        if (word->isVisibleTo(&tile) && word->height() > 0) {
            shown << word->Text();
        }
    }
    return shown;
}

struct FaceSizeRow {
    const char* name;
    // A tile's size in the station's grid.
    QSize tile;
    // How much of the tile's width the word spans at least, and how many times the tile's own
    // letters the cause's are at least: a tile among 64 has the width for fewer letters.
    double across;
    double causeScale;
};

class ResultFace : public ::testing::TestWithParam<FaceSizeRow> {};

// The result in one word across the tile, said once; a failure's cause in a few words under it,
// in letters far larger than the tile's other text; the unit field, the buttons and both words
// inside the tile however small the grid makes it.
TEST_P(ResultFace, SaysTheResultOnceAcrossTheTileAndTheCauseUnderIt) {
    const QSize size = GetParam().tile;
    for (const bool ok : {true, false}) {
        Painted painted(3);
        PortTile& tile = painted.tile;
        ShowAt(tile, size);
        painted.ShowStarting();
        painted.slot.setPhase("erasing");
        painted.slot.setPhase("writing");
        painted.ShowResult(Ended(ok, ok ? OutcomeKind::Completed : OutcomeKind::Timeout));
        ASSERT_TRUE(PumpRoundTrip());
        const std::string what = ok ? "pass" : "failure";

        const auto* verdict = tile.findChild<station::FittedWord*>("verdict");
        const auto* cause = tile.findChild<station::FittedWord*>("cause");
        EXPECT_EQ(verdict->Text(), ok ? "PASS" : "FAIL");
        const QRectF ink = QFontMetricsF(verdict->FittedFont()).tightBoundingRect(verdict->Text());
        EXPECT_GE(ink.width(), GetParam().across * tile.width())
            << what << ": the word does not span the tile";
        const QStringList shown = ShownWords(tile);
        EXPECT_EQ(shown.filter("pass", Qt::CaseInsensitive).size() +
                      shown.filter("fail", Qt::CaseInsensitive).size(),
                  1)
            << what << ": " << shown.join(" | ").toStdString();
        if (ok) {
            EXPECT_TRUE(cause->isHidden());
        } else {
            EXPECT_EQ(cause->Text(), "Write: no answer");
            EXPECT_FALSE(cause->isHidden());
            // Read from two metres: well above the tile's own letters.
            EXPECT_GE(cause->FittedFont().pixelSize(),
                      GetParam().causeScale * QFontInfo(tile.font()).pixelSize())
                << "cause at " << cause->width() << "x" << cause->height();
            // The whole reason is still there, on hover.
            EXPECT_EQ(tile.toolTip(), "SN-1003: " + Ended(false, OutcomeKind::Timeout).reason);
        }
        std::vector<std::pair<const char*, QRect>> parts;
        for (const char* name : {"verdict", "cause", "unit", "start", "cancel"}) {
            const QWidget* part = tile.findChild<QWidget*>(name);
            if (part->isHidden()) {
                continue;
            }
            const QRect at(part->mapTo(&tile, QPoint(0, 0)), part->size());
            EXPECT_TRUE(tile.rect().contains(at)) << what << ": " << name << " leaves the tile";
            EXPECT_GT(part->height(), 10) << what << ": " << name << " folded away";
            for (const auto& [other, there] : parts) {
                EXPECT_FALSE(at.intersects(there))
                    << what << ": " << name << " over " << other << " at " << at.y() << "+"
                    << at.height() << " and " << there.y() << "+" << there.height();
            }
            parts.emplace_back(name, at);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ResultFace,
    ::testing::Values(FaceSizeRow{"FourTilesAtTheFirstSize", QSize(390, 270), 0.8, 2.0},
                      FaceSizeRow{"SixteenAt1280x720", QSize(236, 133), 0.6, 1.5},
                      FaceSizeRow{"SixtyFourAt1920x1080", QSize(158, 123), 0.6, 1.1}),
    [](const auto& info) { return std::string(info.param.name); });

// A board taken off its fixture after it passed takes its adapter with it: the tile no longer
// stands green for a board that is not there.
TEST(PortTile, ABoardUnpluggedAfterItPassedShowsItIsGone) {
    Painted painted(4);
    PortTile& tile = painted.tile;
    painted.ShowStarting();
    painted.ShowResult(Ended(true, OutcomeKind::Completed));
    const QColor passed = tile.palette().color(QPalette::Window);
    painted.setPresent(false);
    EXPECT_EQ(tile.findChild<station::FittedWord*>("verdict")->Text(), "GONE");
    EXPECT_EQ(tile.findChild<station::FittedWord*>("cause")->Text(), "Unplugged after PASS");
    EXPECT_NE(tile.palette().color(QPalette::Window), passed);
    EXPECT_FALSE(tile.findChild<QPushButton*>("start")->isEnabled());
    // Plugged in again, the pass is still the last result on this port.
    painted.setPresent(true);
    EXPECT_EQ(tile.findChild<station::FittedWord*>("verdict")->Text(), "PASS");
    EXPECT_EQ(tile.palette().color(QPalette::Window), passed);
}

} // namespace
