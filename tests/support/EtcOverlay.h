#pragma once

#include "tests/support/NoCopy.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>
#include <utility>

// A built-in /etc/ulvo/station.conf of the test's own, seen only by the programs it starts:
// each runs in a mount namespace of its own in which an overlay lays the test's ulvo/ over the
// machine's /etc. The machine's /etc is never written, nothing is left mounted when the program
// ends, and no other test sees the file. Root gets the namespace directly, an ordinary user
// through a user namespace; where neither works, Failure() says why (a test skips with it).
class EtcOverlay : NoCopy {
public:
    // `stationConf` is what /etc/ulvo/station.conf holds for the programs.
    explicit EtcOverlay(const QByteArray& stationConf);

    bool Usable() const { return failure_.empty(); }
    const std::string& Failure() const { return failure_; }
    // The program and arguments that run `program` under the overlay.
    std::pair<QString, QStringList> Command(const QString& program,
                                            const QStringList& arguments) const;

private:
    QTemporaryDir dir_;
    std::string failure_;
};
