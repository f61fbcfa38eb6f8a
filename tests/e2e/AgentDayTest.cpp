// An agent's day at the console against a real local service host: an outage
// is said once per slot and raises no box, a new chat never takes the agent
// from the chat he is typing in, and a file reaches the visitor with its name
// and size. With QORX_SCREENS set to a folder, the tests also save pictures of
// what they show there (run under Xvfb for the whole screen).
#include "console/chat/FileSendWindow.h"
#include "console/chat/HtmlEdit.h"
#include "tests/e2e/LiveConsole.h"
#include "tests/support/FtpServerProcess.h"
#include "tests/support/Printers.h"
#include "tests/support/Screenshot.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString Disconnected = QStringLiteral("网络连接中断，正在重新连接…");
const QString Reconnected = QStringLiteral("网络连接已恢复");

void takeRequest(LiveConsole &c, Visitor &v, const QString &name, const QString &text) {
    v.start(name, text);
    c.main->pollChatRequest();
    c.settle();
    for (int n = 1; n <= ChatWindow::SlotCount; ++n)
        c.chat->pollTimer(n)->stop();
}

// The console logged in, without the login's own message.
void loggedIn(LiveConsole &c) {
    c.prompter.shown.clear();
}

void pollSlot(LiveConsole &c, int n) {
    c.chat->poll(n);
    c.settle();
}

// Runs `act` on the modal window the next call opens, once its loop runs.
void onNextModal(std::function<void(QWidget *)> act) {
    QTimer::singleShot(0, qApp, [act = std::move(act)] {
        QWidget *modal = QApplication::activeModalWidget();
        EXPECT_NE(modal, nullptr) << "no modal window opened";
        if (!modal)
            return;
        QPointer<QWidget> guard(modal);
        act(modal);
        if (guard && guard->isVisible())
            guard->close();
    });
}

} // namespace

// The service gone for several retry rounds with three chats open: each slot
// says it once in its transcript and greys its tab, no box is raised, and a
// message the agent sends meanwhile stays in the input and is said in the slot.
// Once the service answers again each slot says so once and the visitors'
// texts arrive.
TEST(AgentDay, AnOutageIsOneNoticePerSlotAndNoBox) {
    LiveConsole c;
    loggedIn(c);
    Visitor a(c.host), b(c.host), d(c.host);
    takeRequest(c, a, QStringLiteral("甲"), QStringLiteral("你好"));
    takeRequest(c, b, QStringLiteral("乙"), QStringLiteral("在吗"));
    takeRequest(c, d, QStringLiteral("丙"), QStringLiteral("请问"));
    for (int n = 1; n <= 3; ++n)
        pollSlot(c, n);
    c.chat->pageControl()->setCurrentIndex(1);

    c.host.scriptHttpError(QStringLiteral("GetChatLog"), 503, {}, -1);
    c.host.scriptHttpError(QStringLiteral("WriteLog"), 503, {}, -1);
    for (int round = 0; round < 4; ++round) {
        a.say(QStringLiteral("第%1句").arg(round));
        for (int n = 1; n <= 3; ++n)
            pollSlot(c, n);
    }
    QTest::keyClicks(c.chat->input(2), "one moment");
    c.chat->send(2);
    c.settle();

    QTabBar *tabs = c.chat->pageControl()->tabBar();
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(c.chat->dispatcher().state(n), SlotState::Stalled);
        EXPECT_EQ(c.chat->transcript(n)->Text().count(Disconnected), 1);
        EXPECT_EQ(tabs->tabTextColor(n - 1), QColor(0x80, 0x80, 0x80));
        EXPECT_EQ(tabs->tabToolTip(n - 1), QStringLiteral("网络连接错误！"));
    }
    EXPECT_TRUE(c.chat->input(2)->Text().contains("one moment")) << "the message is kept";
    EXPECT_TRUE(
        c.chat->transcript(2)->Text().contains(QStringLiteral("网络连接中断，消息未能发出，已放回输入框")));
    EXPECT_TRUE(c.prompter.shown.isEmpty()) << c.prompter.texts().join("; ").toStdString();
    saveScreen(c.chat, QStringLiteral("item1-outage-slot"));

    c.host.clearScripts();
    for (int round = 0; round < 2; ++round)
        for (int n = 1; n <= 3; ++n)
            pollSlot(c, n);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(c.chat->dispatcher().state(n), SlotState::Active);
        EXPECT_EQ(c.chat->transcript(n)->Text().count(Reconnected), 1);
        EXPECT_NE(tabs->tabTextColor(n - 1), QColor(0x80, 0x80, 0x80));
    }
    const QString first = c.chat->transcript(1)->Text();
    for (int round = 0; round < 4; ++round)
        EXPECT_TRUE(first.contains(QStringLiteral("第%1句").arg(round))) << round;
    EXPECT_TRUE(c.prompter.shown.isEmpty()) << c.prompter.texts().join("; ").toStdString();
}

