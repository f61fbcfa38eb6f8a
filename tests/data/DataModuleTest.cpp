/*
 * Checks the console's data module against a fresh copy of the delivered database in a temporary
 * working folder. It covers the mailbox statements, the listing inserts, updates and existence
 * checks, and deleting a listing's current row. It also covers failing statements, unusable
 * database files, a second connection writing while a listing is open, and the start-up prompt.
 * Each test builds its DbFolder before its DataModule, so the module is destroyed first and the
 * working directory is restored afterwards. The helpers insert mail through the module's own
 * insert query and count rows through a throwaway query.
 */
#include "console/data/DataModule.h"
#include "console/app/ConsoleStartup.h"
#include "console/data/Statements.h"
#include "tests/support/Printers.h"
#include "tests/support/RecordingPrompter.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// A reference to the shared statement text, so addMessage runs exactly what the console runs.
const QString &MailInsert = statements::InsertMail;

// A working folder holding a fresh copy of the delivered database, made current
// for the test as the console's working directory is.
struct DbFolder {
    QTemporaryDir dir;
    QString previous = QDir::currentPath();
    // With withDatabase false no file is copied, so the module finds nothing in the folder; the
    // permission call then has no file to act on.
    DbFolder(bool withDatabase = true) {
        if (withDatabase)
            QFile::copy(QStringLiteral(QORV_MDB), dir.filePath(QStringLiteral("qorv.mdb")));
        QFile::setPermissions(dir.filePath(QStringLiteral("qorv.mdb")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        // The module is built with no file name, so it finds qorv.mdb through the current
        // directory; this is why the folder must be current before any DataModule is built.
        QDir::setCurrent(dir.path());
    }
    // Restores the directory that was current when the folder was made; nested folders therefore
    // unwind in reverse order.
    ~DbFolder() { QDir::setCurrent(previous); }
};

void addMessage(DataModule &dm, const QStringList &fields) {
    dm.mailInsert->Close();
    dm.mailInsert->SetSQL(MailInsert);
    for (int i = 0; i < 14; ++i)
        dm.mailInsert->Bind(i == 0 ? QStringLiteral(":a") : QStringLiteral(":a%1").arg(i), fields.value(i));
    // The fifteenth parameter is always "0", whatever the fields say.
    dm.mailInsert->Bind(QStringLiteral(":a14"), QStringLiteral("0"));
    dm.mailInsert->ExecSQL();
}

QStringList message(const QString &number, const QString &date) {
    return {number,
            QStringLiteral("V1"),
            date,
            QStringLiteral("张三"),
            QStringLiteral("139"),
            QStringLiteral("z@example.com"),
            QStringLiteral("主题"),
            QStringLiteral("内容"),
            QStringLiteral("10.0.0.1"),
            QStringLiteral("关键词"),
            QStringLiteral("Firefox"),
            QStringLiteral("百度"),
            QStringLiteral("1024*768"),
            QStringLiteral("北京")};
}

// Opens a separate query parented to the module, so the module's own listings keep their state.
// The query is deleted before returning, so repeated counts do not pile up children.
int count(DataModule &dm, const QString &sql, const QMap<QString, QString> &params = {}) {
    DataQuery *q = dm.newQuery(QStringLiteral("probe"), &dm);
    q->SetSQL(sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q->Bind(it.key(), it.value());
    q->Open();
    const int n = q->RecordCount();
    delete q;
    return n;
}

} // namespace

TEST(DataModule, MailboxStatementsRunAsWritten) {
    DbFolder folder;
    DataModule dm;
    addMessage(dm, message(QStringLiteral("1"), QStringLiteral("2024-01-15")));
    addMessage(dm, message(QStringLiteral("2"), QStringLiteral("2024-01-16")));
    // Two rows now share 留言编号 "2"; only their 编号 tells them apart, which the delete below depends
    // on.
    addMessage(dm, message(QStringLiteral("2"), QStringLiteral("2024-01-16"))); // fetched twice: stored twice
    addMessage(dm, message(QStringLiteral("3"), QStringLiteral("2024-01-17")));

    dm.mailListing->SetSQL(statements::SelectMailByReplied);
    dm.mailListing->Bind(QStringLiteral(":a"), QStringLiteral("0"));
    dm.mailListing->Open();
    ASSERT_EQ(dm.mailListing->RecordCount(), 4);
    // The insert names the column "ip"; the detail pane reads "IP".
    EXPECT_EQ(dm.mailListing->FieldText(QStringLiteral("IP")), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(dm.mailListing->FieldText(QStringLiteral("回复")), QStringLiteral("0"));
    // The table starts with the grid's fifteen fields, in the grid's order.
    EXPECT_EQ(dm.mailListing->FieldNames().mid(0, 16),
              (QStringList{"回复", "留言编号", "访客ID", "留言时间", "访客姓名", "电话", "邮件", "留言主题",
                           "留言内容", "ip", "关键词", "浏览器", "搜索引擎", "分辨率", "所在区域", "编号"}));
    // The model behind the listing sees the same four rows as the query.
    EXPECT_EQ(dm.mailListingSource->rowCount(), 4);

    // Date view: both ends included, compared as text.
    const struct {
        const char *first, *last;
        int rows;
    } ranges[] = {{"2024-01-16", "2024-01-16", 2},
                  {"2024-01-15", "2024-01-17", 4},
                  {"2024-01-18", "2024-12-31", 0},
                  {"2024-01-17", "2024-01-15", 0}};
    for (const auto &r : ranges) {
        // Closed before each new SetSQL and bind, so every range runs afresh.
        dm.mailListing->Close();
        dm.mailListing->SetSQL(statements::SelectMailByDate);
        dm.mailListing->Bind(QStringLiteral(":a"), QString::fromLatin1(r.first));
        dm.mailListing->Bind(QStringLiteral(":b"), QString::fromLatin1(r.last));
        dm.mailListing->Open();
        EXPECT_EQ(dm.mailListing->RecordCount(), r.rows) << r.first << ".." << r.last;
    }

    // Mark one of the two identical rows replied, then delete it: exactly that row.
    dm.mailListing->SetSQL(statements::SelectMailByReplied);
    dm.mailListing->Bind(QStringLiteral(":a"), QStringLiteral("0"));
    dm.mailListing->Open();
    dm.mailListing->SetCurrentRow(2);
    // The row's 编号, not its message number, is taken, so the mark and the delete reach a single
    // row even among duplicates.
    const QString key = dm.mailListing->FieldText(QStringLiteral("编号"));
    dm.mailReplyMark->SetSQL(statements::MarkMailReplied);
    dm.mailReplyMark->Bind(QStringLiteral(":a"), QStringLiteral("1"));
    dm.mailReplyMark->Bind(QStringLiteral(":b"), key);
    dm.mailReplyMark->ExecSQL();
    // Four unreplied rows minus the one just marked leaves 3.
    EXPECT_EQ(count(dm, statements::SelectMailByReplied, {{":a", "0"}}), 3);
    dm.mailReplyMark->Bind(QStringLiteral(":b"), QStringLiteral("999")); // no such key: nothing, no error
    dm.mailReplyMark->ExecSQL();
    dm.mailDelete->SetSQL(statements::DeleteMail);
    dm.mailDelete->Bind(QStringLiteral(":a"), key);
    dm.mailDelete->ExecSQL();
    // One row with message number 2 survives, so the delete by 编号 took only the marked copy.
    EXPECT_EQ(count(dm, QStringLiteral("select * from 留言信箱 where 留言编号=:a"), {{":a", "2"}}), 1);
    // No replied rows remain, because the only marked row was the one deleted.
    EXPECT_EQ(count(dm, statements::SelectMailByReplied, {{":a", "1"}}), 0);
}

TEST(DataModule, ListingStatementsChecksInsertsAndUpdates) {
    DbFolder folder;
    DataModule dm;
    // sql refers to the statement constants, which outlive the array.
    struct Step {
        DataQuery *query;
        const QString &sql;
        QMap<QString, QString> params;
    };
    // 3000 characters, read back whole at the first listing row, show the content column keeps
    // long text untruncated.
    const QString longText(3000, QChar(u'长'));
    const Step steps[] = {
        {dm.departments, statements::InsertDepartment, {{":a", "客服部"}}},
        {dm.agents,
         statements::InsertAgent,
         {{":a1", "客服部"},
          {":a2", "kefu1"},
          {":a3", "小李"},
          {":a4", ""},
          {":a5", ""},
          {":a6", ""},
          {":a7", "false"}}},
        {dm.prestoredMessages,
         statements::InsertPrestoredMessage,
         {{":a", "Hello"}, {":b", longText}, {":c", "个人预存"}}},
        {dm.prestoredPages,
         statements::InsertPrestoredPage,
         {{":a", "首页"}, {":b", "http://www.example.com/"}, {":c", "个人预存"}}},
    };
    // Each insert runs on the listing query that later reads the table, closed first so a previous
    // open does not interfere.
    for (const Step &s : steps) {
        s.query->Close();
        s.query->SetSQL(s.sql);
        for (auto it = s.params.cbegin(); it != s.params.cend(); ++it)
            s.query->Bind(it.key(), it.value());
        s.query->ExecSQL();
    }
    // The existence checks; titles compare without regard to ASCII letter case.
    EXPECT_EQ(count(dm, statements::SelectDepartmentByName, {{":a", "客服部"}}), 1);
    // "KEFU1" finds the account stored as "kefu1".
    EXPECT_EQ(count(dm, statements::SelectAgentByAccount, {{":a", "KEFU1"}}), 1);
    EXPECT_EQ(count(dm, statements::SelectPrestoredMessageByTitle, {{":a", "HELLO"}}), 1);
    EXPECT_EQ(count(dm, statements::SelectPrestoredPageByTitle, {{":a", "首页"}}), 1);
    // A trailing space is not ignored: "hello " matches nothing.
    EXPECT_EQ(count(dm, statements::SelectPrestoredMessageByTitle, {{":a", "hello "}}), 0);

    dm.prestoredMessages->SetSQL(statements::SelectPrestoredMessages);
    dm.prestoredMessages->Open();
    EXPECT_EQ(dm.prestoredMessages->FieldText(QStringLiteral("内容")), longText);
    const QString key = dm.prestoredMessages->FieldText(QStringLiteral("编号"));
    dm.prestoredMessageEdit->SetSQL(statements::UpdatePrestoredMessage);
    // A null string and an empty string are bound; the content then reads back as an empty
    // QString.
    dm.prestoredMessageEdit->Bind(QStringLiteral(":a"), QString());
    dm.prestoredMessageEdit->Bind(QStringLiteral(":b"), QString(""));
    dm.prestoredMessageEdit->Bind(QStringLiteral(":c"), QStringLiteral("个人预存"));
    dm.prestoredMessageEdit->Bind(QStringLiteral(":d"), key);
    dm.prestoredMessageEdit->ExecSQL();
    dm.prestoredMessages->Open();
    EXPECT_EQ(dm.prestoredMessages->FieldText(QStringLiteral("内容")), QString());

    dm.prestoredPages->SetSQL(statements::SelectPrestoredPages);
    dm.prestoredPages->Open();
    dm.prestoredPageEdit->SetSQL(statements::UpdatePrestoredPage);
    dm.prestoredPageEdit->Bind(QStringLiteral(":a"), QStringLiteral("帮助"));
    dm.prestoredPageEdit->Bind(QStringLiteral(":b"), QStringLiteral("http://www.example.com/help"));
    dm.prestoredPageEdit->Bind(QStringLiteral(":c"), QStringLiteral("个人预存"));
    // Only one page exists, so the first row's 编号 is the page just inserted.
    dm.prestoredPageEdit->Bind(QStringLiteral(":d"), dm.prestoredPages->FieldText(QStringLiteral("编号")));
    dm.prestoredPageEdit->ExecSQL();
    EXPECT_EQ(count(dm, statements::SelectPrestoredPageByTitle, {{":a", "帮助"}}), 1);

    for (DataQuery *q : {dm.departments, dm.agents}) {
        // Plain selects on the two tables show each insert added exactly one row.
        q->SetSQL(QStringLiteral("select * from %1").arg(q == dm.departments ? "类别设置" : "客服设置"));
        q->Open();
        EXPECT_EQ(q->RecordCount(), 1);
    }
    // The flag bound as the text "false" reads back as that text.
    EXPECT_EQ(dm.agents->FieldText(QStringLiteral("系统管理员")), QStringLiteral("false"));
    EXPECT_EQ(dm.agents->FieldText(QStringLiteral("电子邮件")), QString());
}

TEST(DataModule, DeletingThroughAListingRemovesExactlyTheCurrentRow) {
    DbFolder folder;
    DataModule dm;
    // Three departments with the same name, so only 编号 can tell which one was removed.
    for (int i = 0; i < 3; ++i) {
        dm.departments->SetSQL(statements::InsertDepartment);
        dm.departments->Bind(QStringLiteral(":a"), QStringLiteral("同名"));
        dm.departments->ExecSQL();
    }
    dm.departments->SetSQL(statements::SelectDepartments);
    dm.departments->Open();
    dm.departments->SetCurrentRow(1);
    const QString removed = dm.departments->FieldText(QStringLiteral("编号"));
    dm.departments->DeleteCurrent();
    // Deleting closes the listing; it has to be opened again before its rows can be read.
    EXPECT_FALSE(dm.departments->Active());
    dm.departments->Open();
    ASSERT_EQ(dm.departments->RecordCount(), 2);
    for (int row = 0; row < 2; ++row) {
        dm.departments->SetCurrentRow(row);
        EXPECT_NE(dm.departments->FieldText(QStringLiteral("编号")), removed);
    }
}

TEST(DataModule, FailingStatementsRaiseTheDatabaseMessage) {
    DbFolder folder;
    DataModule dm;
    // A column name that does not exist; the database's message names it, and the DataError
    // carries that message.
    dm.departments->SetSQL(QStringLiteral("insert into 类别设置(没有这列) values(:a)"));
    dm.departments->Bind(QStringLiteral(":a"), QStringLiteral("x"));
    try {
        dm.departments->ExecSQL();
        FAIL() << "no error";
    } catch (const DataError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("没有这列"))) << e.message().toStdString();
    }
    dm.mailListing->SetSQL(QStringLiteral("select * from 不存在的表"));
    EXPECT_THROW(dm.mailListing->Open(), DataError);
    // A failed Open leaves the listing inactive rather than half open.
    EXPECT_FALSE(dm.mailListing->Active());
    // The same query works again once its text is good.
    dm.departments->SetSQL(statements::InsertDepartment);
    dm.departments->Bind(QStringLiteral(":a"), QStringLiteral("x"));
    // After a failure the same query object runs a valid statement without error.
    EXPECT_NO_THROW(dm.departments->ExecSQL());
}

TEST(DataModule, UnusableDatabaseFileIsAnErrorAndIsNeverCreated) {
    {
        DbFolder folder(false);
        // Construction throws when the file is missing and does not create one.
        EXPECT_THROW(DataModule dm, DataError);
        EXPECT_FALSE(QFile::exists(folder.dir.filePath(QStringLiteral("qorv.mdb"))));
    }
    {
        DbFolder folder(false);
        QFile f(folder.dir.filePath(QStringLiteral("qorv.mdb")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' are not a SQLite file; the error text comes from the database.
        f.write(QByteArray(4096, 'x'));
        f.close();
        try {
            DataModule dm;
            FAIL() << "opened a file that is not a database";
        } catch (const DataError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("not a database"))) << e.message().toStdString();
        }
        // The size is unchanged, so the failed open did not overwrite or extend the file.
        EXPECT_EQ(QFileInfo(f).size(), 4096);
    }
    {
        // Another process holds the file exclusively.
        DbFolder folder;
        // A unique connection name keeps this connection apart from any other registered with Qt.
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            other.setDatabaseName(folder.dir.filePath(QStringLiteral("qorv.mdb")));
            ASSERT_TRUE(other.open());
            QSqlQuery q(other);
            // Exclusive locking mode plus an open exclusive transaction holding a write keeps the
            // file locked until the rollback.
            ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
            ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            ASSERT_TRUE(q.exec(QStringLiteral("insert into 类别设置(类别) values('x')")));
            // Built with an explicit file name and a second argument, construction fails with
            // DataError while the other connection holds the lock.
            EXPECT_THROW(DataModule(QStringLiteral("qorv.mdb"), 200), DataError);
            q.exec(QStringLiteral("ROLLBACK"));
        }
        // Removed only after the inner block has destroyed every handle to the connection, as Qt
        // requires.
        QSqlDatabase::removeDatabase(name);
    }
}

