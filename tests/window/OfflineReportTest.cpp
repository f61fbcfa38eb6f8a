// The offline report as the console ends, over scripted ports.
#include "console/window/OfflineReport.h"
#include "console/session/Session.h"
#include "tests/support/Printers.h"
#include "tests/support/ScriptedPorts.h"

#include <QTest>

#include <gtest/gtest.h>

// The same checks run twice: once with an empty SetState reply and once with the scripted failure,
// so the report must finish alike either way.
TEST(OfflineReport, SentOnceWithTheTrimmedAccountAndDoneAnsweredOrNot) {
    for (const char *reply : {"", "!fail"}) {
        SCOPED_TRACE(reply);
        ScriptedCalls calls;
        ServiceScript script{{}, &calls};
        Session session;
        session.companyCode = QStringLiteral("C1001");
        session.agentAccount = QStringLiteral("admin");
        session.agentAccountAsTyped = QStringLiteral(" admin ");
        OfflineReport report(
            ServiceChannel<LoginPort>(std::make_unique<ScriptedLoginPort>(&script), CallMode::Worker),
            session);
        script.reply("SetState", QString::fromUtf8(reply));
        int done = 0;
        report.send([&] { ++done; });
        // This second send finds the report already sent: the log holds one SetState and the
        // callback runs only once.
        report.send([&] { ++done; });
        EXPECT_TRUE(report.sent());
        EXPECT_TRUE(QTest::qWaitFor([&] { return done > 0; }, 5000));
        EXPECT_TRUE(report.done());
        EXPECT_EQ(done, 1);
        // The call carries the trimmed agentAccount, not agentAccountAsTyped, with "0" and the
        // company code.
        EXPECT_EQ(calls.log, (QList<QStringList>{{"SetState", "admin", "0", "C1001"}}));
    }
}

TEST(OfflineReport, WithoutAClientItIsDoneAtOnce) {
    Session session;
    // A default channel has no client, so send runs the callback before it returns.
    OfflineReport report(ServiceChannel<LoginPort>{}, session);
    int done = 0;
    report.send([&] { ++done; });
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(report.done());
}
