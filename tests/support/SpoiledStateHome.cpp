#include "tests/support/SpoiledStateHome.h"

#include "tests/support/PumpUntil.h"
#include "tests/support/Unprivileged.h"

#include <QFile>
#include <QProcess>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One word for sh, whatever it holds.
QString Quoted(const QString& word) {
    QString quoted = word;
    quoted.replace("'", "'\\''");
    return "'" + quoted + "'";
}

// Big enough for the folders and empty files a program makes, far too small for anything else;
// filled before the program starts.
const char* const SmallTmpfs = "size=64k,mode=0700";

// The probe's exit status when it could write in the folder, apart from any status of the
// commands that start it.
constexpr int Written = 97;

} // namespace

SpoiledStateHome::SpoiledStateHome(Way way)
    : previous_(qgetenv("XDG_STATE_HOME")),
      hadPrevious_(qEnvironmentVariableIsSet("XDG_STATE_HOME")) {
    qputenv("XDG_STATE_HOME", folder_.path().toLocal8Bit());
    const QString folder = Quoted(folder_.path());
    std::string whyNotMounted;
    if (way == Way::Full) {
        const QString mountAndFill =
            QString("mount -t tmpfs -o %1 tmpfs \"$0\" && "
                    "{ head -c 1048576 /dev/zero > \"$0/filler\" 2>/dev/null; exec \"$@\"; }")
                .arg(SmallTmpfs);
        // The mount is the namespace's alone: unshare makes its propagation private. Without
        // the privilege to mount, a user namespace of the program's own may give it.
        for (const QString unshare : {"unshare -m", "unshare -r -m"}) {
            if ((::geteuid() == 0 || unshare.contains("-r")) &&
                Works(unshare + " sh -c " + Quoted(mountAndFill) + " " + folder, whyNotMounted)) {
                return;
            }
        }
        unavailable_ = "a full file system needs a tmpfs mounted here, which is not allowed (" +
                       whyNotMounted + ")";
        return;
    }
    if (::geteuid() == 0 &&
        Works("unshare -m sh -c " + Quoted("mount -o bind,ro \"$0\" \"$0\" && exec \"$@\"") + " " +
                  folder,
              whyNotMounted)) {
        return;
    }
    // Root passes over a file's mode: only a program without those privileges finds the folder
    // read-only.
    QString start;
    for (const std::string& word : Unprivileged::ProgramPrefix()) {
        start += (start.isEmpty() ? "" : " ") + Quoted(QString::fromStdString(word));
    }
    madeReadOnly_ = ::chmod(folder_.path().toLocal8Bit().constData(), 0500) == 0;
    std::string whyNotChmod;
    if (madeReadOnly_ && Works(start, whyNotChmod)) {
        return;
    }
    unavailable_ = "a read-only folder needs a read-only bind mount or an ordinary user; " +
                   (whyNotMounted.empty() ? "" : "no mount (" + whyNotMounted + "), ") +
                   "no read-only folder by chmod (" +
                   (madeReadOnly_ ? whyNotChmod : std::string("chmod failed")) + ")";
}

SpoiledStateHome::~SpoiledStateHome() {
    // Writable again, so the temporary folder can be removed.
    if (madeReadOnly_) {
        ::chmod(folder_.path().toLocal8Bit().constData(), 0700);
    }
    if (hadPrevious_) {
        qputenv("XDG_STATE_HOME", previous_);
    } else {
        qunsetenv("XDG_STATE_HOME");
    }
}

QString SpoiledStateHome::Script(const QString& program, const QString& start) {
    return "#!/bin/sh\nexec " + (start.isEmpty() ? "" : start + " ") + Quoted(program) +
           " \"$@\"\n";
}

bool SpoiledStateHome::Works(const QString& start, std::string& why) {
    start_ = start;
    // A file cannot be written in the folder, though the program may run there.
    QProcess probe;
    probe.start(Wrapper("/bin/sh"),
                {"-c",
                 QString("if head -c 1 /dev/zero > \"$0/probe\"; then exit %1; fi").arg(Written),
                 folder_.path()});
    const bool ended = probe.waitForFinished(HangCeilingMs);
    QFile::remove(folder_.path() + "/probe");
    if (ended && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) {
        return true;
    }
    why = !ended ? std::string("the probe did not end")
          : probe.exitCode() == Written
              ? std::string("a file could still be written")
              : QString::fromLocal8Bit(probe.readAllStandardError()).trimmed().toStdString();
    start_.clear();
    return false;
}

QString SpoiledStateHome::Wrapper(const QString& program) const {
    const QString path = scripts_.filePath("spoiled-" + QString::number(qHash(program)));
    QFile script(path);
    if (script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        script.write(Script(program, start_).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return path;
}

std::string SpoiledStateHome::Path() const {
    return folder_.path().toStdString();
}

std::string SpoiledStateHome::RecordsFile() const {
    return Path() + "/ulvo/downloads.jsonl";
}
