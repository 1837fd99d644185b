/*
 * Lets a test start programs that see its own /etc/ulvo/station.conf. The constructor writes the
 * file into a temporary upper folder, then runs cat through Command(), the same way the test's
 * programs go, and compares what comes back. A failure lands in failure_, which Usable() reads, so
 * it is to be asked before Command() is used.
 */
#include "tests/support/EtcOverlay.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <unistd.h>

namespace {

constexpr int ProbeCeilingMs = 60000;

// Mounts the overlay, then becomes the program: "$1" the upper folder, "$2" overlayfs's work
// folder, the rest the program and its arguments.
const char* const MountThenRun =
    "mount -t overlay overlay -o lowerdir=/etc,upperdir=\"$1\",workdir=\"$2\" /etc && "
    "shift 2 && exec \"$@\"";

} // namespace

EtcOverlay::EtcOverlay(const QByteArray& stationConf) {
    const QString upper = dir_.filePath("upper/ulvo");
    QFile file(upper + "/station.conf");
    if (!QDir().mkpath(upper) || !QDir().mkpath(dir_.filePath("work")) ||
        !file.open(QIODevice::WriteOnly) || file.write(stationConf) != stationConf.size()) {
        failure_ = "cannot write the overlay's station.conf in " + dir_.path().toStdString();
        return;
    }
    // QFile buffers writes, so the file is closed before the probe reads it from another process.
    file.close();
    QProcess probe;
    const auto [program, arguments] = Command("cat", {QString("/etc/ulvo/station.conf")});
    probe.start(program, arguments);
    if (!probe.waitForFinished(ProbeCeilingMs) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0 || probe.readAllStandardOutput() != stationConf) {
        probe.kill();
        probe.waitForFinished(ProbeCeilingMs);
        failure_ = "no mount namespace with an overlay over /etc here (unshare: " +
                   QString::fromLocal8Bit(probe.readAllStandardError()).trimmed().toStdString() +
                   ")";
    }
}

std::pair<QString, QStringList> EtcOverlay::Command(const QString& program,
                                                    const QStringList& arguments) const {
    QStringList command;
    if (::geteuid() != 0) {
        command << "--user"
                << "--map-root-user";
    }
    // The "sh" after the script fills $0, so the upper folder becomes $1 and the work folder $2;
    // after "shift 2" only the program and its arguments are left for exec.
    command << "--mount"
            << "--propagation"
            << "private"
            << "sh"
            << "-c" << MountThenRun << "sh" << dir_.filePath("upper") << dir_.filePath("work")
            << program;
    return {"unshare", command + arguments};
}
