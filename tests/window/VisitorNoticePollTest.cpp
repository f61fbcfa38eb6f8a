// The console's visitor notice poll without its window, over scripted ports.
#include "console/window/VisitorNoticePoll.h"
#include "console/session/Session.h"
#include "tests/support/Printers.h"
#include "tests/support/ScriptedPorts.h"

#include <QTest>

#include <gtest/gtest.h>

TEST(VisitorNoticePoll, HandsOverNoticesWithTheAccountAsTypedAndGoesOnAfterAFailure) {
    ScriptedCalls calls;
    ServiceScript script{{}, &calls};
    Session session;
    session.companyCode = QStringLiteral("C1001");
    session.agentAccount = QStringLiteral("admin");
    session.agentAccountAsTyped = QStringLiteral(" admin ");
    // Inline mode ends each pollNow's call before pollNow returns, so the three scripted replies
    // are used in order with no waiting.
    VisitorNoticePoll poll(
        ServiceChannel<NewViewerPort>(std::make_unique<ScriptedNewViewerPort>(&script), CallMode::Inline),
        session);
    QStringList notices;
    int failures = 0;
    QObject::connect(&poll, &VisitorNoticePoll::noticeArrived, [&](const QString &t) { notices << t; });
    QObject::connect(&poll, &VisitorNoticePoll::failed, [&] { ++failures; });
    EXPECT_EQ(poll.timer()->objectName(), QStringLiteral("Timer1"));
    poll.start();
    EXPECT_EQ(poll.timer()->interval(), 5000);

    // One reply per poll: an empty one emits nothing, text is handed over unchanged, and "!fail"
    // emits failed once.
    script.reply("CheckViewer", QString());
    script.reply("CheckViewer", QStringLiteral("<b>有新访客</b>进入网站"));
    script.reply("CheckViewer", QStringLiteral("!fail"));
    for (int i = 0; i < 3; ++i)
        poll.pollNow();
    EXPECT_EQ(notices, QStringList{QStringLiteral("<b>有新访客</b>进入网站")});
    EXPECT_EQ(failures, 1);
    // The failure neither stops the timer nor lengthens its 5000 ms interval.
    EXPECT_TRUE(poll.timer()->isActive());
    EXPECT_EQ(poll.timer()->interval(), 5000) << "no pauses for the notice poll";
    // Unlike the offline report, the poll sends agentAccountAsTyped with its spaces.
    EXPECT_EQ(calls.log, QList<QStringList>(3, {"CheckViewer", " admin ", "C1001"}));
}

TEST(VisitorNoticePoll, OneCallAtATimeAndNothingAfterStop) {
    ScriptedCalls calls;
    ServiceScript script{{}, &calls};
    Session session;
    // Worker mode runs the call off this thread, so the second pollNow comes while the first is
    // still in flight.
    VisitorNoticePoll poll(
        ServiceChannel<NewViewerPort>(std::make_unique<ScriptedNewViewerPort>(&script), CallMode::Worker),
        session);
    int signals = 0;
    QObject::connect(&poll, &VisitorNoticePoll::noticeArrived, [&] { ++signals; });
    QObject::connect(&poll, &VisitorNoticePoll::failed, [&] { ++signals; });
    script.reply("CheckViewer", QStringLiteral("!fail"));
    poll.start();
    poll.pollNow();
    // The second pollNow is ignored while a call is busy, so calls.ops() holds a single
    // CheckViewer.
    poll.pollNow();
    // Stopping before the failing reply arrives means no signal is emitted for it.
    poll.stop();
    // Waiting until the worker is done means a late signal would still be counted below.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !poll.busy(); }, 5000));
    EXPECT_EQ(calls.ops(), QStringList{"CheckViewer"});
    EXPECT_EQ(signals, 0);
    EXPECT_FALSE(poll.timer()->isActive());
}
