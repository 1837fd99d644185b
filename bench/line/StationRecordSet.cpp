/*
 * Spreads one generated sequence of records over a folder per port, a folder with all of them and
 * a folder with the first quarter of port 1. The generator runs twice with the same count: the
 * first pass counts each port's records, which the folder writers need when they are constructed,
 * and the second writes them. Both passes must yield the same records, or those counts would not
 * fit.
 */
#include "bench/line/StationRecordSet.h"

#include "bench/support/ProductionRecords.h"
#include "bench/support/RotatedRecordFolder.h"

#include <QDir>

#include <cstdio>
#include <memory>
#include <random>

namespace {

// A version 4 UUID, as the records log makes one, but from the benchmark's own generator so
// that the set is the same each time.
std::string RandomUuid(std::mt19937_64& random) {
    // Replaces the lowest four bits with 4, the version digit that opens the third group.
    const std::uint64_t high = (random() & ~0xF000ull) | 0x4000ull;
    // Sets the top two bits to binary 10, so the fourth group starts with 8, 9, a or b.
    const std::uint64_t low = (random() & ~(3ull << 62)) | (2ull << 62);
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx",
                  static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                  static_cast<unsigned>(high & 0xFFFF), static_cast<unsigned>(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

} // namespace

std::string StationRecordSet::NameOf(int port) {
    char name[16];
    // Pads to two digits: port 3 becomes ST-03.
    std::snprintf(name, sizeof name, "ST-%02d", port);
    return name;
}

StationRecordSet::StationRecordSet(const QString& root, int count) {
    using bench::ProductionRecords;
    // Ports count from 1 and index directly; slot 0 stays unused.
    std::vector<int> perPort(ProductionRecords::Ports + 1, 0);
    ProductionRecords::Generate(count,
                                [&](const bench::ProductionRecord& r) { ++perPort[r.port]; });

    const auto folderOf = [&](const QString& name) {
        const QString folder = root + "/" + name;
        QDir().mkpath(folder);
        return folder;
    };
    std::vector<std::unique_ptr<bench::RotatedRecordFolder>> writers;
    // An empty pointer fills slot 0, so that `writers[port]` is that port's writer.
    writers.emplace_back();
    for (int port = 1; port <= ProductionRecords::Ports; ++port) {
        const std::string name = NameOf(port);
        stations_.push_back({name, folderOf(QString::fromStdString(name)), perPort[port]});
        writers.push_back(
            std::make_unique<bench::RotatedRecordFolder>(stations_.back().folder, perPort[port]));
    }
    allFolder_ = folderOf("all");
    bench::RotatedRecordFolder all(allFolder_, count);
    // Integer division rounds down: 125,003 records give a quarter of 31,250.
    quarter_ = {NameOf(1), folderOf("quarter"), perPort[1] / 4};
    bench::RotatedRecordFolder quarter(quarter_.folder, quarter_.records);

    std::mt19937_64 random(20261231);
    std::vector<std::int64_t> seq(ProductionRecords::Ports + 1, 0);
    ProductionRecords::Generate(count, [&](const bench::ProductionRecord& r) {
        // Incremented before use, so each port's seq runs from 1 to its count without gaps.
        const bench::StationStamp stamp{RandomUuid(random), ++seq[r.port], NameOf(r.port)};
        const std::string line = ProductionRecords::JsonLine(r, &stamp);
        writers[r.port]->Write(line);
        all.Write(line);
        // As seq counts per port, a quarter of 31,250 takes exactly seq 1 to 31,250 of port 1, as
        // the same lines the station's folder gets.
        if (r.port == 1 && stamp.seq <= quarter_.records) {
            quarter.Write(line);
        }
    });
    // Starts at 1 because slot 0 holds no writer.
    for (std::size_t port = 1; port < writers.size(); ++port) {
        writers[port]->Finish();
    }
    all.Finish();
    quarter.Finish();
}
