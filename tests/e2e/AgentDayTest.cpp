// An agent's day at the console against a real local service host: an outage
// is said once per slot and raises no box, a new chat never takes the agent
// from the chat he is typing in, and a file reaches the visitor with its name
// and size. With QORX_SCREENS set to a folder, the tests also save pictures of
// what they show there (run under Xvfb for the whole screen).
#include "console/chat/FileSendWindow.h"
#include "console/chat/HtmlEdit.h"
#include "console/desk/AgentDesk.h"
#include "console/session/SessionKeeper.h"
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

namespace {

// The chat window active, slot n on screen as the agent's click shows it.
void agentShows(LiveConsole &c, int n) {
    c.chat->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.chat));
    QTabBar *tabs = c.chat->pageControl()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(n - 1).center());
    ASSERT_EQ(c.chat->pageControl()->currentIndex(), n - 1);
}

// What the agent types goes wherever the keyboard is.
void typeOn(const QString &text) {
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClicks(focus, text);
}

} // namespace

// The agent sends and goes on typing, before and after the echo, and again when
// the echo comes late while he has gone to another visitor: every key lands in
// the input he is typing in.
TEST(AgentDay, KeysTypedAfterASendAreNeverLost) {
    LiveConsole c;
    loggedIn(c);
    Visitor a(c.host), b(c.host);
    takeRequest(c, a, QStringLiteral("甲"), QStringLiteral("你好"));
    takeRequest(c, b, QStringLiteral("乙"), QStringLiteral("在吗"));
    agentShows(c, 1);
    EXPECT_EQ(QApplication::focusWidget(), c.chat->input(1)) << "the tab switched to takes the keys";
    EXPECT_FALSE(c.chat->input(1)->placeholderText().isEmpty());

    typeOn(QStringLiteral("first"));
    QTest::mouseClick(c.chat->sendButton(1), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), c.chat->input(1));
    typeOn(QStringLiteral("second"));
    c.settle(); // the echo
    EXPECT_EQ(QApplication::focusWidget(), c.chat->input(1));
    typeOn(QStringLiteral(" third"));
    EXPECT_EQ(c.chat->input(1)->Text().trimmed(), QStringLiteral("second third"));
    EXPECT_TRUE(c.chat->transcript(1)->Text().contains(QStringLiteral("first")));

    // A late echo while the agent writes to the other visitor.
    c.host.scriptDelay(QStringLiteral("WriteLog"), 400);
    QTest::mouseClick(c.chat->sendButton(1), Qt::LeftButton);
    agentShows(c, 2);
    typeOn(QStringLiteral("for b"));
    c.settle();
    EXPECT_EQ(c.chat->pageControl()->currentIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), c.chat->input(2));
    typeOn(QStringLiteral(" more"));
    EXPECT_EQ(c.chat->input(2)->Text().trimmed(), QStringLiteral("for b more"));
    EXPECT_TRUE(c.chat->input(1)->Text().trimmed().isEmpty());
    EXPECT_TRUE(c.chat->transcript(1)->Text().contains(QStringLiteral("second third")));
}

// The agent closes 访客一 and is shown its neighbour at once; he goes on to
// 访客三 and types while the close is out. Its late answer moves nothing.
TEST(AgentDay, AChatClosedLateNeverMovesTheAgent) {
    LiveConsole c;
    loggedIn(c);
    Visitor a(c.host), b(c.host), d(c.host);
    takeRequest(c, a, QStringLiteral("甲"), QStringLiteral("你好"));
    takeRequest(c, b, QStringLiteral("乙"), QStringLiteral("在吗"));
    takeRequest(c, d, QStringLiteral("丙"), QStringLiteral("请问"));
    agentShows(c, 1);

    c.host.scriptDelay(QStringLiteral("RemoveChatId"), 500);
    c.prompter.answers = {true};
    QTest::mouseClick(c.chat->closeButton(1), Qt::LeftButton);
    EXPECT_EQ(c.chat->pageControl()->currentIndex(), 1) << "its neighbour at once";
    EXPECT_EQ(QApplication::focusWidget(), c.chat->input(2));
    agentShows(c, 3);
    typeOn(QStringLiteral("for c"));
    c.settle();

    EXPECT_EQ(c.chat->dispatcher().state(1), SlotState::Free);
    EXPECT_EQ(c.chat->pageControl()->currentIndex(), 2);
    EXPECT_EQ(QApplication::focusWidget(), c.chat->input(3));
    typeOn(QStringLiteral(" more"));
    EXPECT_EQ(c.chat->input(3)->Text().trimmed(), QStringLiteral("for c more"));
    EXPECT_TRUE(c.chat->input(2)->Text().trimmed().isEmpty());
    EXPECT_TRUE(c.prompter.shown.isEmpty()) << c.prompter.texts().join("; ").toStdString();
}

