#pragma once

// The registry service: a tree of keys below seven predefined roots, each key holding named,
// typed values, kept in one SQLite file per user at
// ${XDG_DATA_HOME:-$HOME/.local/share}/ulvo/registry.db.
//
// Contract shared by every call below:
// - Result codes are the platform's: Success (0) or one of the error codes below.
// - Key and value names are 8-bit texts, compared without regard to ASCII letter case and kept
//   in the case they were created with. "\" separates the levels of a subkey path.
// - Handles belong to this process. The predefined roots are always valid handles; every other
//   handle comes from an open or create call and stays valid until RegCloseKey. A handle whose
//   key has been deleted (by this or another process) answers KeyDeleted.
// - The store is opened on the first call in a process (XDG_DATA_HOME is read then) and stays
//   open. A store that is damaged or not ours is never changed or replaced: calls answer
//   BadStore and LastStoreError() says which file and what to do.

#include <cstdint>
#include <string>

namespace platform::reg {

using KeyHandle = std::uint32_t;

// Predefined roots.
inline constexpr KeyHandle HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr KeyHandle HKEY_CURRENT_USER = 0x80000001u;
inline constexpr KeyHandle HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr KeyHandle HKEY_USERS = 0x80000003u;
inline constexpr KeyHandle HKEY_PERFORMANCE_DATA = 0x80000004u;
inline constexpr KeyHandle HKEY_CURRENT_CONFIG = 0x80000005u;
inline constexpr KeyHandle HKEY_DYN_DATA = 0x80000006u;

// Result codes.
inline constexpr std::int32_t Success = 0;
// No such key or value.
inline constexpr std::int32_t FileNotFound = 2;
// Right not granted, key has subkeys, store read-only.
inline constexpr std::int32_t AccessDenied = 5;
// 0, closed or unknown handle.
inline constexpr std::int32_t InvalidHandle = 6;
// Bad argument (name too long, empty level, ...).
inline constexpr std::int32_t InvalidParameter = 87;
// Buffer too small; the size needed is reported.
inline constexpr std::int32_t MoreData = 234;
// Enumeration index past the last item.
inline constexpr std::int32_t NoMoreItems = 259;
// The store file is damaged or not a registry store.
inline constexpr std::int32_t BadStore = 1009;
// The handle's key has been deleted.
inline constexpr std::int32_t KeyDeleted = 1018;

// Access rights.
inline constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr std::uint32_t KEY_NOTIFY = 0x0010;
// The standard DELETE right.
inline constexpr std::uint32_t KEY_DELETE = 0x00010000;
inline constexpr std::uint32_t KEY_READ = 0x20019;
inline constexpr std::uint32_t KEY_WRITE = 0x20006;
inline constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;

// Value types.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_DWORD_BIG_ENDIAN = 5;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_QWORD = 11;

// Limits of names, in characters without the terminating null.
inline constexpr std::size_t MaxKeyNameLength = 255;
inline constexpr std::size_t MaxValueNameLength = 16383;

// Opens subKey below key ("" or nullptr: the key itself) with the rights in samDesired.
// options must be 0. Every right asked for is granted; the store keeps no access lists.
std::int32_t RegOpenKeyExA(KeyHandle key, const char* subKey, std::uint32_t options,
                           std::uint32_t samDesired, KeyHandle* result);
// As RegOpenKeyExA with every right.
std::int32_t RegOpenKeyA(KeyHandle key, const char* subKey, KeyHandle* result);
// Opens subKey, first creating it and every missing level above it.
std::int32_t RegCreateKeyA(KeyHandle key, const char* subKey, KeyHandle* result);
// Releases a handle. The predefined roots cannot be closed and answer Success.
std::int32_t RegCloseKey(KeyHandle key);
// Deletes subKey below key ("": the key itself) with its values. A key that has subkeys, or a
// predefined root, is not deleted (AccessDenied).
std::int32_t RegDeleteKeyA(KeyHandle key, const char* subKey);
// Name of the subkey at index, in case-insensitive order. *nameLength: in, the buffer size in
// characters including the null; out, the name's length without it. MoreData when it does not
// fit (the length needed, without the null, is reported); NoMoreItems past the last subkey.
// reserved, className, classLength and lastWriteTime must be null/unused.
// Asking a handle for index 0, 1, 2, ... costs one step per call, however many subkeys there
// are (the same holds for RegEnumValueA); a change to the store between the calls, by anyone,
// is seen: each answer is the entry at that index in the store as it is now.
std::int32_t RegEnumKeyExA(KeyHandle key, std::uint32_t index, char* name,
                           std::uint32_t* nameLength, std::uint32_t* reserved, char* className,
                           std::uint32_t* classLength, void* lastWriteTime);
// Name, type and data of the value at index, in creation order. Name length as RegEnumKeyExA;
// data may be null to ask only for the size. MoreData when name or data does not fit; the sizes
// needed are reported.
std::int32_t RegEnumValueA(KeyHandle key, std::uint32_t index, char* name,
                           std::uint32_t* nameLength, std::uint32_t* reserved, std::uint32_t* type,
                           std::uint8_t* data, std::uint32_t* dataLength);
// Type and data of a value ("" or nullptr: the unnamed value). With data null, reports only the
// size. MoreData with the size needed when the buffer is too small.
std::int32_t RegQueryValueExA(KeyHandle key, const char* valueName, std::uint32_t* reserved,
                              std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataLength);
// Stores a value. REG_SZ data is stored ending in a null: one is added when the bytes given do
// not end in one. Overwriting keeps the value's name and its place in the enumeration.
std::int32_t RegSetValueExA(KeyHandle key, const char* valueName, std::uint32_t reserved,
                            std::uint32_t type, const std::uint8_t* data, std::uint32_t dataLength);
std::int32_t RegDeleteValueA(KeyHandle key, const char* valueName);

// Work of many calls, such as a file's import (Writes) or export (Reads), can run them as a
// batch: from BeginBatch to EndBatch the calls of this process share store transactions instead
// of taking one each, which spares each call its round of file locks and writes. Every call
// still answers as it would outside a batch and is applied whole or not at all: a failed call
// is undone alone, the calls before it stay. Other processes see the batch's calls in runs of
// whole calls, each run committed when it has held the store for a short while (far inside
// another writer's wait for the lock) and the last when the batch ends; a crash loses at most
// the calls since the last of these commits. A Writes batch lets a writer of another process
// that waits for the lock go first after such a commit, and goes on at once when none waits.
// When the store itself fails a Writes batch (a commit fails, or the lock is not had within
// the busy timeout), the batch's later write calls are refused with that failure, so what the
// batch leaves in the store is always its first calls. A write inside a Reads batch runs on
// its own, as outside a batch. Hold a batch only around calls that follow each other without
// waiting.
enum class BatchKind { Reads, Writes };
// Batches nest; the outermost one decides the kind, and its end commits.
void BeginBatch(BatchKind kind);
// Ends the batch begun last. Success, or for the outermost batch the code of its first failure
// of the store: the calls of that run are not in the store, though each answered Success.
std::int32_t EndBatch();
// How far the outermost Writes batch under way (or else the last one) has got: its write calls
// that answered Success, how many of the first of them are committed (in the store for every
// process, to stay), and its first failure of the store.
struct BatchProgress {
    std::uint64_t applied = 0;
    std::uint64_t committed = 0;
    std::int32_t failure = Success;
};
BatchProgress CurrentBatchProgress();

// Description of the last failure of the store itself (cannot open, damaged, read-only): which
// file, what failed and what to do. Empty when the store has worked since it was opened.
std::string LastStoreError();
// Path of the store file as resolved now (from XDG_DATA_HOME or HOME).
std::string StorePath();
// Closes the store connection and forgets every open handle and batch (a batch's calls so far
// are committed first); the next call opens the store again, resolving its path anew. For tests
// that switch XDG_DATA_HOME, and for shut-down.
void CloseStore();
// Opens the store read-only, so every write answers AccessDenied. A test seam: a root process
// can write to any file, so file modes cannot make the store unwritable there.
void ReopenStoreReadOnly();

} // namespace platform::reg
