// The mailbox kept fresh over scripted ports and a copy of the delivered
// database: what a fetch asks and stores, the count of messages not yet seen,
// and a failure said once, tried again sooner, and the recovery.
#include "console/mailbox/MailboxRefresh.h"
#include "console/session/Session.h"
#include "tests/data/DatabaseCopy.h"
#include "tests/support/ScriptedPorts.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

// One left message as GetLeaveMsg sends it: 15 fields split by "|".
QString record(const QString &id) {
    return QStringList{id,         "V" + id, "2024-02-03 10:11:12",
                       "王五",     "139",    "w@x.cn",
                       "主题",     "内容",   "10.0.0.1",
                       "kw",       "IE",     "百度",
                       "1024*768", "x",      "北京"}
        .join(QLatin1Char('|'));
}

struct Refresh : DatabaseCopy {
    ScriptedCalls calls;
    ServiceScript script{{}, &calls};
    Session session;
    ServiceChannel<ChatServicePort> channel{std::make_unique<ScriptedChatPort>(&script), CallMode::Inline};
    MailboxRefresh refresh{session, channel, dm->mailInsert};
    QStringList said; // the signals, in order

    Refresh() {
        session.companyCode = QStringLiteral("C1001");
        session.agentAccount = QStringLiteral("admin");
        session.agentAccountAsTyped = QStringLiteral(" admin");
        QObject::connect(&refresh, &MailboxRefresh::newMessages, &refresh,
                         [this](int n) { said << QStringLiteral("new %1").arg(n); });
        QObject::connect(&refresh, &MailboxRefresh::unseenChanged, &refresh,
                         [this](int n) { said << QStringLiteral("unseen %1").arg(n); });
        QObject::connect(&refresh, &MailboxRefresh::fetchFailed, &refresh,
                         [this](const QString &t) { said << "failed: " + t; });
        QObject::connect(&refresh, &MailboxRefresh::fetchRecovered, &refresh,
                         [this] { said << "recovered"; });
    }
    QStringList stored() { return column(QStringLiteral("select 留言编号 from 留言信箱 order by 编号")); }
};

} // namespace

TEST(MailboxRefresh, StoresWhatArrivesAndCountsItUntilSeen) {
    Refresh r;
    const int before = int(r.stored().size());
    r.refresh.fetch(); // not started: nothing is asked
    EXPECT_TRUE(r.calls.log.isEmpty());

    r.refresh.start();
    EXPECT_TRUE(r.refresh.timer()->isActive());
    EXPECT_EQ(r.refresh.timer()->interval(), MailboxRefresh::IntervalMs);
    r.script.reply("GetLeaveMsg", record("31") + "#" + record("32"));
    r.refresh.fetch();
    r.refresh.fetch(); // nothing more: the service hands each message out once
    EXPECT_EQ(r.calls.log,
              (QList<QStringList>{{"GetLeaveMsg", " admin", "C1001"}, {"GetLeaveMsg", " admin", "C1001"}}));
    EXPECT_EQ(r.stored().mid(before), (QStringList{"31", "32"}));
    EXPECT_EQ(r.column(QStringLiteral("select 回复 from 留言信箱 where 留言编号='31'")), QStringList{"0"});
    EXPECT_EQ(r.said, (QStringList{"new 2", "unseen 2"}));
    EXPECT_EQ(r.refresh.unseen(), 2);

    r.script.reply("GetLeaveMsg", record("33"));
    r.refresh.fetch();
    EXPECT_EQ(r.refresh.unseen(), 3);
    r.refresh.markSeen();
    r.refresh.markSeen();
    EXPECT_EQ(r.said, (QStringList{"new 2", "unseen 2", "new 1", "unseen 3", "unseen 0"}));

    r.refresh.stop();
    EXPECT_FALSE(r.refresh.timer()->isActive());
    r.refresh.fetch();
    EXPECT_EQ(r.calls.log.size(), 3);
}

TEST(MailboxRefresh, AFailureIsSaidOnceAndTriedAgainSooner) {
    Refresh r;
    r.refresh.start();
    for (const char *reply : {"!fail", "!fail"})
        r.script.reply("GetLeaveMsg", QString::fromLatin1(reply));
    r.refresh.fetch();
    EXPECT_EQ(r.refresh.timer()->interval(), MailboxRefresh::RetryMs);
    r.refresh.fetch();
    // A reply cut short: the whole record before it is kept, the failure stands.
    r.script.reply("GetLeaveMsg", record("41") + "#41|V41");
    r.refresh.fetch();
    EXPECT_EQ(r.refresh.timer()->interval(), MailboxRefresh::RetryMs);
    r.script.reply("GetLeaveMsg", record("42"));
    r.refresh.fetch();
    EXPECT_EQ(r.refresh.timer()->interval(), MailboxRefresh::IntervalMs);
    EXPECT_EQ(r.said, (QStringList{"failed: 留言获取失败，稍后自动重试", "new 1", "unseen 1", "new 1",
                                   "unseen 2", "recovered"}));
    EXPECT_TRUE(r.stored().contains(QStringLiteral("41")));
    EXPECT_TRUE(r.stored().contains(QStringLiteral("42")));
}
