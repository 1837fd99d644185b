/*
 * Saves two environment variables, points them at subfolders of one temporary folder, and puts
 * them back on destruction. The path methods only build names under that folder; nothing exists
 * there until Write() makes the file and its parents.
 */
#include "tests/support/TempConfigHome.h"

#include "image/ApprovedImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>

namespace {

const char* const ConfigVariable = "XDG_CONFIG_HOME";

// Keeps an unset variable (nullopt) apart from one set to an empty value, which qgetenv() alone
// would not, so Restore() can unset the first and set the second.
std::optional<QByteArray> Current(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) {
        return std::nullopt;
    }
    return qgetenv(name);
}

void Restore(const char* name, const std::optional<QByteArray>& value) {
    if (value) {
        qputenv(name, *value);
    } else {
        qunsetenv(name);
    }
}

} // namespace

// The initializers read the old values before the body overwrites them.
TempConfigHome::TempConfigHome()
    : previousConfig_(Current(ConfigVariable)),
      previousSystem_(Current(ApprovedImages::SystemFolderVariable)) {
    qputenv(ConfigVariable, (dir_.path() + "/config").toLocal8Bit());
    qputenv(ApprovedImages::SystemFolderVariable, (dir_.path() + "/system").toLocal8Bit());
}

TempConfigHome::~TempConfigHome() {
    Restore(ConfigVariable, previousConfig_);
    Restore(ApprovedImages::SystemFolderVariable, previousSystem_);
}

std::string TempConfigHome::SystemFile() const {
    return (dir_.path() + "/system/" + ApprovedImages::FileName).toStdString();
}

std::string TempConfigHome::UserFile() const {
    return (dir_.path() + "/config/ulvo/" + ApprovedImages::FileName).toStdString();
}

std::string TempConfigHome::BuiltInFile() const {
    return (dir_.path() + "/etc/ulvo/" + ApprovedImages::FileName).toStdString();
}

std::string TempConfigHome::MachineSystemFile() {
    struct stat info {};
    // Only ENOENT counts as absence: with EACCES, say, the reason is still returned. errno is read
    // only after stat() has failed.
    if (::stat(ApprovedImages::BuiltInSystemFile, &info) != 0 && errno == ENOENT) {
        return {};
    }
    return std::string("this machine has its own ") + ApprovedImages::BuiltInSystemFile +
           ", which holds over a test's system-wide file";
}

bool TempConfigHome::Write(const std::string& file, const QByteArray& text) {
    const QString path = QString::fromStdString(file);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QFile out(path);
    // Earlier content is replaced; a short write or -1 fails the size comparison.
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(text) == text.size();
}
