// The console's start-up steps and the mailbox synchronisation, without the
// console window: scripted ports and a copy of the delivered qorv.mdb.
#include "console/window/SessionLoader.h"
#include "console/data/DataModule.h"
#include "console/mailbox/MailboxSync.h"
#include "console/session/Session.h"
#include "contract/ServiceError.h"
#include "tests/support/Printers.h"
#include "tests/support/ScriptedPorts.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Loader {
    QTemporaryDir dir;
    QString previous = QDir::currentPath();
    std::unique_ptr<DataModule> dm;
    ScriptedCalls calls;
    ServiceScript script{{}, &calls};
    // The replies come back through the clients' own threads, as they do in
    // the console.
    ServiceChannel<AppFunPort> agentInfo{std::make_unique<ScriptedAppFunPort>(&script), CallMode::Worker};
    ServiceChannel<ChatServicePort> chat{std::make_unique<ScriptedChatPort>(&script), CallMode::Worker};
    Session session;

    Loader() {
        const QString mdb = dir.filePath(QStringLiteral("qorv.mdb"));
        QFile::copy(QStringLiteral(QORV_MDB), mdb);
        QFile::setPermissions(mdb, QFile::ReadOwner | QFile::WriteOwner);
        QDir::setCurrent(dir.path());
        dm = std::make_unique<DataModule>();
        session.companyCode = QStringLiteral("C1001");
        session.siteAccount = QStringLiteral("demo");
        session.agentAccount = QStringLiteral("admin");
        session.agentAccountAsTyped = QStringLiteral(" admin ");
    }
    ~Loader() {
        dm.reset();
        QDir::setCurrent(previous);
    }
    SessionLoad run() {
        QObject receiver;
        std::optional<SessionLoad> load;
        SessionLoader(session, agentInfo, chat, dm->mailInsert).start(&receiver, [&](const SessionLoad &l) {
            load = l;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return load.has_value(); }, 10000));
        return load.value_or(SessionLoad{});
    }
    void sql(const QString &text) {
        QSqlQuery q(dm->con);
        EXPECT_TRUE(q.exec(text)) << text.toStdString();
    }
    QStringList stored(const QString &column) {
        QSqlQuery q(dm->con);
        q.exec(QStringLiteral("select %1 from 留言信箱 order by 编号").arg(column));
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
};

const QString TwoMessages = QStringLiteral(
    "1|V1|2024-01-15 09:30:00|张三|139|z@e.com|主题|内容|10.0.0.1|kw|IE|百度|1024*768|x|北京#"
    "2|V2|2024-01-16 10:00:00|李四|138|l@e.com|主题2|内容2|10.0.0.2|kw|FF|谷歌|800*600|x|上海");

} // namespace

TEST(SessionLoader, LoadsTheAgentStoresTheMessagesAndNamesTheSession) {
    Loader l;
    l.script.reply("GetServerInfo", QStringLiteral("小李,li@example.com,139,true,客服部"));
    l.script.reply("GetLeaveMsg", TwoMessages);
    const SessionLoad load = l.run();

    EXPECT_TRUE(load.complete);
    EXPECT_EQ(l.calls.log, (QList<QStringList>{{"GetServerInfo", "C1001", " admin "},
                                               {"GetLeaveMsg", " admin ", "C1001"}}));
    ASSERT_TRUE(load.personal);
    EXPECT_EQ(load.personal->roleText, QStringLiteral("系统管理员"));
    EXPECT_EQ(load.personal->displayName, QStringLiteral("小李"));
    EXPECT_EQ(load.personal->siteAccount, QStringLiteral("demo"));
    EXPECT_EQ(load.personal->agentAccount, QStringLiteral("admin"));
    EXPECT_TRUE(l.session.administrator);
    EXPECT_EQ(l.session.displayName, QStringLiteral("小李"));
    EXPECT_EQ(l.stored(QStringLiteral("留言编号")), (QStringList{"1", "2"}));
    EXPECT_EQ(l.stored(QStringLiteral("留言时间")), (QStringList{"2024-01-15", "2024-01-16"}));
    EXPECT_EQ(l.stored(QStringLiteral("回复")), (QStringList{"0", "0"}));
}

