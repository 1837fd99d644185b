// Prints what `ulvo-reg import` and `ulvo-reg export` cost for a large REGEDIT4 file, for two
// builds of ulvo-reg side by side: "before" (another build, such as one of an older tree) and
// "after" (the ulvo-reg beside this benchmark unless --after names one). The files hold
// 10,000 and 40,000 keys of five values each, 100 keys below each of 100 or 400 parents. Each
// run imports the file into a fresh store and exports it again, each as its own process, timed
// in wall time and in the child's processor time. The cases run side by side in rounds (a
// warm-up, then each round in turn order, see bench::Rounds); the ratios between medians show
// how the after build compares (import: goal at most a third; export: no slower) and whether
// its import grows linearly (40k/10k: 4.0). Each export must equal the before build's export of
// the same file byte for byte. Runs in private data folders; not a test.
//
// With --regedit "WINE regedit" (Wine's loader and its regedit, such as
// "/usr/lib/wine/wine64 regedit"), Wine's regedit imports the same 10,000-key file beside it
// (/S), into a Wine prefix of the benchmark's own: its warm-up run sets the prefix up, the key
// is deleted before each run and Wine's server is kept running throughout, so a run costs only
// the import itself; at the end the server is stopped and waited for. Without the option, or
// when the loader is not there, that case is left out.
//
// The turn case times a writer in another process during an import of the 40,000-key file:
// `ulvo-reg add` run again and again until the import ends, each add's wall time taken; the
// longest is the longest any writer waited for its turn (goal: at most half a second).
//
// Usage: regtool_import_bench [--before ULVO_REG] [--after ULVO_REG] [--regedit "WINE regedit"]
//                             [--rounds N]   (N >= 3)
#include "bench/support/ProcessFigures.h"
#include "bench/support/Rounds.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* BenchKey = "HKEY_CURRENT_USER\\Software\\Bench";
constexpr int KeysPerParent = 100;

std::string MakeFile(int parents) {
    std::string text = "REGEDIT4\r\n\r\n";
    char index[16];
    for (int g = 0; g < parents; ++g) {
        for (int k = 0; k < KeysPerParent; ++k) {
            std::snprintf(index, sizeof index, "%08X", g * KeysPerParent + k);
            text += "[" + std::string(BenchKey) + "\\Group" + std::to_string(g) + "\\Key" +
                    std::to_string(k) + "]\r\n";
            text += "\"Name\"=\"Device " + std::to_string(k) + "\"\r\n";
            text += "\"Description\"=\"Field unit in group " + std::to_string(g) + "\"\r\n";
            text += "\"Serial\"=hex:01,23,45,67,89,AB,CD,EF\r\n";
            text += "\"Baud\"=dword:00004B00\r\n";
            text += "\"Index\"=dword:" + std::string(index) + "\r\n\r\n";
        }
    }
    return text;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ChildRun {
    double wall = 0;
    double cpu = 0;
    int status = -1;
};

// The environment with each of `set` ("NAME=value") in place of the variable of that name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& set) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& s : set) {
            replaced = replaced || entry.rfind(s.substr(0, s.find('=') + 1), 0) == 0;
        }
        if (!replaced) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

pid_t Spawn(const std::vector<std::string>& args, std::vector<std::string> env) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + args[0]);
    }
    return pid;
}

