// `ulvo-reg import` as a real process, killed part-way and read from another process while it
// runs. Whatever moment the store is looked at, it passes SQLite's integrity check and holds
// whole calls of the import in file order: every value of the file is either absent (or, for
// one the store held before, its old data) or present with its whole type and data, and the
// present ones are the file's first values. A value never shows with part of its data, and
// nothing the store held before the import is lost.
#include "platform/registry/RegistryService.h"
#include "registry/clsRegistryAccess.h"
#include "tests/support/TempDataHome.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// A guard against a hung child, never a pace.
constexpr std::chrono::seconds Deadline{120};

const std::string Root = "HKEY_CURRENT_USER\\Software\\Kill";
// Held before every import and never named by the file.
const std::string Marker = Root + "\\Before";
// Held before every import with old data; the file's first value overwrites it.
const std::string OldText = "old data, shorter";

struct ExpectedValue {
    std::string key;
    std::string name;
    std::uint32_t type = 0;
    std::string data;
};

std::string Hex(const std::string& bytes) {
    std::string hex;
    char pair[4];
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, hex.empty() ? "%02X" : ",%02X", c);
        hex += pair;
    }
    return hex;
}

// A file of `keys` keys below `root` with three values each, long enough that a half-written
// value would show: a text, 64 bytes and a number, each different from key to key.
struct ImportFile {
    std::string text = "REGEDIT4\r\n\r\n";
    std::vector<ExpectedValue> values;

    explicit ImportFile(int keys, const std::string& root = Root) {
        for (int k = 0; k < keys; ++k) {
            const std::string key =
                root + "\\Group" + std::to_string(k / 100) + "\\Key" + std::to_string(k % 100);
            std::string textData =
                "unit " + std::to_string(k) + " " + std::string(200, 'a' + k % 26);
            std::string bytes;
            for (int i = 0; i < 64; ++i) {
                bytes.push_back(static_cast<char>((k * 7 + i) & 0xFF));
            }
            const std::uint32_t number = 0x10000u + static_cast<std::uint32_t>(k);
            char numberText[9];
            std::snprintf(numberText, sizeof numberText, "%08X", number);
            text += "[" + key + "]\r\n";
            text += "\"Text\"=\"" + textData + "\"\r\n";
            text += "\"Bytes\"=hex:" + Hex(bytes) + "\r\n";
            text += "\"Number\"=dword:" + std::string(numberText) + "\r\n\r\n";
            const std::string le{static_cast<char>(number), static_cast<char>(number >> 8),
                                 static_cast<char>(number >> 16), static_cast<char>(number >> 24)};
            values.push_back({key, "Text", platform::reg::REG_SZ, textData + '\0'});
            values.push_back({key, "Bytes", platform::reg::REG_BINARY, bytes});
            values.push_back({key, "Number", platform::reg::REG_DWORD, le});
        }
    }
};

struct StoredValue {
    std::uint32_t type = 0;
    std::string data;
};

// Every value in the store as one reader sees it at one moment, by "key path\name".
std::map<std::string, StoredValue> Snapshot(const std::string& path) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    auto Blob = [](sqlite3_stmt* s, int column) {
        const void* p = sqlite3_column_blob(s, column);
        return p == nullptr
                   ? std::string()
                   : std::string(static_cast<const char*>(p),
                                 static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
    };
    EXPECT_EQ(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    std::map<std::int64_t, std::pair<std::int64_t, std::string>> keys;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, parent, name FROM keys", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        keys[sqlite3_column_int64(s, 0)] = {sqlite3_column_int64(s, 1), Blob(s, 2)};
    }
    sqlite3_finalize(s);
    auto PathOf = [&keys](std::int64_t id) {
        std::string path;
        for (auto it = keys.find(id); it != keys.end(); it = keys.find(it->second.first)) {
            path = path.empty() ? it->second.second : it->second.second + "\\" + path;
        }
        return path;
    };
    std::map<std::string, StoredValue> values;
    sqlite3_prepare_v2(db, "SELECT key, name, type, data FROM vals", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        values[PathOf(sqlite3_column_int64(s, 0)) + "\\" + Blob(s, 1)] = {
            static_cast<std::uint32_t>(sqlite3_column_int64(s, 2)), Blob(s, 3)};
    }
    sqlite3_finalize(s);
    EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close_v2(db);
    return values;
}

