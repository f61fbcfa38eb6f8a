// The host's store on a real SQLite file and on a real PostgreSQL server: what its
// typed functions hand back and keep, apart from how the ports word it, the same
// on both; and on PostgreSQL, several hosts sharing one database.

#include "host/store/HostStore.h"

#include "core/PasswordHash.h"
#include "tests/support/Doubles.h"
#include "tests/support/NginxProcess.h"
#include "tests/support/Printers.h"
#include "tests/support/SharedPostgres.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>

namespace {

using namespace host;

// Code of the company SetUp creates, with site account "site". Tests use "C2" (site account
// "other") as a real second company, and "C9", which is never added, as an unknown one.
const QString kCompany = QStringLiteral("C1");

using Engine = HostStore::Engine;

// Runs each TEST_P once per engine listed at the instantiation below. On SQLite the store works on
// a file in a fresh temporary directory; on PostgreSQL it works on a database made new for this
// test on the shared server. So no test sees another test's rows.
class HostStoreTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // postgres stays null for SQLite, and database() and sql() branch on that pointer rather
        // than on the parameter.
        if (GetParam() == Engine::PostgreSQL) {
            USE_SHARED_POSTGRES(server);
            postgres = server;
            databaseName = server->createDatabase();
        }
        // Opening must also report the engine picked from the string database() gives, a file path
        // or a postgresql URL, so the store cannot quietly use the other one.
        ASSERT_TRUE(store.open(database())) << store.errorString().toStdString();
        ASSERT_EQ(store.engine(), GetParam());
        // One Company value is reused for both companies. Only siteAccount and code change for the
        // second, so both share the same name.
        Company c;
        c.siteAccount = QStringLiteral("site");
        c.code = kCompany;
        c.name = QStringLiteral("公司");
        ASSERT_TRUE(store.addCompany(c));
        c.siteAccount = QStringLiteral("other");
        c.code = QStringLiteral("C2");
        ASSERT_TRUE(store.addCompany(c));
    }
    // What --db names: the file, or the server's database.
    QString database() const {
        // For PostgreSQL the URL names the database createDatabase returned in SetUp.
        return postgres ? postgres->url(databaseName) : dir.filePath(QStringLiteral("host.db"));
    }

    // One statement on a connection of its own to the same database, as another
    // program (or an older host) would write it.
    QVariant sql(const QString &statement, const QVariantList &binds = {}) {
        // Returns the first column of the first row, or an invalid QVariant when the statement
        // yields no row, as an UPDATE does.
        QVariant result;
        {
            // The handle lives in an inner block so that it and the query are destroyed before
            // removeDatabase runs. Qt only releases a named connection once nothing still uses it,
            // and every call reuses the name "outside".
            QSqlDatabase db;
            if (postgres) {
                // Connects to the loopback address as the server's user with no password. It
                // reaches the same database the store opened, set through separate fields rather
                // than the URL.
                db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("outside"));
                db.setHostName(QStringLiteral("127.0.0.1"));
                db.setPort(postgres->port());
                db.setUserName(PostgresProcess::user());
                db.setDatabaseName(databaseName);
            } else {
                db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outside"));
                db.setDatabaseName(database());
            }
            // EXPECT rather than ASSERT, so a failure is recorded but the function still returns a
            // value to its caller.
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            // Binds are positional: each value in binds fills the next placeholder in order.
            q.prepare(statement);
            for (const QVariant &b : binds)
                q.addBindValue(b);
            EXPECT_TRUE(q.exec()) << statement.toStdString();
            if (q.next())
                result = q.value(0);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("outside"));
        return result;
    }

    // Declared before store, so members are destroyed in reverse order: the store is gone before
    // the temporary directory and its file are deleted.
    QTemporaryDir dir;
    PostgresProcess *postgres = nullptr;
    QString databaseName;
    // The fixed clock stamps every stored time with the same known instant, which the message-time
    // assertions compare against.
    HostStore store{std::make_shared<FixedClock>(QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30)))};
};

// Chats leave a company's queue in the order they were queued. Each take moves one chat to the
// taken state under the trimmed agent name.
TEST_P(HostStoreTest, TheQueueHandsOutTheOldestRequestOnceWithItsDetails) {
    ChatRequest first;
    first.companyCode = kCompany;
    first.visitorId = QStringLiteral("V1");
    first.opening = QStringLiteral("您好");
    // Details are positional: ip, keyword, browser, engine, resolution and region, in the order
    // the assertions below read them back.
    first.details = {QStringLiteral("10.0.0.1"), QStringLiteral("kw"),      QStringLiteral("Chrome/120"),
                     QStringLiteral("百度"),     QStringLiteral("800*600"), QStringLiteral("本地")};
    // queueChat returns the new chat's code, or an empty string when refused, as for the unknown
    // company and the reused code below.
    const QString firstCode = store.queueChat(first);
    // Positional ChatRequest: company first, then a chat code, where an empty one lets the store
    // make its own. Only the opening text is set among the rest.
    const QString secondCode = store.queueChat({kCompany, {}, {}, QStringLiteral("二"), {}});
    ASSERT_FALSE(firstCode.isEmpty());
    EXPECT_TRUE(store.queueChat({QStringLiteral("C9"), {}, {}, {}, {}}).isEmpty());
    // The second field carries an explicit chat code; reusing firstCode is refused.
    EXPECT_TRUE(store.queueChat({kCompany, firstCode, {}, {}, {}}).isEmpty()) << "a chat code is used once";

    // C2's queue is empty, because requests stay with their own company.
    EXPECT_FALSE(store.takeNextChat(QStringLiteral("C2"), QStringLiteral("a")));
    // The padded agent name is stored trimmed, as the agent field check below shows.
    const std::optional<ChatRequest> taken = store.takeNextChat(kCompany, QStringLiteral(" agent "));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->chatCode, firstCode);
    EXPECT_EQ(taken->visitorId, QLatin1String("V1"));
    EXPECT_EQ(taken->opening, QStringLiteral("您好"));
    EXPECT_EQ(taken->details.ip, QLatin1String("10.0.0.1"));
    EXPECT_EQ(taken->details.keyword, QLatin1String("kw"));
    EXPECT_EQ(taken->details.browser, QLatin1String("Chrome/120"));
    EXPECT_EQ(taken->details.engine, QStringLiteral("百度"));
    EXPECT_EQ(taken->details.resolution, QLatin1String("800*600"));
    EXPECT_EQ(taken->details.region, QStringLiteral("本地"));
    EXPECT_EQ(store.chat(firstCode)->state, QLatin1String("taken"));
    EXPECT_EQ(store.chat(firstCode)->agent, QLatin1String("agent"));

    // The second queued request comes next; after it the queue is empty, so the third take gives
    // nothing.
    EXPECT_EQ(store.takeNextChat(kCompany, QStringLiteral("agent"))->chatCode, secondCode);
    EXPECT_FALSE(store.takeNextChat(kCompany, QStringLiteral("agent")));

    // Closing through another company is refused even with a valid code. The code is trimmed
    // before the lookup.
    EXPECT_FALSE(store.closeChat(QStringLiteral("C2"), firstCode));
    EXPECT_TRUE(store.closeChat(kCompany, QStringLiteral(" %1 ").arg(firstCode)));
    EXPECT_EQ(store.chat(firstCode)->state, QLatin1String("closed"));
}

