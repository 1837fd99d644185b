#pragma once

#include "registry/ExportDisplay.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// One slot of a value listing: nothing (a type without content), a text, or a 32-bit integer.
using RegValueSlot = std::variant<std::monostate, std::string, std::int32_t>;

// Reads and writes registry keys and values named by a textual path such as
// "HKLM\Software\UlvoBootloader" (a root abbreviation or long root name, "\", the subkey path).
// Each call opens its key, does one job and closes it again. Registry failures are reported
// through results only: 0, false, -1 or the caller's default.
class clsRegistryAccess {
public:
    clsRegistryAccess();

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
    // Opens for reading, takes the value's whole data and closes again; false on any failure.
    bool ReadWhole(const std::string& sPath, const std::string& sName, std::string& data);
    std::int32_t FinishWrite(std::int32_t lResult);
    bool ExportKey(std::string sPath, const std::string& sRegFile, bool IncludeSubkeys,
                   ExportDisplay* Output);

    std::int32_t lRootKey = 0;
    std::int32_t lKeyHandle = 0;
    std::string sSubKey;
    bool bCreateKeyIfDoesntExists = false;
};