std::string IntegrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    // Read-write, so SQLite can recover the write-ahead log a killed writer left.
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    std::string result;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        result += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
    return result;
}

// How many of the file's values the snapshot holds whole, checking that they are the file's
// first ones and that nothing is held in part.
std::size_t WholeValuesIn(const std::map<std::string, StoredValue>& snapshot,
                          const ImportFile& file) {
    auto marker = snapshot.find(Marker + "\\Kept");
    EXPECT_TRUE(marker != snapshot.end() && marker->second.data == std::string("yes") + '\0')
        << "what the store held before the import is lost";
    std::size_t whole = 0;
    // The marker, and the file's values the snapshot holds in any state.
    std::size_t present = 1;
    bool gap = false;
    for (std::size_t i = 0; i < file.values.size(); ++i) {
        const ExpectedValue& v = file.values[i];
        auto found = snapshot.find(v.key + "\\" + v.name);
        const bool isWhole =
            found != snapshot.end() && found->second.type == v.type && found->second.data == v.data;
        const bool isOld = i == 0 && found != snapshot.end() &&
                           found->second.type == platform::reg::REG_SZ &&
                           found->second.data == OldText + '\0';
        EXPECT_TRUE(isWhole || isOld || found == snapshot.end())
            << v.key << "\\" << v.name << " holds part of its data (" << found->second.data.size()
            << " of " << v.data.size() << " bytes)";
        present += found != snapshot.end();
        if (isWhole) {
            EXPECT_FALSE(gap) << v.key << "\\" << v.name
                              << " is in the store while a value before it in the file is not";
            ++whole;
        } else {
            gap = true;
        }
    }
    EXPECT_EQ(snapshot.size(), present) << "values the file does not name";
    return whole;
}

std::string BesideThisTest(const char* name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// ulvo-reg with `args`, its standard output dropped and its standard error into `errorFile`
// (when one is named; else the test's own).
pid_t StartRegTool(const std::vector<std::string>& args, const std::string& errorFile) {
    const std::string program = BesideThisTest("ulvo-reg");
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (!errorFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << program;
    return rc == 0 ? pid : -1;
}

int Reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// How many values the store holds now, as another reader sees it.
std::size_t CommittedValues(const std::string& path) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM vals", -1, &s, nullptr);
    const std::size_t count =
        sqlite3_step(s) == SQLITE_ROW ? static_cast<std::size_t>(sqlite3_column_int64(s, 0)) : 0;
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
    return count;
}

// A process of ulvo-reg (an import, unless told otherwise), watched through a pidfd (readable
// once it has ended) and through the writes to the store's write-ahead log (inotify).
class RegToolChild {
public:
    RegToolChild(const std::string& file, const std::string& storeFolder)
        : RegToolChild(std::vector<std::string>{"import", file}, storeFolder) {}
    RegToolChild(const std::vector<std::string>& args, const std::string& storeFolder,
                 const std::string& errorFile = "")
        : log_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(log_, 0);
        EXPECT_GE(inotify_add_watch(log_, storeFolder.c_str(), IN_MODIFY), 0) << storeFolder;
        pid_ = StartRegTool(args, errorFile);
        ended_ = pid_ > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)) : -1;
        EXPECT_GE(ended_, 0);
    }
    ~RegToolChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Reap(pid_);
        }
        ::close(ended_);
        ::close(log_);
    }
    RegToolChild(const RegToolChild&) = delete;
    RegToolChild& operator=(const RegToolChild&) = delete;

    // Waits until the log has been written `count` times in all; false when the process ended
    // first, or at the deadline.
    bool WaitForLogWrites(int count) {
        const auto end = Clock::now() + Deadline;
        while (writes_ < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            pollfd p[] = {{log_, POLLIN, 0}, {ended_, POLLIN, 0}};
            if (left.count() <= 0 || ::poll(p, 2, static_cast<int>(left.count())) <= 0 ||
                p[1].revents != 0) {
                return false;
            }
            CountLogWrites();
        }
        return true;
    }

    bool Ended() const {
        pollfd p{ended_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    // Waits for the process to end by itself; the status it ended with, or -1 at the deadline.
    int Wait() {
        pollfd p{ended_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(Deadline).count())) <= 0) {
            return -1;
        }
        return Kill();
    }

    // Kills the process and waits for it; the status it ended with.
    int Kill() {
        ::kill(pid_, SIGKILL);
        const int status = Reap(pid_);
        pid_ = -1;
        return status;
    }

