// The console window against its own qorx-host: an outage of the service and
// ending the console with chats open.
#include "console/desk/AgentDesk.h"
#include "console/window/ChatRequestPoll.h"
#include "tests/support/AdminFixture.h"

#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>

#include <gtest/gtest.h>

namespace {

// Shown, its start-up done; the test drives the polls itself.
struct ShownConsole : HostConsole {
    ShownConsole() {
        main->show();
        settle();
        main->requestTimer()->stop();
        main->noticeTimer()->stop();
        prompter.shown.clear();
        host.clearCalls();
    }
    QString takeRequest() {
        const QString code = host.queueChat(QStringLiteral("C1001"));
        main->pollChatRequest();
        settle();
        return code;
    }
};

} // namespace

// Several rounds of polls fail while the service answers with errors: no
// message box at all, the status bar says it with its text whole, the open
// chat stays; when the service answers again that is said once.
TEST(ConsoleWindowOnHost, AnOutageIsOneNoticeInTheStatusBar) {
    ShownConsole c;
    const QString code = c.takeRequest();
    ASSERT_EQ(c.chat->chatCode(1), code);
    auto *status = c.ctl<QLabel>("statusConnection");
    QSignalSpy recovered(&c.main->desk().requestPoll(), &ChatRequestPoll::recovered);

    for (const char *op : {"GetChatId", "CheckViewer"})
        c.host.scriptHttpError(QLatin1String(op), 503, QString(), -1);
    for (int round = 0; round < 4; ++round) {
        c.main->pollChatRequest();
        c.main->pollVisitorNotice();
        c.settle();
        EXPECT_EQ(status->text(), QStringLiteral("服务无法连接，正在重试"));
        EXPECT_TRUE(status->isVisible());
        EXPECT_GE(status->contentsRect().width(), status->fontMetrics().horizontalAdvance(status->text()))
            << "the text is shown whole";
    }
    EXPECT_GE(c.host.calls(QStringLiteral("GetChatId")).size(), 4); // the timer may add one
    EXPECT_TRUE(c.prompter.shown.isEmpty()) << c.prompter.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(c.chat->chatCode(1), code) << "the open chat stays";

    c.host.clearScripts();
    for (int round = 0; round < 3; ++round) {
        c.main->pollChatRequest();
        c.settle();
    }
    EXPECT_EQ(recovered.count(), 1);
    EXPECT_EQ(status->text(), QStringLiteral("已    经    连    机"));
    EXPECT_EQ(c.main->requestTimer()->interval(), 5000);
    EXPECT_TRUE(c.prompter.shown.isEmpty());
}

// Closing the console (or 退出) with chats open: the poll on its way is handed
// over first, then the one question; while the chats are being ended no
// request is asked for, and every chat is ended at the service.
TEST(ConsoleWindowOnHost, EndingWithChatsOpenStopsTheRequestPollFirst) {
    for (bool viaQuit : {false, true}) {
        SCOPED_TRACE(viaQuit ? "退出" : "closing the window");
        ShownConsole c;
        const QString first = c.takeRequest();
        const QString second = c.takeRequest();
        const QString third = c.host.queueChat(QStringLiteral("C1001"));
        c.host.clearCalls();
        c.main->requestTimer()->start();
        c.host.scriptDelay(QStringLiteral("GetChatId"), 500);
        c.host.scriptDelay(QStringLiteral("RemoveChatId"), 800, -1);
        c.main->pollChatRequest(); // on its way as the agent ends the console
        c.prompter.answers = {true};
        if (viaQuit)
            c.main->findChild<QAction *>("N13")->trigger();
        else
            c.main->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !c.prompter.questions.isEmpty(); }, 10000));
        EXPECT_EQ(c.chat->chatCode(3), third) << "the request on its way was handed over before the question";
        // Meanwhile the chats are being ended: no poll goes out.
        EXPECT_FALSE(c.main->requestTimer()->isActive());
        const QString waiting = c.host.queueChat(QStringLiteral("C1001"));
        c.main->pollChatRequest();
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.quits == 1; }, 15000));
        c.settle();

        EXPECT_EQ(c.prompter.questions.size(), 1);
        EXPECT_EQ(c.host.calls(QStringLiteral("GetChatId")).size(), 1);
        EXPECT_EQ(c.host.calls(QStringLiteral("RemoveChatId")).size(), 3);
        for (const QString &code : {first, second, third})
            EXPECT_EQ(c.host.chat(code).value(QStringLiteral("state")).toString(), QStringLiteral("closed"))
                << code.toStdString();
        EXPECT_EQ(c.host.chat(waiting).value(QStringLiteral("state")).toString(), QStringLiteral("queued"))
            << "a request queued meanwhile is left for the other agents";
        EXPECT_EQ(c.host.calls(QStringLiteral("SetState")).size(), viaQuit ? 0 : 1);
    }
}
