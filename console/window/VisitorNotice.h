#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>

class QPropertyAnimation;

// The visitor notice: a small frameless window at the bottom right of the screen,
// titled "访客提醒", that fades in over 400 ms, stays 2000 ms and goes away by
// itself (a click does not close it). A new notice replaces the one shown.
class VisitorNotice : public QWidget {
    Q_OBJECT
public:
    static constexpr int AppearMs = 400;
    static constexpr int DisplayMs = 2000;

    explicit VisitorNotice(QWidget *parent = nullptr);
    void showMessage(const QString &text);
    QString message() const { return m_text->text(); }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QLabel *m_title;
    QLabel *m_text;
    QTimer m_hideTimer;
    QPropertyAnimation *m_fade;
};