// Visitor texts form a queue drained by each take. The left flag, once set, is reported on every
// later take.
TEST_P(HostStoreTest, VisitorTextsAreTakenOnceAndLeavingIsKept) {
    const QString code = store.queueChat({kCompany, {}, {}, {}, {}});
    ASSERT_TRUE(store.addVisitorText(code, QStringLiteral("一")));
    ASSERT_TRUE(store.addVisitorText(code, QStringLiteral("二")));
    // Adding text to an unknown chat code fails.
    EXPECT_FALSE(store.addVisitorText(QStringLiteral("nope"), QStringLiteral("x")));

    EXPECT_FALSE(store.takeVisitorTexts(QStringLiteral("C2"), code)) << "another company's chat";
    std::optional<VisitorTexts> taken = store.takeVisitorTexts(kCompany, code);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->texts, (QStringList{QStringLiteral("一"), QStringLiteral("二")}));
    EXPECT_FALSE(taken->visitorLeft);
    taken = store.takeVisitorTexts(kCompany, code);
    // A take right after returns an empty list but still a value, since the chat exists.
    EXPECT_TRUE(taken->texts.isEmpty());
    EXPECT_FALSE(taken->visitorLeft);

    // The return is not checked here; the take below proves the text arrived.
    store.addVisitorText(code, QStringLiteral("再见"));
    ASSERT_TRUE(store.markVisitorLeft(code));
    taken = store.takeVisitorTexts(kCompany, code);
    EXPECT_EQ(taken->texts, QStringList{QStringLiteral("再见")});
    EXPECT_TRUE(taken->visitorLeft);
    taken = store.takeVisitorTexts(kCompany, code);
    EXPECT_TRUE(taken->texts.isEmpty());
    EXPECT_TRUE(taken->visitorLeft);

    // The agent's messages are read from a cursor, not taken.
    ASSERT_TRUE(store.addAgentMessage(kCompany, code, QStringLiteral("<b>a</b>")));
    ASSERT_TRUE(store.addAgentMessage(kCompany, code, QStringLiteral("b")));
    EXPECT_FALSE(store.addAgentMessage(QStringLiteral("C2"), code, QStringLiteral("c")));
    // Starting after id 0 reads from the beginning, and 50 caps how many messages come back.
    const QList<AgentMessage> all = store.agentMessagesAfter(code, 0, 50);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].html, QLatin1String("<b>a</b>"));
    // The time is the fixed clock's, as hours, minutes and seconds only.
    EXPECT_EQ(all[0].time, QLatin1String("10:20:30"));
    // Ids act as the cursor: after the first message's id only the second remains, and after the
    // second's none remain.
    EXPECT_EQ(store.agentMessagesAfter(code, all[0].id, 50).size(), 1);
    EXPECT_TRUE(store.agentMessagesAfter(code, all[1].id, 50).isEmpty());
}

// Each field of a left message is stored and read back unchanged. Only a message for an existing
// company is accepted.
TEST_P(HostStoreTest, LeftMessagesComeBackFieldByField) {
    LeftMessage m;
    m.companyCode = kCompany;
    m.visitorId = QStringLiteral("V7");
    m.name = QStringLiteral("张三");
    m.phone = QStringLiteral("139");
    m.email = QStringLiteral("z@example.com");
    m.subject = QStringLiteral("主题");
    m.content = QStringLiteral("内容");
    m.details = {QStringLiteral("ip"),     QStringLiteral("keyword"),    QStringLiteral("browser"),
                 QStringLiteral("engine"), QStringLiteral("resolution"), QStringLiteral("region")};
    m.unused = QStringLiteral("unused");
    const std::optional<qint64> id = store.addLeftMessage(m);
    ASSERT_TRUE(id);
    // The same message under an unknown company is refused with an empty optional.
    m.companyCode = QStringLiteral("C9");
    EXPECT_FALSE(store.addLeftMessage(m));

    // Left messages are only handed to a known session, so one is saved first. The braces give
    // company, account and agent id.
    ASSERT_TRUE(store.saveSession(QStringLiteral("s1"), {kCompany, QStringLiteral("a"), 1}, {}, 1));
    const QList<LeftMessage> list = store.takeLeftMessages(kCompany, QStringLiteral("s1"));
    ASSERT_EQ(list.size(), 1);
    const LeftMessage &got = list[0];
    EXPECT_EQ(got.id, *id);
    // The message was added without a time, so the store filled in the fixed clock's date and
    // time.
    EXPECT_EQ(got.time, QLatin1String("2024-03-01 10:20:30")) << "an empty time is now";
    // Comparing whole lists reports every mismatching field at once and also catches two fields
    // swapped.
    const QStringList expected = {"V7",      "张三",    "139",    "z@example.com", "主题",   "内容",  "ip",
                                  "keyword", "browser", "engine", "resolution",    "region", "unused"};
    const QStringList actual = {got.visitorId,
                                got.name,
                                got.phone,
                                got.email,
                                got.subject,
                                got.content,
                                got.details.ip,
                                got.details.keyword,
                                got.details.browser,
                                got.details.engine,
                                got.details.resolution,
                                got.details.region,
                                got.unused};
    EXPECT_EQ(actual, expected);
    // Nothing is handed out for C2, since the one C2 message was refused above.
    EXPECT_TRUE(store.takeLeftMessages(QStringLiteral("C2"), QStringLiteral("s1")).isEmpty());
}

