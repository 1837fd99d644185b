/*
 * Shows a message box that lives on the stack and runs a nested event loop in exec, so the
 * caller's code waits while handlers run.
 */
#include "platform/toolkit/MessageBox.h"

#include "platform/toolkit/ProgramInfo.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

void MsgBox(const std::string& text, const std::string& title) {
    QMessageBox box(QMessageBox::Critical,
                    QString::fromStdString(title.empty() ? ProgramInfo::Title() : title),
                    QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName("msgBox");
    box.exec();
}

} // namespace platform
