/*
 * Builds a private tree of by-id and by-path symlinks on disk and names it in an environment
 * variable while the object lives. Plug passes both kinds of link to one helper, and Unplug
 * deletes a by-path link only. The variable is process-wide, so overlapping objects must end in
 * reverse order.
 */
#include "tests/support/SerialLinkTree.h"

#include "platform/serial/SerialLinks.h"

#include <QDir>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

SerialLinkTree::SerialLinkTree() {
    if (const char* old = std::getenv(platform::SerialLinks::FolderVariable)) {
        // Copied into a string at once, because the setenv below may invalidate the pointer getenv
        // returned.
        previous_ = old;
    }
    QDir().mkpath(dir_.path() + "/by-id");
    QDir().mkpath(dir_.path() + "/by-path");
    ::setenv(platform::SerialLinks::FolderVariable, Folder().c_str(), 1);
}

SerialLinkTree::~SerialLinkTree() {
    if (previous_) {
        ::setenv(platform::SerialLinks::FolderVariable, previous_->c_str(), 1);
    } else {
        ::unsetenv(platform::SerialLinks::FolderVariable);
    }
}

std::string SerialLinkTree::Folder() const {
    return dir_.path().toStdString();
}

std::string SerialLinkTree::SocketPath(const std::string& byPath) const {
    return Folder() + "/by-path/" + byPath;
}

void SerialLinkTree::Link(const std::string& folder, const std::string& name,
                          const std::string& device) {
    if (name.empty()) {
        return;
    }
    const QString dir = QString::fromStdString(Folder() + "/" + folder);
    const std::string link = dir.toStdString() + "/" + name;
    // For /dev/pts/5 seen from /tmp/x/by-id this gives ../../../dev/pts/5.
    const std::string relative =
        QDir(dir).relativeFilePath(QString::fromStdString(device)).toStdString();
    ::unlink(link.c_str());
    // symlink never overwrites an existing name, hence the unlink first.
    if (::symlink(relative.c_str(), link.c_str()) != 0) {
        throw std::runtime_error("cannot make the link " + link);
    }
}

void SerialLinkTree::Plug(const std::string& device, const std::string& byId,
                          const std::string& byPath) {
    Link("by-id", byId, device);
    Link("by-path", byPath, device);
}

void SerialLinkTree::Unplug(const std::string& byPath) {
    ::unlink(SocketPath(byPath).c_str());
}
