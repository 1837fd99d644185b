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
// Usage: regtool_import_bench --before ULVO_REG [--after ULVO_REG] [--rounds N]   (N >= 3)
#include "bench/support/ProcessFigures.h"
#include "bench/support/Rounds.h"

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

// Runs the program with XDG_DATA_HOME set to `dataHome`, its output dropped; waits for it.
ChildRun RunProgram(const std::vector<std::string>& args, const std::string& dataHome) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("XDG_DATA_HOME=", 0) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back("XDG_DATA_HOME=" + dataHome);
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
    ChildRun run;
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + args[0]);
    }
    rusage usage{};
    while (wait4(pid, &run.status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.wall = bench::Seconds(Clock::now() - start);
    run.cpu = bench::Seconds(usage.ru_utime) + bench::Seconds(usage.ru_stime);
    return run;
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

    bool Identical() const { return identical_; }

private:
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
};

std::string BesideThisProgram(const std::string& name) {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: regtool_import_bench --before ULVO_REG [--after ULVO_REG] "
                 "[--rounds N]   (N >= %d)\n",
                 bench::Rounds::MinimumRounds);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = bench::Rounds::MinimumRounds;
    std::string before;
    std::string after = BesideThisProgram("ulvo-reg");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--before" || arg == "--after") && i + 1 < argc) {
            (arg == "--before" ? before : after) = std::filesystem::absolute(argv[++i]);
        } else if (!bench::Rounds::TakeOption(argc, argv, i, rounds)) {
            return Usage();
        }
    }
    if (before.empty()) {
        return Usage();
    }
    for (const std::string& program : {before, after}) {
        if (::access(program.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "regtool_import_bench: %s is not a program\n", program.c_str());
            return 2;
        }
    }
    char pattern[] = "/tmp/ulvo-regtool-XXXXXX";
    const char* base = mkdtemp(pattern);
    if (base == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string root = base;
    Bench bench(root, {{"before", before}, {"after", after}});
    const struct {
        const char* name;
        const char* build;
        int parents;
    } cases[] = {{"before 10k keys x 5", "before", 100},
                 {"after 10k keys x 5", "after", 100},
                 {"before 40k keys x 5", "before", 400},
                 {"after 40k keys x 5", "after", 400}};
    try {
        bench::Rounds table(rounds);
        for (const auto& c : cases) {
            table.Add(c.name, [&bench, c] { return bench.RunOne(c.build, c.parents); });
        }
        std::printf("regtool_import_bench: ulvo-reg import then export, seconds wall and child "
                    "processor\n  before: %s\n  after:  %s\n",
                    before.c_str(), after.c_str());
        table.Run();
        auto Ratio = [&table](const char* a, const char* b, const char* figure) {
            return table.Median(a, figure) / table.Median(b, figure);
        };
        for (const char* figure : {"import", "import cpu", "export", "export cpu"}) {
            std::printf("%-10s after/before: 10k %.2f, 40k %.2f;  40k/10k: before %.2f, after "
                        "%.2f\n",
                        figure, Ratio(cases[1].name, cases[0].name, figure),
                        Ratio(cases[3].name, cases[2].name, figure),
                        Ratio(cases[2].name, cases[0].name, figure),
                        Ratio(cases[3].name, cases[1].name, figure));
        }
        std::printf("goals: import after/before at most 0.33; import 40k/10k after at most 4.5 "
                    "(linear 4.0); export after/before at most 1.0\n");
    } catch (const std::exception& e) {
        std::printf("regtool_import_bench: FAILED: %s\n", e.what());
        std::filesystem::remove_all(root);
        return 1;
    }
    std::filesystem::remove_all(root);
    return bench.Identical() ? 0 : 1;
}
