#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// One injected misbehaviour of the controller, tied to the commands it hits.
//
// Text form (the --fault option), one or more actions for one selector:
//   <command>[#<n>][@<k>|@*]:<action>[=<value>][,<action>[=<value>]...]
// command: prepare | erase | write | complete | any | a command code in decimal
// #n:      only the n-th command of that code since the controller started (1 = first);
//          without it, every command of that code
// @k / @*: only the first k transmissions of each hit command (the first send and the link's
//          resends of the same frame); @* = every transmission. Default: the first only.
// actions: silent[=k]   no acknowledgement and no answer (k sets @k)
//          status=s     answer with operation status s; the command is not carried out
//          repeat       after the answer, send it again as a repeat frame (same sequence)
//          badsum       the answer's checksum byte is wrong
//          drop[=k]     the answer's last k bytes (default 1) are lost on the line
//          len=v        the answer's length byte reads v (0, 1, above 65 ...)
//          noack        answer without acknowledgement
//          noanswer     acknowledgement without answer
//          code=c       answer with response code c instead of operation status
//          short        answer whose body is the response code alone
//          vanish       the controller closes its end of the line at this command
//          delay=ms     the answer comes ms later than it would; the controller takes in
//                       nothing else meanwhile, as when carrying out takes that long
//          hold=ms      the line holds the whole reply, acknowledgement and answer, for ms;
//                       the controller goes on taking frames in, and their replies queue
//                       behind it, as a serial server whose network stalls
// Examples: write#200:status=7   prepare:silent=2   erase@*:status=4   write#3:repeat,noack
//           erase:delay=6000   prepare@*:hold=6000
struct Fault {
    enum class Action {
        Silent,
        Status,
        Repeat,
        BadChecksum,
        DropBytes,
        BadLength,
        AnswerWithoutAck,
        AckWithoutAnswer,
        ResponseCode,
        ShortBody,
        Vanish,
        Delay,
        Hold,
    };

    std::optional<std::uint8_t> code; // command code; empty: any command
    int occurrence = 0;               // n-th command of that code, 1-based; 0: every one
    int transmissions = 1;            // first k transmissions of a hit command; 0: all
    Action action = Action::Silent;
    // Status, dropped byte count, length byte, response code, or milliseconds.
    int value = 0;

    bool Hits(std::uint8_t commandCode, int commandOccurrence, int transmission) const;
    std::string ToString() const;

    // Throws std::invalid_argument with a message that names the bad part.
    static std::vector<Fault> Parse(std::string_view text);
};

} // namespace sim
