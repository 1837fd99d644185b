#include "platform/registry/RegistryService.h"

#include "platform/registry/CallTransactions.h"
#include "platform/registry/HandleTable.h"
#include "platform/registry/KeyTree.h"
#include "platform/registry/StoreFile.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

namespace platform::reg {
namespace {

// The store of this process: its file, the key tree over it and the open handles.
class Store {
public:
    // Opens the store on first use; a failure is kept in the file's last error and tried again
    // on the next call.
    void Ensure() {
        if (file_.IsOpen()) {
            return;
        }
        file_.Open(forceReadOnly_);
        try {
            tree_.Prepare();
            transactions_.Prepare();
        } catch (const StoreFailure&) {
            // Without this the file would stay open, and the next Ensure would return early with
            // statements that were never prepared.
            Close();
            throw;
        }
        // Reached only when both Prepare calls have succeeded, so the text of a failed attempt
        // stays readable through LastStoreError.
        file_.ClearLastError();
    }

    // A batch's calls so far are committed first: closing would otherwise roll them back.
    void Close() {
        if (file_.IsOpen()) {
            transactions_.CommitHeld();
        }
        // Statements belong to the connection, so both owners give theirs up before the file
        // closes.
        transactions_.Finalize();
        tree_.Finalize();
        file_.Close();
        // Open keys carry row numbers of the file just closed, which mean nothing in whichever
        // file is opened next.
        handles_.Clear();
    }

    // Opens nothing itself: the flag is read by the next Ensure, and it holds across later closes
    // until Reset clears it.
    void ReopenReadOnly() {
        Close();
        forceReadOnly_ = true;
    }

    void Reset() {
        Close();
        // Must follow Close, which still needs the batch's state to commit the calls it holds.
        transactions_.ForgetBatches();
        forceReadOnly_ = false;
        file_.ClearLastError();
    }

    KeyTree& Tree() { return tree_; }
    HandleTable& Handles() { return handles_; }
    std::string LastError() const { return file_.LastError(); }

    // The open key behind a handle, checked to still exist and to carry the right asked for.
    OpenKey& Resolve(KeyHandle key, std::uint32_t right) {
        // The checks run in a fixed order: an unknown handle is reported before a deleted key, and
        // a deleted key before a missing right. The result is a mutable reference because
        // enumeration moves the cursors kept in the open key.
        OpenKey* k = handles_.Find(key);
        if (k == nullptr) {
            throw StoreFailure{InvalidHandle};
        }
        Ensure();
        if (!tree_.KeyRowAlive(k->row)) {
            throw StoreFailure{KeyDeleted};
        }
        // Every bit of `right` must be present, and a right of 0 always passes. A handle opened
        // with KEY_READ (0x20019) passes for KEY_ENUMERATE_SUB_KEYS (0x8), but gives 0 for
        // KEY_SET_VALUE (0x2) and is refused.
        if ((k->access & right) != right) {
            throw StoreFailure{AccessDenied};
        }
        return *k;
    }

