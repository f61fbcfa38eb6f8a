/*
 * Makes and fills the two grey labels of a chat slot's visitor: the identity facts joined into one
 * line with a plain-text tooltip, and the typing text.
 */
#include "console/chat/VisitorLines.h"

#include "core/PlainToolTip.h"

#include <QLabel>

namespace {

// Plain text keeps outside text from being read as markup; the label starts hidden until it has
// something to show.
QLabel *greyLine(QWidget *parent, const QString &name) {
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("color: #808080;"));
    l->hide();
    return l;
}

} // namespace

VisitorLines::VisitorLines(QWidget *parent, int n)
    : m_identity(greyLine(parent, QStringLiteral("visitorIdentity%1").arg(n)))
    , m_typing(greyLine(parent, QStringLiteral("visitorTyping%1").arg(n))) {}

void VisitorLines::showIdentity(const VisitorIdentity &identity) {
    const QStringList lines = identity.lines();
    m_identity->setText(lines.join(QStringLiteral("  ")));
    m_identity->setToolTip(toolTip(lines));
    // No known facts gives an empty list, which hides the line instead of showing a blank label.
    m_identity->setVisible(!lines.isEmpty());
}

void VisitorLines::showTyping(const QString &text) {
    m_typing->setText(QStringLiteral("访客正在输入：") + text);
    m_typing->setVisible(!text.isEmpty());
}

QString VisitorLines::toolTip(const QStringList &lines) {
    return plainToolTip(lines.join(QLatin1Char('\n')));
}
