#pragma once

#include "console/chat/FileTransfer.h"

#include <QDialog>
#include <QPointer>
#include <QString>

struct AppContext;
class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class ChatWindow;

// The file window of one chat slot ("发送文件"): the agent picks a local file,
// sees its size, and has it sent: uploaded to the file server by anonymous FTP
// into "/user/files", and the visitor then gets a link to it. The sending is a
// FileTransfer of the slot's conversation; the window shows it and can call the
// upload off, and closing the window never takes back a stored file's link.
// The same class serves every slot; its object name is the window's name for
// that slot, "Tftp_1" … "Tftp_4" and "Tftp_6" for slot 5. A new window is made
// for every press of the button and shown modally.
class FileSendWindow : public QDialog {
    Q_OBJECT
public:
    // Files larger than this, in KB as shown (two decimals), are refused.
    static constexpr double LimitKB = 1024.0;
    // The caption and the filters of the dialog that chooses the file.
    static const QString DialogTitle;
    static const QString DialogFilter;

    // Where the dialog that chooses the file starts: the folder the agent last
    // took a file from, while it is there, else his documents.
    static QString startFolder(const QString &lastFolder);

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
    // Tells the agent how the transfer went, in the window while it is open,
    // else over the chat window, and closes the window.
    static void tell(AppContext &context, ChatWindow &chat, int slot, FileSendWindow *window,
                     FileTransfer::Outcome outcome);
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
    // The sending, owned by the slot's conversation; the window drops it only
    // when it was never started.
    QPointer<FileTransfer> m_transfer;
};
