#pragma once

#include "tests/support/PtyPair.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempDataHome.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The real programs the ulvo-flash tests drive, started from the tests' own folder (build/bin):
// ulvo-sim on a pseudo-terminal mapped as a COM name, and ulvo-flash itself.
namespace flash_test {

QString ProgramPath(const char* name);

// A virtual controller, unpaced, mapped as COM<n>, that writes its flash to a file on exit.
class Sim {
public:
    Sim(int port, const QString& folder, const QStringList& extra = {});
    ~Sim();
    // Ends the controller (its flash file is written then) and returns its summary output.
    QString Stop();
    QString FlashFile() const { return flashFile_; }
    QByteArray Flash() const;

private:
    QProcess process_;
    QString flashFile_;
    QString output_;
};

// A test with a data folder of its own, in which it maps ulvo-sim processes as COM names.
class SimFixture : public ::testing::Test {
protected:
    std::unique_ptr<Sim> StartSim(int port, const QStringList& extra = {}) {
        return std::make_unique<Sim>(port, folder_.path(), extra);
    }
    // A production line's ports: controllers on COM1 to COM3 (in sims_), and a pseudo-terminal
    // mapped as COM17, above the listed ports, that no program may start a download on.
    void StartListedAndUnlisted() {
        for (int n : {1, 2, 3}) {
            sims_[n] = StartSim(n);
        }
        unlisted_ = std::make_unique<PtyPair>();
        unlisted_->MapAs(17);
    }

    TempDataHome data_;
    QTemporaryDir folder_;
    std::map<int, std::unique_ptr<Sim>> sims_;
    std::unique_ptr<PtyPair> unlisted_;
};

// XDG_STATE_HOME pointed at a fresh folder for as long as it lives.
class TempStateHome {
public:
    TempStateHome();
    ~TempStateHome();
    std::string Path() const { return dir_.path().toStdString(); }
    std::string RecordsFile() const;

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_;
};

struct RunResult {
    int exit = -1;
    QByteArray out;
    QByteArray err;
    std::vector<QJsonObject> events; // every stdout line that parsed as an object
    int unparsed = 0;                // stdout lines that did not
};

RunResult ParseRun(int exit, const QByteArray& out, const QByteArray& err);
RunResult RunFlash(const QStringList& arguments, int timeoutMs = HangCeilingMs);
// Any program run to its end, its output read as ulvo-flash's; `what` names it in a failure.
RunResult RunProgram(const QString& program, const QStringList& arguments, const char* what);
// ulvo-flash started through `program`, a wrapper that runs it in a set-up of the test's own
// (SpoiledStateHome::Wrapper).
RunResult RunFlashThrough(const QString& program, const QStringList& arguments);
// ulvo-flash as an ordinary user runs it: under root, started through setpriv without the
// privileges that open a file whatever its mode or a terminal held exclusively (the uid stays
// 0, so the test's files stay its own). For an ordinary user, RunFlash itself.
RunResult RunFlashAsUser(const QStringList& arguments);

// ulvo-flash --json running as a process (in ProgramEnvironment()), its lines read as they
// come. Every wait ends when what it waits for is there, when ulvo-flash has ended, or at the
// hang ceiling, which fails the test naming the wait.
class LiveFlash {
public:
    explicit LiveFlash(const QStringList& arguments);
    ~LiveFlash();

    // Until `ready` holds for everything ulvo-flash has written so far; false when it ended
    // first.
    bool WaitFor(const std::function<bool(const RunResult&)>& ready, const char* what);
    // Until one event line satisfies `wanted` (each line is shown to it once).
    bool WaitForEvent(const std::function<bool(const QJsonObject&)>& wanted, const char* what);
    // Until ulvo-flash has said `text` on its error output, where --json puts its notices.
    bool WaitForNotice(const QByteArray& text);
    void Signal(int signal);
    // Waits for ulvo-flash to end; everything it wrote, and its exit status.
    RunResult Finish();

private:
    bool Read();

    QProcess process_;
    QByteArray out_;
    QByteArray err_;
};

// Worker processes of ulvo-flash still alive whose environment names the given folder.
int WorkersAlive(const std::string& stateFolder);
// Their process ids.
std::vector<qint64> WorkerIds(const std::string& stateFolder);

// The download records in a records file, one object a line; a line that is no JSON object
// fails the test.
std::vector<QJsonObject> ReadRecords(const std::string& recordsFile);

// The environment of a program started by a test: automatic COM numbering off (the programs
// then use only the COM names the test made), and the data and state folders the test uses.
QProcessEnvironment ProgramEnvironment();

// The record a program (`ulvo-flash`, `ulvo-station`) writes for a worker that died during its
// download on COM<port>: the device and image from the worker's start line, outcome
// worker-lost with the reason the program gave the port, no link counts, at least the bytes
// the worker last reported, and the unit the worker was given ("" for none).
void ExpectLostWorkerRecord(const QJsonObject& record, const QString& program, int port,
                            const QString& reason, qint64 bytesReported,
                            const QString& unit = QString());
// The records file after one worker of two was lost: two records, the lost worker's for
// COM<port> as above, and the other port's download, which completed.
void ExpectOneLostBesideOneCompleted(const std::vector<QJsonObject>& records,
                                     const QString& program, int port, const QString& reason,
                                     qint64 bytesReported, const QString& unit = QString());

// A controller's flash after a download holds the embedded image wherever a download writes.
bool HoldsWholeImage(const QByteArray& flash);

} // namespace flash_test