// A left message is held by the session it was handed to until that session's
// next call confirms it; a session that ends without confirming gives it back.
TEST_P(HostStoreTest, LeftMessagesAreHeldUntilConfirmedAndComeBackFromAnEndedSession) {
    // leave adds a message with only company and content set. take returns the contents handed to
    // a session for a company.
    auto leave = [&](const QString &company, const char *content) {
        LeftMessage m;
        m.companyCode = company;
        m.content = QString::fromUtf8(content);
        return store.addLeftMessage(m);
    };
    auto take = [&](const char *session, const QString &company = kCompany) {
        QStringList out;
        for (const LeftMessage &m : store.takeLeftMessages(company, QString::fromLatin1(session)))
            out << m.content;
        return out;
    };
    // Three sessions exist up front. Taking with an unsaved key, such as the empty one, gives
    // nothing.
    for (const char *key : {"s1", "s2", "s3"})
        ASSERT_TRUE(store.saveSession(QString::fromLatin1(key), {kCompany, QStringLiteral("a"), 1}, {}, 1));
    ASSERT_TRUE(leave(kCompany, "一"));
    ASSERT_TRUE(leave(kCompany, "二"));
    ASSERT_TRUE(leave(QStringLiteral("C2"), "别家"));

    // s1 gets both messages in the order they were added and now holds them.
    EXPECT_EQ(take("s1"), (QStringList{"一", "二"}));
    EXPECT_TRUE(take("s2").isEmpty()) << "held by s1";
    EXPECT_TRUE(take("").isEmpty()) << "no session, nothing handed out";
    // s1 ends without asking again: what it held goes to the next session asking.
    ASSERT_TRUE(store.removeSession(QStringLiteral("s1")));
    // s1's held messages return to the pool when it is removed, so s2 receives them again.
    EXPECT_EQ(take("s2"), (QStringList{"一", "二"}));
    ASSERT_TRUE(leave(kCompany, "三"));
    // s2 asks again: the first two are confirmed, only the new one comes.
    EXPECT_EQ(take("s2"), QStringList{"三"});
    EXPECT_TRUE(take("s2").isEmpty());
    ASSERT_TRUE(store.removeSession(QStringLiteral("s2")));
    EXPECT_TRUE(take("s3").isEmpty()) << "confirmed messages never come back";
    // A session that expired and was swept counts as ended too.
    ASSERT_TRUE(leave(kCompany, "四"));
    EXPECT_EQ(take("s3"), QStringList{"四"});
    // The maximum cutoff sweeps every saved session, s3 included, so the message s3 held goes
    // back. s4 is then saved afresh to ask for it.
    store.removeSessionsBefore(std::numeric_limits<qint64>::max());
    ASSERT_TRUE(store.saveSession(QStringLiteral("s4"), {kCompany, QStringLiteral("a"), 1}, {}, 1));
    EXPECT_EQ(take("s4"), QStringList{"四"});
    // The company passed selects the messages: s4 was saved for C1 yet still receives C2's message
    // when asking for C2.
    EXPECT_EQ(take("s4", QStringLiteral("C2")), QStringList{"别家"}) << "another company's are its own";
}

// A database from before messages were marked as handed out gets the marks when
// opened, and its messages count as new.
TEST(HostStoreSQLite, AnOlderDatabaseGainsTheHandedOutMark) {
    // The old file holds only a left_messages table without the handed-out mark. Opening must add
    // what is missing, since a company and a session are stored right after.
    QTemporaryDir older;
    const QString path = older.filePath(QStringLiteral("old.db"));
    {
        // Inner scope: the handle is destroyed before removeDatabase releases the connection name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral(
            "CREATE TABLE left_messages(id INTEGER PRIMARY KEY, company_id INTEGER NOT NULL, visitor_id TEXT "
            "NOT NULL, time TEXT NOT NULL, name TEXT NOT NULL, phone TEXT NOT NULL, email TEXT NOT NULL, "
            "subject TEXT NOT NULL, content TEXT NOT NULL, ip TEXT NOT NULL, keyword TEXT NOT NULL, browser "
            "TEXT NOT NULL, engine TEXT NOT NULL, resolution TEXT NOT NULL, unused TEXT NOT NULL, region "
            "TEXT "
            "NOT NULL)")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older"));
    HostStore reopened;
    ASSERT_TRUE(reopened.open(path)) << reopened.errorString().toStdString();
    Company c;
    c.siteAccount = QStringLiteral("s");
    c.code = kCompany;
    ASSERT_TRUE(reopened.addCompany(c));
    LeftMessage m;
    m.companyCode = kCompany;
    m.content = QStringLiteral("旧库");
    ASSERT_TRUE(reopened.addLeftMessage(m));
    ASSERT_TRUE(reopened.saveSession(QStringLiteral("s"), {kCompany, QStringLiteral("a"), 1}, {}, 1));
    // The first take hands the message out. The second, from the same session, confirms it and
    // gets nothing, which shows the old row's message was treated as new.
    EXPECT_EQ(reopened.takeLeftMessages(kCompany, QStringLiteral("s")).size(), 1);
    EXPECT_TRUE(reopened.takeLeftMessages(kCompany, QStringLiteral("s")).isEmpty());
}

