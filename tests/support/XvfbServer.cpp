#include "tests/support/XvfbServer.h"

#include "tests/support/PumpUntil.h"

#include <QStandardPaths>

XvfbServer::XvfbServer(QSize screen) {
    const QString program = QStandardPaths::findExecutable("Xvfb");
    if (program.isEmpty()) {
        return;
    }
    // -displayfd: Xvfb takes the first free display and writes its number once it accepts
    // connections, so there is no guessing of a free number and no waiting for a socket.
    process_.start(program, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                             QString("%1x%2x24").arg(screen.width()).arg(screen.height())});
    if (!process_.waitForStarted(HangCeilingMs)) {
        return;
    }
    QByteArray out;
    while (!out.contains('\n') && process_.state() == QProcess::Running &&
           process_.waitForReadyRead(HangCeilingMs)) {
        out += process_.readAllStandardOutput();
    }
    const QByteArray number = out.trimmed();
    if (!number.isEmpty()) {
        display_ = ":" + QString::fromLatin1(number);
    }
}

XvfbServer::~XvfbServer() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(HangCeilingMs)) {
            process_.kill();
            process_.waitForFinished(HangCeilingMs);
        }
    }
}