private:
    void CountLogWrites() {
        alignas(inotify_event) char buf[4096];
        const ssize_t n = ::read(log_, buf, sizeof buf);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (e->len > 0 && std::string(e->name) == "registry.db-wal") {
                ++writes_;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }

    int log_;
    pid_t pid_ = -1;
    int ended_ = -1;
    int writes_ = 0;
};

// The line of the file (ImportFile's layout: the header, a blank line, then five lines a key)
// that sets its value at `index`.
std::size_t LineOfValue(std::size_t index) {
    return 4 + 5 * (index / 3) + index % 3;
}

// Where a kill lands: once the import has written its log this many times and the store holds
// at least this many values (the two the store held before included).
struct KillPoint {
    const char* what;
    int logWrites;
    std::size_t values;
};

} // namespace

// Each case has a store of its own, which holds the marker and the old data of the file's
// first value; it is closed before the import's process starts, so only that one has it open.
class ImportProcessTest : public ::testing::Test {
protected:
    void SetUp() override { platform::reg::CloseStore(); }
    void TearDown() override { platform::reg::CloseStore(); }

    static void Prepare(const ImportFile& file, const TempDataHome& home) {
        platform::reg::CloseStore();
        clsRegistryAccess reg;
        ASSERT_NE(reg.WriteString(Marker, "Kept", "yes"), 0);
        ASSERT_NE(reg.WriteString(file.values[0].key, "Text", OldText), 0);
        platform::reg::CloseStore();
        std::ofstream(home.Path() + "/in.reg", std::ios::binary) << file.text;
    }

    // Large enough that the import spans several of the batch's commits.
    const ImportFile file_{12000};
    // For the cases where a writer of another process takes its turn and must still find the
    // import under way after it: the import has to outlast more of its commits than file_ lets
    // a quick import do.
    static constexpr int LongImportKeys = 36000;
};

TEST_F(ImportProcessTest, AnImportKilledPartWayLeavesWholeCallsInFileOrder) {
    const std::size_t all = file_.values.size();
    const KillPoint killPoints[] = {
        {"at its first write to the log", 1, 0},
        {"after 50 writes to the log", 50, 0},
        {"once part of it is committed", 1, 3},
        {"once a third of it is committed", 1, all / 3},
    };
    int killedPartWay = 0;
    for (const KillPoint& point : killPoints) {
        SCOPED_TRACE(std::string("killed ") + point.what);
        TempDataHome home;
        ASSERT_NO_FATAL_FAILURE(Prepare(file_, home));
        const std::string store = home.RegistryFile();
        RegToolChild child(home.Path() + "/in.reg", home.Path() + "/ulvo");
        ASSERT_TRUE(child.WaitForLogWrites(point.logWrites))
            << "the import ended, or wrote nothing within the deadline";
        // A commit writes the log before it shows, so the store is read until it does.
        while (point.values > 0 && CommittedValues(store) < point.values) {
            ASSERT_FALSE(child.Ended()) << "the import ended before it could be killed";
        }
        const int status = child.Kill();
        ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it was killed";

        EXPECT_EQ(IntegrityCheck(store), "ok");
        const std::size_t whole = WholeValuesIn(Snapshot(store), file_);
        killedPartWay += whole > 0 && whole < all;
        // The store still takes the whole import afterwards.
        clsRegistryAccess reg;
        EXPECT_EQ(reg.ImportFromReg(home.Path() + "/in.reg"), 1);
        EXPECT_EQ(reg.LastResult(), platform::reg::Success);
        platform::reg::CloseStore();
        EXPECT_EQ(WholeValuesIn(Snapshot(store), file_), all);
    }
    EXPECT_GT(killedPartWay, 0) << "no kill landed after part of the import was committed";
}

