/*
 * Tests the database step: SQL statements stored in an SQLite file named SQLtext.mdb run through
 * ODBC against the database named in fenlarkuser.ini. The fixture writes both files into a
 * temporary program directory, builds the wizard around a RecordingPrompter and clicks its button,
 * then reads the target with Qt's own SQLite driver to see what the statements left behind. The
 * tests cover statement order, stopping at the first failure, running off the window's thread,
 * keeping the password out of logs and errors, the default settings and how the ODBC connection
 * string is escaped.
 */
#include "updater/SqlStep.h"
#include "tests/support/Printers.h"
#include "tests/support/RecordingPrompter.h"
#include "updater/UpdateWizard.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Runs one statement on an SQLite file of the test's own (not through ODBC).
void sqlite(const QString &path, const QStringList &statements) {
    // The connection name comes from the path, so each call can add and then remove its own
    // connection.
    const QString name = QStringLiteral("test-") + path;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        for (const QString &s : statements) {
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(s)) << s.toStdString() << q.lastError().text().toStdString();
        }
        // The handle must go out of scope before removeDatabase, which is why the connection lives
        // inside an inner block.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Uses EXPECT instead of ASSERT because gtest's ASSERT can only return from functions that return
// void.
QStringList rows(const QString &path, const QString &select) {
    const QString name = QStringLiteral("read-") + path;
    QStringList result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(select)) << q.lastError().text().toStdString();
        while (q.next())
            result << q.value(0).toString();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// The step through the real SQLite ODBC driver: "SQLtext.mdb" holds the
// statements, "target.db" stands for the server's database.
class SqlStepOdbc : public ::testing::Test {
protected:
    void SetUp() override {
        program = dir.path();
        target = dir.filePath(QStringLiteral("target.db"));
        // The step reads its connection from the [messages] section; the SQLite3 driver makes
        // dataname the target file's path.
        QFile ini(dir.filePath(QStringLiteral("fenlarkuser.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The password holds ';' and '}' to test escaping in the connection string, and it gives
        // the tests text to search the log for.
        ini.write(("[messages]\ndriver=SQLite3\nserver=ignored\ndataname=" + target +
                   "\nuser=updater\npassword=s3cr;et}pw\n")
                      .toUtf8());
        ini.close();
        sqlite(target, {QStringLiteral("CREATE TABLE t(x TEXT)")});
    }
    void statements(const QStringList &commands) {
        QStringList sql = {QStringLiteral("CREATE TABLE SQLTEXT(命令 TEXT)")};
        for (QString c : commands)
            sql << QStringLiteral("INSERT INTO SQLTEXT(命令) VALUES('%1')")
                       .arg(c.replace(QLatin1Char('\''), "''"));
        sqlite(dir.filePath(QStringLiteral("SQLtext.mdb")), sql);
    }
    std::unique_ptr<UpdateWizard> makeForm() {
        UpdateContext ctx;
        ctx.prompter = &prompter;
        ctx.programDir = program;
        // The prompter records each message instead of showing a dialog, so the tests can check
        // caption, text and icon.
        auto form = std::make_unique<UpdateWizard>(ctx);
        form->show();
        return form;
    }
    // Presses "升级数据库" and lets the window's event loop run until the step
    // has ended.
    static void runStep(UpdateWizard *form) {
        // wait runs the event loop, so the window keeps handling events until the step's finished
        // signal arrives or 60 seconds pass.
        QSignalSpy ended(form, &UpdateWizard::databaseStepFinished);
        form->findChild<QPushButton *>(QStringLiteral("RzBitBtn1"))->click();
        ASSERT_TRUE(ended.wait(60000));
    }

    QTemporaryDir dir;
    QString program;
    QString target;
    RecordingPrompter prompter;
};

TEST_F(SqlStepOdbc, StatementsRunInFileOrderAndVerbatim) {
    // The colon words check that statements are passed on verbatim, with nothing treated as a
    // named placeholder.
    statements({QStringLiteral("INSERT INTO t VALUES(':word')"),
                QStringLiteral("INSERT INTO t VALUES('a:b :c')"),
                QStringLiteral("UPDATE t SET x = x || '!' WHERE x = ':word'")});
    auto form = makeForm();
    runStep(form.get());
    // After success the window is expected to be on the tab with index 3.
    EXPECT_EQ(form->findChild<QTabWidget *>(QStringLiteral("RzPageControl1"))->currentIndex(), 3);
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown[0].caption, QStringLiteral("操作提醒"));
    EXPECT_EQ(prompter.shown[0].text, QStringLiteral("数据升级成功！请保证您的管理系统也是最新的！"));
    EXPECT_EQ(prompter.shown[0].icon, Prompter::Icon::Information);
    // The UPDATE sees the first INSERT, so ':word' becomes ':word!', which shows that statements
    // run in file order.
    EXPECT_EQ(rows(target, QStringLiteral("SELECT x FROM t ORDER BY rowid")),
              (QStringList{QStringLiteral(":word!"), QStringLiteral("a:b :c")}));
    const QString log = form->findChild<QPlainTextEdit *>(QStringLiteral("Memo2"))->toPlainText();
    EXPECT_TRUE(
        log.startsWith(QStringLiteral("INSERT INTO t VALUES(':word')\nINSERT INTO t VALUES('a:b :c')\n")));
    // The log must never show the password from the ini file.
    EXPECT_FALSE(log.contains(QStringLiteral("s3cr")));
    EXPECT_EQ(form->findChild<QProgressBar *>(QStringLiteral("RzProgressBar1"))->value(), 0);

    runStep(form.get()); // every press runs every statement again
    // Each run adds the two rows again: 2 + 2 = 4.
    EXPECT_EQ(rows(target, QStringLiteral("SELECT count(*) FROM t")), QStringList{QStringLiteral("4")});
}

TEST_F(SqlStepOdbc, FailingStatementStopsTheRestAndKeepsWhatRan) {
    statements({QStringLiteral("INSERT INTO t VALUES('first')"),
                QStringLiteral("INSERT INTO missing VALUES(1)"),
                QStringLiteral("INSERT INTO t VALUES('never')")});
    auto form = makeForm();
    runStep(form.get());
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown[0].caption, QStringLiteral("操作提醒"));
    EXPECT_EQ(prompter.shown[0].text, QStringLiteral("数据升级失败！"));
    EXPECT_EQ(prompter.shown[0].icon, Prompter::Icon::Error);
    // 'first' stays, so statements that ran before the failure are not rolled back.
    EXPECT_EQ(rows(target, QStringLiteral("SELECT x FROM t")), QStringList{QStringLiteral("first")});
    const QString log = form->findChild<QPlainTextEdit *>(QStringLiteral("Memo2"))->toPlainText();
    EXPECT_FALSE(log.contains(QStringLiteral("never")));
    EXPECT_FALSE(log.contains(QStringLiteral("s3cr")));
}

// The statements run off the window's thread: while one waits for a lock the
// test holds on the database, the window has shown it and answers; the step
// ends once the lock is released.
TEST_F(SqlStepOdbc, StatementsRunOffTheWindowsThread) {
    statements(
        {QStringLiteral("INSERT INTO t VALUES('waits')"), QStringLiteral("INSERT INTO t VALUES('then')")});
    auto form = makeForm();
    const QString name = QStringLiteral("lock");
    {
        QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        lock.setDatabaseName(target);
        ASSERT_TRUE(lock.open());
        // Readers may go on, writers wait; released however the test ends.
        ASSERT_TRUE(QSqlQuery(lock).exec(QStringLiteral("BEGIN IMMEDIATE")));
        // The deleter commits when the scope ends, even when an ASSERT returns early, so a failed
        // check cannot leave the step blocked for good.
        const std::unique_ptr<void, std::function<void(void *)>> release(
            &lock, [&](void *) { QSqlQuery(lock).exec(QStringLiteral("COMMIT")); });
        QSignalSpy ended(form.get(), &UpdateWizard::databaseStepFinished);
        auto *button = form->findChild<QPushButton *>(QStringLiteral("RzBitBtn1"));
        button->click();
        auto *log = form->findChild<QPlainTextEdit *>(QStringLiteral("Memo2"));
        // The log must show the blocked statement while it still waits, which can only happen if
        // the window's event loop is not busy running it.
        QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains(QStringLiteral("waits")), 20000);
        // The button stays disabled while the step runs, so it cannot be started twice at once.
        EXPECT_FALSE(button->isEnabled());
        EXPECT_TRUE(ended.isEmpty());
        EXPECT_TRUE(prompter.shown.isEmpty());
        EXPECT_TRUE(QSqlQuery(lock).exec(QStringLiteral("COMMIT"))); // the waiting statement goes on
        ASSERT_TRUE(ended.wait(60000));
        EXPECT_TRUE(button->isEnabled());
    }
    // The connection is removed only after the handle's scope has closed.
    QSqlDatabase::removeDatabase(name);
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown[0].text, QStringLiteral("数据升级成功！请保证您的管理系统也是最新的！"));
    EXPECT_EQ(rows(target, QStringLiteral("SELECT x FROM t ORDER BY rowid")),
              (QStringList{QStringLiteral("waits"), QStringLiteral("then")}));
}

