#pragma once

#include "console/service/CallLane.h"
#include "console/service/ServiceChannel.h"
#include "contract/Ports.h"
#include "core/FtpUpload.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class Conversation;
class FileOffer;
struct DeploySettings;

// One file sent to the visitor of a chat slot: stored on the file server by
// FTP on a thread of its own, then offered in the slot's chat (FileOffer: the
// transcript's notice, then the link with WriteLog). It belongs to the slot's
// conversation, not to the window that shows it: once the file is stored, the
// link goes out whatever becomes of the window, and finished() tells how it
// went. It deletes itself once it has told.
class FileTransfer : public QObject {
    Q_OBJECT
public:
    enum class Stage {
        Ready,     // not started
        Uploading, // the file is on its way to the server
        Offering,  // stored; the link is on its way to the visitor
        Done,
    };
    enum class Outcome {
        Sent,      // stored, and the service took the link
        Failed,    // not stored (connection, login, folder or store refused, or the
                   // local file unreadable), or the link not taken
        Aborted,   // the data transfer had begun and was broken off
        Cancelled, // called off while uploading
    };

    // A transfer in `conversation`, which owns it; the link goes through
    // `channel`, the uploads run as `mode` says.
    FileTransfer(Conversation &conversation, ServiceChannel<ChatServicePort> channel, CallMode mode);
    ~FileTransfer() override;

    // Where the deployment's file server takes uploads: anonymous FTP into the
    // folder the visitors download from.
    static FtpTarget targetOf(const DeploySettings &deploy);

    // Stores `localFile` (its path trimmed) as `uploadName` at `target`, then
    // offers it under `downloadBase` with its size. Once only.
    void start(const FtpTarget &target, const QString &downloadBase, const QString &localFile,
               const QString &uploadName, qint64 sizeBytes);
    // Calls the upload off while it runs; a stored file is offered all the same.
    void cancel();

    Stage stage() const { return m_stage; }
    Conversation &conversation() const { return m_conversation; }

Q_SIGNALS:
    // Bytes sent so far of the file's size, while uploading.
    void progress(qint64 sent, qint64 total);
    // The file is on the server; the link follows.
    void stored();
    void finished(FileTransfer::Outcome outcome);

private:
    void uploaded(const FtpUploadResult &result);
    void finish(Outcome outcome);

    Conversation &m_conversation;
    FileOffer *m_offer;
    Stage m_stage = Stage::Ready;
    QString m_downloadBase;
    QString m_uploadName;
    qint64 m_sizeBytes = 0;
    // Set to call the upload off; watched by the transfer on its thread.
    std::atomic<bool> m_cancel{false};
    // The upload's own thread: ended first, so no transfer outlives the object.
    std::unique_ptr<CallLane> m_uploads;
};