// The agent types in 访客二 while a third visitor asks for a chat: the console
// plays its sound and marks the new tab, but 访客二 stays on screen with the
// focus and the text typed, and the next keystrokes land there.
TEST(AgentDay, ANewChatNeverMovesTheAgent) {
    LiveConsole c;
    Visitor a(c.host), b(c.host), d(c.host);
    takeRequest(c, a, QStringLiteral("甲"), QStringLiteral("你好"));
    takeRequest(c, b, QStringLiteral("乙"), QStringLiteral("在吗"));
    ASSERT_TRUE(c.chat->isVisible());
    c.chat->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.chat));
    c.chat->pageControl()->setCurrentIndex(1);
    c.chat->input(2)->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.chat->input(2)->hasFocus(); }));
    QTest::keyClicks(c.chat->input(2), "let me check");
    const QString typed = c.chat->input(2)->HTML();
    c.sound.played.clear();

    takeRequest(c, d, QStringLiteral("丙"), QStringLiteral("我也有问题"));
    EXPECT_EQ(c.sound.played, QStringList{QStringLiteral("2.wav")});
    EXPECT_EQ(c.chat->pageControl()->currentIndex(), 1) << "访客二 stays on screen";
    EXPECT_EQ(QApplication::focusWidget(), c.chat->input(2));
    EXPECT_EQ(c.chat->input(2)->HTML(), typed);
    QTabBar *tabs = c.chat->pageControl()->tabBar();
    EXPECT_TRUE(tabs->isTabVisible(2));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("访客三 (1)"));
    EXPECT_EQ(tabs->tabTextColor(2), QColor(0xc0, 0x00, 0x00));
    QTest::keyClicks(c.chat->input(2), ".");
    EXPECT_TRUE(c.chat->input(2)->Text().contains("let me check."));
    saveScreen(c.chat, QStringLiteral("item2-third-visitor-while-typing"));
}

// A file sent from a slot reaches the visitor as a link with the file's name
// and size, and with no second link that would open a page.
TEST(AgentDay, TheVisitorSeesTheFilesNameAndSize) {
    LiveConsole c;
    loggedIn(c);
    FtpServerProcess ftp;
    c.ctx.deploy.fileServerHost = QStringLiteral("127.0.0.1");
    c.ctx.deploy.ftpPort = ftp.port();
    c.ctx.deploy.fileServerHttpBase = c.host.baseUrl();
    Visitor v(c.host);
    takeRequest(c, v, QStringLiteral("丁"), QStringLiteral("请发资料"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("季度报告.pdf"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(716800, 'x'));
    }
    c.prompter.files = {path};
    onNextModal([&](QWidget *modal) {
        auto *window = qobject_cast<FileSendWindow *>(modal);
        ASSERT_NE(window, nullptr);
        window->findChild<QAction *>("TeEditButton1Button")->trigger();
        saveScreen(window, QStringLiteral("item5-file-window"));
        QTest::mouseClick(window->findChild<QPushButton *>("bsSkinButton1"), Qt::LeftButton);
        QPointer<FileSendWindow> open(window);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 20000));
    });
    c.chat->openFileSendWindow(1);
    ASSERT_EQ(c.prompter.texts(), QStringList{QStringLiteral("上传成功！")});

    const QStringList received = v.agentMessages();
    ASSERT_FALSE(received.isEmpty());
    const QString link = received.last();
    EXPECT_TRUE(link.contains(QStringLiteral(">接受</a>"))) << link.toStdString();
    EXPECT_TRUE(link.contains(QStringLiteral("季度报告.pdf (700.0 KB)"))) << link.toStdString();
    EXPECT_FALSE(link.contains(QStringLiteral("href=#"))) << link.toStdString();
    EXPECT_EQ(link.count(QStringLiteral("<a ")), 1) << link.toStdString();

    if (!qEnvironmentVariable("QORX_SCREENS").isEmpty()) {
        // What the visitor's page shows of it, and the dialog that chose the file.
        QLabel shown;
        shown.setTextFormat(Qt::RichText);
        shown.setText(link);
        shown.setMargin(12);
        shown.show();
        saveScreen(&shown, QStringLiteral("item5-visitor-link"));
        shown.hide();
        QFileDialog dialog(c.chat, FileSendWindow::DialogTitle, dir.path(), FileSendWindow::DialogFilter);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.show();
        QTest::qWait(300);
        saveScreen(&dialog, QStringLiteral("item5-file-dialog"));
        dialog.close();
    }
}
