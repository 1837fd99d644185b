// The station on the line: units scanned into tiles, the unit requirement, automatic starts on a
// scan, the shift's figures, the result sounds and kiosk mode. Real ulvo-flash workers against
// virtual controllers.
#include "tests/station/StationFixture.h"

#include "station/ShiftPicture.h"
#include "tests/support/PumpUntil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

namespace {

using State = station::PortTile::State;
using Sound = station::ResultSound::Sound;

// Stands in for the speaker: which sounds the station asked for, in order.
class HeardSounds : public station::ResultSound {
public:
    explicit HeardSounds(std::vector<Sound>& heard) : heard_(heard) {}
    void Play(Sound sound) override { heard_.push_back(sound); }

private:
    std::vector<Sound>& heard_;
};

QJsonObject Record(const QString& line) {
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

line::StationOptions UnitRequired(bool automatic) {
    line::StationOptions options;
    options.unitRequired = true;
    options.automatic = automatic;
    return options;
}

TEST_F(StationFixture, AScanStartsItsPortInAutomaticModeAndTheRecordNamesTheUnit) {
    Controller(1);
    auto& w = Open();
    w.setOptions(UnitRequired(true));
    // Automatic mode starts what it may: nothing here, as no unit was scanned yet.
    EXPECT_EQ(w.RunningCount(), 0);
    EXPECT_TRUE(w.Messages().contains("Start all: not started, no unit scanned: COM1."))
        << w.Messages().join("\n").toStdString();

    Scan(w, 1, "SN-0042");
    EXPECT_EQ(w.RunningCount(), 1);
    EXPECT_EQ(w.Tile(1)->findChild<QLabel*>("unitShown")->text(), "Unit SN-0042");
    ASSERT_TRUE(WaitFor([&] { return w.RunningCount() == 0; }));
    ASSERT_EQ(StateOf(1), State::Passed) << w.Tile(1)->ResultText().toStdString();
    EXPECT_EQ(w.Tile(1)->ResultText(), "SN-0042: Passed");
    // The unit is done; the next board is scanned anew.
    EXPECT_TRUE(w.Tile(1)->Unit().isEmpty());
    const QStringList records = Records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(Record(records[0]).value("unit").toString(), "SN-0042") << records[0].toStdString();

    // Swap the board, scan: the next download starts at once, for the next unit.
    Scan(w, 1, "SN-0043");
    EXPECT_EQ(w.RunningCount(), 1);
    ASSERT_TRUE(WaitFor([&] { return w.RunningCount() == 0; }));
    ASSERT_EQ(Records().size(), 2);
    EXPECT_EQ(Record(Records()[1]).value("unit").toString(), "SN-0043");
    EXPECT_EQ(controllers[1]->Counters().completes, 2u);
}

TEST_F(StationFixture, WhereAUnitIsRequiredNoWorkerStartsWithoutOne) {
    Controller(1);
    Controller(2);
    auto& w = Open();
    w.setOptions(UnitRequired(false));
    EXPECT_FALSE(w.StartPort(1));
    EXPECT_EQ(w.Tile(1)->UnitProblemText(),
              "A unit is required: scan the unit's serial number into COM1 first.");
    w.StartAll();
    EXPECT_TRUE(w.Messages().contains("Start all: not started, no unit scanned: COM1, COM2."))
        << w.Messages().join("\n").toStdString();
    // Without automatic mode a scan only names the unit; Start sends.
    Scan(w, 2, "SN-2");
    EXPECT_EQ(w.RunningCount(), 0);
    // Workers start from the event loop: one queued would have started by now.
    ASSERT_TRUE(PumpRoundTrip());
    EXPECT_EQ(w.RunningCount(), 0);
    EXPECT_TRUE(w.WorkerProcessIds().empty());
    EXPECT_TRUE(controllers[1]->ReceivedBytes().empty());
    EXPECT_TRUE(controllers[2]->ReceivedBytes().empty());
    EXPECT_TRUE(Records().isEmpty());
    EXPECT_EQ(StateOf(1), State::Idle);

    w.StartAll();
    EXPECT_EQ(w.RunningCount(), 1);
    ASSERT_TRUE(WaitFor([&] { return w.RunningCount() == 0; }));
    EXPECT_EQ(StateOf(2), State::Passed);
    EXPECT_TRUE(controllers[1]->ReceivedBytes().empty());
}

TEST_F(StationFixture, ABadUnitIsRefusedOnItsTileAndStartsNothing) {
    Controller(1);
    auto& w = Open();
    w.setOptions(UnitRequired(true));
    auto* field = w.Tile(1)->findChild<QLineEdit*>("unit");
    // A scanner in raw mode passes a GS1 group separator on.
    field->insert(QString("SN") + QChar(0x1d) + "1");
    QTest::keyClick(field, Qt::Key_Enter);
    EXPECT_EQ(w.Tile(1)->UnitProblemText().toStdString(),
              "the unit for COM1 holds a control character: a unit is printable text of at most "
              "64 characters.");
    EXPECT_TRUE(w.Tile(1)->Unit().isEmpty());
    ASSERT_TRUE(PumpRoundTrip());
    EXPECT_EQ(w.RunningCount(), 0);
    EXPECT_TRUE(controllers[1]->ReceivedBytes().empty());
    EXPECT_TRUE(Records().isEmpty());
}

// A pass, a failure, and a unit that fails and then passes on its retry: the shift counts
// units, and every failed download under its cause; each result asks for its own sound.
TEST_F(StationFixture, TheShiftCountsUnitsAndCausesAndEachResultSoundsItsOwn) {
    Controller(1, "write#100@*:status=7"); // its first download fails, the next passes
    Controller(2, "write#50@*:status=7");
    Controller(3);
    auto& w = Open();
    std::vector<Sound> heard;
    w.setSound(std::make_unique<HeardSounds>(heard));
    std::vector<bool> results;
    QObject::connect(&w, &station::StationWindow::PortFinished,
                     [&](int, bool ok) { results.push_back(ok); });
    Scan(w, 1, "SN-A");
    Scan(w, 2, "SN-B");
    Scan(w, 3, "SN-C");
    w.StartAll();
    ASSERT_TRUE(WaitFor([&] { return w.RunningCount() == 0; }));
    ASSERT_EQ(StateOf(1), State::Failed);
    ASSERT_EQ(StateOf(2), State::Failed);
    ASSERT_EQ(StateOf(3), State::Passed);
    EXPECT_TRUE(w.Messages().filter("COM2 (SN-B): ").size() == 1)
        << w.Messages().join("\n").toStdString();
    // The failed unit stays on its tile: Start tries it again.
    EXPECT_EQ(w.Tile(1)->Unit(), "SN-A");
    ASSERT_TRUE(w.StartPort(1));
    ASSERT_TRUE(WaitFor([&] { return w.RunningCount() == 0; }));
    ASSERT_EQ(StateOf(1), State::Passed) << w.Tile(1)->ResultText().toStdString();

    const line::ShiftFigures shift = w.Shift();
    EXPECT_EQ(shift.passed, 2); // SN-A on its retry, SN-C
    EXPECT_EQ(shift.failed, 1); // SN-B
    EXPECT_EQ(shift.downloads, 4);
    EXPECT_EQ(shift.failures, (std::vector<std::pair<QString, int>>{{"controller-status", 2}}));
    // The picture shows the same figures.
    const auto* picture = w.findChild<station::ShiftPicture*>("shiftPicture");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Figures().passed, 2);
    EXPECT_EQ(picture->Figures().failures, shift.failures);
    // The records agree: each download for its unit.
    QStringList units;
    for (const QString& line : Records()) {
        units << Record(line).value("unit").toString();
    }
    units.sort();
    EXPECT_EQ(units, (QStringList{"SN-A", "SN-A", "SN-B", "SN-C"}));

    ASSERT_EQ(results.size(), 4u);
    ASSERT_EQ(heard.size(), results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(heard[i], results[i] ? Sound::Pass : Sound::Fail) << "result " << i;
    }
}

// A kiosk has nobody to answer a box: closing while downloads run keeps them running and says
// why in the message list; a refused image is told there alone.
TEST_F(StationFixture, AKioskAsksNothingAndKeepsItsDownloadsWhenClosed) {
    ASSERT_TRUE(StartThreeSlowDownloads()) << "not every download got under way";
    auto& w = *window;
    line::StationOptions kiosk;
    kiosk.kiosk = true;
    w.setOptions(kiosk);
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.RunningCount(), 3);
    EXPECT_TRUE(w.Messages().contains("Downloads are running on 3 port(s): the station stays open. "
                                      "Cancel all, then close it."))
        << w.Messages().join("\n").toStdString();
    w.CancelAll();
    ASSERT_TRUE(WaitFor([&] { return w.RunningCount() == 0; }));
    EXPECT_FALSE(w.OpenFirmware(stateHome.filePath("no-such-image.hex")));
    EXPECT_EQ(w.Messages().filter("Image refused: ").size(), 1)
        << w.Messages().join("\n").toStdString();
    EXPECT_TRUE(boxes->Boxes().empty());
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(boxes->Boxes().empty());
}

} // namespace
