/*
 * Sends one file in stages. start hands the FTP upload to a CallLane of its own, and the delivery
 * the lane returns calls uploaded with the result. Progress reported from the upload's thread is
 * re-posted so that progress() is emitted on this object's thread. A stored file moves to Offering
 * and goes to FileOffer with its base, name and size. Every other result, and the offer's answer,
 * ends in finish, which emits finished() and schedules deletion. Calling off only raises m_cancel,
 * the flag the upload watches through FtpUploadControl.
 */
#include "console/chat/FileTransfer.h"

#include "console/chat/Conversation.h"
#include "console/chat/FileOffer.h"
#include "core/DeploySettings.h"

#include <utility>

FileTransfer::FileTransfer(Conversation &conversation, ServiceChannel<ChatServicePort> channel, CallMode mode)
    : QObject(&conversation)
    , m_conversation(conversation)
    , m_offer(new FileOffer(conversation, std::move(channel), this))
    , m_uploads(std::make_unique<CallLane>(mode, [this] { m_cancel = true; })) {}

FileTransfer::~FileTransfer() {
    // An upload still going is called off before the transfer goes.
    m_uploads.reset();
}

FtpTarget FileTransfer::targetOf(const DeploySettings &deploy) {
    FtpTarget target;
    target.host = deploy.fileServerHost;
    target.port = deploy.ftpPort;
    target.user = QStringLiteral("anonymous");
    target.password = QString();
    target.folder = QLatin1String(FileOffer::RemoteFolder);
    target.connectTimeoutMs = deploy.timeouts.connectMs;
    return target;
}

void FileTransfer::start(const FtpTarget &target, const QString &downloadBase, const QString &localFile,
                         const QString &uploadName, qint64 sizeBytes) {
    // Once only: a second call, or one after Done, does nothing.
    if (m_stage != Stage::Ready)
        return;
    m_stage = Stage::Uploading;
    m_downloadBase = downloadBase;
    m_uploadName = uploadName;
    m_sizeBytes = sizeBytes;
    // The lambda runs on the lane's thread after start has returned, so it holds its own copies of
    // the target, the trimmed path and the name.
    m_uploads->post(this, [this, target, local = localFile.trimmed(), remote = uploadName] {
        FtpUploadControl control;
        control.cancel = &m_cancel;
        control.progress = [this](qint64 sent, qint64 total) {
            // The callback runs on the upload's thread; the queued call moves the signal onto this
            // object's thread.
            QMetaObject::invokeMethod(
                this, [this, sent, total] { Q_EMIT progress(sent, total); }, Qt::QueuedConnection);
        };
        const FtpUploadResult result = ftpUpload(target, local, remote, control);
        return CallLane::Delivery([this, result] { uploaded(result); });
    });
}

void FileTransfer::cancel() {
    // Only while uploading: once the file is stored, the flag would reach nothing and the link
    // goes out anyway.
    if (m_stage == Stage::Uploading)
        m_cancel = true;
}

void FileTransfer::uploaded(const FtpUploadResult &result) {
    switch (result.outcome) {
    case FtpUploadResult::Outcome::Cancelled:
        finish(Outcome::Cancelled);
        return;
    case FtpUploadResult::Outcome::Aborted:
        finish(Outcome::Aborted);
        return;
    case FtpUploadResult::Outcome::Failed:
        finish(Outcome::Failed);
        return;
    case FtpUploadResult::Outcome::Stored:
        break;
    }
    // The file is on the server: the notice and the link follow. A failing
    // WriteLog leaves both the file and the notice where they are.
    m_stage = Stage::Offering;
    Q_EMIT stored();
    // The offer's answer decides the outcome: delivered gives Sent, anything else gives Failed.
    m_offer->offer(m_downloadBase, m_uploadName, m_sizeBytes,
                   [this](bool delivered) { finish(delivered ? Outcome::Sent : Outcome::Failed); });
}

void FileTransfer::finish(Outcome outcome) {
    m_stage = Stage::Done;
    Q_EMIT finished(outcome);
    // Deferred, so that the slots connected to finished() run before the object goes.
    deleteLater();
}
