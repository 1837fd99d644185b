#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

// Answers every modal message box that opens while it lives, the way a user would press its
// default button, and records its title and text for the test to check.
class ModalWatcher : public QObject {
    Q_OBJECT
public:
    struct Box {
        QString title;
        QString text;
    };
    // `answerYes` picks "Yes" on question boxes instead of "No".
    explicit ModalWatcher(bool answerYes = true);
    const std::vector<Box>& Boxes() const { return boxes_; }

private:
    void Poll();
    QTimer timer_;
    bool answerYes_;
    std::vector<Box> boxes_;
};
