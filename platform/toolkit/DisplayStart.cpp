#include "platform/toolkit/DisplayStart.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

// The status of a set-up error in every program: nothing was done.
constexpr int NoDisplayStatus = 2;

const char* const Offscreen = "QT_QPA_PLATFORM=offscreen for a window nobody sees";

// A message Qt gave while the application was being made, kept to be given out afterwards.
struct HeldMessage {
    QtMsgType type;
    std::string file;
    int line;
    std::string function;
    std::string category;
    QString text;
};

std::string heldProgram;
std::vector<HeldMessage> held;
QtMessageHandler qtHandler = nullptr;

std::string Copy(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Qt gives up on its platform with a fatal message, and aborts once the handler returns.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", DisplayStart::UnreachableLine(heldProgram).c_str());
        std::fflush(stderr);
        std::_Exit(NoDisplayStatus);
    }
    held.push_back(HeldMessage{type, Copy(context.file), context.line, Copy(context.function),
                               Copy(context.category), text});
}

// The platforms Qt is to try: QT_QPA_PLATFORM's list ("wayland;xcb"), each without its
// arguments ("xcb:nograb"); Qt's own choice when it is empty.
QList<QByteArray> Platforms() {
    QList<QByteArray> names;
    for (const QByteArray& entry : qgetenv("QT_QPA_PLATFORM").split(';')) {
        const QByteArray name = entry.split(':').first().trimmed();
        if (!name.isEmpty()) {
            names.append(name);
        }
    }
    return names;
}

// Qt's own choice here is xcb, or wayland in a Wayland session: both draw on a display server.
bool NeedsDisplay(const QList<QByteArray>& platforms) {
    for (const QByteArray& name : platforms) {
        if (name != "xcb" && !name.startsWith("wayland")) {
            return false;
        }
    }
    return true;
}

} // namespace

DisplayStart::DisplayStart(std::string program) {
    const std::string line = NoDisplayLine(program);
    if (!line.empty()) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::exit(NoDisplayStatus);
    }
    heldProgram = std::move(program);
    qtHandler = qInstallMessageHandler(Hold);
}

DisplayStart::~DisplayStart() {
    Opened();
}

void DisplayStart::Opened() {
    if (opened_) {
        return;
    }
    opened_ = true;
    qInstallMessageHandler(qtHandler);
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(message.file.c_str(), message.line,
                                         message.function.c_str(), message.category.c_str());
        qt_message_output(message.type, context, message.text);
    }
    held.clear();
}

std::string DisplayStart::NoDisplayLine(const std::string& program) {
    if (!NeedsDisplay(Platforms()) || !qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return std::string();
    }
    return program + ": no display to open the window on; set DISPLAY (or WAYLAND_DISPLAY), or " +
           Offscreen;
}

std::string DisplayStart::UnreachableLine(const std::string& program) {
    std::string settings;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(name)) {
            settings += (settings.empty() ? "" : ", ") + std::string(name) + "=" +
                        qgetenv(name).toStdString();
        }
    }
    const std::string where = settings.empty() ? std::string() : " at " + settings;
    return program + ": no display to open the window on" + where +
           " (none answers there, or Qt cannot draw on it); set DISPLAY (or WAYLAND_DISPLAY) to "
           "a display that runs, or " +
           Offscreen;
}

} // namespace platform
