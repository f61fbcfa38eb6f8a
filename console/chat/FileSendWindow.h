#pragma once

#include "console/service/CallLane.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <memory>

struct AppContext;
class FileOffer;
class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class ChatWindow;
struct FtpUploadResult;

// The file window of one chat slot ("发送文件"): the agent picks a local file,
// sees its size, and uploads it to the file server by anonymous FTP into
// "/user/files"; the visitor then gets a link to it (FileOffer). The same
// class serves every slot; its object name is the window's name for that slot,
// "Tftp_1" … "Tftp_4" and "Tftp_6" for slot 5. A new window is made for every
// press of the button and shown modally.
class FileSendWindow : public QDialog {
    Q_OBJECT
public:
    // Files larger than this, in KB as shown (two decimals), are refused.
    static constexpr double LimitKB = 1024.0;
    // The caption and the filters of the dialog that chooses the file.
    static const QString DialogTitle;
    static const QString DialogFilter;

    FileSendWindow(AppContext &context, ChatWindow &chat, int slot, QWidget *parent = nullptr);
    ~FileSendWindow() override;

    static QString windowName(int slot);
    int slotNumber() const { return m_slot; }
    // The chosen file's name without its folder.
    QString uploadName() const { return m_uploadName; }

    // The chosen file's full path, with the button that chooses it; the path
    // again; its size in KB; "上传".
    QLineEdit *fileEdit() const { return m_fileEdit; }
    QAction *chooseAction() const { return m_chooseAction; }
    QLineEdit *pathEdit() const { return m_pathEdit; }
    QLabel *sizeLabel() const { return m_sizeLabel; }
    QPushButton *uploadButton() const { return m_uploadButton; }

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

    AppContext &m_ctx;
    ChatWindow &m_chat;
    int m_slot;
    QString m_uploadName;
    // The chosen file as shown, and its size as shown: the upload takes them
    // from here, not from the controls.
    QString m_chosenPath;
    QString m_shownSize;
    qint64 m_sizeBytes = 0;
    QLineEdit *m_fileEdit = nullptr;
    QAction *m_chooseAction = nullptr;
    QLineEdit *m_pathEdit = nullptr;
    QLabel *m_sizeLabel = nullptr;
    QPushButton *m_uploadButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancelButton = nullptr;
    // The notice and the link, through the window's own client.
    FileOffer *m_offer = nullptr;
    // Set to call the upload off; watched by the transfer on its thread.
    std::atomic<bool> m_cancel{false};
    // The upload's own thread: destroyed first, so no transfer outlives the window.
    std::unique_ptr<CallLane> m_uploads;
};