    void BeginCall(bool write) {
        Ensure();
        transactions_.BeginCall(write);
        tree_.EnterRun(transactions_.LockRun());
    }
    void EndCall(bool ok, std::int32_t failure) { transactions_.EndCall(ok, failure); }
    CallTransactions& Transactions() { return transactions_; }

private:
    // Declared first because the tree and the transactions hold references to it: it is built
    // before them and destroyed after them, so ~KeyTree can still finalize its statements.
    StoreFile file_;
    KeyTree tree_{file_};
    CallTransactions transactions_{file_};
    HandleTable handles_;
    bool forceReadOnly_ = false;
};

std::mutex& Lock() {
    static std::mutex m;
    return m;
}

// Call only with Lock() held. Taking the lock first also constructs the mutex before the store, so
// it outlives the store at exit.
Store& TheStore() {
    static Store store;
    return store;
}

// Runs one call under the lock, in its transaction (its own, or its part of a batch's), and
// turns a StoreFailure into its result code. `write`: the call may write.
template <typename F> std::int32_t Call(bool write, F&& body) {
    std::lock_guard<std::mutex> guard(Lock());
    Store& store = TheStore();
    try {
        store.BeginCall(write);
    } catch (const StoreFailure& f) {
        // No EndCall here, since the call never got its transaction.
        return f.code;
    }
    try {
        // Codes the body returns, such as MoreData or NoMoreItems, still end the call as
        // successful; only a thrown StoreFailure undoes it. A failure thrown by EndCall itself
        // lands in the same handler, so the caller sees its code.
        std::int32_t rc = body(store);
        store.EndCall(true, Success);
        return rc;
    } catch (const StoreFailure& f) {
        // A second failure while undoing is dropped so that the caller gets the first one, which
        // is the cause.
        try {
            store.EndCall(false, f.code);
        } catch (const StoreFailure&) {
        }
        return f.code;
    }
}

// A null pointer may not be passed to string_view's constructor; here it becomes the empty name,
// which is the unnamed value.
std::string_view NameOf(const char* name) {
    return name == nullptr ? std::string_view() : std::string_view(name);
}

// A name and its terminating null into the caller's buffer of *length bytes. The name's length
// without the null is reported whether it fits or not; MoreData when it does not fit.
std::int32_t CopyName(const std::string& text, char* name, std::uint32_t* length) {
    // "Run" needs 4 bytes: with *length 4 it is copied and 3 is reported; with *length 3 the
    // buffer stays untouched, 3 is reported and the result is MoreData. A caller sizing a buffer
    // from the answer must add one.
    const bool fits = text.size() + 1 <= *length;
    if (fits) {
        std::memcpy(name, text.data(), text.size());
        name[text.size()] = '\0';
    }
    *length = static_cast<std::uint32_t>(text.size());
    return fits ? Success : MoreData;
}

// Value data into the caller's buffer of *length bytes, or only its size when data is null.
// The size is reported whether it fits or not; MoreData when it does not fit.
std::int32_t CopyData(const std::string& bytes, std::uint8_t* data, std::uint32_t* length) {
    // With data null, the incoming *length is not read. Four bytes offered a buffer of 2 copy
    // nothing, report 4 and give MoreData.
    const bool fits = data == nullptr || bytes.size() <= *length;
    if (data != nullptr && fits) {
        std::memcpy(data, bytes.data(), bytes.size());
    }
    *length = static_cast<std::uint32_t>(bytes.size());
    return fits ? Success : MoreData;
}

std::int32_t OpenCommon(KeyHandle key, const char* subKey, std::uint32_t access, bool create,
                        KeyHandle* result) {
    if (result == nullptr) {
        return InvalidParameter;
    }
    *result = 0;
    return Call(create, [&](Store& store) {
        const OpenKey& parent = store.Resolve(key, create ? KEY_CREATE_SUB_KEY : 0);
        auto levels = KeyTree::Levels(subKey);
        std::optional<std::int64_t> row = store.Tree().Find(parent.row, levels);
        if (!row) {
            // Answered, not thrown: an import asks for every new key first, and its read
            // undoes nothing.
            if (!create) {
                return FileNotFound;
            }
            // Only a missing level is created; an existing key opens even in a read-only store.
            row = store.Tree().WalkCreating(parent.row, levels);
        }
        *result = store.Handles().Add(*row, access);
        return Success;
    });
}

} // namespace

std::int32_t RegOpenKeyExA(KeyHandle key, const char* subKey, std::uint32_t options,
                           std::uint32_t samDesired, KeyHandle* result) {
    if (options != 0) {
        return InvalidParameter;
    }
    return OpenCommon(key, subKey, samDesired, false, result);
}

std::int32_t RegOpenKeyA(KeyHandle key, const char* subKey, KeyHandle* result) {
    return OpenCommon(key, subKey, KEY_ALL_ACCESS, false, result);
}

std::int32_t RegCreateKeyA(KeyHandle key, const char* subKey, KeyHandle* result) {
    return OpenCommon(key, subKey, KEY_ALL_ACCESS, true, result);
}

std::int32_t RegCloseKey(KeyHandle key) {
    std::lock_guard<std::mutex> guard(Lock());
    // Bypasses Call because dropping a handle touches only the table, so it does not open the
    // store.
    return TheStore().Handles().Remove(key) ? Success : InvalidHandle;
}

std::int32_t RegDeleteKeyA(KeyHandle key, const char* subKey) {
    return Call(true, [&](Store& store) {
        auto levels = KeyTree::Levels(subKey);
        // KEY_DELETE is asked of the handle only when the path is empty and the handle's own key
        // is to go; deleting a subkey needs no right on the parent handle.
        OpenKey& k = store.Resolve(key, levels.empty() ? KEY_DELETE : 0);
        store.Tree().DeleteKey(store.Tree().Walk(k.row, levels));
        return Success;
    });
}

std::int32_t RegEnumKeyExA(KeyHandle key, std::uint32_t index, char* name,
                           std::uint32_t* nameLength, std::uint32_t* reserved, char* className,
                           std::uint32_t* classLength, void* lastWriteTime) {
    (void)className;
    (void)lastWriteTime;
    if (name == nullptr || nameLength == nullptr || reserved != nullptr || classLength != nullptr) {
        return InvalidParameter;
    }
    return Call(false, [&](Store& store) {
        OpenKey& k = store.Resolve(key, KEY_ENUMERATE_SUB_KEYS);
        // The cursor lives in the open key, so two handles on one key enumerate independently.
        // Retrying the same index after MoreData is one of the cases it can step from.
        auto child = store.Tree().ChildName(k.row, index, k.subkeys);
        if (!child) {
            return NoMoreItems;
        }
        return CopyName(*child, name, nameLength);
    });
}

std::int32_t RegEnumValueA(KeyHandle key, std::uint32_t index, char* name,
                           std::uint32_t* nameLength, std::uint32_t* reserved, std::uint32_t* type,
                           std::uint8_t* data, std::uint32_t* dataLength) {
    if (name == nullptr || nameLength == nullptr || reserved != nullptr ||
        (data != nullptr && dataLength == nullptr)) {
        return InvalidParameter;
    }
    return Call(false, [&](Store& store) {
        OpenKey& k = store.Resolve(key, KEY_QUERY_VALUE);
        auto value = store.Tree().ValueByIndex(k.row, index, k.values);
        if (!value) {
            return NoMoreItems;
        }
        // A name that does not fit does not stop the data from being handled, so one call reports
        // both sizes, and the type as well.
        std::int32_t rc = CopyName(value->name, name, nameLength);
        if (type != nullptr) {
            *type = value->type;
        }
        if (dataLength != nullptr && CopyData(value->data, data, dataLength) != Success) {
            rc = MoreData;
        }
        return rc;
    });
}

std::int32_t RegQueryValueExA(KeyHandle key, const char* valueName, std::uint32_t* reserved,
                              std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataLength) {
    if (reserved != nullptr || (data != nullptr && dataLength == nullptr)) {
        return InvalidParameter;
    }
    return Call(false, [&](Store& store) {
        OpenKey& k = store.Resolve(key, KEY_QUERY_VALUE);
        auto value = store.Tree().ValueByName(k.row, NameOf(valueName));
        if (!value) {
            return FileNotFound;
        }
        if (type != nullptr) {
            *type = value->type;
        }
        // Without a length pointer the call only tells whether the value exists and, if asked, its
        // type.
        if (dataLength == nullptr) {
            return Success;
        }
        return CopyData(value->data, data, dataLength);
    });
}

std::int32_t RegSetValueExA(KeyHandle key, const char* valueName, std::uint32_t reserved,
                            std::uint32_t type, const std::uint8_t* data,
                            std::uint32_t dataLength) {
    std::string_view name = NameOf(valueName);
    if (reserved != 0 || (data == nullptr && dataLength != 0) || name.size() > MaxValueNameLength) {
        return InvalidParameter;
    }
    std::string bytes = dataLength == 0
                            ? std::string()
                            : std::string(reinterpret_cast<const char*>(data), dataLength);
    // "ab" given as 2 bytes is stored as 3, and empty data becomes a single null. The other string
    // types are stored exactly as given.
    if (type == REG_SZ && (bytes.empty() || bytes.back() != '\0')) {
        bytes.push_back('\0');
    }
    return Call(true, [&](Store& store) {
        OpenKey& k = store.Resolve(key, KEY_SET_VALUE);
        store.Tree().SetValue(k.row, name, type, bytes);
        return Success;
    });
}

std::int32_t RegDeleteValueA(KeyHandle key, const char* valueName) {
    return Call(true, [&](Store& store) {
        OpenKey& k = store.Resolve(key, KEY_SET_VALUE);
        store.Tree().DeleteValue(k.row, NameOf(valueName));
        return Success;
    });
}

void BeginBatch(BatchKind kind) {
    std::lock_guard<std::mutex> guard(Lock());
    TheStore().Transactions().BeginBatch(kind);
}

std::int32_t EndBatch() {
    std::lock_guard<std::mutex> guard(Lock());
    return TheStore().Transactions().EndBatch();
}

BatchProgress CurrentBatchProgress() {
    std::lock_guard<std::mutex> guard(Lock());
    return TheStore().Transactions().Progress();
}

std::string LastStoreError() {
    std::lock_guard<std::mutex> guard(Lock());
    return TheStore().LastError();
}

std::string StorePath() {
    // Needs no lock, as it does not touch the shared store. After a change of environment it can
    // differ from the path of the file currently open.
    return StoreFile::ResolvePath();
}

void CloseStore() {
    std::lock_guard<std::mutex> guard(Lock());
    TheStore().Reset();
}

void ReopenStoreReadOnly() {
    std::lock_guard<std::mutex> guard(Lock());
    // Handles opened earlier are dropped along with the connection, so callers must open their
    // keys again.
    TheStore().ReopenReadOnly();
}

} // namespace platform::reg
