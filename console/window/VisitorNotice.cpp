/*
 * Shows a service notice in a frameless, always-on-top tool window at the primary screen's
 * bottom-right corner. The window fades its opacity from 0 to 1 and is hidden by a single-shot
 * timer. Each showMessage restarts both the fade and the timer, so a new message replaces the one
 * shown and gets the full time.
 */
#include "console/window/VisitorNotice.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

VisitorNotice::VisitorNotice(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_title(new QLabel(QStringLiteral("访客提醒"), this))
    , m_text(new QLabel(this))
    , m_fade(new QPropertyAnimation(this, "windowOpacity", this)) {
    setObjectName(QStringLiteral("VisitorNotice"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(240, 130);
    setStyleSheet(QStringLiteral("VisitorNotice { background: #f4f7fc; border: 1px solid #1c3f94; }"
                                 "QLabel { color: navy; }"));
    m_title->setObjectName(QStringLiteral("noticeTitle"));
    m_title->setStyleSheet(QStringLiteral("font-weight: bold; color: navy;"));
    m_text->setObjectName(QStringLiteral("noticeText"));
    // The notice text comes from the service: shown as plain text.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_text, 1);

    m_fade->setDuration(AppearMs);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_hideTimer.setSingleShot(true);
    // The timer covers both the fade and the display, so the window hides 400 + 2000 = 2400 ms
    // after showMessage.
    m_hideTimer.setInterval(AppearMs + DisplayMs);
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
}

void VisitorNotice::showMessage(const QString &text) {
    m_text->setText(text);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.right() - width() - 8, area.bottom() - height() - 8);
    }
    // Opacity goes back to 0 before show, so the window does not appear at its last opacity before
    // the fade begins.
    setWindowOpacity(0.0);
    show();
    // Stopping first makes a fade that is still running start over from 0.
    m_fade->stop();
    m_fade->start();
    m_hideTimer.start();
}

void VisitorNotice::mousePressEvent(QMouseEvent *event) {
    event->accept(); // a click does not close the notice
}