// A database from before the typing preview and the visitor's identity: the
// company gains the setting, on; its chats gain the identity, which a request
// event then carries.
TEST(HostStoreSQLite, AnOlderDatabaseGainsTheTypingPreviewAndTheVisitorsIdentity) {
    // The old file has companies without the typing setting and chats without the visitor
    // identity, each with one row, so the upgrade runs over existing data.
    QTemporaryDir older;
    const QString path = older.filePath(QStringLiteral("old.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older-chats"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (
            const char *statement :
            {"CREATE TABLE companies(id INTEGER PRIMARY KEY, site_account TEXT NOT NULL UNIQUE COLLATE "
             "NOCASE, "
             "code TEXT NOT NULL UNIQUE, name TEXT NOT NULL DEFAULT '')",
             "CREATE TABLE chats(id INTEGER PRIMARY KEY, company_id INTEGER NOT NULL REFERENCES "
             "companies(id), "
             "chat_code TEXT NOT NULL UNIQUE, visitor_id TEXT NOT NULL, opening TEXT NOT NULL DEFAULT '', ip "
             "TEXT NOT NULL DEFAULT '', keyword TEXT NOT NULL DEFAULT '', browser TEXT NOT NULL DEFAULT '', "
             "engine TEXT NOT NULL DEFAULT '', resolution TEXT NOT NULL DEFAULT '', region TEXT NOT NULL "
             "DEFAULT '', state TEXT NOT NULL DEFAULT 'queued', agent TEXT NOT NULL DEFAULT '', visitor_left "
             "INTEGER NOT NULL DEFAULT 0, created TEXT NOT NULL)",
             "INSERT INTO companies(id, site_account, code) VALUES(1, 'site', 'C1')",
             "INSERT INTO chats(company_id, chat_code, visitor_id, created) VALUES(1, 'old', 'V1', '')"})
            ASSERT_TRUE(q.exec(QString::fromUtf8(statement))) << statement;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older-chats"));
    HostStore reopened;
    ASSERT_TRUE(reopened.open(path)) << reopened.errorString().toStdString();
    // The existing company reads as on. An unknown company gives no value at all, not false.
    EXPECT_EQ(reopened.typingPreview(kCompany), std::optional<bool>(true));
    ASSERT_TRUE(reopened.setTypingPreview(kCompany, false));
    EXPECT_EQ(reopened.typingPreview(kCompany), std::optional<bool>(false));
    EXPECT_FALSE(reopened.typingPreview(QStringLiteral("C9")));

    ChatRequest request;
    request.companyCode = kCompany;
    // The second argument gives name, referrer and browser, which the request event below must
    // carry.
    const QString chat = reopened.queueChat(
        request, {QStringLiteral("张三"), QStringLiteral("https://a.example/"), QStringLiteral("Agent/1")});
    ASSERT_FALSE(chat.isEmpty());
    // The upgraded chat named 'old' produced no event; only the new request appears, so there is
    // exactly one event.
    const QList<StoredEvent> events = reopened.eventsAfter(0, 10).events;
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].type, QStringLiteral("request"));
    EXPECT_EQ(events[0].chat, chat);
    EXPECT_EQ(events[0].name, QStringLiteral("张三"));
    EXPECT_EQ(events[0].referrer, QStringLiteral("https://a.example/"));
    EXPECT_EQ(events[0].browser, QStringLiteral("Agent/1"));
    // queued is only checked to be set, not for a particular value.
    EXPECT_GT(events[0].queued, 0);
}

// A database from before accounts had keys: its companies and agents get theirs
// when it is opened and sign in by any variant of their names. Two agents whose
// names are one account now both stay; the first added signs in, and no third
// is added beside them.
TEST(HostStoreSQLite, OlderAgentsGainTheirKeys) {
    // The old schema has no key columns. 'Admin' and 'ａdmin' differ as text but fold to one
    // account, and 'kefu' stands apart. All three rows share one hash of "pw".
    QTemporaryDir older;
    const QString path = older.filePath(QStringLiteral("old.db"));
    const QString hash = hashPassword(QStringLiteral("pw")).text();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older-keys"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (
            const char *statement :
            {"CREATE TABLE companies(id INTEGER PRIMARY KEY, site_account TEXT NOT NULL UNIQUE COLLATE "
             "NOCASE, "
             "code TEXT NOT NULL UNIQUE, name TEXT NOT NULL DEFAULT '', website TEXT NOT NULL DEFAULT '', "
             "contact TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '', mobile TEXT NOT NULL DEFAULT "
             "'', "
             "telephone TEXT NOT NULL DEFAULT '', fax TEXT NOT NULL DEFAULT '', address TEXT NOT NULL "
             "DEFAULT "
             "'', post_code TEXT NOT NULL DEFAULT '', qq TEXT NOT NULL DEFAULT '')",
             "CREATE TABLE agents(id INTEGER PRIMARY KEY, company_id INTEGER NOT NULL, account TEXT NOT NULL "
             "COLLATE NOCASE, password_hash TEXT NOT NULL, display_name TEXT NOT NULL DEFAULT '', department "
             "TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '', mobile TEXT NOT NULL DEFAULT '', "
             "is_admin INTEGER NOT NULL DEFAULT 0, state INTEGER NOT NULL DEFAULT 0, greeting TEXT NOT NULL "
             "DEFAULT '', invitation TEXT NOT NULL DEFAULT '', UNIQUE(company_id, account))",
             "CREATE TABLE agent_sessions(session_key TEXT PRIMARY KEY, company TEXT NOT NULL, account TEXT "
             "NOT "
             "NULL COLLATE NOCASE, address TEXT NOT NULL, started INTEGER NOT NULL, last_seen INTEGER NOT "
             "NULL)",
             "INSERT INTO companies(id, site_account, code) VALUES(1, 'Demo', 'C1')",
             "INSERT INTO agents(id, company_id, account, password_hash, display_name) VALUES(1, 1, 'Admin', "
             ":hash, 'first'), (2, 1, 'ａdmin', :hash, 'second'), (3, 1, 'kefu', :hash, 'kefu')"}) {
            // Only the insert holds :hash; the other statements have nothing to bind.
            ASSERT_TRUE(q.prepare(QString::fromUtf8(statement))) << statement;
            if (QString::fromUtf8(statement).contains(QLatin1String(":hash")))
                q.bindValue(QStringLiteral(":hash"), hash);
            ASSERT_TRUE(q.exec()) << statement;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older-keys"));
    HostStore reopened;
    ASSERT_TRUE(reopened.open(path)) << reopened.errorString().toStdString();
    // The site account and account are given in other forms, fullwidth letters and a soft hyphen,
    // and the stored rows are still found, so sign-in matches on the folded key.
    const std::optional<SignInRecord> admin =
        reopened.signInRecord(QStringLiteral("ＤＥＭＯ"), QStringLiteral("a\u00ADdmin"));
    ASSERT_TRUE(admin);
    // Both 'Admin' and 'ａdmin' remain, and the one added first, with id 1, is the one found.
    EXPECT_EQ(admin->agentId, 1);
    EXPECT_TRUE(verifyPassword(admin->hash, QStringLiteral("pw")));
    // The Kelvin sign in place of K still finds 'kefu', id 3.
    EXPECT_EQ(reopened.signInRecord(QStringLiteral("demo"), QStringLiteral("\u212Aefu"))->agentId, 3);
    // ADMIN and KEFU are refused because their keys already exist; kefu2 is new and is added.
    EXPECT_FALSE(reopened.addAgent(QStringLiteral("C1"),
                                   {QStringLiteral("ADMIN"), QStringLiteral("x"), {}, {}, {}, {}, false}));
    EXPECT_FALSE(reopened.addAgent(QStringLiteral("C1"),
                                   {QStringLiteral("KEFU"), QStringLiteral("x"), {}, {}, {}, {}, false}));
    EXPECT_TRUE(reopened.addAgent(QStringLiteral("C1"),
                                  {QStringLiteral("kefu2"), QStringLiteral("x"), {}, {}, {}, {}, false}));
    // Opened again: nothing more to do, and nothing lost.
    HostStore again;
    // A second open over the upgraded file must succeed and still find the agent added after the
    // upgrade, spelled as stored.
    ASSERT_TRUE(again.open(path)) << again.errorString().toStdString();
    EXPECT_EQ(again.signInRecord(QStringLiteral("demo"), QStringLiteral("KEFU2"))->account,
              QStringLiteral("kefu2"));
}

