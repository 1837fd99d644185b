#pragma once

#include "registry/clsRegistryAccess.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The verbs of ulvo-reg (query, add, delete, export, import) mapped onto clsRegistryAccess.
// Every argument is checked before the first call that could write, so a refused command leaves
// the store as it was. Results go to `out`; a failure is one "ulvo-reg: ..." line on `err`.
class RegTool {
public:
    static constexpr int ExitSuccess = 0;
    static constexpr int ExitFailed = 1;
    static constexpr int ExitUsage = 2;

    RegTool(std::ostream& out, std::ostream& err);

    // args: the command line without the program name.
    int Run(const std::vector<std::string>& args);

    static std::string UsageText();

private:
    struct KeyPath {
        // Root in long form, subkey as typed, no trailing "\".
        std::string display;
        std::string subKey;
    };
    // What -v/-ve, -t and -d said; a missing -v leaves `name` empty.
    struct ValueOptions {
        std::optional<std::string> name;
        std::optional<std::string> type;
        std::optional<std::string> data;
    };

    // A verb's key as typed and as checked, with its value options.
    struct Target {
        std::string keyText;
        KeyPath key;
        ValueOptions options;
    };

    int Query(const Target& target);
    int Add(const std::vector<std::string>& args);
    int Delete(const Target& target);
    int Export(const std::vector<std::string>& args);
    int Import(const std::vector<std::string>& args);

    // Splits "KEY [-v NAME | -ve] [-t TYPE] [-d DATA]"; `allowed` lists the options the verb takes.
    bool ParseValueOptions(const std::vector<std::string>& args, const std::string& verb,
                           const std::string& allowed, std::string& key, ValueOptions& options);
    std::optional<KeyPath> CheckKey(const std::string& path);
    // ParseValueOptions, then CheckKey on the key it found: nothing on a usage error (said).
    std::optional<KeyPath> ParseKeyCommand(const std::vector<std::string>& args,
                                           const std::string& verb, const std::string& allowed,
                                           std::string& keyText, ValueOptions& options);
    using TargetCommand = int (RegTool::*)(const Target& target);
    // For a verb that acts on what is there: ParseKeyCommand, then the key, and the value -v
    // names, must exist before `command` runs; otherwise the refusal is said and its exit status
    // returned. `refusal` ends the not-found message ("; nothing deleted").
    int OnExisting(const std::vector<std::string>& args, const std::string& verb,
                   const std::string& refusal, TargetCommand command);
    // Each value's listed name and its line (name, type name, data), in the class's order.
    std::vector<std::pair<std::string, std::string>> ValueLines(const std::string& path);

    int Usage(const std::string& message);
    int Fail(const std::string& message);
    // A failure of the store itself (damaged, unreadable, read-only) explains more than the
    // operation's plain 0, so it replaces `message` when there is one, followed by
    // `afterStoreError`.
    int FailStore(const std::string& message, const std::string& afterStoreError = "");
    void Done();

    std::ostream& out_;
    std::ostream& err_;
    clsRegistryAccess reg_;
};