TEST_F(ImportProcessTest, AReaderInAnotherProcessSeesOnlyWholeCalls) {
    TempDataHome home;
    ASSERT_NO_FATAL_FAILURE(Prepare(file_, home));
    const std::string store = home.RegistryFile();
    RegToolChild child(home.Path() + "/in.reg", home.Path() + "/ulvo");
    // The import runs in its own process; this one reads the store over and over until it
    // ends, each read one consistent moment.
    int partial = 0;
    const auto end = Clock::now() + Deadline;
    bool ended = false;
    while (!ended && Clock::now() < end && !HasFailure()) {
        ended = child.Ended();
        const std::size_t whole = WholeValuesIn(Snapshot(store), file_);
        partial += whole > 0 && whole < file_.values.size();
    }
    ASSERT_TRUE(ended) << "the import did not end within the deadline, or a read failed";
    const int status = child.Kill();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(WholeValuesIn(Snapshot(store), file_), file_.values.size());
    EXPECT_GT(partial, 0) << "no read fell while the import was part-way";
}

// The import commits in runs and pauses after each, so a writer in another process that waits
// for the lock gets it long before its busy timeout, however long the import goes on.
TEST_F(ImportProcessTest, AWriterInAnotherProcessGetsItsTurnDuringAnImport) {
    const ImportFile file(LongImportKeys);
    TempDataHome home;
    ASSERT_NO_FATAL_FAILURE(Prepare(file, home));
    const std::string store = home.RegistryFile();
    RegToolChild child(home.Path() + "/in.reg", home.Path() + "/ulvo");
    ASSERT_TRUE(child.WaitForLogWrites(1)) << "the import ended, or wrote nothing";
    clsRegistryAccess reg;
    int writesPartWay = 0;
    const auto end = Clock::now() + Deadline;
    for (int i = 0; !child.Ended() && Clock::now() < end && !HasFailure(); ++i) {
        const std::size_t before = CommittedValues(store);
        // Outside the import's key, so the file's values stay as the checks expect them.
        EXPECT_NE(reg.WriteDWORD("HKCU\\Software\\Other", "Turn", i), 0)
            << "write " << i << ": " << platform::reg::LastStoreError();
        platform::reg::CloseStore();
        writesPartWay += before > 2 && CommittedValues(store) < file.values.size() + 2;
    }
    ASSERT_TRUE(child.Ended()) << "the import did not end within the deadline, or a write failed";
    const int status = child.Kill();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(writesPartWay, 0) << "no write fell while the import was part-way";
}