TEST_F(SqlStepOdbc, EmptyTableSucceedsAndMissingFilesFail) {
    statements({});
    // Uses the step without the window; an empty statement table counts as success.
    SqlStep step(program, {});
    EXPECT_TRUE(step.run());

    QFile::remove(dir.filePath(QStringLiteral("SQLtext.mdb")));
    EXPECT_FALSE(step.run());

    // Without the ini file the step falls back to "(local)" and the FreeTDS driver; since that
    // driver is not installed here, run must fail.
    QTemporaryDir empty; // no fenlarkuser.ini: "(local)" through FreeTDS, which is not there
    SqlStep defaults(empty.path(), {});
    EXPECT_FALSE(defaults.run());
    // The error text must not contain the default password.
    EXPECT_FALSE(defaults.errorText().contains(QStringLiteral("zq4vt8w")));
}

TEST(SqlStepSettings, DefaultsAndConnectionString) {
    QTemporaryDir dir;
    // The file does not exist, so every field takes its default.
    const SqlStep::Settings s = SqlStep::readSettings(dir.filePath(QStringLiteral("fenlarkuser.ini")));
    EXPECT_EQ(s.server, QStringLiteral("(local)"));
    EXPECT_EQ(s.dataname, QStringLiteral("(local)"));
    EXPECT_EQ(s.user, QStringLiteral("fenlarklogin"));
    EXPECT_EQ(s.password, QStringLiteral("zq4vt8w"));
    // Braces wrap each value and each '}' inside a value is doubled, so "p;w}d" becomes "{p;w}}d}"
    // and its ';' cannot end the field.
    EXPECT_EQ(
        SqlStep::connectionString({QStringLiteral("db1"), QStringLiteral("crm"), QStringLiteral("FreeTDS"),
                                   QStringLiteral("u"), QStringLiteral("p;w}d")}),
        QStringLiteral("DRIVER={FreeTDS};SERVER=db1;DATABASE=crm;UID=u;PWD={p;w}}d}"));
}

} // namespace
