/*
 * Writes one station's configuration file and builds the environment that points programs at it.
 * Both folders carry the station's name, so several stations can share one root.
 */
#include "bench/line/StationConf.h"

#include "image/ApprovedImages.h"
#include "tests/support/TempConfigHome.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

StationConf::StationConf(const QString& root, const std::string& station,
                         const std::string& conninfo)
    : station_(station) {
    // With root /tmp/r, station ST-01 gets /tmp/r/ST-01 and /tmp/r/ST-01-system.
    const QString home = root + "/" + QString::fromStdString(station);
    const QString system = root + "/" + QString::fromStdString(station) + "-system";
    QDir().mkpath(system);
    // The values go in unescaped, so neither may contain a line break.
    const QByteArray text = "[line]\nstation=" + QByteArray::fromStdString(station) +
                            "\ndatabase=" + QByteArray::fromStdString(conninfo) + "\n";
    if (!TempConfigHome::Write((home + "/ulvo/station.conf").toStdString(), text)) {
        std::fprintf(stderr, "cannot write the station.conf of %s under %s\n", station.c_str(),
                     home.toLocal8Bit().constData());
        std::exit(2);
    }
    environment_ = {"XDG_CONFIG_HOME=" + home.toStdString(),
                    std::string(ApprovedImages::SystemFolderVariable) + "=" + system.toStdString()};
}
