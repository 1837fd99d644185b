#include "tests/docs/PastedShell.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// How long the programs a block ended may take to go: a controller killed with `kill %1` is
// still ending when the block's last line returns. Only a process still there after this is
// one the block left running.
constexpr std::chrono::seconds EndingPeriod{10};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The processes whose parent is this one: what the block left, reparented to us.
std::vector<pid_t> Children() {
    std::vector<pid_t> children;
    const pid_t self = ::getpid();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string stat = ReadAll(entry.path().string() + "/stat");
        // The command name in parentheses may hold blanks; the fields after it do not.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == self) {
            children.push_back(std::stoi(name));
        }
    }
    return children;
}

std::string CommandLine(pid_t pid) {
    std::string text = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : text) {
        c = c == '\0' ? ' ' : c;
    }
    return std::to_string(pid) + ": " + text;
}

// Reaps what has ended; true once nothing is left.
bool ReapEnded() {
    for (;;) {
        const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
        if (pid < 0 && errno == ECHILD) {
            return true;
        }
        if (pid <= 0) {
            return false;
        }
    }
}

void MakeFolder(const std::string& path) {
    fs::create_directories(path);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
}

// The account an ordinary user's block runs as under root.
const passwd* Nobody() {
    return ::getpwnam("nobody");
}

} // namespace

std::string PastedShell::OrdinaryUserProblem(const std::string& buildDir) {
    if (::geteuid() != 0) {
        return "";
    }
    const passwd* const nobody = Nobody();
    if (nobody == nullptr) {
        return "the block must run as an ordinary user, and there is no account nobody";
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string programs = buildDir + "/bin";
        const bool reached = ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
                             ::setresuid(uid, uid, uid) == 0 &&
                             ::access(programs.c_str(), R_OK | X_OK) == 0;
        ::_exit(reached ? 0 : 1);
    }
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "the block must run as an ordinary user, and nobody cannot reach " + buildDir +
               "/bin (a folder above it is closed to others)";
    }
    return "";
}

PastedShell::PastedShell(std::string buildDir, std::chrono::seconds ceiling)
    : buildDir_(std::move(buildDir)), ceiling_(ceiling) {
    std::string pattern = (fs::temp_directory_path() / "ulvo-doc-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder for the block");
    }
    folder_ = pattern;
    // Every program the block starts, and every one those leave behind, ends up ours.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        throw std::runtime_error("cannot become the subreaper of the block's processes");
    }
}

PastedShell::~PastedShell() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

PastedShell::Result PastedShell::Run(const std::string& script, bool ordinaryUser) {
    const std::string tree = folder_ + "/tree";
    const std::string home = folder_ + "/home";
    for (const char* sub :
         {"/tree", "/home", "/xdg/data", "/xdg/state", "/xdg/config", "/xdg/runtime", "/tmp"}) {
        MakeFolder(folder_ + sub);
    }
    fs::create_directory_symlink(buildDir_, tree + "/build");
    {
        std::ofstream out(folder_ + "/block.sh");
        out << script;
    }

    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "ULVO_SERIAL_LINKS", "OLDPWD"}) {
        env.erase(name);
    }
    env["HOME"] = home;
    env["PWD"] = tree;
    env["XDG_DATA_HOME"] = folder_ + "/xdg/data";
    env["XDG_STATE_HOME"] = folder_ + "/xdg/state";
    env["XDG_CONFIG_HOME"] = folder_ + "/xdg/config";
    env["XDG_RUNTIME_DIR"] = folder_ + "/xdg/runtime";
    env["TMPDIR"] = folder_ + "/tmp";
    // A folder with no station.conf: stands in for /etc/ulvo only where the machine has none.
    env["ULVO_SYSTEM_CONFIG_DIR"] = folder_ + "/etc";
    env["ULVO_AUTO_COM"] = "0";
    env["QT_QPA_PLATFORM"] = "offscreen";
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) {
        entries.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    const std::string outPath = folder_ + "/out";
    const std::string errPath = folder_ + "/err";
    const std::string limit = std::to_string(ceiling_.count());
    const std::string file = folder_ + "/block.sh";
    std::vector<const char*> argv{"timeout", "-k",       "10",         limit.c_str(), "bash",
                                  "-euo",    "pipefail", file.c_str(), nullptr};
    // Under root, the block as nobody, in folders that are nobody's: setpriv changes the ids
    // and, the uid no longer 0, the kernel takes every privilege with them.
    std::string reuid;
    std::string regid;
    if (ordinaryUser && ::geteuid() == 0) {
        const passwd* const nobody = Nobody();
        if (nobody == nullptr) {
            throw std::runtime_error("the block must run as an ordinary user: no account nobody");
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            if (!entry.is_symlink()) {
                ::chown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid);
            }
        }
        ::chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid);
        reuid = "--reuid=" + std::to_string(nobody->pw_uid);
        regid = "--regid=" + std::to_string(nobody->pw_gid);
        argv.insert(argv.begin(), {"setpriv", reuid.c_str(), regid.c_str(), "--clear-groups"});
    }

    // SIGCHLD stays blocked here, so its arrival can be waited for; the block gets it unblocked.
    sigset_t childSignal;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &childSignal, &previous);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0 || ::chdir(tree.c_str()) != 0) {
            ::_exit(127);
        }
        ::execvpe(argv.front(), const_cast<char* const*>(argv.data()), envp.data());
        ::_exit(127);
    }
    if (pid < 0) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        throw std::runtime_error("cannot start bash for the block");
    }
    Result result;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    const auto deadline = std::chrono::steady_clock::now() + EndingPeriod;
    while (!ReapEnded()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            // What is killed may leave children of its own to us in turn: end those too.
            for (std::vector<pid_t> left = Children(); !left.empty(); left = Children()) {
                for (const pid_t child : left) {
                    result.leftovers.push_back(CommandLine(child));
                    ::kill(child, SIGKILL);
                }
                ::waitpid(-1, nullptr, 0);
                ReapEnded();
            }
            break;
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait{static_cast<time_t>(ns / 1000000000),
                            static_cast<long>(ns % 1000000000)};
        ::sigtimedwait(&childSignal, nullptr, &wait);
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    return result;
}
