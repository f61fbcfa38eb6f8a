// The file windows of the chat slots: choosing a file and the size shown, the
// upload limit on the shown figure, the upload through a real FTP server, the
// transcript notice and the link sent with WriteLog, and every failure's message.
// The last test sends a file to a visitor of the real local service host and
// downloads it through the link the visitor receives.
#include "console/chat/FileSendWindow.h"
#include "console/chat/HtmlEdit.h"
#include "console/service/ServiceFactory.h"
#include "core/HttpClient.h"
#include "tests/chat/ChatFixture.h"
#include "tests/support/FtpServerProcess.h"
#include "tests/support/HostProcess.h"
#include "tests/support/Printers.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString Notice = QStringLiteral("<span style=font-size:12px>文件上传成功！</span><br>");

QByteArray pattern(qint64 size) {
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 977) & 0xff);
    return bytes;
}

QString writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A chat window whose file windows upload to a real FTP server; WriteLog is
// scripted.
struct FileFixture : ChatFixture {
    explicit FileFixture(FtpServerProcess &ftp) {
        ctx.deploy.fileServerHost = QStringLiteral("127.0.0.1");
        ctx.deploy.ftpPort = ftp.port();
        ctx.deploy.fileServerHttpBase = QStringLiteral("http://files.example.com:8080");
        ctx.deploy.timeouts = {3000, 10000};
    }
    QString file(const QString &name, qint64 size) { return writeFile(dir.filePath(name), pattern(size)); }
    // Opens slot n's file window and runs `act` in it.
    void inFileWindow(int n, std::function<void(FileSendWindow *)> act, bool staysOpen = false) {
        auto run = [act](QWidget *modal) {
            auto *window = qobject_cast<FileSendWindow *>(modal);
            ASSERT_NE(window, nullptr);
            act(window);
        };
        if (staysOpen)
            onNextModalThenClose(run);
        else
            onNextModal(run);
        QTest::mouseClick(child<QPushButton>(qPrintable(QStringLiteral("bsSkinButton%1").arg(20 + n))),
                          Qt::LeftButton);
    }
    void choose(FileSendWindow *window, const QString &path) {
        prompter.files = {path};
        window->findChild<QAction *>("TeEditButton1Button")->trigger();
    }
};

} // namespace