// The busy reply returns a chat to the queue: the other agents get it at once,
// the agent who turned it away only once he has closed a chat or signed in anew.
TEST_P(HostStoreTest, AChatTurnedAwayIsOfferedAgainWhenTheAgentHasRoom) {
    // Both agents exist so that signIn below can start b's console anew.
    for (const char *account : {"a", "b"})
        ASSERT_TRUE(store.addAgent(
            kCompany, {QString::fromLatin1(account), QStringLiteral("pw"), {}, {}, {}, {}, false}));
    const QString open = store.queueChat({kCompany, {}, {}, {}, {}});
    const QString waiting = store.queueChat({kCompany, {}, {}, {}, {}});
    // a takes both chats, then returns the second with the busy reply.
    ASSERT_EQ(store.takeNextChat(kCompany, QStringLiteral("a"))->chatCode, open);
    ASSERT_EQ(store.takeNextChat(kCompany, QStringLiteral("a"))->chatCode, waiting);
    EXPECT_FALSE(store.returnToQueue(QStringLiteral("C2"), waiting));
    ASSERT_TRUE(store.returnToQueue(kCompany, waiting));
    // Returning again fails because the chat is now queued, not taken.
    EXPECT_FALSE(store.returnToQueue(kCompany, waiting)) << "only a taken chat goes back";
    EXPECT_EQ(store.chat(waiting)->state, QLatin1String("queued"));

    // "A" is a's account in another case, and is still refused.
    EXPECT_FALSE(store.takeNextChat(kCompany, QStringLiteral("A"))) << "not to the agent who turned it away";
    EXPECT_EQ(store.takeNextChat(kCompany, QStringLiteral("b"))->chatCode, waiting);
    // Now b has turned it away too, so neither agent may take it until something changes.
    ASSERT_TRUE(store.returnToQueue(kCompany, waiting));
    EXPECT_FALSE(store.takeNextChat(kCompany, QStringLiteral("b")));

    // Closing a's other chat is what lets a take the returned one again.
    ASSERT_TRUE(store.closeChat(kCompany, open));
    EXPECT_EQ(store.takeNextChat(kCompany, QStringLiteral("a"))->chatCode, waiting)
        << "a slot of a's is free";
    ASSERT_TRUE(store.returnToQueue(kCompany, waiting));
    EXPECT_FALSE(store.takeNextChat(kCompany, QStringLiteral("b")));
    // A successful sign-in for b counts as a fresh console and lifts b's refusal.
    ASSERT_TRUE(store.signIn(QStringLiteral("site"), QStringLiteral("b"), QStringLiteral("pw"), 1));
    EXPECT_EQ(store.takeNextChat(kCompany, QStringLiteral("b"))->chatCode, waiting)
        << "b's console started anew";
}

TEST_P(HostStoreTest, AgentsKeepOnlyAnArgon2idHashAndSignInByIt) {
    // Positional Agent: account, password, display name, department, email, mobile and the admin
    // flag.
    Agent a{QStringLiteral("kefu"),
            QStringLiteral("pw-密码"),
            QStringLiteral("小李"),
            QStringLiteral("客服部"),
            QStringLiteral("k@example.com"),
            QStringLiteral("138"),
            true};
    ASSERT_TRUE(store.addAgent(kCompany, a));
    EXPECT_FALSE(store.addAgent(kCompany, a)) << "one account once per company";
    EXPECT_FALSE(store.addAgent(QStringLiteral("C9"), a));
    // Read through the outside connection, so the check sees the stored column itself rather than
    // what the store returns.
    const QString stored =
        sql(QStringLiteral("SELECT password_hash FROM agents WHERE account = 'kefu'")).toString();
    EXPECT_TRUE(stored.startsWith(QLatin1String("$argon2id$"))) << stored.toStdString();

    // The lookup trims and ignores case, and the agent read back carries no password.
    const std::optional<Agent> read = store.agent(kCompany, QStringLiteral(" KEFU "));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->displayName, QStringLiteral("小李"));
    EXPECT_EQ(read->department, QStringLiteral("客服部"));
    EXPECT_TRUE(read->admin);
    EXPECT_TRUE(read->password.isEmpty());

    // signIn returns the company code on success and records the given state. The site account is
    // matched ignoring case.
    EXPECT_EQ(store.signIn(QStringLiteral("SITE"), QStringLiteral("kefu"), QStringLiteral("pw-密码"), 2),
              std::optional<QString>(kCompany));
    EXPECT_EQ(store.agentState(kCompany, QStringLiteral("kefu")), 2);
    // A wrong password and another company's site account both fail, and the state stays 2.
    EXPECT_FALSE(store.signIn(QStringLiteral("site"), QStringLiteral("kefu"), QStringLiteral("pw"), 1));
    EXPECT_FALSE(store.signIn(QStringLiteral("other"), QStringLiteral("kefu"), QStringLiteral("pw-密码"), 1));
    EXPECT_EQ(store.agentState(kCompany, QStringLiteral("kefu")), 2) << "a refused sign-in changes nothing";

    // An update without a password keeps the old one; with one, replaces it.
    a.password.clear();
    a.admin = false;
    // With the password empty, the update keeps the old hash while the admin flag changes.
    ASSERT_TRUE(store.updateAgent(kCompany, a));
    EXPECT_FALSE(store.agent(kCompany, QStringLiteral("kefu"))->admin);
    EXPECT_TRUE(store.signIn(QStringLiteral("site"), QStringLiteral("kefu"), QStringLiteral("pw-密码"), 1));
    a.password = QStringLiteral("new");
    ASSERT_TRUE(store.updateAgent(kCompany, a));
    EXPECT_FALSE(store.signIn(QStringLiteral("site"), QStringLiteral("kefu"), QStringLiteral("pw-密码"), 1));
    EXPECT_TRUE(store.signIn(QStringLiteral("site"), QStringLiteral("kefu"), QStringLiteral("new"), 1));
}

