#pragma once

#include "tests/support/NoCopy.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// A serial server on the loopback interface, as far as a network port's test needs one. It
// listens on 127.0.0.1 at a port the kernel picks, accepts one client on a thread of its own and
// follows its script there, keeping every byte the client sends. A port's Open blocks in Qt's
// waitFor calls, so its peer cannot run on the test's thread.
//
// Every wait of the script is bounded by HangCeiling and ends when the object goes, so a test
// that fails half-way never hangs on its server.
class ScriptedServer : NoCopy {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Step {
        enum class Kind {
            // Read until the bytes since the previous match contain `bytes`.
            ReadUntil,
            // Write `bytes`, as slowly as the client reads them.
            Write,
            // Read until the client closes the connection.
            ReadToEnd,
            // Close the connection.
            Close,
        };
        Kind kind;
        Bytes bytes;
    };
    static Step ReadUntil(Bytes needle) { return {Step::Kind::ReadUntil, std::move(needle)}; }
    static Step Write(Bytes bytes) { return {Step::Kind::Write, std::move(bytes)}; }
    static Step ReadToEnd() { return {Step::Kind::ReadToEnd, {}}; }
    static Step Close() { return {Step::Kind::Close, {}}; }

    // Listens at once and accepts the first client on its thread.
    explicit ScriptedServer(std::vector<Step> script);
    ~ScriptedServer();

    std::uint16_t Port() const { return port_; }
    // "tcp://127.0.0.1:<port>" for the scheme "tcp".
    std::string Address(const std::string& scheme) const;

    // Waits until the script has ended and returns every byte the client sent.
    Bytes Finish();
    // Why the script stopped before its end; empty when it ran through. Valid after Finish().
    const std::string& Failure() const { return failure_; }

private:
    void Run();
    // Waits until the client's socket is ready for `events` or the object goes; false then.
    bool WaitFor(short events);
    // Reads what is there; false at the end of the stream or on an error (which `failure_` keeps).
    bool ReadSome(bool endExpected);
    bool Perform(const Step& step);

    std::vector<Step> script_;
    int listener_ = -1;
    int client_ = -1;
    // Written to when the object goes, so the thread stops waiting.
    int stop_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    Bytes seen_;
    std::size_t matched_ = 0;
    std::string failure_;
    std::thread thread_;
};
