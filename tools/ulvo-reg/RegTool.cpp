#include "tools/ulvo-reg/RegTool.h"

#include "platform/registry/RegistryService.h"
#include "registry/RegText.h"
#include "tools/ulvo-reg/RegToolText.h"

#include <algorithm>
#include <ostream>

using regtext::ToUpper;
using regtool::Quoted;

// Both streams belong to the caller and must outlive this object.
RegTool::RegTool(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

// args starts at the verb, without the program's name.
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
    // Verbs match in any letter case; the help and version words above must be written exactly.
    const std::string upperVerb = ToUpper(verb);
    if (upperVerb == "QUERY") {
        // Query and delete share OnExisting and differ in the method handed to it and in the text
        // after the verb's name, which for delete says that nothing was deleted.
        return OnExisting(rest, "query", "", &RegTool::Query);
    }
    if (upperVerb == "ADD") {
        return Add(rest);
    }
    if (upperVerb == "DELETE") {
        return OnExisting(rest, "delete", "; nothing deleted", &RegTool::Delete);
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

int RegTool::Usage(const std::string& message) {
    err_ << "ulvo-reg: " << message << '\n';
    return ExitUsage;
}

int RegTool::Fail(const std::string& message) {
    err_ << "ulvo-reg: " << message << '\n';
    return ExitFailed;
}

int RegTool::FailStore(const std::string& message, const std::string& afterStoreError) {
    const std::string storeError = platform::reg::LastStoreError();
    std::string line = storeError.empty() ? message : storeError + afterStoreError;
    // The message must stay one line, whatever the store put into it.
    std::replace(line.begin(), line.end(), '\n', ' ');
    return Fail(line);
}

void RegTool::Done() {
    out_ << "The operation completed successfully.\n";
}