// Closing the chat window from the window manager asks once; no request is
// handed over while its chats are being ended, so it is not asked again.
TEST(AgentDay, TheChatWindowsCloseAsksOnce) {
    LiveConsole c;
    loggedIn(c);
    Visitor a(c.host), b(c.host);
    takeRequest(c, a, QStringLiteral("甲"), QStringLiteral("你好"));
    c.host.scriptDelay(QStringLiteral("RemoveChatId"), 500);
    b.start(QStringLiteral("乙"), QStringLiteral("在吗"));

    c.prompter.answers = {true, true};
    c.chat->close();
    c.main->pollChatRequest(); // a poll meanwhile hands nothing over
    c.settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !c.chat->isVisible(); }, 5000));
    EXPECT_EQ(c.prompter.questions.size(), 1) << c.prompter.questions.join("; ").toStdString();
    EXPECT_FALSE(c.chat->hasOpenChats());

    // The poll goes on afterwards: the waiting visitor is handed over.
    c.main->pollChatRequest();
    c.settle();
    EXPECT_TRUE(c.chat->isVisible());
    EXPECT_EQ(c.chat->dispatcher().state(1), SlotState::Active);
    EXPECT_EQ(c.prompter.questions.size(), 1);
}

// The host ends the console's session (the idle limit passed): the console
// signs in again by itself and the chat carries on. When signing in again is
// refused, the login window says why, the chat stays in its slot, and the
// agent's own sign-in carries the same day on.
TEST(AgentDay, AnEndedSessionIsRenewedOrAskedFor) {
    LiveConsole c;
    loggedIn(c);
    AgentDesk *desk = c.assembly->desk();
    ASSERT_NE(desk, nullptr);
    desk->keeper().setMinimumGap(0);
    Visitor a(c.host);
    takeRequest(c, a, QStringLiteral("甲"), QStringLiteral("你好"));
    const QString code = c.chat->chatCode(1);
    auto *status = c.main->findChild<QLabel *>(QStringLiteral("statusConnection"));

    c.host.endSessions();
    a.say(QStringLiteral("过期以后"));
    pollSlot(c, 1);
    EXPECT_TRUE(c.chat->transcript(1)->Text().contains(QStringLiteral("过期以后")));
    EXPECT_EQ(status->text(), QStringLiteral("已    经    连    机"));
    EXPECT_FALSE(c.assembly->login().isVisible());
    EXPECT_TRUE(c.prompter.shown.isEmpty()) << c.prompter.texts().join("; ").toStdString();

    c.host.endSessions();
    c.host.scriptReply(QStringLiteral("CheckUser"), QString(), 1);
    a.say(QStringLiteral("重新登录以后"));
    pollSlot(c, 1);
    EXPECT_TRUE(c.assembly->login().isVisible());
    auto *reason = c.assembly->login().findChild<QLabel *>(QStringLiteral("signInReason"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_FALSE(reason->text().isEmpty());
    EXPECT_EQ(status->text(), QStringLiteral("登录已失效，请重新登录"));
    EXPECT_EQ(c.chat->chatCode(1), code);
    saveScreen(&c.assembly->login(), QStringLiteral("session-refused-login"));

    ConsoleWindow *console = c.assembly->console();
    QTest::mouseClick(c.assembly->login().findChild<QPushButton *>("bsSkinButton1"), Qt::LeftButton);
    c.settle();
    EXPECT_EQ(c.assembly->console(), console) << "the same day carries on";
    EXPECT_FALSE(c.assembly->login().isVisible());
    EXPECT_EQ(c.chat->chatCode(1), code);
    EXPECT_TRUE(c.chat->transcript(1)->Text().contains(QStringLiteral("重新登录以后")));
    EXPECT_EQ(status->text(), QStringLiteral("已    经    连    机"));
}
