/*
 * Keeps one small JSON object on disk. Write serialises the struct under a temporary name in the
 * folder and renames it over the final one; Read takes it back only after checking the file's
 * kind, its length and each value's type and range. Read answers trouble with an empty result and
 * an optional reason, while Write throws, so a caller can carry on without the state but is told
 * of a failed save.
 */
#include "records/LineForwardState.h"

#include "platform/folders/PrivateFolders.h"
#include "records/Descriptor.h"
#include "records/DownloadRecord.h"
#include "records/RecordFileError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::optional<LineForwardState> Refuse(std::string* why, const std::string& text) {
    if (why != nullptr) {
        *why = text;
    }
    return std::nullopt;
}

// Loops because write may take only part of the bytes. On false, errno holds the cause, which
// Write puts in its exception.
bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t wrote =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            // write sets no errno when it returns 0, so a stale value would be reported; a full
            // disk is named instead.
            if (wrote == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        written += wrote;
    }
    return true;
}

} // namespace

LineForwardState LineForwardState::Now(std::string station, std::int64_t storedSeq) {
    return {std::move(station), storedSeq, IsoTimestamp(QDateTime::currentDateTime())};
}

std::string LineForwardState::PathIn(const std::string& folder) {
    return folder + "/" + FileName;
}

std::optional<LineForwardState> LineForwardState::Read(const std::string& folder,
                                                       std::string* why) {
    const std::string path = PathIn(folder);
    // O_NOFOLLOW makes a link at the last path component fail with ELOOP. O_NONBLOCK keeps the
    // open from hanging on a FIFO without a writer, which the fstat below then turns down.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        return Refuse(why, errno == ENOENT ? "not there"
                           : errno == ELOOP
                               ? "a symbolic link, never read through"
                               : std::string("cannot open it: ") + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return Refuse(why, "not a plain file");
    }
    // One byte of room above the limit tells a file of exactly 4096 bytes, which is accepted, from
    // a longer one: 4097 bytes fill the buffer and are refused without reading further.
    std::vector<char> bytes(MaxFileBytes + 1);
    std::size_t held = 0;
    while (held < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + held, bytes.size() - held);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return Refuse(why, std::string("cannot read it: ") + std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        held += static_cast<std::size_t>(got);
    }
    if (held > MaxFileBytes) {
        return Refuse(why, "too long for the forwarder's state");
    }
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(bytes.data(), static_cast<qsizetype>(held)), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return Refuse(why, "not a JSON object");
    }
    const QJsonObject object = document.object();
    const QJsonValue station = object.value("station");
    const QJsonValue seq = object.value("stored_seq");
    const QJsonValue at = object.value("at");
    // JSON numbers come as doubles: a seq is whole, not negative, and exact in a double.
    const double number = seq.toDouble(-1);
    // A missing stored_seq is undefined, so isDouble refuses it; 0 passes, -1 and 12.5 do not. The
    // bound is 2^53, above which neighbouring whole numbers can share a double. `at` may be
    // missing, and then comes back empty, but may not be of another type.
    if (!station.isString() || !seq.isDouble() || number < 0 || number > 9007199254740992.0 ||
        std::floor(number) != number || (!at.isUndefined() && !at.isString())) {
        return Refuse(why, "not the forwarder's state (station, stored_seq, at)");
    }
    return LineForwardState{station.toString().toStdString(), static_cast<std::int64_t>(number),
                            at.toString().toStdString()};
}

void LineForwardState::Write(const std::string& folder) const {
    const std::string path = PathIn(folder);
    if (const auto failure = platform::MakePrivateFolders(folder)) {
        if (failure->refusal.empty()) {
            throw RecordFileError(path, "cannot create its folder " + failure->folder,
                                  failure->error);
        }
        throw RecordFileError(platform::errors::PermissionDenied, path,
                              "its folder " + failure->Description());
    }
    QJsonObject object;
    object.insert("station", QString::fromStdString(station));
    object.insert("stored_seq", static_cast<qint64>(stored_seq));
    object.insert("at", QString::fromStdString(at));
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';

    // A name of its own for each writer: two forwarders of one station may commit at once.
    std::string part = folder + "/." + FileName + ".XXXXXX";
    // mkostemp replaces the Xs in `part` itself, so unlink and rename below use the real name. The
    // file is made in the same folder because rename cannot cross file systems.
    const Descriptor out(::mkostemp(part.data(), O_CLOEXEC));
    if (out.get() < 0) {
        throw RecordFileError(part, "cannot create", errno);
    }
    const auto fail = [&](const std::string& step) {
        // Saved first, since unlink may overwrite errno.
        const int error = errno;
        ::unlink(part.c_str());
        throw RecordFileError(path, step, error);
    };
    if (!WriteAll(out.get(), bytes)) {
        fail("cannot write the forwarder's state");
    }
    // Must come before the rename: otherwise a power cut could leave the final name on a file
    // whose data never reached the disk.
    if (::fsync(out.get()) != 0) {
        fail("cannot sync the forwarder's state");
    }
    if (::rename(part.c_str(), path.c_str()) != 0) {
        fail("cannot put the forwarder's state in place");
    }
    // Syncs the folder's entry for the new name. The state is already in place by then, so a
    // failure here is not reported.
    const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
}
