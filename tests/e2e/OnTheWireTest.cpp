// The console against a local service host that is slow, failing or gone for a
// while: the window keeps answering, no chat or visitor text is lost, and a
// window closed with a call on its way is safe.
#include "console/chat/HtmlEdit.h"
#include "tests/e2e/LiveConsole.h"
#include "tests/support/Printers.h"

#include <QLabel>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

const QString NetworkError = QStringLiteral("网络连接错误！");

// Hands the visitor's request to the console's next free slot; the test drives
// the slots' polls itself.
void takeRequest(LiveConsole &c, Visitor &v, const QString &name, const QString &text) {
    v.start(name, text);
    c.main->pollChatRequest();
    c.settle();
    for (int n = 1; n <= ChatWindow::SlotCount; ++n)
        c.chat->pollTimer(n)->stop();
}

void pollSlot(LiveConsole &c, int n) {
    c.chat->poll(n);
    c.settle();
}

} // namespace

// While one slot's poll waits five seconds at the service, the agent switches
// slots and types, and another slot's message goes out at once.
TEST(OnTheWire, AFiveSecondReplyHoldsUpNoOtherSlot) {
    LiveConsole c;
    Visitor first(c.host), second(c.host);
    takeRequest(c, first, QStringLiteral("甲"), QStringLiteral("在吗"));
    takeRequest(c, second, QStringLiteral("乙"), QStringLiteral("你好"));
    pollSlot(c, 1); // what the visitor said on starting
    c.host.clearCalls();
    first.say(QStringLiteral("慢一点的回答"));

    c.host.scriptDelay(QStringLiteral("GetChatLog"), 5000);
    c.chat->poll(1);
    c.chat->pageControl()->setCurrentIndex(1);
    QTest::keyClicks(c.chat->input(2), "on my way");
    EXPECT_TRUE(c.chat->input(2)->Text().contains(QStringLiteral("on my way")));
    c.chat->send(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.agentMessages().size() == 1; }, 4000));
    EXPECT_TRUE(second.agentMessages()[0].contains(QStringLiteral("on my way")));
    EXPECT_TRUE(c.chat->callsInFlight()) << "slot 1's poll is still on its way";
    EXPECT_TRUE(c.chat->input(2)->Text().trimmed().isEmpty());

    // A second tick while the poll waits starts no second call.
    c.chat->poll(1);
    c.settle();
    int firstSlotPolls = 0;
    for (const HostCall &call : c.host.calls(QStringLiteral("GetChatLog")))
        firstSlotPolls += call.arg("chatcode") == c.chat->chatCode(1).trimmed() ? 1 : 0;
    EXPECT_EQ(firstSlotPolls, 1);
    EXPECT_TRUE(c.chat->transcript(1)->Text().contains(QStringLiteral("慢一点的回答")))
        << c.chat->transcript(1)->Text().toStdString() << " // "
        << c.chat->transcript(2)->Text().toStdString();
    EXPECT_TRUE(c.chat->hasUnread(1)) << "it arrived while slot 2 was on screen";
}

