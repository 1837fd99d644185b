#pragma once

#include <QEvent>
#include <QObject>

namespace bench {

// Counts the paint events a widget gets, once installed as its event filter.
class PaintCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace bench