// The figure shown is size / 1024 with two decimals; the limit is tested on it,
// so 1,048,580 bytes (1024.0039 KB) pass and 1,048,586 (1024.0098 KB) do not.
TEST(FileWindow, LimitAppliesToTheShownFigure) {
    FtpServerProcess ftp;
    struct Case {
        qint64 size;
        const char *shown;
        bool accepted;
    } cases[] = {{1048576, "1024.00", true},
                 {1048580, "1024.00", true},
                 {1048586, "1024.01", false},
                 {0, "0.00", true},
                 {1536, "1.50", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        FileFixture f(ftp);
        f.start(1, "S1");
        const QString name = QStringLiteral("size%1.txt").arg(c.size);
        const QString path = f.file(name, c.size);
        QString shown;
        f.inFileWindow(
            1,
            [&](FileSendWindow *w) {
                f.choose(w, path);
                shown = w->findChild<QLabel *>("bsSkinLabel4")->text();
                EXPECT_EQ(w->findChild<QLineEdit *>("TeEditButton1")->text(), path);
                EXPECT_EQ(w->findChild<QLineEdit *>("bsSkinEdit1")->text(), path);
                EXPECT_EQ(w->uploadName(), name);
                QTest::mouseClick(w->findChild<QPushButton *>("bsSkinButton1"), Qt::LeftButton);
            },
            !c.accepted);
        EXPECT_EQ(shown, QLatin1String(c.shown));
        if (c.accepted) {
            EXPECT_EQ(f.prompter.texts(), QStringList{QStringLiteral("上传成功！")});
            EXPECT_EQ(readFile(ftp.filesDir() + "/" + name), pattern(c.size));
        } else {
            EXPECT_EQ(f.prompter.texts(),
                      QStringList{QStringLiteral("请选择要上传的文件！或传送文件不能大于1024KB！")});
            EXPECT_FALSE(QFile::exists(ftp.filesDir() + "/" + name));
            EXPECT_TRUE(f.fileWindowScripts.at(0)->calls.isEmpty());
        }
    }
}

TEST(FileWindow, NothingChosenIsRefusedAndTheWindowStays) {
    FtpServerProcess ftp;
    FileFixture f(ftp);
    f.inFileWindow(
        2,
        [&](FileSendWindow *w) {
            f.prompter.files = {}; // the dialog is cancelled: nothing changes
            w->findChild<QAction *>("TeEditButton1Button")->trigger();
            EXPECT_EQ(w->findChild<QLineEdit *>("TeEditButton1")->text(), QString());
            QTest::mouseClick(w->findChild<QPushButton *>("bsSkinButton1"), Qt::LeftButton);
        },
        true);
    EXPECT_EQ(f.prompter.texts(),
              QStringList{QStringLiteral("请选择要上传的文件！或传送文件不能大于1024KB！")});
    EXPECT_EQ(f.prompter.shown[0].caption, QStringLiteral("提示"));
    EXPECT_TRUE(QDir(ftp.filesDir()).isEmpty());
    // The dialog speaks Chinese and offers every file first, then the common
    // kinds.
    ASSERT_EQ(f.prompter.dialogs.size(), 1);
    EXPECT_EQ(f.prompter.dialogs[0].caption, QStringLiteral("选择要发送的文件"));
    const QStringList filters = f.prompter.dialogs[0].filter.split(";;");
    ASSERT_EQ(filters.size(), 4);
    EXPECT_EQ(filters[0], QStringLiteral("所有文件 (*)"));
    const QStringList kinds[] = {{"png", "jpg", "jpeg", "gif", "bmp"},
                                 {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "txt"},
                                 {"zip", "rar", "7z"}};
    for (int i = 0; i < 3; ++i)
        for (const QString &ext : kinds[i])
            EXPECT_TRUE(filters[i + 1].contains("*." + ext + " ") ||
                        filters[i + 1].contains("*." + ext + ")"))
                << filters[i + 1].toStdString() << " lacks " << ext.toStdString();
}

// Every slot's button makes a new window of its own name; the upload writes the
// notice into that slot's transcript and the link into that slot's chat.
TEST(FileWindow, EachSlotUploadsIntoItsOwnChat) {
    FtpServerProcess ftp;
    const char *names[] = {"Tftp_1", "Tftp_2", "Tftp_3", "Tftp_4", "Tftp_6"};
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        FileFixture f(ftp);
        for (int k = 1; k <= 5; ++k)
            f.start(k, QStringLiteral(" K%1 ").arg(k));
        QSignalSpy appended(f.w.get(), &ChatWindow::transcriptAppended);
        const QString path = f.file(QStringLiteral("slot%1.bmp").arg(n), 100);
        QString name;
        f.inFileWindow(n, [&](FileSendWindow *w) {
            name = w->objectName();
            EXPECT_EQ(w->size(), QSize(480, 132));
            EXPECT_EQ(w->windowTitle(), QString());
            f.choose(w, path);
            QTest::mouseClick(w->findChild<QPushButton *>("bsSkinButton1"), Qt::LeftButton);
        });
        EXPECT_EQ(name, QLatin1String(names[n - 1]));
        ASSERT_EQ(appended.size(), 1);
        EXPECT_EQ(appended[0][0].toInt(), n);
        EXPECT_EQ(appended[0][1].toString(), Notice);
        ASSERT_EQ(f.fileWindowScripts.size(), 1u);
        const QList<QStringList> writes = f.fileWindowScripts[0]->callsOf("WriteLog");
        ASSERT_EQ(writes.size(), 1);
        EXPECT_EQ(writes[0],
                  (QStringList{"WriteLog", "C1001", QStringLiteral(" K%1 ").arg(n),
                               QStringLiteral("[<a target=_blank href=http://files.example.com:8080/"
                                              "user/files/slot%1.bmp>接受</a>] slot%1.bmp (100 B)")
                                   .arg(n)}));
        for (int k = 1; k <= 5; ++k)
            EXPECT_TRUE(f.script(k).callsOf("WriteLog").isEmpty()) << "slot client " << k;
        EXPECT_TRUE(f.w->input(n)->hasFocus() || !f.w->isActiveWindow());
    }
}

// Blanks, "#", "?" and Chinese characters in the name are percent-encoded in the
// link (UTF-8), so that the address is the file's; the file keeps its name.
TEST(FileWindow, NamesAreEncodedInTheLink) {
    FtpServerProcess ftp;
    FileFixture f(ftp);
    f.ctx.deploy.fileServerHttpBase.clear(); // "http://" + the file server
    f.start(3, "Q3");
    const QString name = QStringLiteral("报价 单#1?.txt");
    const QString path = f.file(name, 10);
    f.inFileWindow(3, [&](FileSendWindow *w) {
        f.choose(w, path);
        QTest::mouseClick(w->findChild<QPushButton *>("bsSkinButton1"), Qt::LeftButton);
    });
    EXPECT_EQ(readFile(ftp.filesDir() + "/" + name), pattern(10));
    const QList<QStringList> writes = f.fileWindowScripts.at(0)->callsOf("WriteLog");
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0][3], QStringLiteral("[<a target=_blank href=http://127.0.0.1/user/files/"
                                           "%E6%8A%A5%E4%BB%B7%20%E5%8D%95%231%3F.txt>接受</a>] "
                                           "报价 单#1?.txt (10 B)"));
}

