/*
 * Sends a station's records to the line store: Run connects, lets the forwarder catch up with the
 * folder, then follows new records, or ends after catching up with --once. Its inner loop
 * alternates catching up and following over one connection; the outer loop makes a new connection
 * after a passing failure. The forwarder, the back-off and the folder watch live outside both
 * loops and so outlast a lost connection. A station clash or a lasting store error ends the run.
 */
#include "tools/ulvo-line/LineForward.h"

#include "image/StationConfigLine.h"
#include "platform/folders/PrivateFolders.h"
#include "records/LineForwardState.h"
#include "store/StoreConnection.h"
#include "store/StoreError.h"
#include "tools/ulvo-line/LineExit.h"
#include "tools/ulvo-line/RecordFolderWatch.h"
#include "tools/ulvo-line/RecordForwarder.h"
#include "tools/ulvo-line/RecordSender.h"
#include "tools/ulvo-line/RetryBackoff.h"

#include <QSysInfo>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Shared by AddOptions, which registers it, and Run, which asks the parser whether it was given.
const QCommandLineOption
    OnceOption("once",
               "forward: sends the records there are and ends (exit 0 when the store holds every "
               "record of this station) instead of following the records folder.");

void AddOptions(QCommandLineParser& parser) {
    parser.addOption(OnceOption);
}

void Tell(const std::string& line) {
    std::fprintf(stderr, "ulvo-line: %s\n", line.c_str());
    std::fflush(stderr);
}

// A failure trying again cannot mend: the store's schema, the role's rights.
std::string SetUpLine(const store::StoreError& error) {
    const std::string& state = error.sqlstate();
    // 42P01: no such table; 3F000: no such schema.
    if (state == "42P01" || state == "3F000") {
        return std::string(error.what()) + ": the store holds no line schema yet; run "
                                           "ulvo-line init there first";
    }
    // SQLSTATE class 28 is a refused login, which granting rights would not mend, so such an error
    // keeps its own text.
    if (error.kind() == store::StoreError::Kind::Refused && !state.starts_with("28")) {
        return std::string(error.what()) + ": the station's role may not add records; let it "
                                           "with ulvo-line init --grant ROLE";
    }
    return error.what();
}

void TellPass(const RecordForwarder& forwarder, const std::string& station,
              const std::string& shown, const std::string& folder, bool once) {
    const RecordForwarder::Counts& pass = forwarder.Pass();
    std::string line = station + ": " + std::to_string(pass.sent) + " records sent to the line " +
                       "store at " + shown + " (" + std::to_string(pass.stored) + " new), " +
                       std::to_string(pass.held) + " held there already; ";
    line +=
        forwarder.StoredSeq() > 0
            ? "it holds this station's records up to seq " + std::to_string(forwarder.StoredSeq())
            : std::string("it holds no numbered record of this station yet");
    if (pass.notRecords > 0) {
        line += "; " + std::to_string(pass.notRecords) + " lines that are not records skipped";
    }
    if (!once) {
        line += "; following " + folder + " for new records";
    }
    std::printf("ulvo-line: %s\n", line.c_str());
    std::fflush(stdout);
}

// Waits out `wait`, whatever the folder does meanwhile; false when a stop is asked.
bool WaitOut(RecordFolderWatch& watch, std::chrono::milliseconds wait) {
    // The deadline is fixed once, so a wake-up by the folder does not stretch or cut the wait:
    // woken 1500 ms into 4000, the loop waits for the remaining 2500.
    const Clock::time_point until = Clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) {
            // With no time left Wait is not called, so a stop has to be asked for here.
            return !watch.StopAsked();
        }
        if (watch.Wait(left) == RecordFolderWatch::Woken::Stop) {
            return false;
        }
    }
}

int Run(const LineOptions& options, const QCommandLineParser& parser) {
    const bool once = parser.isSet(OnceOption);
    const std::string station = StationConfigLine::Read().Station();
    const std::string host = QSysInfo::machineHostName().toStdString();
    const std::string& folder = options.records;
    // The folder has to exist before the watch is set on it.
    if (const auto failure = platform::MakePrivateFolders(folder)) {
        throw std::runtime_error(folder + ": the records folder " + failure->Description());
    }
    // Stays empty with --once. Each `*watch` below is reached only after the --once case has
    // returned.
    std::optional<RecordFolderWatch> watch;
    if (!once) {
        watch.emplace(folder);
    }
    bool stateTold = false;
    // The callback handles its own failures: the handlers further down take only station clashes
    // and store errors, so another exception reaching them would end Run.
    RecordForwarder forwarder(folder, station, host, Tell, [&](std::int64_t storedSeq) {
        try {
            LineForwardState::Now(station, storedSeq).Write(folder);
        } catch (const std::exception& error) {
            // Only for showing: the forwarder goes on, and says so once.
            if (!stateTold) {
                Tell(std::string(error.what()) + "; the records are forwarded all the same");
                stateTold = true;
            }
        }
    });
    RetryBackoff backoff;
    // The last outage line told. The same failure on each new try is told once, a different one is
    // told again, and a connection that succeeds clears it.
    std::string told;
    for (;;) {
        try {
            // Made inside the try block, so the connection is already closed when a handler below
            // waits for the next attempt.
            store::StoreConnection connection(options.database, options.bounds);
            RecordSender sender(connection, station);
            if (!told.empty()) {
                Tell("the line store at " + connection.Shown() + " answers again; catching up");
                told.clear();
            }
            for (;;) {
                if (forwarder.CatchUp(sender, watch ? &*watch : nullptr) ==
                    RecordForwarder::End::Stopped) {
                    return line_exit::Done;
                }
                TellPass(forwarder, station, connection.Shown(), folder, once);
                // Only a finished pass resets the waits. A store that accepts the connection but
                // fails during catching up is still met with the back-off's next wait.
                backoff.Reset();
                if (once) {
                    return line_exit::Done;
                }
                // Any end other than a stop goes back to catching up over the same connection.
                if (forwarder.Follow(sender, *watch) == RecordForwarder::End::Stopped) {
                    return line_exit::Done;
                }
            }
        } catch (const StationClash& clash) {
            Tell(clash.what());
            return line_exit::StationTwice;
        } catch (const store::StoreError& error) {
            if (!error.Transient()) {
                Tell(SetUpLine(error));
                return line_exit::SetUpError;
            }
            const std::string line = std::string(error.what()) + "; the records wait in " + folder;
            // A single run does not wait for the store: it leaves trying again to its caller,
            // through the exit status.
            if (once) {
                Tell(line);
                return line_exit::NotDone;
            }
            if (line != told) {
                Tell(line + "; trying again after 1 s, then at most every 60 s");
                told = line;
            }
            // Folder changes do not bring the next attempt forward; only a stop ends the wait
            // early.
            if (!WaitOut(*watch, backoff.Next())) {
                return line_exit::Done;
            }
        }
    }
}

} // namespace

LineSubcommand LineForwardCommand() {
    return {"forward", "sends this station's records to the store and follows new ones", AddOptions,
            Run};
}
