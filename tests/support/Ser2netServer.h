#pragma once

#include "tests/support/NoCopy.h"

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A real ser2net serving one device (a pseudo-terminal) on a free loopback port, or several
// devices each on a port of its own as one device server serves a rack: the serial server the
// network ports are tested against. It runs as a child process on a configuration
// of its own in a private folder, as root or as an ordinary user, and writes no lock file, pid
// file or syslog line. The constructor returns once the port accepts connections; it throws
// std::runtime_error with ser2net's own error output when ser2net is missing, ends or never
// listens.
class Ser2netServer : NoCopy {
public:
    enum class Accepter {
        Raw,     // the device's bytes as they are (tcp://)
        Rfc2217, // telnet with the COM-PORT-OPTION; a client may set the line (rfc2217://)
        Telnet,  // plain telnet: it declines the COM-PORT-OPTION, so the line is the server's
    };

    // `options`: more lines for the connection's options, each "name: value" as ser2net.yaml(5)
    // writes them, e.g. "kickolduser: true" or "chardelay: false".
    Ser2netServer(std::string device, Accepter kind, std::vector<std::string> options = {});
    // Where ser2net runs and listens: by default in this network namespace on the loopback
    // address. `launcher` runs it elsewhere (e.g. {"ip", "netns", "exec", NAME}: another
    // namespace, where its ports are free whatever this one uses), `host` being an address it
    // can listen on there and this process can reach.
    struct Placement {
        std::string host = "127.0.0.1";
        std::vector<std::string> launcher;
    };

    // One connection per device, in one configuration and one ser2net, all of the same kind and
    // options; connection n serves devices[n]. Returns once every port accepts.
    Ser2netServer(std::vector<std::string> devices, Accepter kind,
                  std::vector<std::string> options);
    Ser2netServer(std::vector<std::string> devices, Accepter kind,
                  std::vector<std::string> options, Placement placement);
    ~Ser2netServer();

    std::size_t Connections() const { return ports_.size(); }
    std::uint16_t Port(std::size_t connection = 0) const { return ports_.at(connection); }
    // "tcp://HOST:PORT" or "rfc2217://HOST:PORT", as a COM name's target names it; a plain
    // telnet port as "rfc2217://", the way a client that wants to set the line names it.
    std::string Address(std::size_t connection = 0) const;

    // SIGTERM, then SIGKILL if ser2net has not ended within StopPeriod; waits for it to end.
    void Stop();
    // SIGKILL at once: a server that dies under its client.
    void Kill();

private:
    enum class Start { Listening, PortTaken };

    void WriteConfig() const;
    void Launch();
    Start AwaitListening();
    Start AwaitListening(std::uint16_t port, std::chrono::steady_clock::time_point deadline);
    [[noreturn]] void Fail(const std::string& what);

    const std::vector<std::string> devices_;
    const Accepter kind_;
    const std::vector<std::string> options_;
    const Placement placement_;
    QTemporaryDir folder_;
    QProcess process_;
    QByteArray errors_;
    std::vector<std::uint16_t> ports_;
};
