#pragma once

#include <QList>
#include <QString>

#include <optional>

// A pre-stored message as the input offers it while the agent types "/" and a
// few letters: its title and its text (markup of the agent's own).
struct CannedReply {
    QString title;
    QString text;
};

// Finding pre-stored messages by keyboard: the word after "/" being typed, the
// messages it matches and the text inserted, with the visitor's and the
// agent's names filled in for "{访客}" and "{客服}".
namespace cannedReplies {

// The letters after a "/" that begins the word just before the cursor (at the
// start or after a blank), when there is at least one and no blank follows
// the "/"; nothing otherwise.
std::optional<QString> slashQuery(const QString &textBeforeCursor);
// The messages whose title or text holds `query` (case ignored), those whose
// title does first, each group in its order.
QList<CannedReply> matching(const QList<CannedReply> &all, const QString &query);
// The text to insert: the placeholders filled with the names, which are plain
// text and escaped for the markup they go into.
QString fill(const QString &text, const QString &visitorName, const QString &agentName);

} // namespace cannedReplies
