// What the window adds beside the download's own lines: the time left in a status bar panel,
// and the record every download leaves, against the virtual controller.
#include "tests/window/WindowFixture.h"

#include "download/DownloadSequence.h"
#include "image/ImageLayout.h"
#include "image/ImageLoader.h"
#include "platform/toolkit/ProgramInfo.h"
#include "sim/VirtualController.h"
#include "tests/support/ScopedVariable.h"
#include "window/TimeLeftDisplay.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

class DownloadAids : public WindowFixture {
protected:
    void StartWith(const std::string& fault) {
        sim::ControllerOptions options;
        options.baud = 0;
        options.eraseTime = 0ms;
        options.comName = "COM1";
        if (!fault.empty()) {
            options.faults = sim::Fault::Parse(fault);
        }
        controller = std::make_unique<sim::VirtualController>(options);
        Start();
    }
    void TearDown() override {
        window.reset();
        controller.reset();
        WindowFixture::TearDown();
    }
    QProgressBar* Bar() const { return window->findChild<QProgressBar*>("prbDownload"); }
    QLabel* Panel() const { return window->findChild<QLabel*>("panelTimeLeft"); }

    std::vector<QJsonObject> Records() const {
        std::vector<QJsonObject> records;
        QFile file(QString::fromStdString(home->RecordsFile()));
        if (!file.open(QIODevice::ReadOnly)) {
            return records;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty()) {
                records.push_back(QJsonDocument::fromJson(line).object());
            }
        }
        return records;
    }

    std::unique_ptr<sim::VirtualController> controller;
};

// A fake clock that moves 100 ms with every block, so the line speed is known: 247 image bytes
// per 0.1 s. The text is read as the bar passes a few points of the write phase.
TEST_F(DownloadAids, APanelTellsSpeedAndTimeLeftWhileWritingAndIsGoneAfterwards) {
    StartWith("");
    std::chrono::nanoseconds now{};
    window->setEstimateClock([&now] { return now; });
    struct Seen {
        QString text;
        std::int32_t bytesSent;
    };
    std::map<int, Seen> seen;
    // Shown, so the status bar lays its panels out: the time-left panel stands as high as the
    // others while the download runs.
    auto* neighbour = window->findChild<QLabel*>("panel4");
    std::set<std::pair<int, int>> heights;
    QObject::connect(Bar(), &QProgressBar::valueChanged, [&](int value) {
        now += 100ms;
        const int percent = value / 100;
        if (!Panel()->isHidden() && !seen.count(percent)) {
            seen[percent] = {Panel()->text(), window->Download().BytesSent()};
            heights.insert({Panel()->height(), neighbour->height()});
        }
    });
    window->show();
    Button("cmdSendFile")->click();
    ASSERT_EQ(Lines().last(), "Firmware Download Complete") << Lines().join("\n").toStdString();

    const QRegularExpression form(R"(^(\d+) %  2\.5 kB/s  (\d+):(\d\d) left$)");
    const double imageBytes = ImageLayout::BytesToSend(524288);
    // The bar jumps from 9 to 12 % over the addresses a download never sends.
    for (int percent : {5, 50, 90}) {
        ASSERT_TRUE(seen.count(percent)) << percent;
        const Seen& s = seen[percent];
        const auto match = form.match(s.text);
        ASSERT_TRUE(match.hasMatch()) << s.text.toStdString();
        // The text agrees with the bar, give or take the refresh interval.
        EXPECT_NEAR(match.captured(1).toInt(), percent, 1) << s.text.toStdString();
        const double left = match.captured(2).toInt() * 60 + match.captured(3).toInt();
        const double expected = (imageBytes - s.bytesSent) / 247 * 0.1;
        EXPECT_NEAR(left, expected, expected * 0.05 + 1) << s.text.toStdString();
    }
    ASSERT_EQ(heights.size(), 1U);
    EXPECT_EQ(heights.begin()->first, heights.begin()->second);
    EXPECT_TRUE(Panel()->isHidden());
    EXPECT_TRUE(Panel()->text().isEmpty());
    EXPECT_FALSE(Bar()->isTextVisible());
}

// The shipped image's write phase at the line's pace, one block every 138 ms on average but never
// evenly (the controller's answers and the event loop jitter by tens of milliseconds). The text
// changes at most once a second, yet keeps counting down.
TEST(TimeLeftText, ChangesAtMostOnceASecondAndKeepsCountingDown) {
    QLabel panel;
    std::chrono::nanoseconds now{};
    TimeLeftDisplay display(panel, [&now] { return now; });
    const std::int32_t total = ImageLayout::BytesToSend(524288);
    const std::array<std::chrono::milliseconds, 4> spacing{110ms, 170ms, 125ms, 149ms};
    display.Start(total);
    std::vector<std::pair<std::chrono::nanoseconds, QString>> changes{{now, panel.text()}};
    std::int32_t done = 0;
    for (std::size_t block = 0; done < total; ++block) {
        done = std::min<std::int32_t>(total, done + 247);
        now += spacing[block % spacing.size()];
        display.Update(done, static_cast<int>(std::int64_t{done} * 100 / total));
        if (panel.text() != changes.back().second) {
            changes.emplace_back(now, panel.text());
        }
    }
    ASSERT_GT(changes.size(), 100u);
    // The last block shows 100 % at once, however soon after the previous text.
    EXPECT_TRUE(changes.back().second.startsWith("100 %")) << changes.back().second.toStdString();
    for (std::size_t i = 1; i + 1 < changes.size(); ++i) {
        const auto gap = changes[i].first - changes[i - 1].first;
        EXPECT_GE(gap, 1s) << changes[i - 1].second.toStdString() << " -> "
                           << changes[i].second.toStdString();
        // A countdown in seconds that stood still for two would look stuck.
        EXPECT_LE(gap, 2200ms) << changes[i - 1].second.toStdString() << " -> "
                               << changes[i].second.toStdString();
    }
}

