/*
 * Runs one ulvo-flash over many ports at once, with a simulated controller behind each, and
 * gathers what both sides say of every download. Lanes are added first, directly or through a
 * ser2net server; Run then starts the tool, samples its processor time and memory, reads its
 * records and ends the controllers. Controllers and lanes are paired by index, so both lists must
 * grow in the same order.
 */
#include "bench/network/FlashBatch.h"

#include "bench/support/ProcessFigures.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace bench {

namespace {

// How long a controller may take to end by itself once its download is over.
constexpr std::chrono::seconds SimEndPeriod{10};

// The device in ulvo-sim's banner: "ulvo-sim: controller on /dev/pts/7, mapped as ...; ...".
std::string DeviceOf(const std::string& banner) {
    constexpr char Marker[] = "controller on ";
    const auto at = banner.find(Marker);
    if (at == std::string::npos) {
        throw std::runtime_error("no device in ulvo-sim's banner: " + banner);
    }
    // sizeof counts the closing zero, hence the minus one. In the banner above the marker is at 10
    // and 14 long, so the device starts at 24 and ends before the comma at 34.
    const auto from = at + sizeof Marker - 1;
    const auto to = banner.find_first_of(",; ", from);
    return banner.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// "... 2057 answered, ..." in the controller's summary; -1 when it is not there.
long AnsweredIn(const std::string& summary) {
    const auto at = summary.find(" answered");
    if (at == std::string::npos) {
        return -1;
    }
    // Steps back over the digits before the space: in "frames: 2057 answered" that space is at 12
    // and the number starts at 8. With no digits there, from is not below at and the result is -1.
    auto from = summary.find_last_not_of("0123456789", at - 1);
    from = from == std::string::npos ? 0 : from + 1;
    return from < at ? std::atol(summary.c_str() + from) : -1;
}

} // namespace

FlashBatch::FlashBatch(unsigned baud, std::optional<std::chrono::milliseconds> eraseTime)
    : baud_(baud), eraseTime_(eraseTime),
      programs_(QCoreApplication::applicationDirPath().toStdString()) {}

std::unique_ptr<SimProcess> FlashBatch::StartSim(const std::optional<std::string>& comName) {
    std::vector<std::string> args{"--baud", std::to_string(baud_), "--exit-after-complete"};
    if (eraseTime_) {
        args.insert(args.end(), {"--erase-ms", std::to_string(eraseTime_->count())});
    }
    if (comName) {
        args.insert(args.end(), {"--port", *comName});
    }
    return std::make_unique<SimProcess>(programs_ + "/ulvo-sim", args);
}

void FlashBatch::AddDirect(const std::string& configuration, int count) {
    for (int round = 1; round <= count; ++round) {
        // The number runs on across calls, so lanes of different configurations get different
        // ports; ReadRecords finds a lane's record by its port.
        const std::string com = "COM" + std::to_string(nextCom_++);
        sims_.push_back(StartSim(com));
        AddLane(configuration, round, com);
    }
}

void FlashBatch::AddServed(const std::string& configuration, int count,
                           Ser2netServer::Accepter kind, const std::vector<std::string>& options,
                           const Ser2netServer::Placement& placement) {
    // The server takes the whole list of devices, so all the controllers start before it, and the
    // lanes follow in the same order to match its addresses.
    std::vector<std::string> devices;
    for (int round = 1; round <= count; ++round) {
        sims_.push_back(StartSim(std::nullopt));
        devices.push_back(DeviceOf(sims_.back()->Banner()));
    }
    servers_.push_back(std::make_unique<Ser2netServer>(devices, kind, options, placement));
    for (int round = 1; round <= count; ++round) {
        AddLane(configuration, round,
                servers_.back()->Address(static_cast<std::size_t>(round - 1)));
    }
}

void FlashBatch::AddLane(const std::string& configuration, int round, const std::string& port) {
    Lane lane;
    lane.configuration = configuration;
    lane.round = round;
    lane.port = port;
    lane.outcome = "not run";
    lanes_.push_back(std::move(lane));
}

bool FlashBatch::Run(std::chrono::seconds limit) {
    QStringList arguments{"--json"};
    for (const Lane& lane : lanes_) {
        arguments << QString::fromStdString(lane.port);
    }
    QProcess flash;
    const QString tool = QString::fromStdString(programs_ + "/ulvo-flash");
    if (programCores_.empty()) {
        flash.setProgram(tool);
    } else {
        // taskset execs the program: the process id stays ulvo-flash's.
        flash.setProgram("taskset");
        arguments = QStringList{"-c", QString::fromStdString(programCores_), tool} + arguments;
    }
    flash.setArguments(arguments);
    // Each port's figures come from its record; the lines are not needed, errors are shown.
    flash.setStandardOutputFile(QProcess::nullDevice());
    flash.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    flash.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer wall;
    wall.start();
    flash.start();
    QTimer sampler;
    sampler.setInterval(500);
    // The figures have to be taken while the process lives. Processor time is the last valid
    // sample, so what is used after it is not counted; memory is the highest seen.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const ProcessSample sample = SampleProcess(static_cast<pid_t>(flash.processId()));
        if (sample.valid) {
            toolCpu_ = sample.cpuSeconds;
            toolPeakKb_ = std::max(toolPeakKb_, sample.peakKb);
        }
    });
    sampler.start();
    QEventLoop loop;
    QObject::connect(&flash, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    // A program that failed to start at once emits no finished signal, and the loop would wait out
    // the whole limit.
    if (flash.state() != QProcess::NotRunning) {
        loop.exec();
    }
    sampler.stop();
    const bool ended = flash.state() == QProcess::NotRunning;
    if (!ended) {
        // Its workers follow it (they end with their parent).
        flash.kill();
        flash.waitForFinished(static_cast<int>(std::chrono::milliseconds(SimEndPeriod).count()));
    }
    wall_ = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    // -1 stands for a crash as well as for running past the limit.
    exitStatus_ = flash.exitStatus() == QProcess::NormalExit && ended ? flash.exitCode() : -1;
    // The records come first: FinishSims goes by the ok read here to choose between waiting for a
    // controller and asking it to end.
    ReadRecords();
    FinishSims();
    return ended;
}

