/*
 * Text helpers behind the slash popup: the text before the cursor gives the query, the query picks
 * the messages, and the chosen message is filled with the names.
 */
#include "console/chat/CannedReplies.h"

namespace cannedReplies {

std::optional<QString> slashQuery(const QString &textBeforeCursor) {
    const qsizetype slash = textBeforeCursor.lastIndexOf(QLatin1Char('/'));
    // Only the last slash counts, and it must open a word. In "hi /gre" the slash follows a blank
    // and gives "gre"; in "a/b" it follows a letter and gives nothing.
    if (slash < 0 || (slash > 0 && !textBeforeCursor.at(slash - 1).isSpace()))
        return std::nullopt;
    const QString query = textBeforeCursor.mid(slash + 1);
    if (query.isEmpty())
        return std::nullopt;
    for (const QChar c : query)
        if (c.isSpace() || c == QLatin1Char('/'))
            return std::nullopt;
    return query;
}

QList<CannedReply> matching(const QList<CannedReply> &all, const QString &query) {
    QList<CannedReply> byTitle;
    QList<CannedReply> byText;
    for (const CannedReply &r : all) {
        if (r.title.contains(query, Qt::CaseInsensitive))
            byTitle << r;
        else if (r.text.contains(query, Qt::CaseInsensitive))
            byText << r;
    }
    return byTitle + byText;
}

QString fill(const QString &text, const QString &visitorName, const QString &agentName) {
    QString out = text;
    out.replace(QStringLiteral("{访客}"), visitorName.toHtmlEscaped());
    out.replace(QStringLiteral("{客服}"), agentName.toHtmlEscaped());
    return out;
}

} // namespace cannedReplies
