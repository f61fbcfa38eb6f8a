#include "console/chat/FileOffer.h"

#include "console/chat/Conversation.h"
#include "contract/ServiceError.h"

#include <QUrl>

#include <utility>

const QString FileOffer::TranscriptNotice =
    QStringLiteral("<span style=font-size:12px>文件上传成功！</span><br>");

FileOffer::FileOffer(Conversation &conversation, ServiceChannel<ChatServicePort> channel, QObject *parent)
    : QObject(parent)
    , m_conversation(conversation)
    , m_channel(std::move(channel)) {}

QString FileOffer::linkMessage(const QString &downloadBase, const QString &uploadName, qint64 sizeBytes) {
    // The name is percent-encoded in the address, so that blanks, "#", "?" and
    // non-ASCII names make a working address and nothing in the name can leave
    // the attribute; shown, it is plain text. The visitor's page keeps links and
    // text; there is nothing to cancel, so no second link leads anywhere.
    return QStringLiteral("[<a target=_blank href=") + downloadBase + QLatin1String(RemoteFolder) +
           QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(uploadName)) +
           QStringLiteral(">接受</a>] ") + uploadName.toHtmlEscaped() + QStringLiteral(" (") +
           readableSize(sizeBytes) + QLatin1Char(')');
}

QString FileOffer::readableSize(qint64 bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

void FileOffer::offer(const QString &downloadBase, const QString &uploadName, qint64 sizeBytes,
                      std::function<void(bool delivered)> done) {
    m_conversation.note(TranscriptNotice);
    m_channel.call(
        this,
        [company = m_conversation.companyCode(), code = m_conversation.chatCode(),
         link = linkMessage(downloadBase, uploadName, sizeBytes)](ChatServicePort &port) {
            return port.WriteLog(company, code, link);
        },
        [done = std::move(done)](const CallReply<bool> &reply) { done(reply.ok()); });
}
