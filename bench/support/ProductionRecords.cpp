#include "bench/support/ProductionRecords.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <queue>
#include <random>
#include <vector>

namespace bench {

namespace {

// One port's fixture: its downloads one after another, with the unit it is on.
struct PortState {
    int port = 0;
    std::int64_t nextStart = 0;
    std::string unit;
    int tries = 0;
};

} // namespace

std::string ProductionRecords::Iso(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d+00:00", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

void ProductionRecords::Generate(int count,
                                 const std::function<void(const ProductionRecord&)>& sink) {
    std::mt19937_64 random(20261202);
    std::uniform_real_distribution<double> unit01(0, 1);
    const auto greater = [](const PortState& a, const PortState& b) {
        return a.nextStart > b.nextStart;
    };
    std::priority_queue<PortState, std::vector<PortState>, decltype(greater)> ports(greater);
    long serial = 0;
    for (int p = 1; p <= Ports; ++p) {
        ports.push({p, FirstStartSeconds * 1000 + p * 7000, "SN-" + std::to_string(++serial), 0});
    }
    // Records go out in the order the downloads end; downloads are ordered by start here and
    // last about as long as each other, which the priority queue on the next end keeps.
    const auto later = [](const ProductionRecord& a, const ProductionRecord& b) {
        return a.endedMs > b.endedMs;
    };
    std::priority_queue<ProductionRecord, std::vector<ProductionRecord>, decltype(later)> pending(
        later);
    for (int made = 0; made < count; ++made) {
        PortState port = ports.top();
        ports.pop();
        ProductionRecord record;
        record.port = port.port;
        record.startedMs = port.nextStart;
        record.endedMs =
            record.startedMs + 60'000 + static_cast<std::int64_t>(unit01(random) * 30'000);
        const double roll = unit01(random);
        record.outcome = roll < 0.90   ? "completed"
                         : roll < 0.94 ? "timeout"
                         : roll < 0.97 ? "line-lost"
                         : roll < 0.99 ? "controller-status"
                                       : "bad-answer";
        record.ok = std::strcmp(record.outcome, "completed") == 0;
        record.imageB = made >= count * 6 / 10;
        // Drawn in this order since the set was first written, so it stays the same set.
        record.timeouts = static_cast<int>(unit01(random) * 2);
        record.resends = static_cast<int>(unit01(random) * 3);
        record.unit = port.unit;
        const bool ok = record.ok;
        const std::int64_t started = record.startedMs;
        const std::int64_t ended = record.endedMs;
        pending.push(std::move(record));
        while (!pending.empty() && pending.top().endedMs <= started) {
            sink(pending.top());
            pending.pop();
        }
        ++port.tries;
        // A failed unit is tried again on its port four times in five, up to three tries.
        if (ok || port.tries >= 3 || unit01(random) < 0.2) {
            port.unit = "SN-" + std::to_string(++serial);
            port.tries = 0;
        }
        // Short gaps between units; now and then a long pause (a break, a shift change).
        const double pause = unit01(random) < 0.002 ? 1800 : 5 + unit01(random) * 20;
        port.nextStart = ended + static_cast<std::int64_t>(pause * 1000);
        ports.push(port);
    }
    while (!pending.empty()) {
        sink(pending.top());
        pending.pop();
    }
}

std::string ProductionRecords::JsonLine(const ProductionRecord& r, const StationStamp* stamp) {
    const std::string sha(64, r.imageB ? 'b' : 'a');
    std::string recordId;
    std::string seq;
    std::string station;
    if (stamp != nullptr) {
        recordId = "\"record_id\":\"" + stamp->record_id + "\",";
        seq = "\"seq\":" + std::to_string(stamp->seq) + ",";
        station = "\"station\":\"" + stamp->station + "\",";
    }
    char line[1280];
    std::snprintf(
        line, sizeof line,
        "{\"bytes_sent\":%d,\"device\":\"/dev/ttyUSB%d\",\"device_id\":\"usb-FTDI_FT232R_USB_"
        "UART_A%05d-if00-port0\",\"ended\":\"%s\",\"image_label\":\"%s\",\"image_sha256\":"
        "\"%s\",\"image_size\":524288,\"image_source\":\"embedded\",\"ok\":%s,\"outcome\":"
        "\"%s\",\"port\":\"COM%d\",\"program\":\"%s\",%s%s\"resends\":%d,%s\"slot\":\"S%d\","
        "\"started\":\"%s\",%s%s\"timeouts\":%d,\"unit\":\"%s\"}\n",
        r.ok ? 524288 : 200000, r.port - 1, r.port, Iso(r.endedMs).c_str(),
        r.imageB ? "Ulvo 5.02.000" : "Ulvo 5.01.002", sha.c_str(), r.ok ? "true" : "false",
        r.outcome, r.port, r.port >= 7 ? "ulvo-station" : "ulvo-flash",
        r.ok ? ""
             : "\"reason\":\"Firmware write operation failed. (Timeout waiting for response)\",",
        recordId.c_str(), r.resends, seq.c_str(), r.port, Iso(r.startedMs).c_str(), station.c_str(),
        std::strcmp(r.outcome, "controller-status") == 0 ? "\"status\":7," : "", r.timeouts,
        r.unit.c_str());
    return line;
}

} // namespace bench