void FlashBatch::ReadRecords() {
    QFile file(QString::fromStdString(home_.RecordsFile()));
    std::map<std::string, QJsonObject> byPort;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            if (!record.isEmpty()) {
                // A later record of the same port replaces an earlier one. Blank or unreadable
                // lines parse to an empty object and are passed over.
                byPort[record.value("port").toString().toStdString()] = record;
            }
        }
    }
    for (Lane& lane : lanes_) {
        const auto found = byPort.find(lane.port);
        if (found == byPort.end()) {
            lane.outcome = "no record";
            continue;
        }
        const QJsonObject& r = found->second;
        const QDateTime started =
            QDateTime::fromString(r.value("started").toString(), Qt::ISODateWithMs);
        const QDateTime ended =
            QDateTime::fromString(r.value("ended").toString(), Qt::ISODateWithMs);
        lane.outcome = r.value("outcome").toString().toStdString();
        lane.elapsed = static_cast<double>(started.msecsTo(ended)) / 1000.0;
        lane.resends = r.value("resends").toInt();
        lane.timeouts = r.value("timeouts").toInt();
        // An invalid time would give an elapsed of 0, so a lane without both times does not count
        // as good.
        lane.ok = r.value("ok").toBool() && started.isValid() && ended.isValid();
    }
}

void FlashBatch::FinishSims() {
    for (std::size_t n = 0; n < sims_.size(); ++n) {
        Lane& lane = lanes_[n];
        // After a good download the controller ends by itself; after a failed one it waits on.
        const std::string said = sims_[n]->Finish(!lane.ok, SimEndPeriod);
        // Keeps the last line with "frames:". A last line without a newline is taken to its end,
        // and the loop stops there.
        for (std::size_t from = 0; from < said.size();) {
            const auto to = said.find('\n', from);
            const std::string line = said.substr(from, to - from);
            if (line.find("frames:") != std::string::npos) {
                lane.controller = line;
            }
            from = to == std::string::npos ? said.size() : to + 1;
        }
        lane.answered = AnsweredIn(lane.controller);
        // A lane stays good only if the controller's summary line agrees with the tool's record.
        if (lane.ok && lane.controller.find("download complete, last ok") == std::string::npos) {
            lane.ok = false;
            lane.outcome += ", but the controller does not report a completed download";
        }
    }
}

// Returns copies in the order the lanes were added, none for an unknown configuration; before Run
// their outcome is "not run".
std::vector<FlashBatch::Lane> FlashBatch::Of(const std::string& configuration) const {
    std::vector<Lane> lanes;
    for (const Lane& lane : lanes_) {
        if (lane.configuration == configuration) {
            lanes.push_back(lane);
        }
    }
    return lanes;
}

} // namespace bench
