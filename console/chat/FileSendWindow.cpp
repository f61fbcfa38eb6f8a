/*
 * Provides a chat slot's modal file-sending dialog: the agent picks a file, sees its path and its
 * size in KB, and starts an upload handed to a FileTransfer built for the slot's conversation.
 * chooseFile fills the chosen path, upload name and size; onSendClicked checks them and starts the
 * transfer. The transfer's progress and stored signals drive the widgets. Its finished signal is
 * taken through the chat window, so the outcome is still told after this dialog is gone. Closing
 * the dialog calls off an upload still running and returns focus to the slot's input.
 */
#include "console/chat/FileSendWindow.h"

#include "console/chat/ChatWindow.h"
#include "console/chat/Conversation.h"
#include "console/service/ServiceFactory.h"
#include "console/session/AppContext.h"
#include "widgets/Prompter.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>

namespace {

const QString MsgRefused = QStringLiteral("请选择要上传的文件！或传送文件不能大于1024KB！");
const QString MsgUploaded = QStringLiteral("上传成功！");
const QString MsgFailed = QStringLiteral("上传失败！");
const QString MsgAborted = QStringLiteral("传送失败");
// Sizes are shown like the platform's "%.2f": two decimals, the local decimal
// separator and no grouping.
QLocale sizeLocale() {
    // The default locale gives the user's decimal separator: 1536 bytes show as "1.50" or "1,50".
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

const QString FileSendWindow::DialogTitle = QStringLiteral("选择要发送的文件");
// Every file first, then the kinds agents send most.
const QString FileSendWindow::DialogFilter =
    QStringLiteral("所有文件 (*);;"
                   "图片 (*.png *.jpg *.jpeg *.gif *.bmp);;"
                   "文档 (*.pdf *.doc *.docx *.xls *.xlsx *.ppt *.pptx *.txt);;"
                   "压缩文件 (*.zip *.rar *.7z)");

FileSendWindow::FileSendWindow(AppContext &context, ChatWindow &chat, int slot, QWidget *parent)
    // Above the chat window, which stays on top of other windows.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
    , m_ctx(context)
    , m_chat(chat)
    , m_slot(slot) {
    setObjectName(windowName(slot));
    setModal(true);

    m_fileEdit = new QLineEdit(this);
    m_fileEdit->setObjectName(QStringLiteral("TeEditButton1"));
    m_fileEdit->setReadOnly(true);
    m_chooseAction =
        m_fileEdit->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    m_chooseAction->setObjectName(QStringLiteral("TeEditButton1Button"));
    m_pathEdit = new QLineEdit(this);
    m_pathEdit->setObjectName(QStringLiteral("bsSkinEdit1"));
    m_pathEdit->setReadOnly(true);
    m_sizeLabel = new QLabel(this);
    m_sizeLabel->setObjectName(QStringLiteral("bsSkinLabel4"));
    m_sizeLabel->setTextFormat(Qt::PlainText);
    m_sizeLabel->setMinimumWidth(80);
    m_uploadButton = new QPushButton(QStringLiteral("上传"), this);
    m_uploadButton->setObjectName(QStringLiteral("bsSkinButton1"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("uploadProgress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setVisible(false);
    m_cancelButton = new QPushButton(QStringLiteral("取消"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelUpload"));
    m_cancelButton->setVisible(false);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(10, 6, 10, 6);
    grid->setVerticalSpacing(4);
    grid->addWidget(new QLabel(QStringLiteral("文件名："), this), 0, 0);
    grid->addWidget(m_fileEdit, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("路    径："), this), 1, 0);
    grid->addWidget(m_pathEdit, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("大    小："), this), 2, 0);
    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(m_sizeLabel);
    sizeRow->addWidget(new QLabel(QStringLiteral("KB"), this));
    sizeRow->addStretch();
    grid->addLayout(sizeRow, 2, 1);
    grid->addWidget(m_uploadButton, 2, 2);
    grid->addWidget(m_progress, 3, 0, 1, 2);
    grid->addWidget(m_cancelButton, 3, 2);
    setFixedSize(480, 132);

    connect(m_chooseAction, &QAction::triggered, this, &FileSendWindow::chooseFile);
    connect(m_uploadButton, &QPushButton::clicked, this, &FileSendWindow::onSendClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &FileSendWindow::cancelUpload);

    // Without services the transfer gets the Inline mode and a default-built channel.
    const CallMode mode = m_ctx.services ? m_ctx.services->callMode() : CallMode::Inline;
    ServiceChannel<ChatServicePort> channel;
    if (m_ctx.services)
        channel = m_ctx.services->chatChannel(ServiceClient::FileWindow);
    // The transfer is created without a parent; its lifetime is settled in the destructor.
    m_transfer = new FileTransfer(m_chat.conversation(slot), std::move(channel), mode);
    connect(m_transfer, &FileTransfer::progress, this, &FileSendWindow::showProgress);
    // Stored means the file is on the server; from then on neither upload nor choosing may start
    // again.
    connect(m_transfer, &FileTransfer::stored, this, [this] {
        // Nothing left to call off: the link is on its way.
        showUploading(false);
        m_uploadButton->setEnabled(false);
        m_chooseAction->setEnabled(false);
    });
    // Told through the chat window, which outlives this one: the end of a
    // transfer the window no longer shows is told all the same.
    connect(m_transfer, &FileTransfer::finished, &m_chat,
            [context = &m_ctx, chat = &m_chat, slot, window = QPointer<FileSendWindow>(this)](
                FileTransfer::Outcome outcome) { tell(*context, *chat, slot, window, outcome); });
}

FileSendWindow::~FileSendWindow() {
    // Only a transfer still Ready is deleted here; one uploading or further on is left, so it can
    // still report through the chat window.
    if (m_transfer && m_transfer->stage() == FileTransfer::Stage::Ready)
        delete m_transfer;
}

bool FileSendWindow::uploading() const {
    // True only in the Uploading stage; a stored or finished transfer no longer counts.
    return m_transfer && m_transfer->stage() == FileTransfer::Stage::Uploading;
}

void FileSendWindow::cancelUpload() {
    if (m_transfer)
        m_transfer->cancel();
}

void FileSendWindow::showUploading(bool on) {
    m_uploadButton->setEnabled(!on);
    m_chooseAction->setEnabled(!on);
    m_progress->setVisible(on);
    m_cancelButton->setVisible(on);
    // The bar restarts from 0 both when an upload starts and when it ends.
    m_progress->setValue(0);
}

void FileSendWindow::showProgress(qint64 sent, qint64 total) {
    // Percent of bytes sent, capped at 100: 512 of 2048 gives 25; an unknown total (0) shows 0.
    m_progress->setValue(total > 0 ? int(qMin<qint64>(100, sent * 100 / total)) : 0);
}

QString FileSendWindow::windowName(int slot) {
    // The window of slot 5 has always been the sixth.
    return QStringLiteral("Tftp_%1").arg(slot == 5 ? 6 : slot);
}

void FileSendWindow::showEvent(QShowEvent *event) {
    // Over the chat window it belongs to (or the screen's centre without one),
    // wholly on the screen.
    QWidget *over = parentWidget() ? parentWidget()->window() : nullptr;
    // Without a parent window, the dialog's own screen is used.
    QScreen *screen = over ? over->screen() : this->screen();
    if (screen) {
        QRect frame = frameGeometry();
        frame.moveCenter(over ? over->frameGeometry().center() : screen->availableGeometry().center());
        // keptOnScreen pulls the centred frame back inside the available area when it would
        // overhang an edge.
        move(ChatWindow::keptOnScreen(frame, screen->availableGeometry()));
    }
    QDialog::showEvent(event);
}

QString FileSendWindow::startFolder(const QString &lastFolder) {
    // A remembered folder that no longer exists falls back to the user's Documents folder.
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir())
        return lastFolder;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void FileSendWindow::chooseFile() {
    const QString file =
        m_ctx.prompter->openFile(this, DialogTitle, startFolder(m_chat.lastFileFolder()), DialogFilter);
    // Cancelling the dialog leaves the previous choice untouched.
    if (file.isEmpty())
        return;
    m_chat.setLastFileFolder(QFileInfo(file).absolutePath());
    m_chosenPath = file;
    m_fileEdit->setText(file);
    m_pathEdit->setText(file);
    // Only the base name is uploaded: "/home/a/report.pdf" becomes "report.pdf".
    m_uploadName = QFileInfo(file).fileName();

    QFile f(file);
    // The file is opened only to read its size.
    if (!f.open(QIODevice::ReadOnly)) {
        // The size stays as it was.
        m_ctx.prompter->error(this, QStringLiteral("%1: %2").arg(file, f.errorString()));
        return;
    }
    m_sizeBytes = f.size();
    // Bytes shown as KB with two decimals: 1536 bytes give "1.50".
    m_shownSize = sizeLocale().toString(double(m_sizeBytes) / 1024.0, 'f', 2);
    m_sizeLabel->setText(m_shownSize);
}

bool FileSendWindow::sizeAccepted() const {
    // The limit applies to the figure shown, rounded to two decimals: 1,048,580
    // bytes show as 1024.00 and pass.
    bool ok = false;
    const double shown = sizeLocale().toDouble(m_shownSize, &ok);
    // A text that does not parse fails too, such as the empty one left before any size was read.
    return ok && shown <= LimitKB;
}

void FileSendWindow::onSendClicked() {
    // Clicks count only while the transfer is Ready; during and after an upload they are ignored.
    if (!m_transfer || m_transfer->stage() != FileTransfer::Stage::Ready)
        return;
    // No file and a file too large get the same refusal.
    if (m_chosenPath.isEmpty() || !sizeAccepted()) {
        m_ctx.prompter->info(this, MsgRefused);
        return;
    }

    // The transfer runs off the window's thread; the window shows its progress
    // and can call it off.
    showUploading(true);
    m_transfer->start(FileTransfer::targetOf(m_ctx.deploy), m_ctx.deploy.fileDownloadBase(), m_chosenPath,
                      m_uploadName, m_sizeBytes);
}

void FileSendWindow::tell(AppContext &context, ChatWindow &chat, int slot, FileSendWindow *window,
                          FileTransfer::Outcome outcome) {
    // The QPointer is null once the window is destroyed; the prompt then sits over the chat
    // window.
    QWidget *parent = window ? static_cast<QWidget *>(window) : &chat;
    if (window)
        window->showUploading(false);
    switch (outcome) {
    case FileTransfer::Outcome::Sent:
        context.prompter->info(parent, MsgUploaded);
        // Only a sent file returns focus to the slot's input.
        chat.focusInput(slot);
        break;
    case FileTransfer::Outcome::Failed:
        context.prompter->info(parent, MsgFailed);
        break;
    case FileTransfer::Outcome::Aborted:
        context.prompter->info(parent, MsgAborted);
        break;
    case FileTransfer::Outcome::Cancelled:
        // A cancel by the agent needs no message.
        break;
    }
    // The window closes after every outcome.
    if (window)
        window->close();
}

void FileSendWindow::done(int result) {
    // Closing the window calls off an upload still going; a stored file's link
    // goes out all the same.
    cancelUpload();
    focusChatInput();
    QDialog::done(result);
}

void FileSendWindow::focusChatInput() {
    m_chat.focusInput(m_slot);
}
