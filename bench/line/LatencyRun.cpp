/*
 * Measures the delay from a download's end to its row in the store. One forwarder follows the
 * records folder while ulvo-flash runs one after another against the simulated controllers. Then
 * the store is polled until its rows catch up with the lines of the records file, the forwarder is
 * stopped, and the delays are computed in SQL from the rows' own timestamps.
 */
#include "bench/line/LatencyRun.h"

#include "bench/line/StationConf.h"
#include "bench/support/MeasuredChild.h"
#include "bench/support/SimFleet.h"
#include "store/StoreConnection.h"
#include "tests/support/TempDataHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr const char* Station = "ST-LAT";
// Only a hang ends the wait for the last rows; the figures come from the rows themselves.
constexpr std::chrono::seconds RowsCeiling{60};
constexpr std::chrono::milliseconds RowsLook{100};

// Counts this station's rows only, so what other stations left in the table does not end the wait
// early.
int Rows(store::StoreConnection& check) {
    const store::StoreRows rows =
        check.Execute("SELECT count(*) FROM ulvo.records WHERE station = $1", {Station});
    return std::atoi(rows.At(0, 0).value_or("0").c_str());
}

// Counts line ends, so a last line still without one is left out; a file that cannot be opened
// counts as 0.
int LinesOf(const std::string& file) {
    QFile f(QString::fromStdString(file));
    return f.open(QIODevice::ReadOnly) ? static_cast<int>(f.readAll().count('\n')) : 0;
}

} // namespace

LatencyRun::Figures LatencyRun::Run(const QString& root, const std::string& conninfo,
                                    store::StoreConnection& check, int downloads, int ports) {
    Figures figures;
    // The controllers' COM names and the records of ulvo-flash go below this data home.
    TempDataHome data;
    const StationConf conf(root + "/conf", Station, conninfo);
    std::vector<std::string> environment = conf.Environment();
    environment.push_back("ULVO_AUTO_COM=0");
    // Drops the last part of the path: /a/b/c.jsonl becomes /a/b.
    const QString records = QString::fromStdString(data.RecordsFile()).section('/', 0, -2);
    QDir().mkpath(records);
    QFile::setPermissions(records, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const std::string dir = QCoreApplication::applicationDirPath().toStdString();
    bench::SimFleet sims(ports, 0, 0);
    bench::MeasuredChild forwarder(
        {dir + "/ulvo-line", "forward", "--records", records.toStdString()},
        root + "/forward-follow.out", environment);
    std::vector<std::string> flash{dir + "/ulvo-flash"};
    for (int n = 1; n <= ports; ++n) {
        flash.push_back("COM" + std::to_string(n));
    }
    int failedRuns = 0;
    while (figures.downloads < downloads) {
        bench::MeasuredChild run(flash, root + "/flash-latency.out", environment);
        run.Wait();
        failedRuns += run.Status() == 0 ? 0 : 1;
        // Failed runs count too, so the loop ends even if every run fails. It moves in steps of
        // `ports`, which must be above 0: 10 downloads on 4 ports become 12.
        figures.downloads += ports;
    }
    figures.records = LinesOf(data.RecordsFile());
    const auto ceiling = std::chrono::steady_clock::now() + RowsCeiling;
    // The count is stored on every look, so after a timeout `figures.rows` holds the last one seen
    // and the check for `ok` fails.
    while ((figures.rows = Rows(check)) < figures.records &&
           std::chrono::steady_clock::now() < ceiling) {
        std::this_thread::sleep_for(RowsLook);
    }
    // Started without --once, it is told to stop, and only after the rows are in; its peak memory
    // and status are read after the wait.
    forwarder.Terminate();
    forwarder.Wait();
    figures.forwarderPeakMb = forwarder.PeakMb();

    // percentile_cont interpolates between the middle values: 10, 20, 40 and 80 ms give a median
    // of 30.
    const store::StoreRows delays = check.Execute(
        "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY ms), max(ms) FROM (SELECT "
        "extract(epoch FROM received - ended) * 1000 AS ms FROM ulvo.records WHERE station = "
        "$1) AS d",
        {Station});
    figures.medianMs = std::atof(delays.At(0, 0).value_or("0").c_str());
    figures.maximumMs = std::atof(delays.At(0, 1).value_or("0").c_str());
    figures.ok =
        failedRuns == 0 && figures.records == figures.downloads && figures.rows == figures.records;
    figures.remark = std::to_string(figures.records) + " records written, " +
                     std::to_string(figures.rows) + " rows in the store";
    if (failedRuns > 0) {
        figures.remark += ", " + std::to_string(failedRuns) + " runs of ulvo-flash FAILED";
    }
    // The exit status shows in the remark only and does not change `ok`.
    if (forwarder.Status() != 0) {
        figures.remark += ", the forwarder exited " + std::to_string(forwarder.Status());
    }
    return figures;
}