// The first failure skips every later step, without a message; a reply cut
// short fills the agent's fields up to its first missing item.
TEST(SessionLoader, AFailureSkipsTheLaterSteps) {
    struct Case {
        const char *serverInfo;
        const char *leaveMsg;
        int filledFields; // -1: no information at all
        bool complete;
        int rows;
        const char *displayName;
    };
    const Case cases[] = {
        {"!fail", "", -1, false, 0, ""},                        // service unreachable
        {"小李,li,139,true,客服部", "!fail", -1, false, 0, ""}, // mailbox unreachable
        {"小李,li@example.com,139", "", 2, false, 0, ""},       // no flag: the two accounts
        {"小李,li@example.com,139,true", "", 5, false, 0, ""},  // no department: up to the name
        {"小李,li,139,True,客服部", "1|V1|2024-01-15|a|b|c|d|e|f|g|h|i|j|k|l#2|V2", 8, false, 1, ""},
        {"  ,e,m,false,部", "", 8, true, 0, "admin"}, // a blank display name: the account signs
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.serverInfo);
        Loader l;
        l.script.reply("GetServerInfo", QString::fromUtf8(k.serverInfo));
        l.script.reply("GetLeaveMsg", QString::fromUtf8(k.leaveMsg));
        const SessionLoad load = l.run();
        EXPECT_EQ(load.personal ? load.personal->filledFields : -1, k.filledFields);
        EXPECT_EQ(load.complete, k.complete);
        EXPECT_EQ(l.stored(QStringLiteral("留言编号")).size(), k.rows);
        EXPECT_EQ(l.session.displayName, QString::fromUtf8(k.displayName));
    }

    Loader l;
    l.script.reply("GetServerInfo", QStringLiteral("小李,li@example.com,139,true"));
    const SessionLoad load = l.run();
    ASSERT_TRUE(load.personal);
    EXPECT_EQ(load.personal->roleText, QStringLiteral("系统管理员"));
    EXPECT_EQ(load.personal->displayName, QStringLiteral("小李"));
    EXPECT_TRUE(load.personal->department.isEmpty());
    EXPECT_TRUE(l.session.administrator);
}

// A fetch is stored whole or not at all, and a message the mailbox has already
// (by its number) is not stored again.
TEST(MailboxSync, StoresAFetchInOneTransactionSkippingWhatTheMailboxHas) {
    Loader l;
    MailboxSync mailbox(l.dm->mailInsert);
    const replies::LeaveMessages messages = MailboxSync::prepare(TwoMessages + QStringLiteral("#3|V3"));
    ASSERT_EQ(messages.records.size(), 2);
    EXPECT_FALSE(messages.complete());

    // The database refuses the second: the first goes too.
    l.sql(QStringLiteral("create trigger refuse before insert on 留言信箱 when new.访客姓名='李四' begin "
                         "select raise(abort, 'refused'); end"));
    EXPECT_THROW(mailbox.store(messages.records), DataError);
    EXPECT_TRUE(l.stored(QStringLiteral("留言编号")).isEmpty());

    l.sql(QStringLiteral("drop trigger refuse"));
    EXPECT_EQ(mailbox.store(messages.records), 2);
    EXPECT_EQ(mailbox.store(messages.records), 0);
    EXPECT_EQ(l.stored(QStringLiteral("访客姓名")), (QStringList{"张三", "李四"}));
    EXPECT_EQ(l.stored(QStringLiteral("所在区域")), (QStringList{"北京", "上海"}));
}

// Messages the database refuses at start-up are kept; the next start-up stores
// them before it asks the service again, and does not ask while it cannot.
TEST(SessionLoader, RefusedMessagesAreKeptAndStoredBeforeTheServiceIsAskedAgain) {
    Loader l;
    l.sql(QStringLiteral(
        "create trigger refuse before insert on 留言信箱 begin select raise(abort, 'refused'); end"));
    for (int i = 0; i < 3; ++i)
        l.script.reply("GetServerInfo", QStringLiteral("小李,li@example.com,139,true,客服部"));
    l.script.reply("GetLeaveMsg", TwoMessages);
    EXPECT_FALSE(l.run().complete);
    EXPECT_FALSE(l.run().complete);
    EXPECT_EQ(l.calls.log.size(), 3) << "asked once for the messages";
    EXPECT_TRUE(l.stored(QStringLiteral("留言编号")).isEmpty());

    l.sql(QStringLiteral("drop trigger refuse"));
    l.script.reply("GetLeaveMsg", QString());
    EXPECT_TRUE(l.run().complete);
    EXPECT_EQ(l.calls.log.size(), 5);
    EXPECT_EQ(l.calls.log.back(), (QStringList{"GetLeaveMsg", " admin ", "C1001"}));
    EXPECT_EQ(l.stored(QStringLiteral("留言编号")), (QStringList{"1", "2"}));
}