// A database an older host wrote keeps its agents' PBKDF2 hashes: they still sign
// in, and the first sign-in replaces the hash.
TEST_P(HostStoreTest, AnOlderHostsPasswordHashStillSignsIn) {
    ASSERT_TRUE(
        store.addAgent(kCompany, {QStringLiteral("admin"), QStringLiteral("x"), {}, {}, {}, {}, true}));
    // Writes an old-format hash straight into the row through the outside connection, as an older
    // host left it.
    sql(QStringLiteral("UPDATE agents SET password_hash = ? WHERE account = 'admin'"),
        {QStringLiteral("pbkdf2-sha256$4096$00112233445566778899aabbccddeeff$"
                        "c09589ab4cbc226bb922406238de4f2a47e916d38439f1d0611877d03b17b24a")});
    EXPECT_FALSE(store.signIn(QStringLiteral("site"), QStringLiteral("admin"), QStringLiteral("x"), 1));
    EXPECT_TRUE(sql(QStringLiteral("SELECT password_hash FROM agents WHERE account = 'admin'"))
                    .toString()
                    .startsWith(QLatin1String("pbkdf2-sha256$")))
        << "a refused sign-in leaves the hash alone";
    // The right password verifies against the old hash. After that, the stored hash is Argon2id.
    EXPECT_EQ(store.signIn(QStringLiteral("site"), QStringLiteral("admin"), QStringLiteral("admin123"), 1),
              std::optional<QString>(kCompany));
    // Signing in replaced it with an Argon2id hash of the same password.
    const QString rehashed =
        sql(QStringLiteral("SELECT password_hash FROM agents WHERE account = 'admin'")).toString();
    EXPECT_TRUE(rehashed.startsWith(QLatin1String("$argon2id$"))) << rehashed.toStdString();
    EXPECT_TRUE(verifyPassword(PasswordHash(rehashed), QStringLiteral("admin123")));
    EXPECT_TRUE(store.signIn(QStringLiteral("site"), QStringLiteral("admin"), QStringLiteral("admin123"), 1));
}

TEST_P(HostStoreTest, CompanyDepartmentsAndNotices) {
    // Only contact and website matter. updateCompany keeps name, site account and code as they
    // were, although change holds other values for them.
    Company change;
    change.contact = QStringLiteral("王");
    change.website = QStringLiteral("www.example.com");
    change.name = QStringLiteral("not changed");
    ASSERT_TRUE(store.updateCompany(kCompany, change));
    EXPECT_FALSE(store.updateCompany(QStringLiteral("C9"), change));
    const std::optional<Company> c = store.company(kCompany);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->siteAccount, QLatin1String("site"));
    EXPECT_EQ(c->code, kCompany);
    EXPECT_EQ(c->name, QStringLiteral("公司"));
    EXPECT_EQ(c->contact, QStringLiteral("王"));
    EXPECT_EQ(c->website, QLatin1String("www.example.com"));
    EXPECT_FALSE(store.company(QStringLiteral("C9")));

    // Names are trimmed, so the agent's department below matches the stored one. A duplicate or a
    // blank name is refused.
    ASSERT_TRUE(store.addDepartment(kCompany, QStringLiteral(" 客服部 ")));
    ASSERT_TRUE(store.addDepartment(kCompany, QStringLiteral("销售部")));
    EXPECT_FALSE(store.addDepartment(kCompany, QStringLiteral("销售部")));
    EXPECT_FALSE(store.addDepartment(kCompany, QStringLiteral("  ")));
    ASSERT_TRUE(store.addAgent(
        kCompany, {QStringLiteral("a"), QStringLiteral("pw"), {}, QStringLiteral("客服部"), {}, {}, false}));
    // The rename carries over to agents in that department. Renaming a missing department fails.
    ASSERT_TRUE(store.renameDepartment(kCompany, QStringLiteral("客服部"), QStringLiteral("服务部")));
    EXPECT_FALSE(store.renameDepartment(kCompany, QStringLiteral("无"), QStringLiteral("有")));
    EXPECT_EQ(store.agent(kCompany, QStringLiteral("a"))->department, QStringLiteral("服务部"));
    ASSERT_TRUE(store.removeDepartment(kCompany, QStringLiteral("销售部")));
    EXPECT_EQ(store.departments(kCompany), QStringList{QStringLiteral("服务部")});
    EXPECT_TRUE(store.departments(QStringLiteral("C2")).isEmpty());

    // Notices queue per agent and come back one per take, in the order added. The account matches
    // ignoring case, and an empty queue gives no value.
    ASSERT_TRUE(store.addNotice(kCompany, QStringLiteral("a"), QStringLiteral("一")));
    ASSERT_TRUE(store.addNotice(kCompany, QStringLiteral("a"), QStringLiteral("二")));
    EXPECT_FALSE(store.takeNotice(QStringLiteral("C2"), QStringLiteral("a")));
    EXPECT_EQ(store.takeNotice(kCompany, QStringLiteral("A")), std::optional<QString>(QStringLiteral("一")));
    EXPECT_EQ(store.takeNotice(kCompany, QStringLiteral("a")), std::optional<QString>(QStringLiteral("二")));
    EXPECT_FALSE(store.takeNotice(kCompany, QStringLiteral("a")));
}