TEST(DataModule, ASecondConnectionWritesWhileAListingIsOpen) {
    DbFolder folder;
    DataModule dm;
    dm.mailListing->SetSQL(statements::SelectMailByReplied);
    dm.mailListing->Bind(QStringLiteral(":a"), QStringLiteral("0"));
    dm.mailListing->Open();
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(folder.dir.filePath(QStringLiteral("qorv.mdb")));
        ASSERT_TRUE(other.open());
        QSqlQuery q(other);
        // The other connection can write even though the module's listing is open.
        EXPECT_TRUE(q.exec(QStringLiteral("insert into 留言信箱(留言编号,回复) values('9','0')")))
            << q.lastError().text().toStdString();
        // The module also writes while the other connection is open; both rows count.
        addMessage(dm, message(QStringLiteral("10"), QStringLiteral("2024-02-01")));
        EXPECT_TRUE(q.exec(QStringLiteral("select count(*) from 留言信箱")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), 2);
    }
    QSqlDatabase::removeDatabase(name);
    // Reopening the listing picks up both rows with 回复 "0".
    dm.mailListing->Open();
    EXPECT_EQ(dm.mailListing->RecordCount(), 2);
}

TEST(DataModule, StartUpShowsTheDatabaseMessageWhenTheFileIsMissing) {
    DbFolder folder(false);
    RecordingPrompter prompter;
    // With no file, start-up returns no module and shows exactly one error message naming the
    // file.
    EXPECT_EQ(openDataModule(prompter), nullptr);
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown[0].caption, QStringLiteral("岚舟在线客服"));
    EXPECT_EQ(prompter.shown[0].icon, Prompter::Icon::Error);
    EXPECT_TRUE(prompter.shown[0].text.contains(QStringLiteral("qorv.mdb")));

    // Made while the first folder still exists, so the good folder becomes current. On exit it is
    // destroyed first, restoring the first folder, which then restores the original directory.
    DbFolder good;
    RecordingPrompter quiet;
    EXPECT_NE(openDataModule(quiet), nullptr);
    EXPECT_TRUE(quiet.shown.isEmpty());
}