// Each failure closes the window with its message; nothing is reported as sent
// that was not. A WriteLog failing after the upload leaves the file and the notice.
TEST(FileWindow, FailuresCloseTheWindowWithTheirMessage) {
    enum class Fault { ServerDown, FolderMissing, LoginRefused, FileGone, WriteLogFails, TransferCut };
    struct Case {
        const char *name;
        Fault fault;
        FtpServerProcess::Mode mode;
        const char *message;
    } cases[] = {
        {"server down", Fault::ServerDown, FtpServerProcess::Mode::Anonymous, "上传失败！"},
        {"folder missing", Fault::FolderMissing, FtpServerProcess::Mode::Anonymous, "上传失败！"},
        {"login refused", Fault::LoginRefused, FtpServerProcess::Mode::NoAnonymous, "上传失败！"},
        {"file gone after choosing", Fault::FileGone, FtpServerProcess::Mode::Anonymous, "上传失败！"},
        {"WriteLog fails", Fault::WriteLogFails, FtpServerProcess::Mode::Anonymous, "上传失败！"},
        {"transfer cut off", Fault::TransferCut, FtpServerProcess::Mode::AbortsUploads, "传送失败"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpServerProcess ftp(c.mode);
        FileFixture f(ftp);
        f.start(4, "F4");
        QSignalSpy appended(f.w.get(), &ChatWindow::transcriptAppended);
        const QString path = f.file(QStringLiteral("report.xls"), 300000);
        if (c.fault == Fault::ServerDown)
            ftp.stop();
        if (c.fault == Fault::FolderMissing) {
            ASSERT_TRUE(QDir(ftp.filesDir()).removeRecursively());
        }
        f.inFileWindow(4, [&](FileSendWindow *w) {
            f.choose(w, path);
            if (c.fault == Fault::FileGone)
                QFile::remove(path);
            if (c.fault == Fault::WriteLogFails)
                f.fileWindowScripts.at(0)->failWrite = true;
            QTest::mouseClick(w->findChild<QPushButton *>("bsSkinButton1"), Qt::LeftButton);
        });
        EXPECT_EQ(f.prompter.texts(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(f.prompter.shown.value(0).caption, QStringLiteral("提示"));
        const bool stored = c.fault == Fault::WriteLogFails;
        EXPECT_EQ(QFile::exists(ftp.filesDir() + "/report.xls"), stored || c.fault == Fault::TransferCut);
        EXPECT_EQ(appended.size(), stored ? 1 : 0);
        EXPECT_EQ(f.fileWindowScripts.at(0)->callsOf("WriteLog").size(), stored ? 1 : 0);
    }
}

// A chosen path that cannot be opened for its size (here a folder): the error
// report, and the size stays as it was.
TEST(FileWindow, UnreadableChoiceKeepsTheSize) {
    FtpServerProcess ftp;
    FileFixture f(ftp);
    const QString good = f.file("good.txt", 2048);
    const QString folder = f.dir.filePath("folder.txt");
    ASSERT_TRUE(QDir().mkpath(folder));
    f.inFileWindow(
        1,
        [&](FileSendWindow *w) {
            f.choose(w, good);
            f.choose(w, folder);
            EXPECT_EQ(w->findChild<QLabel *>("bsSkinLabel4")->text(), "2.00");
            EXPECT_EQ(w->findChild<QLineEdit *>("TeEditButton1")->text(), folder);
        },
        true);
    ASSERT_EQ(f.prompter.shown.size(), 1);
    EXPECT_EQ(f.prompter.shown[0].icon, Prompter::Icon::Error);
}

// The dialog starts in the agent's documents, then in the folder he last took
// a file from, in every slot's window while the console runs; a cancelled dialog
// keeps that folder, and once it is gone the documents come back.
TEST(FileWindow, TheDialogStartsWhereTheAgentLastTookAFile) {
    FtpServerProcess ftp;
    FileFixture f(ftp);
    const QString folder = f.dir.filePath(QStringLiteral("报价"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = writeFile(folder + QStringLiteral("/a.txt"), "a");
    const QStringList choices[] = {{path}, {}, {}};
    for (int n = 1; n <= 3; ++n) {
        if (n == 3) {
            ASSERT_TRUE(QDir(folder).removeRecursively());
        }
        f.inFileWindow(
            n,
            [&](FileSendWindow *w) {
                f.prompter.files = std::deque<QString>(choices[n - 1].begin(), choices[n - 1].end());
                w->findChild<QAction *>("TeEditButton1Button")->trigger();
            },
            true);
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_FALSE(documents.isEmpty());
    ASSERT_EQ(f.prompter.dialogs.size(), 3);
    EXPECT_EQ(f.prompter.dialogs[0].dir, documents);
    EXPECT_EQ(f.prompter.dialogs[1].dir, folder);
    EXPECT_EQ(f.prompter.dialogs[2].dir, documents);
}

// A chat window on the real clients of a local service host, whose files are
// those of a real FTP server; the agent is signed in.
struct AgainstServers {
    FtpServerProcess ftp;
    HostProcess host{{QStringLiteral("--files"), ftp.filesDir()}};
    QTemporaryDir dir;
    RecordingPrompter prompter;
    FixedClock clock;
    AppContext ctx;
    std::unique_ptr<ChatWindow> w;

    AgainstServers() {
        ctx.prompter = &prompter;
        ctx.clock = &clock;
        ctx.programDir = dir.path();
        DeploySettings deploy;
        deploy.serviceBase = host.baseUrl();
        deploy.fileServerHost = QStringLiteral("127.0.0.1");
        deploy.ftpPort = ftp.port();
        deploy.fileServerHttpBase = host.baseUrl();
        deploy.timeouts = {3000, 10000};
        ctx.useServices(deploy);
        // The console signs in as its login window does; its clients share the session.
        EXPECT_EQ(ctx.services->login(ServiceClient::SignIn)->CheckUser("demo", "admin", "admin123", "1"),
                  QStringLiteral("C1001"));
        ctx.session.companyCode = QStringLiteral("C1001");
        w = std::make_unique<ChatWindow>(ctx);
    }
    // The window goes before the servers it talks to.
    ~AgainstServers() { w.reset(); }
};

// The whole road through real parts: the agent's chat with a visitor of the
// local service host, the file uploaded to a real FTP server, the link written
// with WriteLog into that chat, and the file fetched over HTTP from qorx-host by
// the link the visitor received, byte for byte.
TEST(FileWindowAgainstServers, VisitorDownloadsTheSentFile) {
    AgainstServers f;
    FtpServerProcess &ftp = f.ftp;
    HostProcess &host = f.host;
    QTemporaryDir &dir = f.dir;
    RecordingPrompter &prompter = f.prompter;
    ChatWindow &w = *f.w;
    w.setAgentDisplayName(QStringLiteral("管理员"));

    const QString code = host.queueChat("C1001", {});
    w.startChat(5, QStringLiteral("访客五"), code, QStringLiteral("open"), "127.0.0.1 本地");
    const QString name = QStringLiteral("产品 目录 #2.rar");
    const QByteArray bytes = pattern(700000);
    const QString path = writeFile(dir.filePath(name), bytes);

    onNextModal([&](QWidget *modal) {
        auto *window = qobject_cast<FileSendWindow *>(modal);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->objectName(), QStringLiteral("Tftp_6"));
        prompter.files = {path};
        window->findChild<QAction *>("TeEditButton1Button")->trigger();
        QTest::mouseClick(window->findChild<QPushButton *>("bsSkinButton1"), Qt::LeftButton);
        // The transfer runs off the window's thread: the window shows it going.
        EXPECT_TRUE(window->progressBar()->isVisible());
        EXPECT_FALSE(window->findChild<QPushButton *>("bsSkinButton1")->isEnabled());
        QPointer<FileSendWindow> open(window);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 20000));
    });
    w.openFileSendWindow(5);
    ASSERT_EQ(prompter.texts(), QStringList{QStringLiteral("上传成功！")});
    EXPECT_EQ(readFile(ftp.filesDir() + "/" + name), bytes) << "the bytes on the server";

    const QJsonArray messages = host.chat(code).value("agentMessages").toArray();
    ASSERT_EQ(messages.size(), 1);
    const QString link = messages[0].toString();
    static const QRegularExpression href(QStringLiteral("href=(\\S+)>接受</a>"));
    const QRegularExpressionMatch m = href.match(link);
    ASSERT_TRUE(m.hasMatch()) << link.toStdString();
    EXPECT_TRUE(m.captured(1).startsWith(host.baseUrl() + "/user/files/"));
    HttpClient http({3000, 10000});
    const HttpResponse download = http.get(m.captured(1));
    EXPECT_EQ(download.status, 200);
    EXPECT_TRUE(download.body == bytes) << "downloaded " << download.body.size() << " bytes";

    // The face pictures come from the same host; nothing outside the folder does.
    const HttpResponse face = http.get(host.url("/img/gb2312/face/209.gif"));
    EXPECT_EQ(face.status, 200);
    EXPECT_EQ(face.contentType, "image/gif");
    EXPECT_EQ(http.get(host.url("/user/files/..%2F..%2Fetc%2Fpasswd")).status, 404);
    EXPECT_EQ(http.get(host.url("/user/files/missing.txt")).status, 404);
}

// "取消" calls the transfer off: nothing is written to the chat, no message is
// shown, and the window closes.
TEST(FileWindowAgainstServers, CancelledUploadWritesNothing) {
    AgainstServers f;
    HostProcess &host = f.host;
    QTemporaryDir &dir = f.dir;
    RecordingPrompter &prompter = f.prompter;
    ChatWindow &w = *f.w;
    const QString code = host.queueChat("C1001", {});
    w.startChat(2, QStringLiteral("访客二"), code, QStringLiteral("open"), "127.0.0.1 本地");
    const QString path = writeFile(dir.filePath(QStringLiteral("big.rar")), pattern(1000000));

    onNextModal([&](QWidget *modal) {
        auto *window = qobject_cast<FileSendWindow *>(modal);
        ASSERT_NE(window, nullptr);
        prompter.files = {path};
        window->findChild<QAction *>("TeEditButton1Button")->trigger();
        QTest::mouseClick(window->findChild<QPushButton *>("bsSkinButton1"), Qt::LeftButton);
        ASSERT_TRUE(window->cancelButton()->isVisible());
        QTest::mouseClick(window->cancelButton(), Qt::LeftButton);
        QPointer<FileSendWindow> open(window);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 20000));
    });
    w.openFileSendWindow(2);
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join("; ").toStdString();
    EXPECT_TRUE(host.chat(code).value("agentMessages").toArray().isEmpty());
    EXPECT_TRUE(host.calls("WriteLog").isEmpty());
}

// The link belongs to the slot's chat, not to the window: the agent closes the
// window (Esc) once the file is stored, while the link's WriteLog is still
// held at the host. The link reaches the visitor all the same, and the verdict
// is said only once the service has answered: "上传成功！" when it took the
// link, "上传失败！" when it refused it.
TEST(FileWindowAgainstServers, ClosingTheWindowKeepsTheLink) {
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken);
        AgainstServers f;
        HostProcess &host = f.host;
        RecordingPrompter &prompter = f.prompter;
        const QString code = host.queueChat("C1001", {});
        f.w->startChat(1, QStringLiteral("访客一"), code, QStringLiteral("open"), "127.0.0.1 本地");
        const QString path = writeFile(f.dir.filePath(QStringLiteral("价目表.xls")), pattern(5000));
        host.control(QStringLiteral("script"), {{"operation", "WriteLog"},
                                                {"kind", taken ? "delay" : "fault"},
                                                {"faultstring", "WriteLog refused"},
                                                {"delayMs", 3000}});

        onNextModal([&](QWidget *modal) {
            auto *window = qobject_cast<FileSendWindow *>(modal);
            ASSERT_NE(window, nullptr);
            prompter.files = {path};
            window->findChild<QAction *>("TeEditButton1Button")->trigger();
            QTest::mouseClick(window->findChild<QPushButton *>("bsSkinButton1"), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return host.calls("WriteLog").size() == 1; }, 20000));
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(prompter.texts().isEmpty()) << "said before the link was written";
            QTest::keyClick(window, Qt::Key_Escape);
        });
        f.w->openFileSendWindow(1);
        EXPECT_TRUE(prompter.texts().isEmpty()) << "said before the link was written";

        ASSERT_TRUE(QTest::qWaitFor([&] { return !prompter.texts().isEmpty(); }, 20000));
        EXPECT_EQ(prompter.texts(),
                  QStringList{taken ? QStringLiteral("上传成功！") : QStringLiteral("上传失败！")});
        const QJsonArray messages = host.chat(code).value("agentMessages").toArray();
        if (taken) {
            ASSERT_EQ(messages.size(), 1);
            EXPECT_TRUE(messages[0].toString().contains(host.baseUrl() + "/user/files/"))
                << messages[0].toString().toStdString();
        } else {
            EXPECT_TRUE(messages.isEmpty());
        }
        EXPECT_EQ(host.calls("WriteLog").size(), 1);
    }
}