// Hosts sharing a database, each with its connection, all ask at once: each chat
// in the queue, each visitor's text and each left message goes to exactly one.
TEST_P(HostStoreTest, HostsAskingAtOnceEachGetDifferentWork) {
    // Forty of each thing: chats, texts on the first chat, and left messages.
    constexpr int kChats = 40;
    constexpr int kHosts = 4;
    QStringList queued;
    for (int i = 0; i < kChats; ++i)
        queued.append(store.queueChat({kCompany, {}, {}, {}, {}}));
    ASSERT_EQ(queued.size(), kChats);
    for (int i = 0; i < kChats; ++i) {
        // Every text goes to the first chat, so the hosts compete over one chat's texts.
        ASSERT_TRUE(store.addVisitorText(queued[0], QString::number(i)));
        LeftMessage m;
        m.companyCode = kCompany;
        m.content = QString::number(i);
        ASSERT_TRUE(store.addLeftMessage(m));
    }

    struct Taken {
        QStringList chats, texts, messages;
        QString error;
    };
    // Sessions agent0 to agent3 are saved before the threads start, because left messages go only
    // to known sessions. Each thread asks as its own session.
    for (int h = 0; h < kHosts; ++h)
        ASSERT_TRUE(
            store.saveSession(QStringLiteral("agent%1").arg(h), {kCompany, QStringLiteral("a"), 1}, {}, 1));
    // Each thread writes only its own slot, so the vector needs no lock. It is read only after
    // every join.
    std::vector<Taken> taken(kHosts);
    std::vector<std::thread> hosts;
    const QString db = database();
    for (int h = 0; h < kHosts; ++h) {
        // h is copied so each thread keeps its own index; everything else is captured by
        // reference.
        hosts.emplace_back([&, h] {
            HostStore other;
            // A failed open is recorded rather than asserted inside the thread, and checked after
            // the joins.
            if (!other.open(db)) {
                taken[h].error = other.errorString();
                return;
            }
            const QString agent = QStringLiteral("agent%1").arg(h);
            // Forty rounds per host give 160 chat takes against 40 chats, so the queue drains even
            // if one host gets every chat. No session ends, so nothing held returns to the pool
            // for another host.
            for (int round = 0; round < kChats; ++round) {
                if (const std::optional<ChatRequest> c = other.takeNextChat(kCompany, agent))
                    taken[h].chats.append(c->chatCode);
                if (const std::optional<VisitorTexts> t = other.takeVisitorTexts(kCompany, queued[0]))
                    taken[h].texts += t->texts;
                for (const LeftMessage &m : other.takeLeftMessages(kCompany, agent))
                    taken[h].messages.append(m.content);
            }
        });
    }
    for (std::thread &t : hosts)
        t.join();
    // Merging and sorting make the check order-free: equal sorted lists mean each item reached
    // some host and none reached two.
    QStringList chats, texts, messages;
    for (const Taken &t : taken) {
        EXPECT_TRUE(t.error.isEmpty()) << t.error.toStdString();
        chats += t.chats;
        texts += t.texts;
        messages += t.messages;
    }
    for (QStringList *list : {&chats, &texts, &messages})
        std::sort(list->begin(), list->end());
    QStringList numbers;
    for (int i = 0; i < kChats; ++i)
        numbers.append(QString::number(i));
    // Sorted as strings, "10" before "2", the same order the gathered texts and messages are
    // sorted into.
    std::sort(numbers.begin(), numbers.end());
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(chats, queued);
    EXPECT_EQ(texts, numbers);
    EXPECT_EQ(messages, numbers);
}

// A visitor's page session, an agent's session and the failed sign-ins made
// through one host are seen by another host on the same database.
TEST_P(HostStoreTest, AnotherHostSeesSessionsAndFailedSignIns) {
    // A second store on the same database stands for another host.
    HostStore other;
    ASSERT_TRUE(other.open(database())) << other.errorString().toStdString();
    // startVisitorChat queues a chat and returns a token, which the other host resolves to the
    // same chat code.
    const std::optional<VisitorSession> session = store.startVisitorChat({kCompany, {}, {}, {}, {}});
    ASSERT_TRUE(session);
    const std::optional<VisitorSession> seen = other.visitorSession(session->token);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->chatCode, session->chatCode);

    ASSERT_TRUE(
        store.addAgent(kCompany, {QStringLiteral("Kefu"), QStringLiteral("pw"), {}, {}, {}, {}, true}));
    // agentIdOf trims and ignores case; 0 means not found.
    const qint64 kefu = store.agentIdOf(kCompany, QStringLiteral(" kefu "));
    ASSERT_NE(kefu, 0);
    // The account is saved padded and in lower case, but session() returns it as the directory
    // spells it, along with the admin flag.
    ASSERT_TRUE(store.saveSession(QStringLiteral("k1"), {kCompany, QStringLiteral(" kefu "), kefu},
                                  "192.0.2.1", 1000));
    // k2 names a C2 agent that does not exist and gives no agent id. It saves, but session()
    // returns nothing for it.
    ASSERT_TRUE(store.saveSession(QStringLiteral("k2"), {QStringLiteral("C2"), QStringLiteral("kefu")},
                                  "192.0.2.1", 1000));
    // Saving under a key already in use fails.
    EXPECT_FALSE(
        store.saveSession(QStringLiteral("k1"), {kCompany, QStringLiteral("kefu"), kefu}, "192.0.2.9", 1000))
        << "a key names one session";
    // The second argument is a cutoff: a session last seen at or before it is expired. So 0
    // accepts any session, and 1000 rejects k1, seen at 1000.
    const std::optional<AgentSession> agent = other.session(QStringLiteral("k1"), 0);
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->company, kCompany);
    EXPECT_EQ(agent->account, QStringLiteral("Kefu")) << "as the directory spells him";
    EXPECT_TRUE(agent->admin);
    EXPECT_FALSE(other.session(QStringLiteral("k2"), 0)) << "no such agent in C2";
    EXPECT_FALSE(other.session(QStringLiteral("k1"), 1000)) << "seen at 1000: expired";
    // touchSession writes the new time only when the stored one is below the third argument. 1000
    // < 4000, so 5000 is written; 5000 is not below 5000, so 9000 is not.
    other.touchSession(QStringLiteral("k1"), 5000, 4000);
    EXPECT_TRUE(store.session(QStringLiteral("k1"), 4000));
    other.touchSession(QStringLiteral("k1"), 9000, 5000);
    EXPECT_FALSE(store.session(QStringLiteral("k1"), 5000)) << "not stale yet: not written";
    // Sweeps sessions last seen before 4999: k2, seen at 1000, goes, and k1, seen at 5000, stays
    // until the other host removes it.
    store.removeSessionsBefore(4999);
    EXPECT_FALSE(other.session(QStringLiteral("k2"), 0));
    EXPECT_TRUE(other.removeSession(QStringLiteral("k1")));
    EXPECT_FALSE(store.session(QStringLiteral("k1"), 0));

    // Attempts counted through either host are one run; a paused subject counts
    // nothing, for none of the subjects of the attempt.
    const QString subject = QStringLiteral("account:site/kefu");
    const QString address = QStringLiteral("address:192.0.2.1");
    // Each attempt names two subjects, account and address. pauseFor turns a count into a pause
    // length: 5000 once three attempts are counted.
    auto pauseFor = [](int attempts) -> qint64 { return attempts >= 3 ? 5000 : 0; };
    auto count = [&](HostStore &s, qint64 now, qint64 forgotten = 0) {
        return s.countSignInAttempt({subject, address}, now, forgotten, pauseFor);
    };
    // Counts go by subject across hosts: store's attempt at 1000 and other's at 2000 make 2 for
    // the account.
    EXPECT_EQ(count(store, 1000).counts.value(0).attempts, 1);
    EXPECT_EQ(count(other, 2000).counts.value(0).attempts, 2);
    // With forgotten at 2000, attempts up to it drop and only this one remains. The address drops
    // the same way, so at 3000 both subjects hold 2.
    EXPECT_EQ(count(store, 3000, 2000).counts.value(0).attempts, 1) << "the last attempt is forgotten";
    EXPECT_EQ(count(other, 3000).counts.value(1).attempts, 2);
    // A third attempt at 3100 reaches three on both subjects, so each is paused until 3100 + 5000
    // = 8100.
    const AttemptCount third = count(other, 3100);
    EXPECT_EQ(third.counts.value(0).pausedUntil, 8100);
    // While paused, the attempt is refused whole: the first paused subject is reported and neither
    // count grows.
    const AttemptCount paused = count(store, 4000);
    EXPECT_EQ(paused.pausedSubject, subject);
    EXPECT_EQ(paused.pausedUntil, 8100);
    EXPECT_TRUE(paused.counts.isEmpty());
    // With a fresh account, the address's pause still refuses the attempt, and account:x is not
    // counted. So its next lone attempt counts 1.
    EXPECT_EQ(
        other.countSignInAttempt({QStringLiteral("account:x"), address}, 4000, 0, pauseFor).pausedSubject,
        address);
    EXPECT_EQ(
        store.countSignInAttempt({QStringLiteral("account:x")}, 4000, 0, pauseFor).counts.value(0).attempts,
        1)
        << "refused above: not counted";
    // A success: a device's run ends; without one, the attempt no longer counts,
    // and the pause it started ends.
    EXPECT_EQ(store.uncountSignInAttempt(address, 3, 3000), 0) << "two left there: the pause ends";
    // Taking back the address's attempt at 3000 leaves no pause and returns 0. For the account,
    // taking back a 3000 attempt keeps the 8100 pause the 3100 attempt began, and taking back that
    // 3100 attempt returns 0.
    EXPECT_EQ(store.uncountSignInAttempt(subject, 1, 3000), 8100) << "a later attempt's pause stays";
    EXPECT_EQ(store.uncountSignInAttempt(subject, 1, 3100), 0) << "the pause the attempt started ends";
    // Ending the account's run clears what remains of its attempts, so the attempt at 8200 counts
    // as the first.
    other.endSignInRun(subject);
    EXPECT_EQ(count(store, 8200).counts.value(0).attempts, 1);
}

