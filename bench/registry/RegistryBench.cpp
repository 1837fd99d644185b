// Prints how long the registry class takes for the saved-setting pattern (write + read of one
// text value) and for REGEDIT4 export and import of a large tree. Runs in a private data folder.
#include "platform/registry/RegistryService.h"
#include "registry/clsRegistryAccess.h"

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Uses the steady clock, so a change of the system time during a run cannot distort a duration.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    // Declared first, so it is destroyed last: the folder is deleted only after reg and app are
    // gone.
    QTemporaryDir dataHome;
    // Both variables have to be set before QApplication is constructed, since Qt chooses its
    // platform plugin there.
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    clsRegistryAccess reg;

    constexpr int Pairs = 10000;
    auto start = std::chrono::steady_clock::now();
    int mismatches = 0;
    for (int i = 0; i < Pairs; ++i) {
        // Cycles through COM1 to COM16 (i = 15 gives COM16, i = 16 gives COM1 again), so each
        // write differs from the one before and a stale read counts as a mismatch.
        std::string port = "COM" + std::to_string(i % 16 + 1);
        reg.WriteString("HKLM\\Software\\UlvoBootloader", "CommPort", port);
        mismatches += reg.ReadString("HKLM\\Software\\UlvoBootloader", "CommPort", "COM1") != port;
    }
    std::printf("WriteString+ReadString pairs: %d in %.3f s (%.1f us per pair), mismatches %d\n",
                Pairs, SecondsSince(start), SecondsSince(start) * 1e6 / Pairs, mismatches);

    // 100 groups of 100 keys below one root key: 10,000 keys with 5 values each.
    constexpr int Groups = 100;
    constexpr int KeysPerGroup = 100;
    start = std::chrono::steady_clock::now();
    for (int g = 0; g < Groups; ++g) {
        for (int k = 0; k < KeysPerGroup; ++k) {
            std::string path =
                "HKCU\\Software\\Bench\\Group" + std::to_string(g) + "\\Key" + std::to_string(k);
            reg.WriteString(path, "Name", "Device " + std::to_string(k));
            reg.WriteString(path, "Description", "Field unit in group " + std::to_string(g));
            reg.WriteBinary(path, "Serial", "01 23 45 67 89 AB CD EF");
            reg.WriteDWORD(path, "Baud", 19200);
            // Unique across the tree, from 0 to 9999: group 3, key 7 gets 307.
            reg.WriteDWORD(path, "Index", g * KeysPerGroup + k);
        }
    }
    std::printf("fill of %d keys: %.3f s\n", Groups * KeysPerGroup, SecondsSince(start));

    const std::string file = dataHome.filePath("bench.reg").toStdString();
    start = std::chrono::steady_clock::now();
    int exported = reg.ExportToReg("HKCU\\Software\\Bench", file);
    // Read before the printf so that looking up the file size is not timed.
    double exportSeconds = SecondsSince(start);
    std::printf("export: result %d, %.3f s, file %ju bytes\n", exported, exportSeconds,
                static_cast<std::uintmax_t>(std::filesystem::file_size(file)));

    // Removes one key, outside the timed span, so the import has something to restore; the other
    // 9,999 keys still exist when it runs.
    reg.KillKey("HKCU\\Software\\Bench\\Group0\\Key0");
    start = std::chrono::steady_clock::now();
    int imported = reg.ImportFromReg(file);
    std::printf("import: result %d, %.3f s\n", imported, SecondsSince(start));
    // Expected to print "Device 0"; the result is for the reader and does not affect the exit
    // code.
    std::printf("check: restored key reads %s\n",
                reg.ReadString("HKCU\\Software\\Bench\\Group0\\Key0", "Name", "<missing>").c_str());
    // Closed while the temporary folder still exists, because dataHome deletes it when main
    // returns.
    platform::reg::CloseStore();
    return exported == 1 && imported == 1 && mismatches == 0 ? 0 : 1;
}
