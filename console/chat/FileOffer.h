#pragma once

#include "console/service/ServiceChannel.h"
#include "contract/Ports.h"

#include <QObject>
#include <QString>

#include <functional>

class Conversation;

// The offer of an uploaded file to the visitor of one chat slot: the notice in
// the slot's transcript and the link sent into the chat (WriteLog), through the
// file window's own client of the chat port. It belongs to the slot's
// FileTransfer, which the conversation owns, so the link outlives the window.
class FileOffer : public QObject {
    Q_OBJECT
public:
    // Where the file server keeps the uploads, for FTP and for HTTP alike.
    static constexpr const char *RemoteFolder = "/user/files";
    // The transcript's notice of a stored file.
    static const QString TranscriptNotice;

    FileOffer(Conversation &conversation, ServiceChannel<ChatServicePort> channel, QObject *parent = nullptr);

    // The message with the link to `uploadName` under the download base, then
    // the file's name and size for the visitor to see what he receives.
    static QString linkMessage(const QString &downloadBase, const QString &uploadName, qint64 sizeBytes);
    // "532 B", "12.5 KB", "1.2 MB".
    static QString readableSize(qint64 bytes);

    // The file is on the server: the notice goes into the transcript, then the
    // link to the visitor; `done` says whether the service took the link. A
    // failure leaves the notice where it is.
    void offer(const QString &downloadBase, const QString &uploadName, qint64 sizeBytes,
               std::function<void(bool delivered)> done);

private:
    Conversation &m_conversation;
    ServiceChannel<ChatServicePort> m_channel;
};