// A chat poll that fails marks the slot and says so once; the texts the visitor
// sent meanwhile arrive in order once the service answers again. The request
// poll does the same and the open chats stay.
TEST(OnTheWire, TheServiceGoneForAWhileCostsNoChatAndNoText) {
    LiveConsole c;
    Visitor v(c.host);
    takeRequest(c, v, QStringLiteral("丙"), QStringLiteral("第一句"));

    c.host.scriptHttpError(QStringLiteral("GetChatLog"), 503, {}, -1);
    c.host.scriptFault(QStringLiteral("GetChatId"), QStringLiteral("down"), QStringLiteral("soap:Server"),
                       -1);
    const QStringList said = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")};
    for (const QString &text : said) {
        v.say(text);
        pollSlot(c, 1);
        c.main->pollChatRequest();
        c.settle();
    }
    EXPECT_EQ(c.prompter.texts().count(NetworkError), 0)
        << "no box for an outage: the slot says it in its transcript, the requests in the status bar";
    EXPECT_EQ(c.chat->dispatcher().state(1), SlotState::Stalled);
    EXPECT_EQ(c.chat->pageControl()->tabBar()->tabToolTip(0), NetworkError);
    EXPECT_EQ(c.chat->transcript(1)->Text().count(QStringLiteral("网络连接中断，正在重新连接…")), 1);
    auto *status = c.main->findChild<QLabel *>(QStringLiteral("statusConnection"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("服务无法连接，正在重试"));
    EXPECT_EQ(c.quits, 0);
    EXPECT_EQ(c.chat->chatCodeEdit(1)->text().isEmpty(), false) << "the chat stays";

    c.host.clearScripts();
    pollSlot(c, 1);
    c.main->pollChatRequest();
    c.settle();
    EXPECT_EQ(c.chat->dispatcher().state(1), SlotState::Active);
    EXPECT_TRUE(c.chat->pollTimer(1)->isActive());
    EXPECT_EQ(status->text(), QStringLiteral("已    经    连    机"));
    const QString text = c.chat->transcript(1)->Text();
    EXPECT_TRUE(text.contains(QStringLiteral("网络连接已恢复")));
    qsizetype at = text.indexOf(QStringLiteral("网络连接已恢复"));
    for (const QString &t : said) {
        const qsizetype next = text.indexOf(t, at);
        EXPECT_GT(next, at) << t.toStdString() << " in order: " << text.toStdString();
        at = next;
    }
    EXPECT_EQ(c.prompter.texts().count(NetworkError), 0) << "recovery raises no box either";

    // The request poll hands new requests over again.
    Visitor next(c.host);
    takeRequest(c, next, QStringLiteral("丁"), QStringLiteral("我也在"));
    EXPECT_TRUE(c.chat->transcript(2)->Text().contains(QStringLiteral("我也在")));
}

// Closing a slot while its poll is on its way ends the chat after the poll; the
// poll's late reply is dropped, not shown in the freed slot.
TEST(OnTheWire, ClosingASlotWithItsPollOnTheWay) {
    LiveConsole c;
    Visitor v(c.host);
    takeRequest(c, v, QStringLiteral("戊"), QStringLiteral("你好"));
    v.say(QStringLiteral("迟到的话"));
    c.host.scriptDelay(QStringLiteral("GetChatLog"), 1500);
    c.chat->poll(1);
    c.prompter.answers = {true};
    c.chat->closeSlot(1);
    EXPECT_FALSE(c.chat->closeButton(1)->isEnabled()) << "ending";
    c.settle();
    EXPECT_EQ(c.host.calls(QStringLiteral("RemoveChatId")).size(), 1);
    EXPECT_EQ(c.chat->dispatcher().state(1), SlotState::Free);
    EXPECT_FALSE(c.chat->transcript(1)->Text().contains(QStringLiteral("迟到的话")));
    EXPECT_TRUE(c.chat->closeButton(1)->isEnabled());
}

// Closing the console reports the agent offline and ends the application when
// the service has answered, the window gone meanwhile; "退出" sends nothing.
TEST(OnTheWire, ClosingTheConsoleAndQuitting) {
    {
        LiveConsole c;
        c.host.clearCalls();
        c.host.scriptDelay(QStringLiteral("SetState"), 1500);
        c.main->close();
        EXPECT_FALSE(c.main->isVisible());
        EXPECT_EQ(c.quits, 0) << "waits for the offline report";
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.quits == 1; }, 10000));
        const QList<HostCall> states = c.host.calls(QStringLiteral("SetState"));
        ASSERT_EQ(states.size(), 1);
        EXPECT_EQ(states[0].arg("state"), QStringLiteral("0"));
    }
    {
        LiveConsole c;
        c.host.clearCalls();
        c.main->quitWithoutReport();
        c.settle();
        EXPECT_EQ(c.quits, 1);
        EXPECT_TRUE(c.host.calls(QStringLiteral("SetState")).isEmpty());
    }
}

// The windows dropped while calls wait at the service: nothing waits for them
// and no late reply reaches a window that is gone.
TEST(OnTheWire, WindowsDroppedWithCallsOnTheirWay) {
    LiveConsole c;
    Visitor v(c.host);
    takeRequest(c, v, QStringLiteral("己"), QStringLiteral("你好"));
    c.host.scriptDelay(QStringLiteral("GetChatLog"), 20000);
    c.host.scriptDelay(QStringLiteral("GetChatId"), 20000);
    c.chat->poll(1);
    c.main->pollChatRequest();
    ASSERT_TRUE(c.chat->callsInFlight());
    ASSERT_TRUE(c.main->callsInFlight());
    c.assembly.reset();
    QTest::qWait(0); // any reply posted meanwhile is delivered to nobody
    SUCCEED();
}

// Minimised to the tray, the console and the chat window go; texts arriving
// meanwhile are counted on the tray icon, and a click brings both back.
TEST(OnTheWire, TrayIconCountsUnreadTexts) {
    LiveConsole c;
    Visitor v(c.host);
    takeRequest(c, v, QStringLiteral("庚"), QStringLiteral("你好"));
    ASSERT_TRUE(c.chat->isVisible());
    c.main->findChild<QToolButton *>(QStringLiteral("minimizeToTray"))->click();
    EXPECT_FALSE(c.main->isVisible());
    EXPECT_FALSE(c.chat->isVisible());

    v.say(QStringLiteral("一"));
    pollSlot(c, 1);
    v.say(QStringLiteral("二"));
    pollSlot(c, 1);
    EXPECT_EQ(c.chat->unreadTexts(), 2);
    QSystemTrayIcon *tray = c.main->trayIcon();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->toolTip().contains(QStringLiteral("2 条新消息"))) << tray->toolTip().toStdString();

    Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(c.main->isVisible());
    EXPECT_TRUE(c.chat->isVisible());
    EXPECT_EQ(c.chat->unreadTexts(), 0) << "the slot on screen is read";
    EXPECT_FALSE(tray->toolTip().contains(QStringLiteral("新消息")));
}
