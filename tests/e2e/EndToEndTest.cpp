// The console's main job against the real local service host: an agent logs in,
// is told of a visitor's chat request, talks with the visitor, who leaves, and
// closes the chat; then six requests meet five slots.
#include "console/chat/HtmlEdit.h"
#include "core/HttpClient.h"
#include "tests/e2e/LiveConsole.h"
#include "tests/support/ConsoleTestBed.h"
#include "tests/support/HostProcess.h"
#include "tests/support/Printers.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// The whole path on one slot: login, a request handed over, a visitor text polled in, the agent's
// reply sent, the visitor's leave seen, and the slot closed.
TEST(EndToEnd, AgentAndVisitorChatThenTheVisitorLeavesAndTheSlotIsClosed) {
    LiveConsole c;
    // The login's message is the only box; the test checks the same list at its end, so the chat
    // itself raises none.
    ASSERT_EQ(c.prompter.texts(), QStringList{QStringLiteral("成功登录系统！")});
    EXPECT_EQ(c.chat->agentDisplayName(), QStringLiteral("管理员"));
    EXPECT_EQ(c.dm->mailListing->RecordCount(), 2); // the demo's left messages

    Visitor v(c.host);
    v.start(QStringLiteral("小王"), QStringLiteral("想咨询价格"));
    // The test drives the one request poll that hands this visitor to slot 1, and settle lets the
    // reply arrive.
    c.main->pollChatRequest();
    c.settle();
    EXPECT_EQ(c.main->visitorList()->model()->rowCount(), 1);
    EXPECT_TRUE(c.chat->isVisible());
    EXPECT_TRUE(c.chat->transcript(1)->Text().contains(QStringLiteral("想咨询价格")));
    EXPECT_EQ(c.sound.played, QStringList{QStringLiteral("2.wav")});

    v.say(QStringLiteral("请问有优惠吗？"));
    c.chat->poll(1);
    c.settle();
    EXPECT_TRUE(c.chat->transcript(1)->Text().contains(QStringLiteral("请问有优惠吗？")));
    // A second poll with nothing new must not repeat the text, so the count must stay at one.
    c.chat->poll(1); // delivered once
    c.settle();
    EXPECT_EQ(c.chat->transcript(1)->Text().count(QStringLiteral("请问有优惠吗？")), 1);

    c.chat->input(1)->AppendHTML(QStringLiteral("有的，<b>九折</b>。"));
    c.chat->send(1);
    c.settle();
    const QStringList answers = v.agentMessages();
    ASSERT_EQ(answers.size(), 1);
    EXPECT_TRUE(answers[0].contains(QStringLiteral("九折")));
    EXPECT_TRUE(c.chat->transcript(1)->Text().contains(QStringLiteral("[管理员]")));

    // Once the leave is polled, the slot stops sending and stops its own poll timer.
    v.leave();
    c.chat->poll(1);
    c.settle();
    EXPECT_TRUE(c.chat->transcript(1)->Text().contains(QStringLiteral("访客已经离开交谈.")));
    EXPECT_FALSE(c.chat->sendButton(1)->isEnabled());
    EXPECT_FALSE(c.chat->pollTimer(1)->isActive());

    // The queued true answers the confirmation that closing the slot asks for.
    c.prompter.answers.push_back(true);
    c.chat->closeSlot(1);
    c.settle();
    const QList<HostCall> removed = c.host.calls(QStringLiteral("RemoveChatId"));
    ASSERT_EQ(removed.size(), 1);
    // The host is told the slot's visitor name, 访客一, not 小王, the name the visitor gave on
    // starting.
    EXPECT_EQ(removed[0].arg("u_id"), QStringLiteral("访客一"));
    // The freed slot goes to the end of the free list.
    EXPECT_EQ(c.chat->dispatcher().freeSlots().last(), QStringLiteral("tabsheet1"));
    EXPECT_EQ(c.prompter.texts(), QStringList{QStringLiteral("成功登录系统！")});
}

// All six chats are queued for one company before any poll, each with its own opening and address.
TEST(EndToEnd, SixRequestsAgainstFiveSlotsGiveTheSixthTheBusyReply) {
    LiveConsole c;
    QStringList codes;
    for (int i = 1; i <= 6; ++i) {
        VisitorChat request;
        request.opening = QStringLiteral("访客%1").arg(i);
        request.ip = QStringLiteral("10.0.0.%1").arg(i);
        request.region = QStringLiteral("北京");
        codes << c.host.queueChat(QStringLiteral("C1001"), request);
    }
    // One poll per request, so slots 1 to 5 take the first five codes in queue order.
    for (int i = 1; i <= 6; ++i) {
        c.main->pollChatRequest();
        c.settle();
    }
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(c.chat->chatCodeEdit(n)->text(), codes[n - 1]);
    // The sixth gets just the busy reply yet still shows in the visitor list, which has six rows.
    const QJsonObject sixth = c.host.chat(codes[5]);
    const QJsonArray messages = sixth.value("agentMessages").toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(
        messages[0].toString().startsWith(QStringLiteral("<span style=font-size:12px>客服正忙请稍后...")))
        << messages[0].toString().toStdString();
    EXPECT_EQ(c.main->visitorList()->model()->rowCount(), 6);
    // Full slots raise no box either.
    EXPECT_TRUE(c.prompter.texts() == QStringList{QStringLiteral("成功登录系统！")});
}
