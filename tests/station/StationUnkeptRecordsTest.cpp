// A station whose records folder cannot be written starts no download: each tile fails with the
// line that says why, and the controllers hear nothing. Real ulvo-flash workers, started in a
// mount namespace of their own where the folder is read-only (SpoiledStateHome).
#include "tests/station/StationFixture.h"
#include "tests/support/SpoiledStateHome.h"
#include "tests/support/UnkeptRecordsLine.h"
#include "worker/WorkerProcess.h"

#include <QFile>

namespace {

using State = station::PortTile::State;

TEST_F(StationFixture, AReadOnlyRecordsFolderFailsEveryTileAndSendsNothing) {
    for (int n : {1, 2}) {
        Controller(n);
    }
    const SpoiledStateHome state(SpoiledStateHome::Way::ReadOnly);
    if (!state.Unavailable().empty()) {
        GTEST_SKIP() << state.Unavailable();
    }
    window =
        std::make_unique<station::StationWindow>(state.Wrapper(WorkerProcess::DefaultProgram()));
    window->Reload();
    window->show();
    window->StartAll();
    ASSERT_TRUE(WaitFor([&] { return window->RunningCount() == 0; }));
    for (int n : {1, 2}) {
        const std::string text = window->Tile(n)->ResultText().toStdString();
        EXPECT_EQ(StateOf(n), State::Failed) << "COM" << n << ": " << text;
        ExpectUnkeptRecordsLine(text, state.Path());
        EXPECT_TRUE(controllers[n]->ReceivedBytes().empty()) << "COM" << n;
    }
    // Nothing began and nothing was recorded: the shift's figures, the records', hold nothing.
    EXPECT_EQ(window->Shift().downloads, 0);
    EXPECT_EQ(window->Shift().failed, 0);
    EXPECT_EQ(window->Shift().notStarted, 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(state.RecordsFile())));
}

} // namespace