// Names the instances SQLite and PostgreSQL so a failure shows which engine it ran on.
INSTANTIATE_TEST_SUITE_P(Engines, HostStoreTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const ::testing::TestParamInfo<Engine> &info) {
                             return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

// The database restarted under a running host: calls fail while it is down and
// work again once it is back, on the same store.
TEST(HostStorePostgreSQL, OutlivesARestartOfTheServer) {
    // Uses its own database on the shared server, since the server is stopped and started below.
    USE_SHARED_POSTGRES(server);
    HostStore store;
    ASSERT_TRUE(store.open(server->url(server->createDatabase()))) << store.errorString().toStdString();
    Company c;
    c.siteAccount = QStringLiteral("site");
    c.code = kCompany;
    ASSERT_TRUE(store.addCompany(c));
    const QString before = store.queueChat({kCompany, {}, {}, {}, {}});
    ASSERT_FALSE(before.isEmpty());

    // While the server is stopped, calls report failure through their ordinary results: an empty
    // code and no chat.
    server->stop();
    EXPECT_TRUE(store.queueChat({kCompany, {}, {}, {}, {}}).isEmpty());
    EXPECT_FALSE(store.takeNextChat(kCompany, QStringLiteral("a")));
    server->start();
    // The chat queued before the stop survives, and the same store object connects again on its
    // next call without being reopened.
    const std::optional<ChatRequest> taken = store.takeNextChat(kCompany, QStringLiteral("a"));
    ASSERT_TRUE(taken) << "the store connects again";
    EXPECT_EQ(taken->chatCode, before);
    EXPECT_FALSE(store.queueChat({kCompany, {}, {}, {}, {}}).isEmpty());
}

TEST(HostStorePostgreSQL, AWrongConnectionStringOrAServerDownIsReported) {
    USE_SHARED_POSTGRES(server);
    const struct {
        QString database;
        const char *expected;
    } cases[] = {
        {QStringLiteral("postgresql://qorx@127.0.0.1:%1").arg(server->port()),
         "postgresql://user@host:port/name"},
        {QStringLiteral("postgresql://qorx@127.0.0.1:%1/missing").arg(server->port()), "missing"},
        {QStringLiteral("postgresql://qorx@127.0.0.1:%1/x").arg(freeLoopbackPort()), "connect"},
    };
    // Each case pairs a connection string that open must refuse with text its error must contain.
    // The cases are no database name, which shows the expected form; a missing database; and a
    // port from freeLoopbackPort with nothing listening, which fails to connect.
    for (const auto &c : cases) {
        HostStore store;
        EXPECT_FALSE(store.open(c.database)) << c.database.toStdString();
        EXPECT_TRUE(store.errorString().contains(QLatin1String(c.expected)))
            << c.database.toStdString() << ": " << store.errorString().toStdString();
    }
    // displayName drops the password from a URL while keeping user, host, port and database name.
    EXPECT_EQ(HostStore::displayName(QStringLiteral("postgresql://u:secret@h:1/n")),
              QLatin1String("postgresql://u@h:1/n"));
}

} // namespace
