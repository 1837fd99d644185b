#include "tools/ulvo-reg/RegTool.h"

// For the store's result codes, its root names and the words about a damaged or unreadable
// store; every operation on keys and values goes through clsRegistryAccess.
#include "platform/registry/RegistryService.h"
#include "platform/registry/RootKeys.h"
#include "registry/RegFileParser.h"
#include "registry/RegText.h"
#include "tools/ulvo-reg/DwordText.h"

#include <algorithm>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace {

namespace reg = platform::reg;
using regtext::EqualNoCase;
using regtext::RemoveChar;
using regtext::ToUpper;
using regtext::TrimBlanks;

constexpr const char* RegSz = "REG_SZ";
constexpr const char* RegDword = "REG_DWORD";
constexpr const char* RegBinary = "REG_BINARY";
constexpr const char* DefaultName = "(Default)";
constexpr const char* LineEnd = "\r\n";

// A value's name as the tool shows it: the unnamed value is "(Default)".
std::string Shown(const std::string& name) {
    return name.empty() ? DefaultName : name;
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

std::string ValidRootsText() {
    std::string shortNames;
    std::string longNames;
    for (const reg::RootKey& root : reg::RootKeys) {
        shortNames += std::string(shortNames.empty() ? "" : ", ") + root.shortName;
        longNames += std::string(longNames.empty() ? "" : ", ") + root.longName;
    }
    return shortNames + " (or " + longNames + ")";
}

// The root of a path is the text before its first "\"; it must name a root exactly, short or
// long, in any letter case. The class would also take "HKLMX\..." as HKLM, which on a command
// line is far more likely a typing error than a wish.
const reg::RootKey* FindRoot(const std::string& rootText) {
    for (const reg::RootKey& root : reg::RootKeys) {
        if (EqualNoCase(rootText, root.shortName) || EqualNoCase(rootText, root.longName)) {
            return &root;
        }
    }
    return nullptr;
}

} // namespace