TEST_F(DownloadAids, ACompletedDownloadLeavesItsRecord) {
    StartWith("");
    Button("cmdSendFile")->click();
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    const QJsonObject& r = records[0];
    EXPECT_EQ(r["program"].toString(), "UlvoBootLoader");
    EXPECT_EQ(r["port"].toString(), "COM1");
    EXPECT_TRUE(r["device"].toString().startsWith("/dev/pts/"))
        << r["device"].toString().toStdString();
    EXPECT_TRUE(r["ok"].toBool());
    EXPECT_FALSE(r.contains("reason") && !r["reason"].toString().isEmpty());
    EXPECT_EQ(r["image_sha256"].toString().toStdString(),
              ImageLoader::Sha256(platform::ProgramInfo::LoadResData(101, "BINARY")));
    EXPECT_EQ(r["image_label"].toString().toStdString(),
              platform::ProgramInfo::LoadResString(1001));
    EXPECT_FALSE(r["started"].toString().isEmpty());
    EXPECT_FALSE(r["ended"].toString().isEmpty());
}

// The window keeps its link from one download to the next; each record counts only its own
// download's resends: the first write of the first download is refused once, the second
// download goes through without one.
TEST_F(DownloadAids, EachRecordCountsOnlyItsOwnDownloadsResends) {
    StartWith("write#2:status=7");
    Button("cmdSendFile")->click();
    Button("cmdSendFile")->click();
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0]["ok"].toBool());
    EXPECT_EQ(records[0]["resends"].toInt(), 1);
    EXPECT_TRUE(records[1]["ok"].toBool());
    EXPECT_EQ(records[1]["resends"].toInt(), 0);
    EXPECT_EQ(records[1]["timeouts"].toInt(), 0);
}

TEST_F(DownloadAids, AFailedDownloadLeavesItsReasonAndCounts) {
    // The write is refused on every try: the box, then the line, then the record.
    StartWith("write#2@*:status=7");
    Button("cmdSendFile")->click();
    ASSERT_EQ(Lines().last(), "Firmware write operation failed.");
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0]["ok"].toBool());
    // The line that ended it, with the link's cause: the same reason the worker gives.
    EXPECT_EQ(records[0]["reason"].toString().toStdString(),
              "Firmware write operation failed. (Ulvo Error: Onboard Flash Programming Failed)");
    EXPECT_EQ(records[0]["outcome"].toString().toStdString(), "controller-status");
    EXPECT_EQ(records[0]["status"].toInt(), 7);
    EXPECT_GE(records[0]["resends"].toInt(), 1);
    EXPECT_TRUE(Panel()->isHidden());
}

// A state folder under a plain file cannot be made, for root too: the message list says, in one
// line, which file the record was for and why it could not be written.
TEST_F(DownloadAids, ARecordThatCannotBeWrittenIsListed) {
    StartWith("");
    const ScopedVariable state("XDG_STATE_HOME", "/dev/null/x");
    Button("cmdSendFile")->click();
    QStringList told;
    for (const QString& line : Lines()) {
        if (line.startsWith("The download record could not be written: ")) {
            told.append(line);
        }
    }
    ASSERT_EQ(told.size(), 1) << Lines().join(" | ").toStdString();
    EXPECT_TRUE(told[0].contains("/dev/null/x/ulvo/downloads.jsonl")) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains("Not a directory")) << told[0].toStdString();
    EXPECT_TRUE(Lines().contains("Firmware Write Complete."))
        << "the download itself completed: " << Lines().join(" | ").toStdString();
}

// A technician's window goes on without records, but says so once at start-up, before anything
// else it lists, and why; otherwise its lines are those of a window that keeps its records, with
// each download's own line that its record could not be written.
TEST_F(DownloadAids, RecordsThatCannotBeKeptAreToldOnceAtStartUp) {
    StartWith("");
    Button("cmdSendFile")->click();
    const QStringList kept = Lines();
    window.reset();

    const ScopedVariable state("XDG_STATE_HOME", "/dev/null/x");
    Start();
    Button("cmdSendFile")->click();
    QStringList lines = Lines();
    ASSERT_FALSE(lines.isEmpty());
    const QString warning = lines.takeFirst();
    EXPECT_TRUE(warning.startsWith("The download records cannot be kept: "))
        << warning.toStdString();
    EXPECT_TRUE(warning.contains("/dev/null/x/ulvo/downloads.jsonl")) << warning.toStdString();
    EXPECT_TRUE(warning.contains("Not a directory")) << warning.toStdString();
    EXPECT_FALSE(lines.contains(warning)) << "told once";
    const auto lost = [](const QString& line) {
        return line.startsWith("The download record could not be written: ");
    };
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), lost), 1);
    lines.erase(std::remove_if(lines.begin(), lines.end(), lost), lines.end());
    EXPECT_EQ(lines, kept);
    EXPECT_TRUE(kept.contains("Firmware Write Complete.")) << kept.join(" | ").toStdString();
}

} // namespace
