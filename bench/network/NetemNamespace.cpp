/*
 * Builds a delayed network link on one machine: a veth pair with one end on the host and the other
 * in a network namespace, each end holding traffic back with netem. The constructor sets it up by
 * running ip and tc and throws if a step fails; the destructor takes it down again. Unavailable
 * tells beforehand whether the privileges and tools are there, and Launcher gives the command
 * prefix that puts a program at the far end.
 */
#include "bench/network/NetemNamespace.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <stdexcept>
#include <unistd.h>

namespace bench {

namespace {

// A command of iproute2 that hangs is a broken machine, not a slow one.
constexpr std::chrono::seconds CommandLimit{30};
// The benchmarking range (RFC 2544): never routed, so it meets no address the machine uses.
constexpr const char* AddressPrefix = "198.18.";

// Returns an empty string when neither search finds the program, which Unavailable tests for.
std::string Find(const char* program) {
    QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        // An ordinary PATH often leaves out the sbin folders iproute2 installs into.
        path = QStandardPaths::findExecutable(program, {"/usr/sbin", "/sbin"});
    }
    return path.toStdString();
}

struct Outcome {
    bool ok = false;
    std::string output;
};

Outcome Run(const std::vector<std::string>& command) {
    QProcess process;
    process.setProgram(QString::fromStdString(Find(command.front().c_str())));
    QStringList arguments;
    for (std::size_t n = 1; n < command.size(); ++n) {
        arguments << QString::fromStdString(command[n]);
    }
    process.setArguments(arguments);
    // Error text lands in the same output, so the exception Must throws carries the tool's own
    // message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    const int limitMs = static_cast<int>(std::chrono::milliseconds(CommandLimit).count());
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(limitMs);
        return {false, "did not end within " + std::to_string(CommandLimit.count()) + " s"};
    }
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            process.readAll().trimmed().toStdString()};
}

std::string Joined(const std::vector<std::string>& command) {
    std::string text;
    for (const std::string& part : command) {
        text += (text.empty() ? "" : " ") + part;
    }
    return text;
}

void Must(const std::vector<std::string>& command) {
    const Outcome outcome = Run(command);
    if (!outcome.ok) {
        throw std::runtime_error(Joined(command) + ": " + outcome.output);
    }
}

} // namespace

// An empty optional means the namespace can be tried; otherwise the text is the reason. The
// constructor can still throw after that.
std::optional<std::string> NetemNamespace::Unavailable() {
    if (geteuid() != 0) {
        return "not root: a network namespace, a veth pair and netem need root";
    }
    if (Find("ip").empty() || Find("tc").empty()) {
        return "no ip or tc: the package iproute2 is not installed";
    }
    return std::nullopt;
}

NetemNamespace::NetemNamespace(std::chrono::milliseconds delayEachWay) {
    // Named after this process, so two benchmarks at once do not meet.
    const std::string id = std::to_string(getpid());
    name_ = "ulvo-netbench-" + id;
    hostLink_ = "unbh" + id;
    insideLink_ = "unbi" + id;
    const std::string subnet = AddressPrefix + std::to_string(getpid() % 256) + ".";
    hostAddress_ = subnet + "1";
    insideAddress_ = subnet + "2";
    const std::string delay = std::to_string(delayEachWay.count()) + "ms";
    try {
        Must({"ip", "netns", "add", name_});
        // The peer is created directly inside the namespace, so the namespace has to exist first.
        Must({"ip", "link", "add", hostLink_, "type", "veth", "peer", "name", insideLink_, "netns",
              name_});
        Must({"ip", "addr", "add", hostAddress_ + "/30", "dev", hostLink_});
        Must({"ip", "link", "set", hostLink_, "up"});
        Must({"ip", "-n", name_, "addr", "add", insideAddress_ + "/30", "dev", insideLink_});
        Must({"ip", "-n", name_, "link", "set", insideLink_, "up"});
        Must({"ip", "-n", name_, "link", "set", "lo", "up"});
        // netem delays what an interface sends, so each end needs its own: 25 ms each way makes a
        // round trip 50 ms longer.
        Must({"tc", "qdisc", "add", "dev", hostLink_, "root", "netem", "delay", delay});
        Must({"ip", "netns", "exec", name_, "tc", "qdisc", "add", "dev", insideLink_, "root",
              "netem", "delay", delay});
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so a half-built
        // setup is removed here.
        Remove();
        throw;
    }
}

NetemNamespace::~NetemNamespace() {
    Remove();
}

void NetemNamespace::Remove() {
    // Either may be gone already (or never made); deleting one end of a veth pair deletes both.
    Run({"ip", "link", "del", hostLink_});
    // While a process still runs inside, this removes just the name, so deleting the link above is
    // what takes the pair away at once.
    Run({"ip", "netns", "del", name_});
}

std::vector<std::string> NetemNamespace::Launcher() const {
    return {Find("ip"), "netns", "exec", name_};
}

std::string NetemNamespace::Describe() const {
    // Uses Run rather than Must, so a failing tc puts its message into the description instead of
    // throwing.
    const Outcome host = Run({"tc", "qdisc", "show", "dev", hostLink_});
    const Outcome inside = Run({"ip", "netns", "exec", name_, "tc", "qdisc", "show", "dev",
                                insideLink_});
    return hostLink_ + " (" + hostAddress_ + "): " + host.output + "; " + insideLink_ + " (" +
           insideAddress_ + ", namespace " + name_ + "): " + inside.output;
}

} // namespace bench