RegTool::RegTool(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

std::string RegTool::UsageText() {
    return "NAME\n"
           "    ulvo-reg - read and change the UlvoBootLoader settings store\n"
           "\n"
           "SYNOPSIS\n"
           "    ulvo-reg query  KEY [-v NAME | -ve]\n"
           "    ulvo-reg add    KEY [-v NAME | -ve] [-t TYPE] [-d DATA]\n"
           "    ulvo-reg delete KEY [-v NAME | -ve]\n"
           "    ulvo-reg export KEY FILE [--no-subkeys]\n"
           "    ulvo-reg import FILE\n"
           "    ulvo-reg --help\n"
           "    ulvo-reg --version\n"
           "\n"
           "DESCRIPTION\n"
           "    Works on the settings store of the current user,\n"
           "    ${XDG_DATA_HOME:-$HOME/.local/share}/ulvo/registry.db.\n"
           "\n"
           "    KEY     ROOT\\SUBKEY\\..., ROOT being one of HKLM, HKCU, HKCR, HKUS,\n"
           "            HKCC, HKPD, HKDD or their long forms (HKEY_LOCAL_MACHINE, ...).\n"
           "            Quote it so the shell keeps the backslashes:\n"
           "            \"HKLM\\Software\\UlvoBootloader\".\n"
           "    -v NAME the value NAME; names ignore letter case.\n"
           "    -ve     the key's unnamed value, shown as (Default). -v \"\" and -v @\n"
           "            name it as well, so a value literally called \"@\" is listed\n"
           "            but cannot be picked with -v.\n"
           "    -t TYPE REG_SZ (text, the default), REG_DWORD or REG_BINARY.\n"
           "    -d DATA REG_SZ: the text (empty when left out).\n"
           "            REG_DWORD: decimal from -2147483648 to 4294967295, or 0x\n"
           "            followed by hex up to 0xFFFFFFFF.\n"
           "            REG_BINARY: pairs of hex digits, blanks allowed (\"1F AB 00\").\n"
           "\n"
           "    query   Shows the key's values (name, type, data) and then its\n"
           "            subkeys; with -v only that value. REG_DWORD data is shown in\n"
           "            hex (0x...), REG_BINARY data as hex digit pairs; values of\n"
           "            other types are listed without data.\n"
           "    add     Creates the key (and any missing key above it); with -v also\n"
           "            sets the value, replacing one of the same name.\n"
           "    delete  Deletes the value given with -v, or else the key itself. A key\n"
           "            that still has subkeys is not deleted: delete those first.\n"
           "            There is no confirmation prompt.\n"
           "    export  Writes the key and its subkeys (only the key with\n"
           "            --no-subkeys) to FILE in REGEDIT4 format. An existing FILE\n"
           "            is never overwritten.\n"
           "    import  Applies a REGEDIT4 file (first line REGEDIT4, lines ended\n"
           "            by CR LF). The file is checked first; a file that is refused\n"
           "            changes nothing.\n"
           "\n"
           "EXIT STATUS\n"
           "    0  success\n"
           "    1  the operation failed: key or value not found, file refused,\n"
           "       store not usable\n"
           "    2  usage error: unknown verb or option, unknown root, data that\n"
           "       does not suit its type\n"
           "\n"
           "EXAMPLES\n"
           "    ulvo-reg query \"HKLM\\Software\\UlvoBootloader\" -v CommPort\n"
           "    ulvo-reg add \"HKLM\\Software\\UlvoBootloader\" -v CommPort -d COM1\n"
           "    ulvo-reg export \"HKLM\\Software\\UlvoBootloader\" ulvo-backup.reg\n"
           "    ulvo-reg import ulvo-backup.reg\n";
}

int RegTool::Run(const std::vector<std::string>& args) {
    if (args.empty()) {
        return Usage("no verb given; use query, add, delete, export or import "
                     "(see ulvo-reg --help)");
    }
    const std::string& verb = args[0];
    if (verb == "--help" || verb == "-h" || verb == "help") {
        out_ << UsageText();
        return ExitSuccess;
    }
    if (verb == "--version") {
        out_ << "ulvo-reg " ULVO_VERSION "\n";
        return ExitSuccess;
    }
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // Only alone after the verb: elsewhere "-h" may be the data of -d or a value's name.
    if (rest.size() == 1 && (rest[0] == "--help" || rest[0] == "-h")) {
        out_ << UsageText();
        return ExitSuccess;
    }
    const std::string upperVerb = ToUpper(verb);
    if (upperVerb == "QUERY") {
        return Query(rest);
    }
    if (upperVerb == "ADD") {
        return Add(rest);
    }
    if (upperVerb == "DELETE") {
        return Delete(rest);
    }
    if (upperVerb == "EXPORT") {
        return Export(rest);
    }
    if (upperVerb == "IMPORT") {
        return Import(rest);
    }
    return Usage("unknown verb " + Quoted(verb) +
                 "; use query, add, delete, export or import (see ulvo-reg --help)");
}

bool RegTool::ParseValueOptions(const std::vector<std::string>& args, const std::string& verb,
                                const std::string& allowed, std::string& key,
                                ValueOptions& options) {
    bool haveKey = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesArgument = arg == "-v" || arg == "-t" || arg == "-d";
        if (takesArgument || arg == "-ve") {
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

std::vector<std::pair<std::string, std::string>> RegTool::ValueLines(const std::string& path) {
    std::vector<std::string> names;
    std::vector<RegValueSlot> values;
    reg_.EnumValues(path, names, values, -1);
    const std::vector<std::uint32_t>& types = reg_.EnumeratedTypes();

    std::vector<std::pair<std::string, std::string>> lines;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string type = "(other type)";
        std::string data;
        if (types[i] == reg::REG_DWORD) {
            type = RegDword;
            data = DwordText(std::get<std::int32_t>(values[i]));
        } else if (types[i] == reg::REG_BINARY) {
            type = RegBinary;
            data = RemoveChar(std::get<std::string>(values[i]), ' ');
        } else if (types[i] == reg::REG_SZ) {
            type = RegSz;
            data = std::get<std::string>(values[i]);
        }
        lines.emplace_back(names[i], "    " + Shown(names[i]) + "    " + type + "    " + data);
    }
    return lines;
}

std::optional<RegTool::KeyPath> RegTool::ParseExisting(const std::vector<std::string>& args,
                                                       const std::string& verb,
                                                       std::string& keyText, ValueOptions& options,
                                                       const std::string& refusal, int& status) {
    auto key = ParseKeyCommand(args, verb, "v", keyText, options);
    if (!key) {
        status = ExitUsage;
        return std::nullopt;
    }
    if (!reg_.KeyExists(key->display)) {
        status = FailStore("key " + Quoted(keyText) + " not found" + refusal);
        return std::nullopt;
    }
    if (options.name && !reg_.ValueExists(key->display, *options.name)) {
        status = FailStore("value " + Shown(*options.name) + " not found under " + Quoted(keyText) +
                           refusal);
        return std::nullopt;
    }
    return key;
}

int RegTool::Query(const std::vector<std::string>& args) {
    std::string keyText;
    ValueOptions options;
    int refused = ExitSuccess;
    auto key = ParseExisting(args, "query", keyText, options, "", refused);
    if (!key) {
        return refused;
    }

    if (options.name) {
        const std::string& name = *options.name;
        const std::string shown = Shown(name);
        // The listing trims blanks from names, so the name asked for is compared trimmed.
        for (const auto& [listedName, line] : ValueLines(key->display)) {
            if (EqualNoCase(listedName, TrimBlanks(name))) {
                out_ << key->display << '\n' << line << '\n';
                return ExitSuccess;
            }
        }
        return FailStore("value " + shown + " under " + Quoted(keyText) + " could not be read");
    }

    out_ << key->display << '\n';
    for (const auto& value : ValueLines(key->display)) {
        out_ << value.second << '\n';
    }
    std::vector<std::string> subkeys;
    if (reg_.EnumKeys(key->display, subkeys) > 0) {
        out_ << '\n';
        for (const std::string& subkey : subkeys) {
            out_ << key->display << '\\' << subkey << '\n';
        }
    }
    return ExitSuccess;
}

int RegTool::Add(const std::vector<std::string>& args) {
    std::string keyText;
    ValueOptions options;
    auto key = ParseKeyCommand(args, "add", "vtd", keyText, options);
    if (!key) {
        return ExitUsage;
    }
    if (!options.name && (options.type || options.data)) {
        return Usage("-t and -d need -v NAME or -ve to say which value to set");
    }

    if (!options.name) {
        if (reg_.CreateKey(key->display) == 0) {
            return FailStore("cannot create key " + Quoted(keyText) +
                             "; check that no name in the path is empty or longer than 255 "
                             "characters");
        }
        Done();
        return ExitSuccess;
    }

    const std::string type = ToUpper(options.type.value_or(RegSz));
    const std::string& name = *options.name;
    const std::string data = options.data.value_or("");
    std::int32_t written = 0;
    if (type == RegSz) {
        written = reg_.WriteString(key->display, name, data);
    } else if (type == RegDword) {
        if (!options.data) {
            return Usage("REG_DWORD needs -d with a number, such as -d 1 or -d 0x1F");
        }
        std::string problem;
        auto value = ParseDword(data, problem);
        if (!value) {
            return Usage("REG_DWORD data " + Quoted(data) + " " + problem +
                         "; give decimal from -2147483648 to 4294967295 or hex from 0x0 to "
                         "0xFFFFFFFF");
        }
        written = reg_.WriteDWORD(key->display, name, *value);
    } else if (type == RegBinary) {
        if (!options.data) {
            return Usage("REG_BINARY needs -d with hex digit pairs, such as -d \"1F AB 00\"");
        }
        const std::string digits = RemoveChar(data, ' ');
        if (!reg_.isBinValid(data) || digits.size() % 2 != 0) {
            return Usage("REG_BINARY data " + Quoted(data) +
                         (digits.size() % 2 != 0 && reg_.isBinValid(data)
                              ? " has an odd number of hex digits"
                              : " is not hex") +
                         "; give pairs of hex digits 0-9 A-F, such as \"1F AB 00\"");
        }
        written = reg_.WriteBinary(key->display, name, data);
    } else {
        return Usage("unknown type " + Quoted(*options.type) +
                     "; use REG_SZ, REG_DWORD or REG_BINARY");
    }
    if (written == 0) {
        return FailStore("cannot set value " + Shown(name) + " under " + Quoted(keyText) +
                         "; check that no name in the path is empty or too long");
    }
    Done();
    return ExitSuccess;
}

int RegTool::Delete(const std::vector<std::string>& args) {
    std::string keyText;
    ValueOptions options;
    int refused = ExitSuccess;
    auto key = ParseExisting(args, "delete", keyText, options, "; nothing deleted", refused);
    if (!key) {
        return refused;
    }

    if (options.name) {
        const std::string& name = *options.name;
        const std::string shown = Shown(name);
        reg_.KillValue(key->display, name);
        if (reg_.LastResult() != reg::Success) {
            return FailStore("cannot delete value " + shown + " under " + Quoted(keyText));
        }
        Done();
        return ExitSuccess;
    }

    if (key->subKey.empty()) {
        return Fail(Quoted(keyText) + " is a root key and cannot be deleted");
    }
    if (reg_.HaveSubkey(key->display)) {
        return Fail("key " + Quoted(keyText) +
                    " has subkeys and was not deleted; delete its subkeys first");
    }
    reg_.KillKey(key->display);
    if (reg_.LastResult() != reg::Success) {
        return FailStore("cannot delete key " + Quoted(keyText));
    }
    Done();
    return ExitSuccess;
}

int RegTool::Export(const std::vector<std::string>& args) {
    std::vector<std::string> operands;
    bool includeSubkeys = true;
    for (const std::string& arg : args) {
        if (arg == "--no-subkeys") {
            includeSubkeys = false;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option " + Quoted(arg) + " for export (see ulvo-reg --help)");
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.size() != 2) {
        return Usage("export needs a KEY and a FILE, such as: ulvo-reg export "
                     "\"HKLM\\Software\\UlvoBootloader\" backup.reg");
    }
    const std::string& keyText = operands[0];
    const std::string& file = operands[1];
    auto key = CheckKey(keyText);
    if (!key) {
        return ExitUsage;
    }
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0) {
        return Fail(file + " already exists and was not overwritten; choose another file name "
                           "or delete it first");
    }
    // The class would write a key that does not exist as an empty block; on a command line
    // that is a mistyped key, and a backup of nothing is worse than no backup.
    if (!reg_.KeyExists(key->display)) {
        return FailStore("key " + Quoted(keyText) + " not found; nothing exported");
    }
    if (reg_.ExportToReg(key->display, file, includeSubkeys) == 0) {
        if (::lstat(file.c_str(), &st) != 0) {
            return FailStore("cannot create " + file +
                             "; check that its folder exists and that you may write there");
        }
        // An incomplete backup would pass for a whole one later, so it does not stay.
        ::unlink(file.c_str());
        return FailStore("export of " + Quoted(keyText) + " to " + file +
                         " failed part-way; the incomplete file was removed");
    }
    Done();
    return ExitSuccess;
}

std::optional<std::string> RegTool::CheckImportFile(const std::string& file) {
    if (::access(file.c_str(), F_OK) != 0) {
        return file + " not found; check the file name";
    }
    if (!regtext::IsRegularFile(file)) {
        return file + " is not a regular file; give a .reg file";
    }
    std::string problem;
    auto text = regtext::ReadWholeFile(file, problem);
    if (!text) {
        return "cannot read " + file + ": " + problem;
    }
    const std::string header = "REGEDIT4";
    const RegFileContent content = ParseRegFile(*text);
    // The class takes a header line without its CR LF when nothing follows; a file of one bare
    // line is a mistake here all the same.
    if (!content.header || text->find(LineEnd) == std::string::npos) {
        if (ToUpper(text->substr(0, header.size() + 1)) == header + "\n") {
            return file + " has LF line ends; registry files need CR LF line ends (convert it "
                          "with unix2dos)";
        }
        if (text->find('\0') != std::string::npos) {
            return file + " is not a registry text file (it holds binary data)";
        }
        return file + " is not a REGEDIT4 file: its first line must be REGEDIT4 ended by CR LF";
    }
    if (text->find('\0') != std::string::npos) {
        return file + " holds binary data (NUL bytes) and was not imported";
    }

    // The import applies lines as it reads them and stops at a broken key line, so the lines
    // it would refuse or silently skip are found before anything is written.
    using Kind = RegFileOperation::Kind;
    for (const RegFileOperation& op : content.operations) {
        const std::string where = file + " line " + std::to_string(op.line) + ": ";
        if (op.kind == Kind::BrokenKey ||
            ((op.kind == Kind::Key || op.kind == Kind::DeleteKey) && !op.keyClosed)) {
            return where + "a key line must be [ROOT\\KEY]; nothing was imported";
        }
        if (op.kind == Kind::Key || op.kind == Kind::DeleteKey) {
            const std::string rootText = op.keyPath.substr(0, op.keyPath.find('\\'));
            if (FindRoot(rootText) == nullptr) {
                return where + "unknown root " + Quoted(rootText) + "; use " + ValidRootsText() +
                       "; nothing was imported";
            }
        }
        if (op.kind == Kind::SetNumber && !op.fits) {
            return where + "dword value does not fit in 32 bits; nothing was imported";
        }
    }
    return std::nullopt;
}

int RegTool::Import(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option " + Quoted(arg) + " for import (see ulvo-reg --help)");
        }
    }
    if (args.size() != 1) {
        return Usage("import needs exactly one FILE, such as: ulvo-reg import backup.reg");
    }
    if (auto problem = CheckImportFile(args[0])) {
        return Fail(*problem);
    }
    if (reg_.ImportFromReg(args[0]) == 0) {
        return FailStore("import of " + args[0] +
                         " stopped part-way; lines before the failure "
                         "were applied");
    }
    // The class ignores refused lines, so a store that took nothing is only seen here.
    if (!platform::reg::LastStoreError().empty()) {
        return FailStore("");
    }
    Done();
    return ExitSuccess;
}

int RegTool::Usage(const std::string& message) {
    err_ << "ulvo-reg: " << message << '\n';
    return ExitUsage;
}

int RegTool::Fail(const std::string& message) {
    err_ << "ulvo-reg: " << message << '\n';
    return ExitFailed;
}

int RegTool::FailStore(const std::string& message) {
    const std::string storeError = platform::reg::LastStoreError();
    std::string line = storeError.empty() ? message : storeError;
    // The message must stay one line, whatever the store put into it.
    std::replace(line.begin(), line.end(), '\n', ' ');
    return Fail(line);
}

void RegTool::Done() {
    out_ << "The operation completed successfully.\n";
}
