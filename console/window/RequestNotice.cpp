/*
 * Lists waiting chat requests in a frameless, always-on-top tool window that never takes focus,
 * placed at the primary screen's bottom-right corner. Each showWaiting call rebuilds the whole
 * text, and an empty list hides the window.
 */
#include "console/window/RequestNotice.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// At most five requests get their own line; when there are more, one "……" line is added after
// them.
constexpr int MostShown = 5;
// An opening line longer than 40 characters keeps its first 40 and gains "…".
constexpr int LineMax = 40;
} // namespace

RequestNotice::RequestNotice(QWidget *parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_title(new QLabel(this))
    , m_text(new QLabel(this)) {
    setObjectName(QStringLiteral("requestNotice"));
    // Together with WindowDoesNotAcceptFocus, this leaves keyboard focus where the agent is
    // typing.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(260);
    setStyleSheet(QStringLiteral("RequestNotice { background: #fff8e6; border: 1px solid #c07000; }"));
    m_title->setObjectName(QStringLiteral("requestNoticeTitle"));
    m_title->setStyleSheet(QStringLiteral("font-weight: bold; color: #a05000;"));
    m_text->setObjectName(QStringLiteral("requestNoticeText"));
    // Names and first lines come from visitors: plain text.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_text, 1);
}

void RequestNotice::showWaiting(const QList<WaitingRequest> &waiting) {
    if (waiting.isEmpty()) {
        hide();
        return;
    }
    // The title counts every waiting request: with seven waiting it says 7 but lists only five.
    m_title->setText(QStringLiteral("%1 位访客等待接入").arg(waiting.size()));
    QStringList lines;
    for (const WaitingRequest &w : waiting.mid(0, MostShown)) {
        const QString name = w.name.isEmpty() ? QStringLiteral("访客") : w.name;
        // simplified() first joins a multi-line opening into one line, and only then is it cut to
        // length.
        QString first = w.firstLine.simplified();
        if (first.size() > LineMax)
            first = first.left(LineMax) + QStringLiteral("…");
        // The opening text may already begin with his name.
        if (first.isEmpty())
            lines << name;
        else if (!w.name.isEmpty() && first.startsWith(w.name + QStringLiteral("：")))
            lines << first;
        else
            lines << name + QStringLiteral("：") + first;
    }
    if (waiting.size() > MostShown)
        lines << QStringLiteral("……");
    m_text->setText(lines.join(QLatin1Char('\n')));
    // The height is fitted to the wrapped text before it is used to place the window.
    adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.right() - width() - 8, area.bottom() - height() - 8);
    }
    show();
}
