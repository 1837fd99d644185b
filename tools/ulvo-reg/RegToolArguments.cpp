/*
 * Turns a verb's raw arguments into a checked key path and value options, or into a usage message
 * and an empty result. Control runs from ParseKeyCommand to ParseValueOptions, which sorts the
 * words, and then to CheckKey, which tests the key's text without asking the store. OnExisting
 * puts two store lookups behind these steps and hands the finished Target to the verb's own
 * method.
 */
#include "tools/ulvo-reg/RegTool.h"

#include "platform/registry/RegistryService.h"
#include "platform/registry/RootKeys.h"
#include "tools/ulvo-reg/RegToolText.h"

// How ulvo-reg reads a verb's arguments: the key, its root and levels, and the value options.

namespace reg = platform::reg;
using regtool::FindRoot;
using regtool::Quoted;
using regtool::Shown;
using regtool::ValidRootsText;

// Options and key may come in either order. `options` must arrive empty, since a filled slot
// counts as a repeated option; on false, `key` and `options` may be half filled.
bool RegTool::ParseValueOptions(const std::vector<std::string>& args, const std::string& verb,
                                const std::string& allowed, std::string& key,
                                ValueOptions& options) {
    bool haveKey = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesArgument = arg == "-v" || arg == "-t" || arg == "-d";
        if (takesArgument || arg == "-ve") {
            // The letter after the dash is what counts, so -ve is looked up as "v": with `allowed`
            // "v", both -v and -ve pass and -t is refused.
            if (allowed.find(arg.substr(1, 1)) == std::string::npos) {
                Usage(verb + " does not take " + arg + " (see ulvo-reg --help)");
                return false;
            }
        }
        if (takesArgument && i + 1 >= args.size()) {
            Usage(arg + " needs an argument (see ulvo-reg --help)");
            return false;
        }
        std::optional<std::string>* slot = nullptr;
        if (arg == "-v" || arg == "-ve") {
            slot = &options.name;
        } else if (arg == "-t") {
            slot = &options.type;
        } else if (arg == "-d") {
            slot = &options.data;
        }
        // -v and -ve share one slot, so "-v Port -ve" is refused as given twice. -ve stores an
        // empty string, which still counts as a name, unlike an unset slot. The word after -v, -t
        // or -d is taken whatever it looks like, so "-d -5" gives the data "-5".
        if (slot != nullptr) {
            if (slot->has_value()) {
                Usage(std::string(slot == &options.name ? "-v/-ve" : arg) +
                      " given twice (see ulvo-reg --help)");
                return false;
            }
            *slot = arg == "-ve" ? std::string() : args[++i];
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            Usage("unknown option " + Quoted(arg) + " for " + verb + " (see ulvo-reg --help)");
            return false;
        }
        if (haveKey) {
            Usage("unexpected argument " + Quoted(arg) + " after the key " + Quoted(key) +
                  "; quote a key that holds blanks (see ulvo-reg --help)");
            return false;
        }
        key = arg;
        haveKey = true;
    }
    if (!haveKey) {
        Usage(verb + " needs a KEY such as \"HKLM\\Software\\UlvoBootloader\" (see ulvo-reg "
                     "--help)");
        return false;
    }
    // "@" is the unnamed value wherever a name is given, as WriteString and REGEDIT4 files
    // take it; the tool never writes a text value literally named "@".
    if (options.name && *options.name == "@") {
        options.name = std::string();
    }
    return true;
}

std::optional<RegTool::KeyPath>
RegTool::ParseKeyCommand(const std::vector<std::string>& args, const std::string& verb,
                         const std::string& allowed, std::string& keyText, ValueOptions& options) {
    if (!ParseValueOptions(args, verb, allowed, keyText, options)) {
        return std::nullopt;
    }
    return CheckKey(keyText);
}

std::optional<RegTool::KeyPath> RegTool::CheckKey(const std::string& path) {
    const std::size_t slash = path.find('\\');
    // Without a backslash, `slash` is npos and substr takes the whole text, so "HKLM" alone is a
    // root with an empty subkey.
    const std::string rootText = path.substr(0, slash);
    const reg::RootKey* root = FindRoot(rootText);
    if (root == nullptr) {
        Usage("unknown root " + Quoted(rootText) + " in key " + Quoted(path) + "; use " +
              ValidRootsText());
        return std::nullopt;
    }
    KeyPath key;
    key.subKey = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    // A trailing "\" names the same key; showing it would double the "\" before subkey names.
    while (!key.subKey.empty() && key.subKey.back() == '\\') {
        key.subKey.pop_back();
    }
    std::size_t levelStart = 0;
    // Walks the levels between backslashes; a bare root has none and skips the loop. For "A\\B"
    // the first level has length 1, then both levelStart and levelEnd are 2, so length is 0 and
    // the key is refused.
    while (levelStart <= key.subKey.size() && !key.subKey.empty()) {
        std::size_t levelEnd = key.subKey.find('\\', levelStart);
        std::size_t length =
            (levelEnd == std::string::npos ? key.subKey.size() : levelEnd) - levelStart;
        // The store refuses longer key names; saying so before any write keeps the store untouched.
        if (length == 0 || length > reg::MaxKeyNameLength) {
            Usage("key " + Quoted(path) +
                  (length == 0 ? " has an empty name between backslashes"
                               : " has a name longer than 255 characters"));
            return std::nullopt;
        }
        if (levelEnd == std::string::npos) {
            break;
        }
        levelStart = levelEnd + 1;
    }
    key.display = root->longName + (key.subKey.empty() ? std::string() : "\\" + key.subKey);
    return key;
}

// The lookups use the long-form path, while messages quote the key as typed. An empty but present
// name asks for the unnamed value.
int RegTool::OnExisting(const std::vector<std::string>& args, const std::string& verb,
                        const std::string& refusal, TargetCommand command) {
    Target target;
    auto key = ParseKeyCommand(args, verb, "v", target.keyText, target.options);
    if (!key) {
        return ExitUsage;
    }
    target.key = *key;
    const std::string& keyText = target.keyText;
    const ValueOptions& options = target.options;
    if (!reg_.KeyExists(key->display)) {
        return FailStore("key " + Quoted(keyText) + " not found" + refusal);
    }
    if (options.name && !reg_.ValueExists(key->display, *options.name)) {
        return FailStore("value " + Shown(*options.name) + " not found under " + Quoted(keyText) +
                         refusal);
    }
    return (this->*command)(target);
}
