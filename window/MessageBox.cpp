#include "window/MessageBox.h"

#include "platform/toolkit/ProgramInfo.h"

#include <QApplication>
#include <QMessageBox>

void MsgBox(const std::string& text, const std::string& title) {
    QMessageBox box(QMessageBox::Critical,
                    QString::fromStdString(title.empty() ? platform::ProgramInfo::Title() : title),
                    QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName("msgBox");
    box.exec();
}
