#pragma once

#include "tests/support/NoCopy.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

// Points XDG_STATE_HOME, for as long as it lives, at a fresh folder in which the programs a test
// starts through Wrapper() cannot keep their download records, made so as the machine allows:
//
// - ReadOnly: the folder cannot be written. Where mounting is allowed (root), a read-only bind
//   mount of the folder onto itself; otherwise the folder is made read-only with chmod and the
//   program runs as an ordinary user (under root, through Unprivileged::ProgramPrefix()).
// - Full: a small tmpfs mounted on the folder and filled before the program starts, so folders
//   and empty files can still be made in it but no record can be written. Under root in a mount
//   namespace, for an ordinary user in a user namespace of its own; nothing else fills a disk
//   without filling the machine's.
//
// Every mount is made in a mount namespace of the program's own (unshare -m, private
// propagation): it never reaches the machine and goes when the program and its children end, so
// nothing is left to unmount. Where neither way works, Unavailable() says why and a test skips.
class SpoiledStateHome : NoCopy {
public:
    enum class Way { ReadOnly, Full };

    explicit SpoiledStateHome(Way way);
    ~SpoiledStateHome();

    // Empty when the folder is spoiled as asked; else why not, for GTEST_SKIP.
    const std::string& Unavailable() const { return unavailable_; }
    // An executable script that runs `program`, with the arguments the script is given, so that
    // it (and every program it starts) finds the folder spoiled. It keeps its process: a signal
    // sent to it reaches `program`.
    QString Wrapper(const QString& program) const;
    std::string Path() const;
    std::string RecordsFile() const;

private:
    // The script's text: `program` with the script's arguments, after the words in `start`.
    static QString Script(const QString& program, const QString& start);
    // Whether a program started after the shell words `start` cannot write in the folder; if
    // so, Wrapper() starts programs so from now on, else `why` says what went wrong.
    bool Works(const QString& start, std::string& why);

    QTemporaryDir folder_;
    QTemporaryDir scripts_;
    QByteArray previous_;
    bool hadPrevious_;
    bool madeReadOnly_ = false;
    // The shell words that start a program so (unshare and its mount, setpriv, or none).
    QString start_;
    std::string unavailable_;
};
