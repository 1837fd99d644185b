/*
 * Reads the text form of a fault into Fault entries, writes an entry back as text, and decides
 * whether an entry hits a given transmission. Parse cuts the selector into its parts from the
 * right, then makes one entry per comma-separated action, each starting as a copy of the same
 * selector. The Actions table serves both reading and writing, so the two agree on names. Bad
 * input goes through Fail, which throws with the whole fault text and the syntax.
 */
#include "sim/Fault.h"

#include <charconv>
#include <stdexcept>

namespace sim {
namespace {

const char* const Syntax =
    "expected <command>[#n][@k|@*]:<action>[=value][,...], e.g. write#200:status=7; "
    "commands: prepare erase write complete any <code>; actions: silent[=k] status=s repeat "
    "badsum drop[=k] len=v noack noanswer code=c short vanish delay=ms hold=ms";

struct ActionName {
    std::string_view name;
    Fault::Action action;
    bool needsValue;
    int defaultValue;
    // An action without a value refuses one: kept, it would be lost from the fault's text form.
    bool takesValue;
};

// Each Fault::Action has a row here; one without a row could not be parsed, and ToString would
// write nothing after its colon.
constexpr ActionName Actions[] = {
    {"silent", Fault::Action::Silent, false, 0, true},
    {"status", Fault::Action::Status, true, 0, true},
    {"repeat", Fault::Action::Repeat, false, 0, false},
    {"badsum", Fault::Action::BadChecksum, false, 0, false},
    {"drop", Fault::Action::DropBytes, false, 1, true},
    {"len", Fault::Action::BadLength, true, 0, true},
    {"noack", Fault::Action::AnswerWithoutAck, false, 0, false},
    {"noanswer", Fault::Action::AckWithoutAnswer, false, 0, false},
    {"code", Fault::Action::ResponseCode, true, 0, true},
    {"short", Fault::Action::ShortBody, false, 0, false},
    {"vanish", Fault::Action::Vanish, false, 0, false},
    {"delay", Fault::Action::Delay, true, 0, true},
    {"hold", Fault::Action::Hold, true, 0, true},
};

// A late reply may come minutes late; longer is a silent controller.
constexpr int MaxLateMs = 600000;

// The codes must stay equal to the command constants in Bootloader, or a fault named by word would
// hit another command.
constexpr std::pair<std::string_view, std::uint8_t> Commands[] = {
    {"prepare", 1}, {"erase", 2}, {"write", 3}, {"complete", 4}};

[[noreturn]] void Fail(std::string_view text, const std::string& what) {
    throw std::invalid_argument("bad fault \"" + std::string(text) + "\": " + what + "; " + Syntax);
}

// from_chars stops at the first character that does not belong to the number, so the end check is
// what refuses "7x"; a number too large for int comes back in ec.
int Number(std::string_view text, std::string_view digits, const char* what, int min, int max) {
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        value < min || value > max) {
        Fail(text, std::string(what) + " must be a number from " + std::to_string(min) + " to " +
                       std::to_string(max) + ", not \"" + std::string(digits) + "\"");
    }
    return value;
}

} // namespace

// The occurrence must match exactly, while transmissions is an upper limit: write#3@2 hits the
// first and second sending of the third write. Occurrences are counted per code even with any, so
// any#2 hits the second command of each code.
bool Fault::Hits(std::uint8_t commandCode, int commandOccurrence, int transmission) const {
    return (!code || *code == commandCode) &&
           (occurrence == 0 || occurrence == commandOccurrence) &&
           (transmissions == 0 || transmission <= transmissions);
}

std::vector<Fault> Fault::Parse(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        Fail(text, "no ':' between command and action");
    }
    std::string_view selector = text.substr(0, colon);
    std::string_view actions = text.substr(colon + 1);

    Fault base;
    // The @ part is cut off first because it stands last: in write#200@2 the # part would
    // otherwise take "200@2" as its number and be refused.
    if (const auto at = selector.find('@'); at != std::string_view::npos) {
        const auto k = selector.substr(at + 1);
        // @0 is refused because a stored 0 stands for @*, all transmissions.
        base.transmissions = k == "*" ? 0 : Number(text, k, "@k", 1, 1000000);
        selector = selector.substr(0, at);
    }
    if (const auto hash = selector.find('#'); hash != std::string_view::npos) {
        base.occurrence = Number(text, selector.substr(hash + 1), "#n", 1, 100000000);
        selector = selector.substr(0, hash);
    }
    if (selector != "any") {
        bool known = false;
        for (const auto& [name, code] : Commands) {
            if (selector == name) {
                base.code = code;
                known = true;
            }
        }
        if (!known) {
            base.code = static_cast<std::uint8_t>(Number(text, selector, "the command", 0, 255));
        }
    }

    std::vector<Fault> out;
    while (true) {
        const auto comma = actions.find(',');
        // Without a comma or '=', find gives npos and substr takes the rest. An empty item, as
        // after a trailing comma, matches no row and is refused.
        const std::string_view item = actions.substr(0, comma);
        const auto eq = item.find('=');
        const std::string_view name = item.substr(0, eq);
        const ActionName* found = nullptr;
        for (const auto& a : Actions) {
            if (a.name == name) {
                found = &a;
            }
        }
        if (found == nullptr) {
            Fail(text, "unknown action \"" + std::string(name) + "\"");
        }
        Fault fault = base;
        fault.action = found->action;
        fault.value = found->defaultValue;
        if (eq != std::string_view::npos && !found->takesValue) {
            Fail(text, "action \"" + std::string(name) + "\" takes no value");
        }
        if (eq != std::string_view::npos) {
            const bool isCount = found->action == Action::Silent;
            const bool isTime = found->action == Action::Delay || found->action == Action::Hold;
            const int v = Number(text, item.substr(eq + 1),
                                 isCount  ? "the count"
                                 : isTime ? "the milliseconds"
                                          : "the value",
                                 isCount || isTime ? 1 : 0, isTime ? MaxLateMs : 255);
            // Replaces @k for this entry alone: write@5:silent=2,badsum gives silent 2
            // transmissions and badsum 5.
            if (found->action == Action::Silent) {
                fault.transmissions = v;
            } else {
                fault.value = v;
            }
        } else if (found->needsValue) {
            Fail(text, "action \"" + std::string(name) + "\" needs a value (" + std::string(name) +
                           "=N)");
        }
        out.push_back(fault);
        if (comma == std::string_view::npos) {
            break;
        }
        actions = actions.substr(comma + 1);
    }
    return out;
}

// The transmission limit is written out even when it was the default, and a silent count moves
// into it: prepare:silent=2 comes back as prepare@2:silent. A drop shows its value too, so
// erase:drop becomes erase@1:drop=1.
std::string Fault::ToString() const {
    std::string s = "any";
    if (code) {
        s = std::to_string(*code);
        for (const auto& [name, c] : Commands) {
            if (c == *code) {
                s = std::string(name);
            }
        }
    }
    if (occurrence != 0) {
        s += "#" + std::to_string(occurrence);
    }
    s += transmissions == 0 ? "@*" : "@" + std::to_string(transmissions);
    s += ":";
    for (const auto& a : Actions) {
        if (a.action == action) {
            s += a.name;
            if (a.needsValue || action == Action::DropBytes) {
                s += "=" + std::to_string(value);
            }
        }
    }
    return s;
}

} // namespace sim
