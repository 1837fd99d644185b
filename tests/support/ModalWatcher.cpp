/*
 * Looks for an active modal message box every 10 ms from a timer, which also fires in the box's
 * own event loop, so the box is answered while the code that opened it waits.
 */
#include "tests/support/ModalWatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

ModalWatcher::ModalWatcher(bool answerYes) : answerYes_(answerYes) {
    connect(&timer_, &QTimer::timeout, this, &ModalWatcher::Poll);
    timer_.start(10);
}

void ModalWatcher::Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) {
        return;
    }
    // Title and text are copied before the click, which ends the box.
    boxes_.push_back({box->windowTitle(), box->text()});
    if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
        (answerYes_ ? yes : box->button(QMessageBox::No))->click();
    } else if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        ok->click();
    } else {
        box->close();
    }
}
