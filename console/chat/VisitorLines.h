#pragma once

#include "console/chat/VisitorIdentity.h"

#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

// The two grey lines a chat slot shows of its visitor: who he is (above the
// transcript) and what he is typing (under it), each hidden while there is
// nothing to say. Both are outside text, shown as plain text only.
class VisitorLines {
public:
    VisitorLines() = default;
    // Makes the lines of slot n ("visitorIdentityN", "visitorTypingN") in `parent`.
    VisitorLines(QWidget *parent, int n);

    QLabel *identity() const { return m_identity; }
    QLabel *typing() const { return m_typing; }
    void showIdentity(const VisitorIdentity &identity);
    void showTyping(const QString &text);

    // A tooltip of outside text: escaped, so that it is never read as markup.
    static QString toolTip(const QStringList &lines);

private:
    QLabel *m_identity = nullptr;
    QLabel *m_typing = nullptr;
};