ChildRun Reap(pid_t pid, Clock::time_point start) {
    ChildRun run;
    rusage usage{};
    while (wait4(pid, &run.status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.wall = bench::Seconds(Clock::now() - start);
    run.cpu = bench::Seconds(usage.ru_utime) + bench::Seconds(usage.ru_stime);
    return run;
}

// Runs the program with the variables `set` in its environment, its output dropped; waits for
// it.
ChildRun RunWith(const std::vector<std::string>& args, const std::vector<std::string>& set) {
    const auto start = Clock::now();
    return Reap(Spawn(args, EnvironmentWith(set)), start);
}

// Runs the program with XDG_DATA_HOME set to `dataHome`, its output dropped; waits for it.
ChildRun RunProgram(const std::vector<std::string>& args, const std::string& dataHome) {
    return RunWith(args, {"XDG_DATA_HOME=" + dataHome});
}

bool ExitedZero(const ChildRun& run) {
    return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}

class Bench {
public:
    Bench(std::string root, std::map<std::string, std::string> programs)
        : root_(std::move(root)), programs_(std::move(programs)) {}

    // One import then export of the file of `parents` groups with the build `build`, in a
    // fresh store that is removed after.
    bench::Sample RunOne(const std::string& build, int parents) {
        const std::string file = FileFor(parents);
        const std::string folder = root_ + "/run" + std::to_string(++runs_);
        std::filesystem::create_directories(folder);
        const std::string& program = programs_.at(build);
        const ChildRun import = RunProgram({program, "import", file}, folder);
        const std::string out = folder + "/out.reg";
        const ChildRun exported = RunProgram({program, "export", BenchKey, out}, folder);
        const std::string text = ReadAll(out);
        std::filesystem::remove_all(folder);

        // The first export of a file is the one every later export must equal.
        auto [first, added] = exports_.emplace(parents, text);
        const bool ok = ExitedZero(import) && ExitedZero(exported) && first->second == text;
        identical_ = identical_ && ok;
        bench::Sample s;
        s.Add("import", import.wall, 3, "s").Add("import cpu", import.cpu, 3, "s");
        s.Add("export", exported.wall, 3, "s").Add("export cpu", exported.cpu, 3, "s");
        s.remark = !ok ? "FAILED or export DIFFERS" : added ? "export kept" : "export identical";
        return s;
    }

    // Wine's regedit importing the 10,000-key file; `regedit` is its command line before the
    // file. The first run (the warm-up) sets the prefix up; a lasting server is started after
    // it.
    bench::Sample RunRegedit(const std::vector<std::string>& regedit) {
        const std::string file = FileFor(100);
        const std::vector<std::string> wine = WineEnvironment();
        if (prefixReady_) {
            RunWith({regedit.front(), "reg", "delete", BenchKey, "/f"}, wine);
        }
        std::vector<std::string> args = regedit;
        args.push_back("/S");
        args.push_back(file);
        const ChildRun import = RunWith(args, wine);
        if (!prefixReady_) {
            // The prefix is set up now; its server, started for it, ends and a lasting one
            // takes its place.
            prefixReady_ = true;
            RunWith({WineServer(regedit), "-w"}, wine);
            RunWith({WineServer(regedit), "-p"}, wine);
        }
        bench::Sample s;
        s.Add("import", import.wall, 3, "s");
        s.remark = ExitedZero(import) ? "" : "FAILED";
        identical_ = identical_ && ExitedZero(import);
        return s;
    }

    // Stops the Wine server the regedit runs left and waits for it to end.
    void StopWine(const std::vector<std::string>& regedit) {
        if (prefixReady_) {
            RunWith({WineServer(regedit), "-k"}, WineEnvironment());
            RunWith({WineServer(regedit), "-w"}, WineEnvironment());
        }
    }

    // `ulvo-reg add` over and over in another process while the build's import of the 40,000-key
    // file runs, each add's wall time taken.
    bench::Sample RunTurns(const std::string& build) {
        const std::string file = FileFor(400);
        const std::string folder = root_ + "/run" + std::to_string(++runs_);
        std::filesystem::create_directories(folder);
        const std::string& program = programs_.at(build);
        const std::vector<std::string> env = EnvironmentWith({"XDG_DATA_HOME=" + folder});
        // The store is there before the import starts, so the adds wait for the import only.
        const bool made = ExitedZero(RunProgram(
            {program, "add", "HKCU\\Software\\Turns", "-v", "Start", "-d", "0"}, folder));
        const auto start = Clock::now();
        const pid_t import = Spawn({program, "import", file}, env);
        std::vector<double> waits;
        int failed = 0;
        int status = 0;
        while (waitpid(import, &status, WNOHANG) == 0) {
            const ChildRun add =
                RunProgram({program, "add", "HKCU\\Software\\Turns", "-v",
                            "Turn" + std::to_string(waits.size()), "-t", "REG_DWORD", "-d", "1"},
                           folder);
            waits.push_back(add.wall);
            failed += !ExitedZero(add);
        }
        const double importSeconds = bench::Seconds(Clock::now() - start);
        std::filesystem::remove_all(folder);
        const bool ok = made && failed == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        identical_ = identical_ && ok;
        bench::Sample s;
        s.Add("longest turn", waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end()), 3,
              "s");
        s.Add("median turn", bench::Rounds::MedianOf(waits), 3, "s");
        s.Add("import", importSeconds, 3, "s");
        s.remark = std::to_string(waits.size()) + " adds" +
                   (ok ? "" : ", " + std::to_string(failed) + " FAILED or the import failed");
        return s;
    }

    bool Identical() const { return identical_; }

private:
    std::vector<std::string> WineEnvironment() const {
        return {"WINEPREFIX=" + root_ + "/wineprefix", "WINEDEBUG=-all",
                "WINEDLLOVERRIDES="
                "mscoree,mshtml="};
    }

    // Wine's server beside its loader, else the one on the PATH.
    static std::string WineServer(const std::vector<std::string>& regedit) {
        const std::filesystem::path beside =
            std::filesystem::path(regedit.front()).parent_path() / "wineserver";
        return ::access(beside.c_str(), X_OK) == 0 ? beside.string() : "wineserver";
    }

    std::string FileFor(int parents) {
        const std::string path = root_ + "/in" + std::to_string(parents) + ".reg";
        if (!std::filesystem::exists(path)) {
            std::ofstream(path, std::ios::binary) << MakeFile(parents);
        }
        return path;
    }

    std::string root_;
    std::map<std::string, std::string> programs_;
    std::map<int, std::string> exports_;
    int runs_ = 0;
    bool identical_ = true;
    bool prefixReady_ = false;
};

// The words of a command line given as one option.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

std::string BesideThisProgram(const std::string& name) {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: regtool_import_bench [--before ULVO_REG] [--after ULVO_REG] "
                 "[--regedit \"WINE regedit\"] [--rounds N]   (N >= %d)\n",
                 bench::Rounds::MinimumRounds);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = bench::Rounds::MinimumRounds;
    std::string before;
    std::string after = BesideThisProgram("ulvo-reg");
    std::vector<std::string> regedit;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--before" || arg == "--after") && i + 1 < argc) {
            (arg == "--before" ? before : after) = std::filesystem::absolute(argv[++i]);
        } else if (arg == "--regedit" && i + 1 < argc) {
            regedit = Words(argv[++i]);
        } else if (!bench::Rounds::TakeOption(argc, argv, i, rounds)) {
            return Usage();
        }
    }
    for (const std::string& program : {before, after}) {
        if (!program.empty() && ::access(program.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "regtool_import_bench: %s is not a program\n", program.c_str());
            return 2;
        }
    }
    if (!regedit.empty() && ::access(regedit.front().c_str(), X_OK) != 0) {
        std::printf("regtool_import_bench: %s is not there; Wine's regedit is left out\n",
                    regedit.front().c_str());
        regedit.clear();
    }
    char pattern[] = "/tmp/ulvo-regtool-XXXXXX";
    const char* base = mkdtemp(pattern);
    if (base == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string root = base;
    std::map<std::string, std::string> programs{{"after", after}};
    if (!before.empty()) {
        programs["before"] = before;
    }
    Bench bench(root, programs);
    const char* const Before10k = "before 10k keys x 5";
    const char* const After10k = "after 10k keys x 5";
    const char* const Before40k = "before 40k keys x 5";
    const char* const After40k = "after 40k keys x 5";
    const char* const Regedit10k = "regedit 10k keys x 5";
    const char* const BeforeTurns = "before turns in 40k";
    const char* const AfterTurns = "after turns in 40k";
    int status = 0;
    try {
        bench::Rounds table(rounds);
        if (!before.empty()) {
            table.Add(Before10k, [&bench] { return bench.RunOne("before", 100); });
        }
        table.Add(After10k, [&bench] { return bench.RunOne("after", 100); });
        if (!regedit.empty()) {
            table.Add(Regedit10k, [&bench, &regedit] { return bench.RunRegedit(regedit); });
        }
        if (!before.empty()) {
            table.Add(Before40k, [&bench] { return bench.RunOne("before", 400); });
        }
        table.Add(After40k, [&bench] { return bench.RunOne("after", 400); });
        if (!before.empty()) {
            table.Add(BeforeTurns, [&bench] { return bench.RunTurns("before"); });
        }
        table.Add(AfterTurns, [&bench] { return bench.RunTurns("after"); });
        std::printf("regtool_import_bench: ulvo-reg import then export, seconds wall and child "
                    "processor\n  before: %s\n  after:  %s\n  regedit: %s\n",
                    before.empty() ? "(none)" : before.c_str(), after.c_str(),
                    regedit.empty() ? "(none)" : regedit.front().c_str());
        table.Run();
        auto Ratio = [&table](const char* a, const char* b, const char* figure) {
            return table.Median(a, figure) / table.Median(b, figure);
        };
        if (!before.empty()) {
            for (const char* figure : {"import", "import cpu", "export", "export cpu"}) {
                std::printf("%-10s after/before: 10k %.2f, 40k %.2f;  40k/10k: before %.2f, "
                            "after %.2f\n",
                            figure, Ratio(After10k, Before10k, figure),
                            Ratio(After40k, Before40k, figure), Ratio(Before40k, Before10k, figure),
                            Ratio(After40k, After10k, figure));
            }
            std::printf("longest turn of a writer during a 40k import: before %.3f s, after "
                        "%.3f s\n",
                        table.Median(BeforeTurns, "longest turn"),
                        table.Median(AfterTurns, "longest turn"));
        } else {
            std::printf("import 40k/10k: %.2f;  longest turn of a writer during a 40k import: "
                        "%.3f s\n",
                        Ratio(After40k, After10k, "import"),
                        table.Median(AfterTurns, "longest turn"));
        }
        if (!regedit.empty()) {
            std::printf("import 10k after/regedit: %.2f (medians %.3f s and %.3f s)\n",
                        Ratio(After10k, Regedit10k, "import"), table.Median(After10k, "import"),
                        table.Median(Regedit10k, "import"));
        }
        std::printf("goals: import after/before at most 0.33; import 40k/10k after at most 4.5 "
                    "(linear 4.0); export after/before at most 1.0; import after/regedit at "
                    "most 1.0; longest turn at most 0.5 s\n");
    } catch (const std::exception& e) {
        std::printf("regtool_import_bench: FAILED: %s\n", e.what());
        status = 1;
    }
    if (!regedit.empty()) {
        bench.StopWine(regedit);
    }
    std::filesystem::remove_all(root);
    return status != 0 ? status : bench.Identical() ? 0 : 1;
}
