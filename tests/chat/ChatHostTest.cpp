// One chat slot against the real local service host, through the slot's own
// SOAP client: visitor text in, the agent's message out, the visitor leaving,
// and the slot given back.
#include "console/chat/ChatWindow.h"
#include "console/chat/HtmlEdit.h"
#include "console/service/ServiceFactory.h"
#include "console/session/AppContext.h"
#include "core/Clock.h"
#include "tests/support/Doubles.h"
#include "tests/support/HostProcess.h"
#include "tests/support/Printers.h"
#include "tests/support/RecordingPrompter.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The slots' calls run on their own threads: waits for every reply.
void settle(const ChatWindow &w) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.callsInFlight(); }, 10000));
}

} // namespace

TEST(ChatAgainstHost, OneChatFromStartToClose) {
    HostProcess host;
    QTemporaryDir dir;
    RecordingPrompter prompter;
    FixedClock clock(QDateTime(QDate(2024, 3, 7), QTime(14, 30, 0)));
    AppContext ctx;
    ctx.prompter = &prompter;
    ctx.clock = &clock;
    ctx.programDir = dir.path();
    DeploySettings deploy;
    deploy.serviceBase = host.baseUrl();
    deploy.timeouts = {2000, 5000};
    // This must follow filling in deploy, because the sign-in below and the window's clients reach
    // the host through ctx.services.
    ctx.useServices(deploy);
    // The console signs in as its login window does; its clients share the session.
    EXPECT_EQ(ctx.services->login(ServiceClient::SignIn)->CheckUser("demo", "admin", "admin123", "1"),
              QStringLiteral("C1001"));
    ctx.session.companyCode = QStringLiteral("C1001");

    ChatWindow w(ctx);
    w.setAgentDisplayName(QStringLiteral("管理员"));
    QSignalSpy appended(&w, &ChatWindow::transcriptAppended);

    VisitorChat visitor;
    visitor.opening = QStringLiteral("你好");
    const QString code = host.queueChat("C1001", visitor);
    // Slot 1 is claimed in the dispatcher before startChat shows it; "V-77" is the name that
    // prefixes the visitor's lines, as in "[V-77]14:30:00".
    w.dispatcher().take(1, code, QStringLiteral("V-77"));
    w.startChat(1, QStringLiteral("访客一"), code,
                QStringLiteral("<span style=font-size:12px>[管理员]<br>你好</span><br>"), "127.0.0.1 本地");

    // Nothing yet; then the visitor's text arrives once.
    w.poll(1);
    // The first poll finds no visitor text and appends nothing; the third poll shows the same text
    // is not appended a second time.
    settle(w);
    host.addVisitorText(code, QStringLiteral("在吗？"));
    w.poll(1);
    settle(w);
    w.poll(1);
    settle(w);
    ASSERT_EQ(appended.size(), 2) << "the opening line and the visitor's text, once";
    EXPECT_EQ(appended[1][1].toString(), QStringLiteral("[V-77]14:30:00<br>在吗？<br>"));
    EXPECT_TRUE(w.transcript(1)->Text().contains(QStringLiteral("在吗？")));

    w.input(1)->AppendHTML(QStringLiteral("请稍等"));
    // The markup is read before the click because sending clears the input; the host must record
    // exactly this markup.
    const QString sent = w.input(1)->HTML();
    QTest::mouseClick(w.sendButton(1), Qt::LeftButton);
    settle(w);
    const QJsonArray messages = host.chat(code).value("agentMessages").toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toString(), sent);

    // Once the host marks the visitor gone, the next poll appends the leaving notice, disables
    // sending and stops this slot's timer.
    host.visitorLeft(code);
    w.poll(1);
    settle(w);
    EXPECT_EQ(appended.last()[1].toString(), QStringLiteral("[V-77]14:30:00<br>访客已经离开交谈.<br>"));
    EXPECT_FALSE(w.sendButton(1)->isEnabled());
    EXPECT_FALSE(w.pollTimer(1)->isActive());

    // This answers the close question with yes; the empty shown list at the end means no message
    // box appeared besides questions.
    prompter.answers = {true};
    QTest::mouseClick(w.closeButton(1), Qt::LeftButton);
    settle(w);
    const QList<HostCall> removed = host.calls("RemoveChatId");
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0].arg("u_id"), QStringLiteral("访客一"));
    EXPECT_EQ(removed[0].arg("chatcode"), code);
    EXPECT_EQ(removed[0].arg("c_id"), "C1001");
    // The slot given back goes to the end of the free list, under its lowercase name.
    EXPECT_EQ(w.dispatcher().freeSlots().last(), "tabsheet1");
    EXPECT_FALSE(w.pageControl()->isTabVisible(0));
    EXPECT_TRUE(prompter.shown.isEmpty()) << prompter.texts().join("; ").toStdString();
}
