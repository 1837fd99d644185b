#pragma once

#include "registry/ExportDisplay.h"
#include "registry/RegValueSlot.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ListedValue;
struct RegFileContent;
struct RegFileOperation;

// Reads and writes registry keys and values named by a textual path such as
// "HKLM\Software\UlvoBootloader" (a root abbreviation or long root name, "\", the subkey path).
// Each call opens its key, does one job and closes it again. Registry failures are reported
// through results only: 0, false, -1 or the caller's default. LastResult() then tells what the
// registry answered, as a serial port keeps its last error beside its boolean results.
class clsRegistryAccess {
public:
    clsRegistryAccess();

    // The registry's result code for the last operation: Success when it did its job, otherwise
    // the code of the call that failed (FileNotFound, AccessDenied, InvalidHandle for an unknown
    // root, ...). For ImportFromReg the first line that failed (deleting what is already gone
    // counts as done); for ExportToReg the first key that could not be read. A file that cannot
    // be created or read is told by the operation's result alone.
    std::int32_t LastResult() const;
    // The registry type of each entry the last EnumValues listed, in the same order.
    const std::vector<std::uint32_t>& EnumeratedTypes() const;

    bool CreateKeyIfDoesntExists() const;
    void setCreateKeyIfDoesntExists(bool offon);

    std::int32_t CreateKey(std::string sPath);
    std::int32_t KillKey(std::string sPath);
    bool KeyExists(std::string sPath);
    std::int32_t EnumKeys(std::string sPath, std::vector<std::string>& Key);
    bool HaveSubkey(std::string sPath);

    std::int32_t WriteString(std::string sPath, std::string sName, std::string sValue);
    std::string ReadString(std::string sPath, std::string sName,
                           const std::string& sDefault = std::string(1, '\0'));

    std::int32_t WriteDWORD(std::string sPath, std::string sName, std::int32_t lValue);
    std::int32_t ReadDWORD(std::string sPath, std::string sName, const std::int32_t& lDefault = -1);
    std::int32_t WriteBinary(std::string sPath, std::string sName, std::string sValue);
    std::string ReadBinary(std::string sPath, std::string sName,
                           const std::string& sDefault = std::string());
    std::int32_t KillValue(std::string sPath, std::string sName);
    bool ValueExists(std::string sPath, std::string sName);
    std::int32_t EnumValues(std::string sPath, std::vector<std::string>& sName,
                            std::vector<RegValueSlot>& sValue, const std::int32_t& OnlyType = -1);

    std::int32_t ExportToReg(std::string sPath, std::string sRegFile, bool IncludeSubkeys = true,
                             ExportDisplay* Output = nullptr);
    std::int32_t ImportFromReg(std::string sRegFile);
    // As ImportFromReg, for a file already read (ParseRegFile) whose first line was REGEDIT4.
    std::int32_t ImportFromReg(const RegFileContent& content);
    // After an import, the last line of its file whose work is in the store: every line up to
    // it was applied as far as it went, no line after it changed anything when the import
    // stopped part-way. 0 when nothing of the file is in the store.
    std::size_t ImportedThroughLine() const;

    std::string StrToBin(std::string& sBin);
    std::string BinToStr(const std::string& sStr);
    bool isBinValid(std::string sBin);

private:
    std::int32_t ParsePath(std::string& sPath, std::string& sSubKey);
    // Parses sPath into lRootKey and sSubKey, as every path-taking operation does first.
    void Parse(const std::string& sPath);
    // Steps shared by the value writes: create the key when allowed, parse, open for writing.
    bool OpenForWrite(const std::string& sPath);
    bool OpenForRead(const std::string& sPath);
    // Parses sPath and opens it with the rights asked for into lKeyHandle.
    bool OpenPath(const std::string& sPath, std::uint32_t samDesired);
    // Opens for reading, takes the value's whole data and closes again; false on any failure.
    bool ReadWhole(const std::string& sPath, const std::string& sName, std::string& data);
    std::int32_t FinishWrite(std::int32_t lResult);
    // Opens the key once and lists its values (name, type, whole data) and, when asked, its
    // subkeys; false when the key cannot be opened.
    bool ListKey(const std::string& sPath, std::vector<ListedValue>& values,
                 std::vector<std::string>* keys);
    // The entries EnumValues makes of a key's listing, with each entry's type.
    void Slots(const std::vector<ListedValue>& listed, std::int32_t OnlyType,
               std::vector<std::string>& sName, std::vector<RegValueSlot>& sValue,
               std::vector<std::uint32_t>& types);
    // Applies one line of a registry file; false when it failed.
    bool Apply(const RegFileOperation& op);
    bool ExportKey(std::string sPath, const std::string& sRegFile, bool IncludeSubkeys,
                   ExportDisplay* Output);

    std::int32_t lRootKey = 0;
    std::int32_t lKeyHandle = 0;
    std::string sSubKey;
    bool bCreateKeyIfDoesntExists = false;
    std::int32_t lLastResult = 0;
    std::vector<std::uint32_t> lEnumeratedTypes;
    std::size_t importedThroughLine_ = 0;
    // The path Parse took last and what it made of it.
    bool parsed_ = false;
    std::string parsedPath_;
    std::int32_t parsedRoot_ = 0;
    std::string parsedSubKey_;
};
