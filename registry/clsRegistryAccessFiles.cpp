#include "registry/clsRegistryAccess.h"

#include "platform/registry/CallBatch.h"
#include "platform/registry/RegistryService.h"
#include "platform/registry/RootKeys.h"
#include "platform/toolkit/EventPump.h"
#include "registry/ListedValue.h"
#include "registry/RegFileParser.h"
#include "registry/RegFileWriter.h"
#include "registry/RegText.h"
#include "registry/RegValueData.h"

#include <optional>
#include <utility>
#include <vector>

// clsRegistryAccess's REGEDIT4 files: a key exported with its subkeys, a file imported line by
// line.

namespace reg = platform::reg;
using regdata::TextOf;

std::int32_t clsRegistryAccess::ExportToReg(std::string sPath, std::string sRegFile,
                                            bool IncludeSubkeys, ExportDisplay* Output) {
    lLastResult = reg::Success;
    if (!CreateRegFile(sRegFile)) {
        return 0;
    }
    // The export only reads: its calls share read transactions instead of taking one each.
    reg::CallBatch batch(reg::BatchKind::Reads);
    const bool exported = ExportKey(std::move(sPath), sRegFile, IncludeSubkeys, Output);
    batch.End();
    return exported ? 1 : 0;
}

bool clsRegistryAccess::ExportKey(std::string sPath, const std::string& sRegFile,
                                  bool IncludeSubkeys, ExportDisplay* Output) {
    for (const auto& root : reg::RootKeys) {
        regtext::ReplaceNoCase(sPath, root.shortName, root.longName);
    }
    if (Output != nullptr) {
        platform::DoEvents();
        Output->setText(sPath);
    }

    // The key is opened once: its values and subkeys are listed together, and each value's
    // data is taken from that listing. A key that cannot be opened is written as an empty
    // block without subkeys.
    const std::int32_t resultBefore = lLastResult;
    std::vector<ListedValue> listed;
    std::vector<std::string> keys;
    ListKey(sPath, listed, IncludeSubkeys ? &keys : nullptr);
    if (resultBefore != reg::Success) {
        lLastResult = resultBefore;
    }

    std::optional<std::string> unnamed;
    for (const ListedValue& value : listed) {
        // ReadString's default (a lone null) doubles as "no unnamed value", so a value whose
        // text is exactly that is not written either.
        if (value.name.empty() && TextOf(value.data) != std::string(1, '\0')) {
            unnamed = TextOf(value.data);
        }
    }
    std::vector<std::string> names;
    std::vector<RegValueSlot> slots;
    std::vector<std::uint32_t> types;
    Slots(listed, -1, names, slots, types);
    std::vector<RegFileValue> values;
    for (std::size_t i = 0; i < names.size(); ++i) {
        values.push_back(RegFileValue{std::move(names[i]), types[i], std::move(slots[i])});
    }
    if (!AppendToRegFile(sRegFile, RegFileKeyBlock(sPath, unnamed, values))) {
        return false;
    }

    for (const auto& name : keys) {
        if (!ExportKey(sPath + "\\" + name, sRegFile, IncludeSubkeys, Output)) {
            return false;
        }
    }
    return true;
}

std::int32_t clsRegistryAccess::ImportFromReg(std::string sRegFile) {
    setCreateKeyIfDoesntExists(true);
    lLastResult = reg::Success;
    // Only a regular file is read: a device or pipe could block or never end.
    if (!regtext::IsRegularFile(sRegFile)) {
        return 0;
    }
    std::string problem;
    const std::optional<std::string> text = regtext::ReadWholeFile(sRegFile, problem);
    if (!text) {
        return 0;
    }
    const RegFileContent content = ParseRegFile(*text);
    if (!content.header) {
        return 0;
    }
    return ImportFromReg(content);
}

std::int32_t clsRegistryAccess::ImportFromReg(const RegFileContent& content) {
    setCreateKeyIfDoesntExists(true);
    lLastResult = reg::Success;
    if (!content.header) {
        return 0;
    }
    // Lines are applied as they come; a broken key line ends the import with the lines before
    // it applied. The lines' calls run as one batch, so the import pays for its data rather
    // than for a transaction per call; the batch ends (and commits) before the result is told.
    // Once the store itself fails the batch, it takes no more writes: the import stops there,
    // and what it leaves in the store is the file's first lines.
    reg::CallBatch batch(reg::BatchKind::Writes);
    std::int32_t firstFailure = reg::Success;
    // Each line done, with how many of the batch's writes had answered Success after it: the
    // line is in the store once that many are committed.
    std::vector<std::pair<std::size_t, std::uint64_t>> done;
    auto finish = [&](std::int32_t result) {
        const std::int32_t committed = batch.End();
        const reg::BatchProgress progress = reg::CurrentBatchProgress();
        for (const auto& [line, writes] : done) {
            if (writes > progress.committed) {
                break;
            }
            // Lines before the first write leave nothing in the store.
            if (writes > 0) {
                importedThroughLine_ = line;
            }
        }
        lLastResult = firstFailure != reg::Success ? firstFailure : committed;
        return progress.failure != reg::Success ? 0 : result;
    };
    importedThroughLine_ = 0;
    for (const RegFileOperation& op : content.operations) {
        if (op.kind == RegFileOperation::Kind::BrokenKey) {
            return finish(0);
        }
        if (!Apply(op)) {
            if (firstFailure == reg::Success) {
                firstFailure = lLastResult;
            }
            if (reg::CurrentBatchProgress().failure != reg::Success) {
                return finish(0);
            }
        }
        done.emplace_back(op.line, reg::CurrentBatchProgress().applied);
    }
    return finish(1);
}

std::size_t clsRegistryAccess::ImportedThroughLine() const {
    return importedThroughLine_;
}

bool clsRegistryAccess::Apply(const RegFileOperation& op) {
    using Kind = RegFileOperation::Kind;
    switch (op.kind) {
    case Kind::Key:
    case Kind::BrokenKey:
        return true;
    case Kind::DeleteKey:
        KillKey(op.keyPath);
        // Deleting what is already gone is what the file asks for.
        return lLastResult == reg::Success || lLastResult == reg::FileNotFound;
    case Kind::DeleteValue:
        KillValue(op.keyPath, op.name);
        return lLastResult == reg::Success || lLastResult == reg::FileNotFound;
    case Kind::SetText:
        return WriteString(op.keyPath, op.name, op.data) != 0;
    case Kind::SetBytes:
        return WriteBinary(op.keyPath, op.name, op.data) != 0;
    case Kind::SetNumber:
        // A number beyond 32 bits is refused rather than cut down to a wrong value.
        if (!op.fits) {
            lLastResult = reg::InvalidParameter;
            return false;
        }
        return WriteDWORD(op.keyPath, op.name, static_cast<std::int32_t>(op.number)) != 0;
    }
    return false;
}
