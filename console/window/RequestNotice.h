#pragma once

#include "console/desk/RequestAlert.h"

#include <QLabel>
#include <QWidget>

// The notice of chat requests waiting in the queue: a small frameless window at
// the bottom right of the screen, above the others, that names each waiting
// visitor with what he wrote first and stays until none waits. It never takes
// the keyboard or activates itself.
class RequestNotice : public QWidget {
    Q_OBJECT
public:
    explicit RequestNotice(QWidget *parent = nullptr);
    // Shows the requests (hides when there are none).
    void showWaiting(const QList<WaitingRequest> &waiting);
    QString text() const { return m_text->text(); }

private:
    QLabel *m_title;
    QLabel *m_text;
};
