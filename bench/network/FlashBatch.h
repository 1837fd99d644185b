#pragma once

#include "bench/support/SimProcess.h"
#include "tests/support/Ser2netServer.h"
#include "tests/support/TempDataHome.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Many downloads at once by one ulvo-flash, each port against its own ulvo-sim: directly on the
// controller's pseudo-terminal by a COM name, or through a real ser2net (one per configuration,
// one connection per port). At a paced line rate the line, not the processor, bounds each
// download, so the ports of several configurations and rounds run side by side and each is
// timed on its own: by its download record's start and end (the download itself, once its port
// is open). It has a data and state folder of its own for as long as it lives.
class FlashBatch {
public:
    // How one port's download went.
    struct Lane {
        std::string configuration;
        int round = 0;       // 1 for the first port of its configuration, and so on
        std::string port;    // the COM name or network address ulvo-flash was given
        bool ok = false;     // recorded as completed, and the controller says so
        std::string outcome; // the record's outcome, or why there is none
        double elapsed = 0;  // seconds from the record's start to its end
        int resends = 0;     // the record's frames sent again and response periods run out
        int timeouts = 0;
        long answered = -1;     // commands the controller answered, from its summary
        std::string controller; // the controller's summary line
    };

    // `baud`: the controllers' line rate (0: unpaced); `eraseTime`: theirs, or their default.
    FlashBatch(unsigned baud, std::optional<std::chrono::milliseconds> eraseTime);

    // `count` ports on as many controllers, each named COM<n> (COM names run from 1 up to the
    // highest of the station configuration in force, 16 unless it says more).
    void AddDirect(const std::string& configuration, int count);
    // `count` ports on as many controllers, served by one ser2net of the kind with the
    // connection options given, placed as given.
    void AddServed(const std::string& configuration, int count, Ser2netServer::Accepter kind,
                   const std::vector<std::string>& options,
                   const Ser2netServer::Placement& placement = {});

    // Runs ulvo-flash on every port added, ended (with its workers) past `limit`; then reads
    // the records and the controllers' summaries. False when ulvo-flash did not end in time.
    bool Run(std::chrono::seconds limit);

    // ulvo-flash and its workers run on these processors (taskset's list, "0-3"); empty: where
    // the scheduler puts them.
    void setProgramCores(std::string cores) { programCores_ = std::move(cores); }
    // ulvo-flash's own processor seconds (its workers not counted) and peak resident size,
    // sampled from /proc twice a second while it ran: the last sample is within half a second
    // of its end, when it does nothing but wait for its workers.
    double ToolCpu() const { return toolCpu_; }
    long ToolPeakKb() const { return toolPeakKb_; }

    int ExitStatus() const { return exitStatus_; }
    double Wall() const { return wall_; }
    const std::vector<Lane>& Lanes() const { return lanes_; }
    std::size_t Servers() const { return servers_.size(); }
    // The lanes of a configuration, in round order.
    std::vector<Lane> Of(const std::string& configuration) const;

private:
    std::unique_ptr<SimProcess> StartSim(const std::optional<std::string>& comName);
    void AddLane(const std::string& configuration, int round, const std::string& port);
    void ReadRecords();
    void FinishSims();

    TempDataHome home_;
    const unsigned baud_;
    const std::optional<std::chrono::milliseconds> eraseTime_;
    std::string programs_;
    int nextCom_ = 1;
    std::vector<Lane> lanes_;
    std::vector<std::unique_ptr<SimProcess>> sims_; // one per lane, in lane order
    std::vector<std::unique_ptr<Ser2netServer>> servers_;
    std::string programCores_;
    double toolCpu_ = 0;
    long toolPeakKb_ = 0;
    int exitStatus_ = -1;
    double wall_ = 0;
};

} // namespace bench
