/*
 * Turns reply texts into the values callers read. GetChatId and GetLeaveMsg first drop spaces,
 * then split with splitList, and every parser indexes the field list only after checking its size,
 * throwing ShortReply or, for GetLeaveMsg, recording the failure. leftGbkBytes measures each
 * character with gbk::byteCount to trim the leave-message date.
 */
#include "contract/Replies.h"

#include "contract/ListSplit.h"
#include "contract/ServiceError.h"
#include "core/Gbk.h"

namespace replies {

namespace {

QString withoutBlanks(QString text) {
    // Only code 32 is removed; tabs and other blanks stay for splitList to treat as separators.
    text.remove(QLatin1Char(' '));
    return text;
}

// Fails like a caller reading field index count-1 of a shorter list.
void requireFields(const QStringList &fields, qsizetype count, const char *what) {
    if (fields.size() < count)
        throw ServiceError(ServiceError::Kind::ShortReply,
                           QStringLiteral("%1: %2 fields expected, %3 received")
                               .arg(QLatin1String(what))
                               .arg(count)
                               .arg(fields.size()));
}

} // namespace

std::optional<QString> parseCheckUser(const QString &reply) {
    if (reply.isEmpty() || reply == QLatin1String("logined"))
        return std::nullopt;
    return reply;
}

std::optional<ChatRequest> parseGetChatId(const QString &reply) {
    const QString text = withoutBlanks(reply);
    // Example: "ok" or one Chinese character is two GBK bytes and gives nullopt, while "abc"
    // splits into one field and throws for want of four.
    if (text.isEmpty() || gbk::byteCount(text) == 2)
        return std::nullopt;

    const QStringList fields = splitList(text, QLatin1Char(','));
    requireFields(fields, 4, "GetChatId");
    // Fields after index 3 and details after index 5 are ignored.
    const QStringList details = splitList(fields[3], QLatin1Char('|'));
    requireFields(details, 6, "GetChatId visitor details");

    ChatRequest request;
    request.chatCode = fields[0];
    request.visitorId = fields[1];
    request.openingText = fields[2];
    request.details = {details[0], details[1], details[2], details[3], details[4], details[5]};
    return request;
}

ChatLog parseGetChatLog(const QString &reply) {
    if (reply.isEmpty())
        return {ChatLog::Kind::Nothing, {}};
    if (reply == QLatin1String("leave"))
        return {ChatLog::Kind::Left, {}};
    return {ChatLog::Kind::Message, reply};
}

std::optional<QString> parseCheckViewer(const QString &reply) {
    if (reply.isEmpty())
        return std::nullopt;
    return reply;
}

void LeaveMessages::throwIfIncomplete() const {
    if (!complete())
        throw ServiceError(ServiceError::Kind::ShortReply, failure);
}

LeaveMessages parseGetLeaveMsg(const QString &reply) {
    QString text = withoutBlanks(reply);
    // Folding '|' into ',' turns each record's visitor details into plain extra fields, so one
    // split per record yields all fifteen.
    text.replace(QLatin1Char('|'), QLatin1Char(','));

    LeaveMessages result;
    const QStringList records = splitList(text, QLatin1Char('#'));
    for (qsizetype r = 0; r < records.size(); ++r) {
        const QStringList f = splitList(records[r], QLatin1Char(','));
        // Example: "r1#" splits into "r1" and an empty record; splitList of "" gives no fields, so
        // 0 < 15 sets the failure after r1 is kept.
        if (f.size() < 15) {
            result.failure = QStringLiteral("GetLeaveMsg record %1: 15 fields expected, %2 received")
                                 .arg(r + 1)
                                 .arg(f.size());
            break;
        }
        result.records.append({f[0], f[1], leftGbkBytes(f[2], 10), f[3], f[4], f[5], f[6], f[7], f[8], f[9],
                               f[10], f[11], f[12], f[13], f[14]});
    }
    return result;
}

ServerInfo parseGetServerInfo(const QString &reply) {
    const QStringList f = splitList(reply, QLatin1Char(','));
    requireFields(f, 5, "GetServerInfo");
    return {f[0], f[1], f[2], f[3], f[4]};
}

CompanyInfo parseGetCompany(const QString &reply) {
    const QStringList f = splitList(reply, QLatin1Char(','));
    requireFields(f, 11, "GetCompany");
    return {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]};
}

// An empty reply gives an empty list, not one empty name.
QStringList parseGetDepart(const QString &reply) {
    return splitList(reply, QLatin1Char(','));
}

QString leftGbkBytes(const QString &text, qsizetype maxBytes) {
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is one character.
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const qsizetype size = gbk::byteCount(text.mid(i, len));
        // Stops at the first character that would overflow, even if a later narrower one would
        // fit; since i only moves by whole characters, text.left(i) never ends inside a surrogate
        // pair.
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += len;
    }
    return text.left(i);
}

} // namespace replies
