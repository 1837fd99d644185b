#include "tools/ulvo-reg/RegTool.h"

// For the store's result codes and the words about a damaged or unreadable store; every
// operation on keys and values goes through clsRegistryAccess.
#include "platform/registry/RegistryService.h"
#include "registry/RegText.h"
#include "tools/ulvo-reg/DwordText.h"
#include "tools/ulvo-reg/ImportFileCheck.h"
#include "tools/ulvo-reg/RegToolText.h"

#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

// The work of each verb, once its arguments are checked.

namespace reg = platform::reg;
using regtext::EqualNoCase;
using regtext::RemoveChar;
using regtext::ToUpper;
using regtext::TrimBlanks;
using regtool::Quoted;
using regtool::RegBinary;
using regtool::RegDword;
using regtool::RegSz;
using regtool::Shown;

// Names, values and types are parallel lists: index i means the same value in all three.
std::vector<std::pair<std::string, std::string>> RegTool::ValueLines(const std::string& path) {
    std::vector<std::string> names;
    std::vector<RegValueSlot> values;
    reg_.EnumValues(path, names, values, -1);
    const std::vector<std::uint32_t>& types = reg_.EnumeratedTypes();

    std::vector<std::pair<std::string, std::string>> lines;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string type = "(other type)";
        std::string data;
        // The type decides which variant member is read: std::get throws if the value holds
        // another one, so a new type needs its own branch. Types without a branch are listed with
        // empty data.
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
        // The first member keeps the name as listed, empty for the unnamed value, so that Query
        // can compare it; only the line shows "(Default)".
        lines.emplace_back(names[i], "    " + Shown(names[i]) + "    " + type + "    " + data);
    }
    return lines;
}

// A named value is picked out of the full listing, so it prints exactly as it would among the
// others. Nothing goes to out_ until a match is found.
int RegTool::Query(const Target& target) {
    const auto& [keyText, key, options] = target;
    if (options.name) {
        const std::string& name = *options.name;
        // The listing trims blanks from names, so the name asked for is compared trimmed.
        for (const auto& [listedName, line] : ValueLines(key.display)) {
            if (EqualNoCase(listedName, TrimBlanks(name))) {
                out_ << key.display << '\n' << line << '\n';
                return ExitSuccess;
            }
        }
        return FailStore("value " + Shown(name) + " under " + Quoted(keyText) +
                         " could not be read");
    }

    out_ << key.display << '\n';
    for (const auto& value : ValueLines(key.display)) {
        out_ << value.second << '\n';
    }
    std::vector<std::string> subkeys;
    if (reg_.EnumKeys(key.display, subkeys) > 0) {
        out_ << '\n';
        // Subkeys print as full paths, so a line can be given back to the tool as a KEY.
        for (const std::string& subkey : subkeys) {
            out_ << key.display << '\\' << subkey << '\n';
        }
    }
    return ExitSuccess;
}

// The key need not exist, so this goes to ParseKeyCommand directly and not through OnExisting.
// Without a name only the key is created.
int RegTool::Add(const std::vector<std::string>& args) {
    std::string keyText;
    ValueOptions options;
    auto key = ParseKeyCommand(args, "add", "vtd", keyText, options);
    if (!key) {
        return ExitUsage;
    }
    // Otherwise "add KEY -d 5" would create the key, drop the data and report success.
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

    // The type defaults to REG_SZ and may be typed in any letter case. A missing -d writes an
    // empty text for REG_SZ; the other two types test options.data, because `data` is "" both when
    // -d is absent and when it is empty.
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
        // Blanks don't count towards the pairs: "1F AB 0" leaves the 5 digits "1FAB0" and is
        // refused as odd. Text that isBinValid rejects is reported as not hex, even if its length
        // is odd too.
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
        // Dereferencing options.type holds here: without -t the type would be REG_SZ and the first
        // branch taken.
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

int RegTool::Delete(const Target& target) {
    const auto& [keyText, key, options] = target;
    if (options.name) {
        // KillValue's outcome is read from LastResult, so no other call on reg_ may come between
        // the two.
        reg_.KillValue(key.display, *options.name);
        if (reg_.LastResult() != reg::Success) {
            return FailStore("cannot delete value " + Shown(*options.name) + " under " +
                             Quoted(keyText));
        }
        Done();
        return ExitSuccess;
    }

    // "HKLM" and "HKLM\" both reach this point with an empty subkey.
    if (key.subKey.empty()) {
        return Fail(Quoted(keyText) + " is a root key and cannot be deleted");
    }
    // A tree therefore has to be deleted from its lowest keys upwards, one command for each key.
    if (reg_.HaveSubkey(key.display)) {
        return Fail("key " + Quoted(keyText) +
                    " has subkeys and was not deleted; delete its subkeys first");
    }
    reg_.KillKey(key.display);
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
    // lstat looks at the name itself, so a symbolic link counts as existing even when its target
    // is gone.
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
        // The name was free before the export, so a file found now is taken as this export's
        // partial output; if there is none, the file could not be created.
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

int RegTool::Import(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option " + Quoted(arg) + " for import (see ulvo-reg --help)");
        }
    }
    if (args.size() != 1) {
        return Usage("import needs exactly one FILE, such as: ulvo-reg import backup.reg");
    }
    RegFileContent content;
    if (auto problem = CheckImportFile(args[0], content)) {
        return Fail(*problem);
    }
    if (reg_.ImportFromReg(content) == 0) {
        if (platform::reg::LastStoreError().empty()) {
            return Fail("import of " + args[0] +
                        " stopped part-way; lines before the failure were applied");
        }
        // Whoever runs the import again, or looks at the store, needs to know where it stands.
        const std::size_t through = reg_.ImportedThroughLine();
        return FailStore(
            "", " The import of " + args[0] + " stopped there: " +
                    (through == 0 ? std::string("nothing of it is in the store.")
                                  : "its lines up to line " + std::to_string(through) +
                                        " are in the store and stay there; nothing after line " +
                                        std::to_string(through) + " was imported."));
    }
    // The class ignores refused lines, so a store that took nothing is only seen here.
    if (!platform::reg::LastStoreError().empty()) {
        return FailStore("");
    }
    Done();
    return ExitSuccess;
}
