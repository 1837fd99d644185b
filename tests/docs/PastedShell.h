#pragma once

#include <chrono>
#include <string>
#include <vector>

// A reader's shell, as the test gives it to a pasted block: `bash -euo pipefail` in a fresh
// folder of its own, with its own HOME, XDG data, state, config and runtime folders, a TMPDIR
// inside it, a `build` link to the build being tested (blocks say build/bin/ulvo-flash and are
// run from the tree's root), no display, automatic COM numbering off and no system-wide
// station.conf of the test's making. The test process is the subreaper of everything the block
// starts, so a program the block left running (a controller started with &, a ser2net that went
// to the background) is found, named and ended after the block.
class PastedShell {
public:
    struct Result {
        int status = -1; // bash's exit status; 124 when the ceiling ended it
        std::string out;
        std::string err;
        std::vector<std::string> leftovers; // the command lines of the processes left running
    };

    PastedShell(std::string buildDir, std::chrono::seconds ceiling);
    ~PastedShell();
    PastedShell(const PastedShell&) = delete;
    PastedShell& operator=(const PastedShell&) = delete;

    // `ordinaryUser`: under root, the block runs as `nobody`, its folders made nobody's, for a
    // server that refuses to run as root (PostgreSQL); as an ordinary user it changes nothing.
    Result Run(const std::string& script, bool ordinaryUser = false);
    // Why a block cannot run as an ordinary user here, or "": under root, `nobody` must be
    // there and reach the build's programs through every folder above them.
    static std::string OrdinaryUserProblem(const std::string& buildDir);

private:
    std::string buildDir_;
    std::chrono::seconds ceiling_;
    std::string folder_;
};
