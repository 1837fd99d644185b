#include "tools/ulvo-reg/ImportFileCheck.h"

#include "registry/RegFileParser.h"
#include "registry/RegText.h"
#include "tools/ulvo-reg/RegToolText.h"

#include <unistd.h>

namespace {

constexpr const char* LineEnd = "\r\n";

} // namespace

using regtext::ToUpper;
using regtool::FindRoot;
using regtool::Quoted;
using regtool::ValidRootsText;

std::optional<std::string> CheckImportFile(const std::string& file, RegFileContent& content) {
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
    content = ParseRegFile(*text);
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
