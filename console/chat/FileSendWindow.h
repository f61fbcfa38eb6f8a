#pragma once

#include "console/service/CallLane.h"
#include "console/service/ServiceChannel.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <memory>

struct AppContext;
class ChatServicePort;
class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class ChatWindow;
struct FtpUploadResult;

// The file window of one chat slot ("发送文件"): the agent picks a local file,
// sees its size, and uploads it to the file server by anonymous FTP into
// "/user/files"; the visitor then gets a link to it through WriteLog. The same
// class serves every slot; its object name is the window's name for that slot,
// "Tftp_1" … "Tftp_4" and "Tftp_6" for slot 5. A new window is made for every
// press of the button and shown modally.
class FileSendWindow : public QDialog {
    Q_OBJECT
public:
    // Files larger than this, in KB as shown (two decimals), are refused.
    static constexpr double LimitKB = 1024.0;
    static constexpr const char *RemoteFolder = "/user/files";

    FileSendWindow(AppContext &context, ChatWindow &chat, int slot, QWidget *parent = nullptr);
    ~FileSendWindow() override;

    static QString windowName(int slot);
    int slotNumber() const { return m_slot; }
    // The chosen file's name without its folder.
    QString uploadName() const { return m_uploadName; }

    QLineEdit *TeEditButton1 = nullptr;
    QAction *TeEditButton1Button = nullptr; // the edit's button
    QLineEdit *bsSkinEdit1 = nullptr;
    QLabel *bsSkinLabel4 = nullptr;
    QPushButton *bsSkinButton1 = nullptr; // "上传"

    // The upload's progress, shown while it runs, and its "取消".
    QProgressBar *progressBar() const { return m_progress; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    bool uploading() const;

public Q_SLOTS:
    void chooseFile();
    void onSendClicked();
    void cancelUpload();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void transferAborted();
    void uploadFinished(const FtpUploadResult &result);
    void showUploading(bool on);
    void showProgress(qint64 sent, qint64 total);
    void focusChatInput();
    bool sizeAccepted() const;
    QString linkMessage() const;

    AppContext &m_ctx;
    ChatWindow &m_chat;
    int m_slot;
    QString m_uploadName;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancelButton = nullptr;
    ServiceChannel<ChatServicePort> m_fileChannel;
    // Set to call the upload off; watched by the transfer on its thread.
    std::atomic<bool> m_cancel{false};
    // The upload's own thread: destroyed first, so no transfer outlives the window.
    std::unique_ptr<CallLane> m_uploads;
};
