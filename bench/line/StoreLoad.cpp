/*
 * Measures how fast the store takes in production records that are already in memory. Run has
 * AppendRow turn the generated records into batches of COPY text per port and opens one connection
 * per port, all before the clock starts. One thread per port then passes its batches to Send, and
 * once all are joined a separate connection counts the stored rows.
 */
#include "bench/line/StoreLoad.h"

#include "bench/line/StationRecordSet.h"
#include "bench/support/ProductionRecords.h"
#include "store/StoreConnection.h"

#include <QByteArray>

#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::chrono::minutes StatementBound{5};
constexpr const char* Columns =
    "record_id, station, seq, host, program, port, device, device_id, slot, unit, image_label, "
    "image_source, image_sha256, image_size, started, ended, ok, outcome, status, reason, "
    "resends, timeouts, bytes_sent";

// One row in COPY's text format; none of the set's values holds a tab or a backslash.
void AppendRow(QByteArray& chunk, const bench::ProductionRecord& r, long long seq) {
    const std::string station = StationRecordSet::NameOf(r.port);
    // The last group is four digits of port and eight of seq: port 3 with seq 42 ends in
    // 000300000042. The 36 characters and the closing zero fit in the 40.
    char id[40];
    // Distinct for every row of the set, which is all this load needs of a record_id.
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%04d%08lld", r.port, seq);
    const bool status = std::string(r.outcome) == "controller-status";
    // COPY pairs these fields with Columns by position, so a change of order in one must be made
    // in the other. \N is COPY's null: status is null unless the outcome is controller-status,
    // while an empty reason stays an empty string.
    chunk += QByteArray(id) + '\t' + QByteArray::fromStdString(station) + '\t' +
             QByteArray::number(seq) + "\tbench\t" + (r.port >= 7 ? "ulvo-station" : "ulvo-flash") +
             "\tCOM" + QByteArray::number(r.port) + "\t/dev/ttyUSB" +
             QByteArray::number(r.port - 1) + "\tusb-FTDI_FT232R_USB_UART_A" +
             QByteArray::number(r.port).rightJustified(5, '0') + "-if00-port0\tS" +
             QByteArray::number(r.port) + '\t' + QByteArray::fromStdString(r.unit) + '\t' +
             (r.imageB ? "Ulvo 5.02.000" : "Ulvo 5.01.002") + "\tembedded\t" +
             QByteArray(64, r.imageB ? 'b' : 'a') + "\t524288\t" +
             QByteArray::fromStdString(bench::ProductionRecords::Iso(r.startedMs)) + '\t' +
             QByteArray::fromStdString(bench::ProductionRecords::Iso(r.endedMs)) + '\t' +
             (r.ok ? "t" : "f") + '\t' + r.outcome + '\t' + (status ? "7" : "\\N") + '\t' +
             (r.ok ? "" : "Firmware write operation failed. (Timeout waiting for response)") +
             '\t' + QByteArray::number(r.resends) + '\t' + QByteArray::number(r.timeouts) + '\t' +
             QByteArray::number(r.ok ? 524288 : 200000) + '\n';
}

void Send(store::StoreConnection& store, const std::vector<QByteArray>& batches) {
    // A temporary table belongs to its own session, so the senders do not see one another's rows.
    // Emptied at each commit, it holds just the current batch when SELECT * reads it.
    store.Execute("CREATE TEMPORARY TABLE incoming (LIKE ulvo.records INCLUDING DEFAULTS) ON "
                  "COMMIT DELETE ROWS");
    for (const QByteArray& batch : batches) {
        store.Execute("BEGIN");
        bool sent = false;
        store.CopyIn(std::string("COPY incoming (") + Columns + ") FROM STDIN",
                     [&](QByteArray& chunk) {
                         if (sent) {
                             return false;
                         }
                         chunk = batch;
                         sent = true;
                         return true;
                     });
        store.Execute(std::string("INSERT INTO ulvo.records SELECT * FROM incoming ORDER BY seq "
                                  "ON CONFLICT (record_id) DO NOTHING"));
        store.Execute("COMMIT");
    }
}

} // namespace

StoreLoad::Figures StoreLoad::Run(const std::string& conninfo, int records) {
    const store::StoreBounds bounds{std::chrono::seconds(10), StatementBound};
    store::StoreConnection check(conninfo, bounds);
    check.Execute("TRUNCATE ulvo.records");
    // Every batch made before the clock starts, so only the store's part is timed.
    std::vector<std::vector<QByteArray>> batches(bench::ProductionRecords::Ports + 1);
    std::vector<long long> seq(bench::ProductionRecords::Ports + 1, 0);
    bench::ProductionRecords::Generate(records, [&](const bench::ProductionRecord& r) {
        std::vector<QByteArray>& mine = batches[r.port];
        // The test sees the count before the increment, AppendRow the one after: rows 1 to 5000
        // fill the first batch, and row 5001 finds 5000 here and opens the second.
        if (seq[r.port]++ % BatchRows == 0) {
            mine.emplace_back();
        }
        AppendRow(mine.back(), r, seq[r.port]);
    });
    std::vector<std::unique_ptr<store::StoreConnection>> connections;
    for (int port = 1; port <= bench::ProductionRecords::Ports; ++port) {
        connections.push_back(std::make_unique<store::StoreConnection>(conninfo, bounds));
    }
    std::mutex failed;
    std::exception_ptr failure;
    const auto begun = std::chrono::steady_clock::now();
    std::vector<std::thread> senders;
    for (int port = 1; port <= bench::ProductionRecords::Ports; ++port) {
        // The threads share just the failure, under the mutex. An exception leaving a thread would
        // end the process, so it is kept for the caller; if several fail, the last one stored
        // wins.
        senders.emplace_back([&, port] {
            try {
                Send(*connections[port - 1], batches[port]);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failed);
                failure = std::current_exception();
            }
        });
    }
    for (std::thread& t : senders) {
        t.join();
    }
    Figures figures;
    figures.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    // Rethrown after the joins, since destroying a thread not yet joined would end the process.
    if (failure) {
        std::rethrow_exception(failure);
    }
    // Counted in the table, so rows skipped for a record_id already there are left out.
    figures.rows = std::atoll(
        check.Execute("SELECT count(*) FROM ulvo.records").At(0, 0).value_or("0").c_str());
    check.Execute("TRUNCATE ulvo.records");
    return figures;
}
