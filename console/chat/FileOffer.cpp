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

QString FileOffer::linkMessage(const QString &downloadBase, const QString &uploadName) {
    // The name is percent-encoded, so that blanks, "#", "?" and non-ASCII names
    // make a working address and nothing in the name can leave the attribute.
    return QStringLiteral("[<a target=_blank href=") + downloadBase + QLatin1String(RemoteFolder) +
           QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(uploadName)) +
           QStringLiteral(">接受</a>]  [<a href=#>取消 </a>]");
}

void FileOffer::offer(const QString &downloadBase, const QString &uploadName,
                      std::function<void(bool delivered)> done) {
    m_conversation.note(TranscriptNotice);
    m_channel.call(
        this,
        [company = m_conversation.companyCode(), code = m_conversation.chatCode(),
         link = linkMessage(downloadBase, uploadName)](ChatServicePort &port) {
            return port.WriteLog(company, code, link);
        },
        [done = std::move(done)](const CallReply<bool> &reply) { done(reply.ok()); });
}