// Several imports at once, each in a process of its own, with plain writes in yet another
// process beside them: every writer waits for its turn and finishes, none gives up because the
// store is locked, and the store ends up with every value of every file.
TEST_F(ImportProcessTest, ImportsInSeveralProcessesAtOnceAllFinishWithEveryValue) {
    constexpr int Importers = 8;
    constexpr int KeysEach = 12000;
    TempDataHome home;
    std::vector<ImportFile> files;
    for (int i = 0; i < Importers; ++i) {
        files.emplace_back(KeysEach,
                           "HKEY_CURRENT_USER\\Software\\Many\\Import" + std::to_string(i));
        std::ofstream(home.Path() + "/in" + std::to_string(i) + ".reg", std::ios::binary)
            << files.back().text;
    }
    {
        clsRegistryAccess reg;
        ASSERT_NE(reg.WriteString(Marker, "Kept", "yes"), 0);
        platform::reg::CloseStore();
    }
    const std::string store = home.RegistryFile();
    const std::string storeFolder = home.Path() + "/ulvo";
    std::vector<std::unique_ptr<RegToolChild>> imports;
    for (int i = 0; i < Importers; ++i) {
        imports.push_back(std::make_unique<RegToolChild>(
            home.Path() + "/in" + std::to_string(i) + ".reg", storeFolder));
    }
    ASSERT_TRUE(imports.front()->WaitForLogWrites(1)) << "the imports wrote nothing";
    auto AllEnded = [&imports] {
        for (const auto& child : imports) {
            if (!child->Ended()) {
                return false;
            }
        }
        return true;
    };
    const std::size_t allValues = Importers * files.front().values.size();
    int adds = 0;
    int addsPartWay = 0;
    while (!AllEnded() && !HasFailure()) {
        const std::size_t before = CommittedValues(store);
        const std::string turn = std::to_string(adds);
        RegToolChild add(
            {"add", "HKCU\\Software\\Beside", "-v", "Turn" + turn, "-t", "REG_DWORD", "-d", turn},
            storeFolder);
        const int status = add.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "add " << adds;
        addsPartWay += before > 1 && CommittedValues(store) < allValues + 1;
        ++adds;
    }
    for (int i = 0; i < Importers; ++i) {
        const int status = imports[i]->Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "import " << i;
    }
    EXPECT_GT(addsPartWay, 0) << "no add fell while the imports were part-way";

    const auto snapshot = Snapshot(store);
    for (int i = 0; i < Importers; ++i) {
        std::size_t missing = 0;
        for (const ExpectedValue& v : files[i].values) {
            auto found = snapshot.find(v.key + "\\" + v.name);
            missing += found == snapshot.end() || found->second.type != v.type ||
                       found->second.data != v.data;
        }
        EXPECT_EQ(missing, 0u) << "values of import " << i << " missing or not whole";
    }
    for (int i = 0; i < adds; ++i) {
        EXPECT_EQ(snapshot.count("HKEY_CURRENT_USER\\Software\\Beside\\Turn" + std::to_string(i)),
                  1u)
            << "add " << i;
    }
    EXPECT_EQ(snapshot.size(), allValues + adds + 1) << "values no writer wrote";
}

// An import that cannot have the lock within the busy timeout (another process holds it) stops
// there and says how far the store holds the file; the store holds exactly that much of it.
TEST_F(ImportProcessTest, AnImportThatCannotHaveTheLockSaysWhichLinesItKept) {
    const ImportFile file(LongImportKeys);
    TempDataHome home;
    ASSERT_NO_FATAL_FAILURE(Prepare(file, home));
    const std::string store = home.RegistryFile();
    const std::string errors = home.Path() + "/errors.txt";
    RegToolChild child({"import", home.Path() + "/in.reg"}, home.Path() + "/ulvo", errors);
    while (CommittedValues(store) < 3) {
        ASSERT_FALSE(child.Ended()) << "the import ended before part of it was committed";
    }
    // This process takes its turn and then keeps the lock: a write batch holds its transaction
    // until its next call or its end.
    const std::string holder = "HKCU\\Software\\Other";
    platform::reg::BeginBatch(platform::reg::BatchKind::Writes);
    clsRegistryAccess reg;
    ASSERT_NE(reg.WriteDWORD(holder, "Hold", 1), 0) << platform::reg::LastStoreError();
    const int status = child.Wait();
    EXPECT_EQ(platform::reg::EndBatch(), platform::reg::Success);
    platform::reg::CloseStore();
    ASSERT_TRUE(WIFEXITED(status)) << "the import did not end within the deadline";
    EXPECT_EQ(WEXITSTATUS(status), 1);

    std::ifstream in(errors);
    const std::string message((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_NE(message.find("database is locked"), std::string::npos) << message;
    const std::string said = "its lines up to line ";
    const std::size_t at = message.find(said);
    ASSERT_NE(at, std::string::npos) << message;
    const std::size_t through = std::stoul(message.substr(at + said.size()));

    auto snapshot = Snapshot(store);
    EXPECT_EQ(snapshot.erase("HKEY_CURRENT_USER\\Software\\Other\\Hold"), 1u);
    const std::size_t whole = WholeValuesIn(snapshot, file);
    ASSERT_GT(whole, 0u);
    ASSERT_LT(whole, file.values.size()) << "the import was not stopped part-way";
    EXPECT_LE(LineOfValue(whole - 1), through) << "the store holds less than the message says";
    EXPECT_GT(LineOfValue(whole), through) << "the store holds more than the message says";
}
