// The data-access library through its C interface, as the console links it, on a
// copy of the delivered database in a temporary working folder. A second process,
// qorv_peer, holds the write lock or calls the library beside the test.

#include "store/qorv.h"

#include "core/Gbk.h"
#include "core/PasswordHash.h"
#include "tests/support/Printers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIdentityProxyModel>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The library opens this file in the working directory. DbFolder puts the copy there and Reader
// opens the same path, so both sides meet on one file.
const QString DbName = QStringLiteral("qorv.mdb");

// A temporary folder made the working directory, with a copy of the delivered
// database unless told otherwise.
struct DbFolder {
    QTemporaryDir dir;
    // This is captured before the constructor body changes the working directory, so the
    // destructor can put it back.
    QString previous = QDir::currentPath();
    explicit DbFolder(bool withDatabase = true) {
        if (withDatabase) {
            // QORV_MDB is the build's path to the delivered database. The copy's permissions are
            // set to owner read and write, so every test starts from a writable file whatever the
            // source's mode.
            QFile::copy(QStringLiteral(QORV_MDB), dir.filePath(DbName));
            QFile::setPermissions(dir.filePath(DbName), QFile::ReadOwner | QFile::WriteOwner);
        }
        // The working directory belongs to the whole process, so DbFolder objects that overlap
        // restore their directories only in reverse order of creation.
        QDir::setCurrent(dir.path());
    }
    ~DbFolder() { QDir::setCurrent(previous); }
    // Lists files and folders alike, so journal or write-ahead files also appear once they exist.
    // Tests use it to see that a failed call created nothing, and to scan every file on disk.
    QStringList files() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }
};

// The test's own connection to the database in the working folder, apart from the
// library's connections.
class Reader {
public:
    // A named Qt SQL connection through the SQLite driver. The five-second busy timeout lets its
    // statements wait out a library write instead of failing at once.
    Reader() {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        db.setDatabaseName(QDir::current().absoluteFilePath(DbName));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    // The connection is closed before its name is removed, so no open handle remains when Qt drops
    // it.
    ~Reader() {
        database().close();
        QSqlDatabase::removeDatabase(Name);
    }
    // Looks the connection up by name without opening it, so a closed connection is not silently
    // reopened.
    static QSqlDatabase database() { return QSqlDatabase::database(Name, false); }

    void exec(const QString &sql) {
        QSqlQuery q(database());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    // Returns -1 when no row comes back, which is also what a failed query gives, next to the
    // failed expectation.
    int count(const QString &table) {
        QSqlQuery q(database());
        EXPECT_TRUE(q.exec(QStringLiteral("select count(*) from ") + table));
        return q.next() ? q.value(0).toInt() : -1;
    }
    // The columns of the table's only row, in the order asked, each with its type.
    std::vector<std::pair<QVariant, QString>> row(const QString &table, const QStringList &columns) {
        // Each column is selected beside typeof of itself, so value i sits at 2*i and its SQLite
        // storage type at 2*i+1. For columns a and b the list is a,typeof(a),b,typeof(b).
        QStringList selected;
        for (const QString &c : columns)
            selected << c << QStringLiteral("typeof(%1)").arg(c);
        QSqlQuery q(database());
        // The table argument is pasted into the SQL, so a caller can append a where clause to it,
        // as one agent test does.
        EXPECT_TRUE(q.exec(QStringLiteral("select %1 from %2").arg(selected.join(u','), table)))
            << q.lastError().text().toStdString();
        std::vector<std::pair<QVariant, QString>> values;
        // With no row the vector stays empty; callers catch that by checking its size before
        // indexing.
        if (!q.next())
            return values;
        for (int i = 0; i < columns.size(); ++i)
            values.emplace_back(q.value(2 * i), q.value(2 * i + 1).toString());
        // A second row fails the test, because each insert test expects exactly one row in the
        // table.
        EXPECT_FALSE(q.next()) << "more than one row in " << table.toStdString();
        return values;
    }

private:
    // Must match the name libraryConnections removes from its list.
    static inline const QString Name = QStringLiteral("test-reader");
};

// Delivers posted events and processes pending ones, so connection removals the library queued
// take effect before connection names are compared.
void settlePostedRemovals() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Connections other than the test's own.
QStringList libraryConnections() {
    // Tests take these names before and after a call to show whether the call left a connection
    // behind.
    settlePostedRemovals();
    QStringList names = QSqlDatabase::connectionNames();
    names.removeAll(QStringLiteral("test-reader"));
    return names;
}

// Uses the project's encoder. Texts outside GBK come out in GB18030 forms, as the Texts tests rely
// on.
QByteArray gbkText(const QString &text) {
    return gbk::encode(text);
}

// The error of the last call of this thread, or "" when it ended normally.
std::string lastError() {
    // The pointer is copied into a std::string at once, because the next library call on this
    // thread clears or replaces the error.
    const char *error = qorv_last_error();
    return error ? std::string(error) : std::string();
}

// qorv_peer on the database of a folder, as a process of its own.
class Peer {
public:
    // The peer's standard error goes straight to the test's own, so only its standard output is
    // read through line().
    explicit Peer(const QStringList &args) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(QORV_PEER), args);
    }
    // A peer still running is first asked to end by closing its input. Only if it does not end
    // well is it killed, and it is always waited for.
    ~Peer() {
        if (m_process.state() != QProcess::NotRunning && !finish())
            m_process.kill();
        m_process.waitForFinished();
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    // The next line the peer says, or "<none>" when it ends or stays silent for two
    // minutes.
    QString line() {
        // Waits until a whole line is buffered; a partial line alone does not end the wait. Each
        // wait lasts up to two minutes.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(120000))
                return QStringLiteral("<none>");
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // Commands such as go or commit end with a newline and are flushed before returning, so the
    // peer receives them before the test's next step.
    void tell(const char *line) {
        m_process.write(QByteArray(line) + '\n');
        m_process.waitForBytesWritten();
    }
    // Waits for the peer to end; whether it ended well.
    bool finish() {
        // Closing its input tells a peer waiting for commands that none will come. Success needs a
        // normal exit with code 0 within two minutes.
        m_process.closeWriteChannel();
        return m_process.waitForFinished(120000) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};

// Makes the database file of the folder read-only to this process while it lives.
// The superuser writes to any file, so a test run by the superuser also takes the
// identity of "nobody" meanwhile, with the folder open to it.
class ReadOnlyDatabase {
public:
    explicit ReadOnlyDatabase(const QTemporaryDir &dir)
        : m_file(dir.filePath(DbName)) {
        // Write bits are removed for everyone. For an ordinary user that alone makes the library's
        // writes fail.
        QFile::setPermissions(m_file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        // Only root needs more. The folder is opened to all so the other identity can still use
        // the files in it. Only the effective user id changes, so it can be taken back.
        if (geteuid() == 0) {
            ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
            // For non-root runs m_usable stays true. Under root it is true only if the switch
            // succeeded, and tests skip otherwise.
            m_asNobody = seteuid(65534) == 0;
            m_usable = m_asNobody;
        }
    }
    ~ReadOnlyDatabase() {
        if (m_asNobody) {
            // Root is restored before the permissions are reset, because the other identity does
            // not own the file and could not change its mode.
            EXPECT_EQ(seteuid(0), 0);
        }
        QFile::setPermissions(m_file, QFile::ReadOwner | QFile::WriteOwner);
    }
    ReadOnlyDatabase(const ReadOnlyDatabase &) = delete;
    ReadOnlyDatabase &operator=(const ReadOnlyDatabase &) = delete;

    bool usable() const { return m_usable; }

private:
    QString m_file;
    bool m_asNobody = false;
    bool m_usable = true;
};

// A text argument as the console passes it: GBK bytes, alive for the call.
struct G {
    QByteArray bytes;
    // The bytes live as long as the G temporary, which lasts to the end of the full expression
    // holding the call. The pointer therefore stays valid throughout the call.
    explicit G(const char16_t *text)
        : bytes(gbkText(QString::fromUtf16(text))) {}
    operator const char *() const { return bytes.constData(); }
};

// ---- Every insert export stores its arguments in its statement's columns --------

using Args = std::vector<const char *>;

// Adapts an export with N const char* parameters to a call on a vector. The index sequence 0..N-1
// expands to f(a.at(0), ..., a.at(N-1)), so a vector shorter than N throws std::out_of_range.
template <typename... P> std::function<qorv_bool(const Args &)> callWith(qorv_bool(QORV_CALL *f)(P...)) {
    return [f](const Args &a) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return f(a.at(I)...);
        }
        (std::index_sequence_for<P...>{});
    };
}

// One parameter of the insert suite. Argument i of the export belongs in columns[i] of table.
struct InsertCase {
    const char *name;
    std::function<qorv_bool(const Args &)> call;
    QString table;
    QStringList columns; // in argument order
};

// The shared column list of the four conversation tables, whose exports take the same seven
// arguments.
const QStringList ConversationList = {
    QStringLiteral("记录编号"), QStringLiteral("指定对象"), QStringLiteral("客服"),    QStringLiteral("日期"),
    QStringLiteral("开始时间"), QStringLiteral("结束时间"), QStringLiteral("对话时间")};

// Each column count here must equal its export's parameter count: callWith reads exactly that many
// arguments, and the tests make one value per column.
std::vector<InsertCase> insertCases() {
    // Splits a UTF-8 comma list; no column name contains a comma.
    auto cols = [](const char *list) { return QString::fromUtf8(list).split(u','); };
    return {
        {"insertcaller", callWith(&insertcaller), QStringLiteral("访客监控"),
         cols("状态,访客昵称,搜索引擎,关键词,浏览次数,指定对象,客服,所在地区,当前页面,进入时间,浏览时间,"
              "等待时间,"
              "对话时间,备注")},
        {"inscalre", callWith(&inscalre), QStringLiteral("访客监控对话"), ConversationList},
        {"inserlyxx", callWith(&inserlyxx), QStringLiteral("留言信箱"),
         cols("序号,状态,附件,电子邮件,联系电话,留言人姓名,留言主题,类型,留言时间")},
        {"inslyxxdh", callWith(&inslyxxdh), QStringLiteral("留言信箱对话"), ConversationList},
        {"insdhjl", callWith(&insdhjl), QStringLiteral("对话记录"),
         cols("状态,记录编号,请求类型,访客,指定对象,客服,日期,对话开始时间,对话结束时间,对话时间")},
        {"insdhjldh", callWith(&insdhjldh), QStringLiteral("对话记录对话"), ConversationList},
        {"inslbsz", callWith(&inslbsz), QStringLiteral("类别设置"), cols("类别,语言,电子邮件,类别管理员")},
        {"inszcym", callWith(&inszcym), QStringLiteral("注册页面名称"), cols("网址,页面名称")},
        {"insxdqx", callWith(&insxdqx), QStringLiteral("限定监控权限"), cols("客服,限定条件")},
        {"insfsfk", callWith(&insfsfk), QStringLiteral("封锁访客管理"),
         cols("访客ID,访客昵称,客服,封锁原因,封锁时间,到期时间,访客IP,所在地区")},
        {"inskhlb", callWith(&inskhlb), QStringLiteral("客户列表"),
         cols("姓名,性别,公司,职称,国家,地区,城市,地址,邮编,网址,电话,QQ,传真,手机,邮件,MSN,访客ID,备注,"
              "访客昵称,"
              "创建人,修改人,创建日期,修改日期")},
        {"inskhlbdh", callWith(&inskhlbdh), QStringLiteral("客户列表对话"), ConversationList},
        {"insycxx", callWith(&insycxx), QStringLiteral("预存消息"),
         cols("状态,消息标题,类型,上次更新日期,内容")},
        {"insycwy", callWith(&insycwy), QStringLiteral("预存网页"),
         cols("状态,网址,网页标题,类型,上次更新日期")},
        {"insycwj", callWith(&insycwj), QStringLiteral("预存文件"),
         cols("状态,文件名,文件路径,文件描述,文件大小,类型,上次更新日期")},
    };
}

// Lets gtest print a case by its export name instead of the raw bytes of the struct.
void PrintTo(const InsertCase &c, std::ostream *os) {
    *os << c.name;
}

class InsertExport : public ::testing::TestWithParam<InsertCase> {};

TEST_P(InsertExport, StoresEachArgumentInItsColumn) {
    const InsertCase &c = GetParam();
    DbFolder folder;
    // Taken before the call, so the final check shows the insert closed whatever connection it
    // opened.
    const QStringList connections = libraryConnections();
    // A distinct Chinese value per argument, named after the column it belongs in.
    std::vector<QByteArray> bytes;
    for (const QString &column : c.columns)
        bytes.push_back(gbkText(QStringLiteral("值-") + column));
    // The pointers refer into the QByteArrays in bytes, so bytes must outlive args and the call.
    Args args;
    for (const QByteArray &b : bytes)
        args.push_back(b.constData());

    EXPECT_EQ(c.call(args), 1);
    // Success leaves no error for this thread; this is checked by pointer, not by text.
    EXPECT_EQ(qorv_last_error(), nullptr);

    // The reader opens only after the call, so the row it reads is one the library committed.
    Reader reader;
    const auto row = reader.row(c.table, c.columns);
    // A missing row gives an empty vector and stops the test here, before the loop indexes into
    // it.
    ASSERT_EQ(row.size(), static_cast<size_t>(c.columns.size()));
    for (qsizetype i = 0; i < c.columns.size(); ++i)
        EXPECT_EQ(row[i].first.toString(), QStringLiteral("值-") + c.columns[i])
            << "column " << c.columns[i].toStdString();
    EXPECT_EQ(libraryConnections(), connections);
}

// An argument that is no GBK text, here the last, and a file the process may not
// write: each is an error that says what went wrong, and nothing is stored.
TEST_P(InsertExport, ARowItCannotStoreIsAnError) {
    const InsertCase &c = GetParam();
    DbFolder folder;
    // Every argument starts as plain ASCII x, so only the last one can cause the failure.
    Args args(static_cast<size_t>(c.columns.size()), "x");
    args.back() = "\xFF";
    EXPECT_EQ(c.call(args), 0);
    // Arguments are counted from 1, so for a seven-argument export the message names argument 7.
    EXPECT_EQ(lastError(), "argument " + std::to_string(c.columns.size()) + " is not GBK text");

    // With valid text restored, the read-only file is the only cause of the second failure.
    args.back() = "x";
    {
        ReadOnlyDatabase readOnly(folder.dir);
        // Skipped under root when the identity switch fails, because root could still write the
        // file and the call would succeed.
        if (!readOnly.usable())
            GTEST_SKIP() << "cannot take the identity of nobody to make the file read-only";
        EXPECT_EQ(c.call(args), 0);
        // SQLite's message for a write to a read-only database contains this word.
        EXPECT_THAT(lastError(), ::testing::HasSubstr("readonly"));
    }
    // Opened after the permissions are restored; an empty table shows that neither failed call
    // stored a row.
    Reader reader;
    EXPECT_EQ(reader.count(c.table), 0);
}

// Names each instance after its export, so one export can be picked out in filters and reports.
INSTANTIATE_TEST_SUITE_P(Exports, InsertExport, ::testing::ValuesIn(insertCases()),
                         [](const ::testing::TestParamInfo<InsertCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(Insert, StoresTextsAsGiven) {
    DbFolder folder;
    const QString padded = QStringLiteral("  两边 空格\t ");
    QString longText;
    // Repeated until the text reaches at least 3000 characters, to show that a long text is stored
    // whole.
    while (longText.size() < 3000)
        longText += QStringLiteral("很长的内容 long content ");
    const QByteArray paddedBytes = gbkText(padded);
    const QByteArray longBytes = gbkText(longText);

    // 状态 empty, 消息标题 missing, 类型 padded, 上次更新日期 GBK bytes of "中文", 内容 long.
    ASSERT_EQ(insycxx("", nullptr, paddedBytes.constData(), "\xD6\xD0\xCE\xC4", longBytes.constData()), 1);

    Reader reader;
    const auto row = reader.row(QStringLiteral("预存消息"),
                                QString::fromUtf8("状态,消息标题,类型,上次更新日期,内容").split(u','));
    ASSERT_EQ(row.size(), 5u);
    // typeof tells an empty text from a missing one: the empty string is stored as text, and the
    // null pointer as SQL NULL.
    EXPECT_EQ(row[0].second, QStringLiteral("text"));
    EXPECT_EQ(row[0].first.toString(), QString());
    EXPECT_EQ(row[1].second, QStringLiteral("null"));
    // The leading and trailing spaces and the tab all survive, so nothing is trimmed.
    EXPECT_EQ(row[2].first.toString(), padded);
    EXPECT_EQ(row[3].first.toString(), QStringLiteral("中文"));
    EXPECT_EQ(row[4].first.toString(), longText);
}

TEST(Insert, EveryCallAddsARow) {
    DbFolder folder;
    // Identical arguments three times give three rows, so these inserts make no duplicate check,
    // unlike inskfsz.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(inszcym("http://example.com/", G(u"首页")), 1);
    Reader reader;
    EXPECT_EQ(reader.count(QStringLiteral("注册页面名称")), 3);
}

TEST(Insert, AFailingStatementIsFalseAndChangesNothing) {
    DbFolder folder;
    {
        Reader reader;
        // The trigger aborts only rows whose 网址 is bad, so one statement fails while the table
        // stays usable.
        reader.exec(QStringLiteral("create trigger refuse before insert on 注册页面名称 when new.网址='bad' "
                                   "begin select raise(abort, 'refused'); end"));
        // With its table dropped, the other export's statement fails while being prepared rather
        // than while running.
        reader.exec(QStringLiteral("drop table 预存文件"));
    }
    const QStringList connections = libraryConnections();
    // A good insert first shows that the trigger lets other rows through.
    ASSERT_EQ(inszcym("good", "x"), 1);

    EXPECT_EQ(inszcym("bad", "x"), 0);
    // A failing statement returns false without setting a message, unlike a GBK or database-open
    // failure.
    EXPECT_EQ(qorv_last_error(), nullptr);
    EXPECT_EQ(insycwj("1", "2", "3", "4", "5", "6", "7"), 0);
    EXPECT_EQ(qorv_last_error(), nullptr);

    Reader reader;
    // Only the good row remains, so the aborted insert left nothing behind.
    EXPECT_EQ(reader.count(QStringLiteral("注册页面名称")), 1);
    EXPECT_EQ(libraryConnections(), connections);
}

// ---- Texts ---------------------------------------------------------------------------

TEST(Texts, GbkIsStoredAsItReadsAndAnythingElseIsAnError) {
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<QString> stored; // none: an error, nothing stored
    };
    const Case cases[] = {
        {"ASCII with bars", "a|b||c", QStringLiteral("a|b||c")},
        {"GB2312", "\xD6\xD0\xCE\xC4", QStringLiteral("中文")},
        {"second byte a bar", "\x81|\x81\x40", QStringLiteral("亅丂")},
        {"user-defined area", "\xAA\xA1", QString(QChar(0xE000))},
        {"euro sign of code page 936", "\x80 5", QStringLiteral("€ 5")},
        {"GB18030 with four-byte forms", "\xA2\xE3\x95\x32\x82\x36\x81\x39\xA7\x39",
         QStringLiteral("€\U00020000\u30FB")},
        // The same bytes are the UTF-8 of 张三: as GBK they are these characters.
        {"GBK that is also UTF-8", "\xE5\xBC\xA0\xE4\xB8\x89", QStringLiteral("寮犱笁")},

        {"byte that starts nothing", "a\xFF|", std::nullopt},
        {"cut short at the end", "abc\x81", std::nullopt},
        {"second byte 0x7F", "\x81\x7F|", std::nullopt},
        {"second byte a space", "\xB0 |", std::nullopt},
        {"four-byte form cut short", "\x81\x30\x81|", std::nullopt},
        {"four-byte form of no character", "\x84\x31\xA5\x30", std::nullopt},
        {"four-byte form past Unicode", "\xE3\x32\x9A\x36", std::nullopt},
        {"euro byte among four-byte forms", "\x80\x95\x32\x82\x36", std::nullopt},
        {"UTF-8 中", "\xE4\xB8\xAD", std::nullopt},
        {"UTF-8 早上好", "\xE6\x97\xA9\xE4\xB8\x8A\xE5\xA5\xBD", std::nullopt},
        {"UTF-8 €", "\xE2\x82\xAC", std::nullopt},
    };
    // Each case stores its row under its place in the table.
    auto keyOf = [&cases](const Case &c) { return QByteArray::number(&c - cases); };
    DbFolder folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The key is the case's index in the table; the third case, for example, stores under key
        // 2. Rows can then be matched to cases without relying on row order.
        const qorv_bool result = inszcym(keyOf(c).constData(), c.bytes.constData());
        if (c.stored) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(lastError(), "");
        } else {
            EXPECT_EQ(result, 0);
            // The key is argument 1 and always ASCII, so any failure must name argument 2.
            EXPECT_EQ(lastError(), "argument 2 is not GBK text");
        }
    }
    Reader reader;
    QSqlQuery rows(Reader::database());
    ASSERT_TRUE(rows.exec(QStringLiteral("select 网址, 页面名称 from 注册页面名称")));
    std::map<QString, QString> stored;
    // Each key is unique by construction, so no row overwrites another in the map.
    while (rows.next())
        stored[rows.value(0).toString()] = rows.value(1).toString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = stored.find(QString::fromLatin1(keyOf(c)));
        if (c.stored) {
            ASSERT_NE(row, stored.end());
            EXPECT_EQ(row->second, *c.stored);
        } else {
            // A rejected text must leave no row at all, neither partial nor replaced.
            EXPECT_EQ(row, stored.end());
        }
    }
}

// Every character, in the two forms the console writes: GBK for a text GBK holds
// whole, GB18030 for any other.
TEST(Texts, EveryTextTheConsoleWritesComesBackUnchanged) {
    QString gbkOnly, everything;
    // Starts at 1 because a zero code unit would end the C string the export receives.
    for (char32_t u = 1; u <= 0xFFFF; ++u) {
        // Surrogates are no characters; SQLite reads U+FFFE and U+FFFF back as U+FFFD.
        if ((u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE)
            continue;
        // Each code point not skipped goes into everything; only the ones GBK encodes whole also
        // go into gbkOnly.
        const QString c(QChar(static_cast<char16_t>(u)));
        everything += c;
        // GBK's user-defined area reads back as GB18030's characters where the two differ.
        if ((u < 0xE000 || u > 0xF8FF) && gbk::representable(c))
            gbkOnly += c;
    }
    // Supplementary characters, including the first and last of their range, force four-byte
    // GB18030 forms.
    everything += QStringLiteral("\U00010000\U0001F600\U00020000\U0010FFFF");
    const QByteArray gbkBytes = gbkText(gbkOnly);
    const QByteArray gb18030Bytes = gbkText(everything);
    ASSERT_TRUE(gbkBytes.contains('\x80'));                  // the euro sign, as code page 936 writes it
    ASSERT_NE(gb18030Bytes.indexOf("\x95\x32\x82\x36"), -1); // U+20000, in four bytes

    DbFolder folder;
    ASSERT_EQ(inszcym("gbk", gbkBytes.constData()), 1) << lastError();
    ASSERT_EQ(inszcym("gb18030", gb18030Bytes.constData()), 1) << lastError();
    Reader reader;
    QSqlQuery rows(Reader::database());
    // Descending order by key puts gbk before gb18030, since k sorts after 1, so the first row
    // holds the GBK text.
    ASSERT_TRUE(rows.exec(QStringLiteral("select 页面名称 from 注册页面名称 order by 网址 desc")));
    ASSERT_TRUE(rows.next());
    // EXPECT_TRUE with == keeps a failure from printing two strings of tens of thousands of
    // characters.
    EXPECT_TRUE(rows.value(0).toString() == gbkOnly);
    ASSERT_TRUE(rows.next());
    EXPECT_TRUE(rows.value(0).toString() == everything);
}

// ---- inskfsz ---------------------------------------------------------------------

TEST(Agents, InsertsOnceAndKeepsOnlyAPasswordHash) {
    DbFolder folder;
    const QString password = QStringLiteral("Pa55-密码-word");
    const QByteArray pw = gbkText(password);
    const QByteArray name = gbkText(QStringLiteral("张三"));
    const QByteArray category = gbkText(QStringLiteral("销售部"));
    const QByteArray state = gbkText(QStringLiteral("在线"));

    // The eight arguments go in order into the first eight columns read below; the password is the
    // sixth.
    EXPECT_EQ(inskfsz("agent1", name.constData(), "a@example.com", "true", category.constData(),
                      pw.constData(), state.constData(), "13900000000"),
              1);
    EXPECT_EQ(qorv_last_error(), nullptr);
    // The identifier compares without regard to letter case, as every text does.
    for (const char *id : {"agent1", "AGENT1"}) {
        // Inserting an existing identifier returns false with no error. Only the missing error
        // tells a duplicate apart from a failure.
        EXPECT_EQ(inskfsz(id, "other", "", "false", "", "x", "", ""), 0) << id;
        EXPECT_EQ(qorv_last_error(), nullptr);
    }
    // Arguments that are all empty, including the password, still add an agent.
    EXPECT_EQ(inskfsz("agent2", "", "", "", "", "", "", ""), 1);

    Reader reader;
    EXPECT_EQ(reader.count(QStringLiteral("客服设置")), 2);
    // The second agent is removed so that row() finds the single row it requires.
    reader.exec(QStringLiteral("delete from 客服设置 where 用户ID='agent2'"));
    const QStringList columns =
        QString::fromUtf8("用户ID,显示名称,电子邮件,系统管理员,所属类别,密码,客服状态,手机,手机号码")
            .split(u',');
    const auto row = reader.row(QStringLiteral("客服设置"), columns);
    ASSERT_EQ(row.size(), 9u);
    const QStringList expected = {QStringLiteral("agent1"),        QStringLiteral("张三"),
                                  QStringLiteral("a@example.com"), QStringLiteral("true"),
                                  QStringLiteral("销售部"),        QString(),
                                  QStringLiteral("在线"),          QStringLiteral("13900000000")};
    for (int i = 0; i < 8; ++i) {
        // Index 5 is the password column, which is checked separately as a hash.
        if (i != 5) {
            EXPECT_EQ(row[i].first.toString(), expected[i]) << columns[i].toStdString();
        }
    }
    EXPECT_EQ(row[8].second, QStringLiteral("null")); // 手机号码 is the console's column

    const QString hash = row[5].first.toString();
    EXPECT_TRUE(hash.startsWith(QStringLiteral("$argon2id$"))) << hash.toStdString();
    // The hash accepts the right clear text and rejects another, so the stored value is a working
    // hash, not the password.
    EXPECT_TRUE(verifyPassword(PasswordHash(hash), password));
    EXPECT_FALSE(verifyPassword(PasswordHash(hash), QStringLiteral("x")));
}

TEST(Agents, AnEmptyPasswordStaysEmptyAndTheClearTextIsNowhereInTheFile) {
    DbFolder folder;
    ASSERT_EQ(inskfsz("blank", "", "", "", "", "", "", ""), 1);
    ASSERT_EQ(inskfsz("secret", "", "", "", "", "Clear-Text-Password-42", "", ""), 1);
    Reader reader;
    // A where clause rides in row()'s table argument to pick one of the two agents.
    const auto row = reader.row(QStringLiteral("客服设置 where 用户ID='blank'"), {QStringLiteral("密码")});
    ASSERT_EQ(row.size(), 1u);
    // An empty password stays an empty text; it does not become NULL or a hash of the empty
    // string.
    EXPECT_EQ(row[0].second, QStringLiteral("text"));
    EXPECT_EQ(row[0].first.toString(), QString());

    // The file and its write-ahead log, as they lie on disk.
    for (const QString &file : folder.files()) {
        QFile f(folder.dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The clear text is searched for as raw bytes. It is ASCII, so its GBK form is the same
        // bytes.
        EXPECT_FALSE(f.readAll().contains("Clear-Text-Password-42")) << file.toStdString();
    }
}

TEST(Agents, AFailingStatementLeavesTheCallAsAnError) {
    struct Case {
        const char *name;
        const char *setup;
    };
    // Dropping the table makes the statement that looks for an existing agent fail. The trigger
    // lets that lookup pass and makes the insert itself fail.
    const Case cases[] = {
        {"check fails", "drop table 客服设置"},
        {"insert fails",
         "create trigger refuse before insert on 客服设置 begin select raise(abort, 'refused'); end"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, because the first case drops the table the second needs.
        DbFolder folder;
        Reader reader;
        reader.exec(QString::fromUtf8(c.setup));
        const QStringList connections = libraryConnections();
        EXPECT_EQ(inskfsz("agent1", "", "", "", "", "pw", "", ""), 0);
        // Unlike a plain insert, a failing statement in inskfsz sets a message.
        ASSERT_NE(qorv_last_error(), nullptr);
        EXPECT_STRNE(qorv_last_error(), "");
        EXPECT_EQ(libraryConnections(), connections);
    }
    // The refusing trigger's message reaches the caller.
    DbFolder folder;
    Reader reader;
    reader.exec(QString::fromUtf8(cases[1].setup));
    EXPECT_EQ(inskfsz("agent1", "", "", "", "", "pw", "", ""), 0);
    ASSERT_NE(qorv_last_error(), nullptr);
    EXPECT_NE(QString::fromUtf8(qorv_last_error()).indexOf(QStringLiteral("refused")), -1)
        << qorv_last_error();
    // The aborted insert leaves the table empty.
    EXPECT_EQ(reader.count(QStringLiteral("客服设置")), 0);
}

TEST(Agents, ARowItCannotStoreIsAnError) {
    DbFolder folder;
    // An identifier cut short, and a password in UTF-8 that is no GBK: the message
    // names the argument and leaves its bytes out.
    EXPECT_EQ(inskfsz("agent\x81", "", "", "", "", "pw", "", ""), 0);
    EXPECT_EQ(lastError(), "argument 1 is not GBK text");
    EXPECT_EQ(inskfsz("agent1", "", "", "", "", "\xE5\xAF\x86", "", ""), 0);
    EXPECT_EQ(lastError(), "argument 6 is not GBK text");
    {
        Reader reader;
        // The reader closes at the end of this block, before the file's permissions and identity
        // change below.
        EXPECT_EQ(reader.count(QStringLiteral("客服设置")), 0);
    }

    ReadOnlyDatabase readOnly(folder.dir);
    if (!readOnly.usable())
        GTEST_SKIP() << "cannot take the identity of nobody to make the file read-only";
    // The arguments are valid now, so only the read-only file makes the call fail.
    EXPECT_EQ(inskfsz("agent1", "", "", "", "", "pw", "", ""), 0);
    EXPECT_THAT(lastError(), ::testing::HasSubstr("readonly"));
}

// Each process hashes for a good part of a second per agent: had the check and the
// insert been apart, both would have found every agent missing.
TEST(Agents, TwoProcessesAddingTheSameAgentsStoreEachOnce) {
    DbFolder folder;
    const int count = 6;
    // The peer's agents mode takes a name prefix and a count. Each peer reports ready, waits for
    // go, then prints one line per agent.
    const QStringList args = {QStringLiteral("agents"), folder.dir.path(), QStringLiteral("agent"),
                              QString::number(count)};
    Peer first(args), second(args);
    ASSERT_EQ(first.line(), QStringLiteral("ready"));
    ASSERT_EQ(second.line(), QStringLiteral("ready"));
    // Both peers are released only after both are ready, so their work overlaps instead of one
    // finishing first.
    first.tell("go");
    second.tell("go");

    std::map<QString, QStringList> outcomes; // per agent, "RESULT ERROR" of each process
    for (Peer *peer : {&first, &second}) {
        for (int i = 0; i < count; ++i) {
            const QString line = peer->line();
            // A line such as "ID 1 -" adds "1 -" under ID: the first word keys the map and the
            // rest is collected per agent.
            outcomes[line.section(u' ', 0, 0)] << line.section(u' ', 1);
        }
        EXPECT_TRUE(peer->finish());
    }
    // Both peers must name the same identifiers, so the map holds count keys with two outcomes
    // each.
    ASSERT_EQ(outcomes.size(), static_cast<size_t>(count));
    for (auto &[id, results] : outcomes) {
        SCOPED_TRACE(id.toStdString());
        results.sort();
        // Once sorted, each agent must show one process refusing it (0) and the other storing it
        // (1), both with the error field -.
        EXPECT_EQ(results, QStringList({QStringLiteral("0 -"), QStringLiteral("1 -")}));
    }

    Reader reader;
    QSqlQuery rows(Reader::database());
    // Grouping by identifier counts duplicates, and min(密码) yields the single stored hash of each
    // agent.
    ASSERT_TRUE(
        rows.exec(QStringLiteral("select 用户ID, count(*), min(密码) from 客服设置 group by 用户ID")));
    int agents = 0;
    while (rows.next()) {
        ++agents;
        const QString id = rows.value(0).toString();
        EXPECT_EQ(rows.value(1).toInt(), 1) << id.toStdString();
        // The peer gave each agent the password pw- followed by its identifier.
        EXPECT_TRUE(verifyPassword(PasswordHash(rows.value(2).toString()), QStringLiteral("pw-") + id))
            << id.toStdString();
    }
    EXPECT_EQ(agents, count);
}

// ---- List functions ----------------------------------------------------------------

// The three objects a caller hands to a list function.
struct Grid {
    // Held through unique_ptr so that a test can destroy the query alone and watch its connection
    // go.
    std::unique_ptr<QSqlQueryModel> query = std::make_unique<QSqlQueryModel>();
    QIdentityProxyModel source;
    QTableView view;
    // Unbinding first leaves no member pointing at another during destruction, even after a test
    // has reset query or pointed the view at a model of its own.
    ~Grid() {
        view.setModel(nullptr);
        source.setSourceModel(nullptr);
    }
    // Reads through the proxy, so the cell is what the view shows.
    QString cell(int row, int column) const { return source.index(row, column).data().toString(); }
};

TEST(List, FillsTheCallersGridAndRebindsItsQuery) {
    DbFolder folder;
    ASSERT_EQ(inszcym("http://a.example/", G(u"甲")), 1);
    ASSERT_EQ(inszcym("http://b.example/", G(u"乙")), 1);
    const QStringList before = libraryConnections();

    Grid grid;
    // The call runs the query on a connection it opens, puts the query model under the proxy and
    // the proxy under the view.
    ASSERT_EQ(showzcym(grid.query.get(), &grid.source, &grid.view), 1);
    EXPECT_EQ(qorv_last_error(), nullptr);
    EXPECT_EQ(grid.source.sourceModel(), grid.query.get());
    EXPECT_EQ(grid.view.model(), &grid.source);
    ASSERT_EQ(grid.source.rowCount(), 2);
    // The test relies on rows coming back in insertion order, so row 1 is the second page
    // inserted.
    EXPECT_EQ(grid.cell(1, 0), QStringLiteral("http://b.example/"));
    EXPECT_EQ(grid.cell(1, 1), QStringLiteral("乙"));
    // The query keeps the connection the call made.
    const QStringList first = libraryConnections();
    // Exactly one new connection, held by the query model, outlives the call.
    ASSERT_EQ(first.size(), before.size() + 1);
    EXPECT_TRUE(grid.query->query().isActive());

    ASSERT_EQ(inszcym("http://c.example/", G(u"丙")), 1);
    // A row is selected before the repeat call, which still succeeds with it in place.
    grid.view.selectRow(0);
    ASSERT_EQ(showzcym(grid.query.get(), &grid.source, &grid.view), 1);
    EXPECT_EQ(grid.source.rowCount(), 3);
    EXPECT_EQ(grid.cell(2, 1), QStringLiteral("丙"));
    // A new connection replaced the previous one, which is gone.
    const QStringList second = libraryConnections();
    // The count is the same but the names differ: the old connection was removed when the query
    // was rebound.
    ASSERT_EQ(second.size(), first.size());
    EXPECT_NE(second, first);

    // Destroying the query gives its connection up once the event loop turns.
    grid.view.setModel(nullptr);
    grid.source.setSourceModel(nullptr);
    grid.query.reset();
    settlePostedRemovals();
    EXPECT_EQ(libraryConnections(), before);
}

TEST(List, AGridShowingSomethingElseIsSwitchedWithItsSelectionCleared) {
    DbFolder folder;
    ASSERT_EQ(inslbsz(G(u"售前"), G(u"中文"), "", ""), 1);
    // A three-row model of another kind, with a selected row, stands for a grid showing other
    // data.
    QStandardItemModel other(3, 1);
    Grid grid;
    grid.view.setModel(&other);
    grid.view.selectRow(1);
    ASSERT_TRUE(grid.view.selectionModel()->hasSelection());

    ASSERT_EQ(showlbsz(grid.query.get(), &grid.source, &grid.view), 1);
    EXPECT_EQ(grid.view.model(), &grid.source);
    // The old selection belonged to another model, so after the switch nothing is selected.
    EXPECT_FALSE(grid.view.selectionModel()->hasSelection());
    EXPECT_EQ(grid.cell(0, 0), QStringLiteral("售前"));
}

// The signature every list export shares: the query model, the proxy and the view.
struct ListCase {
    const char *name;
    qorv_bool(QORV_CALL *call)(QSqlQueryModel *, QAbstractProxyModel *, QAbstractItemView *);
    QString table;
};

TEST(List, EveryExportListsItsOwnTable) {
    const ListCase cases[] = {
        {"showcaller", &showcaller, QStringLiteral("访客监控")},
        {"showcare", &showcare, QStringLiteral("访客监控对话")},
        {"showlyxxnr", &showlyxxnr, QStringLiteral("留言信箱")},
        {"showlyxx", &showlyxx, QStringLiteral("留言信箱对话")},
        {"showdhjl", &showdhjl, QStringLiteral("对话记录")},
        {"showdhjldh", &showdhjldh, QStringLiteral("对话记录对话")},
        {"showlbsz", &showlbsz, QStringLiteral("类别设置")},
        {"showkfsz", &showkfsz, QStringLiteral("客服设置")},
        {"showzcym", &showzcym, QStringLiteral("注册页面名称")},
        {"showxdqx", &showxdqx, QStringLiteral("限定监控权限")},
        {"showfsfk", &showfsfk, QStringLiteral("封锁访客管理")},
        {"showkhlb", &showkhlb, QStringLiteral("客户列表")},
        {"showkhlbdh", &showkhlbdh, QStringLiteral("客户列表对话")},
        {"showycxx", &showycxx, QStringLiteral("预存消息")},
        {"showycwy", &showycwy, QStringLiteral("预存网页")},
        {"showycwj", &showycwj, QStringLiteral("预存文件")},
    };
    DbFolder folder;
    Reader reader;
    // A different number of rows in every table tells the tables apart.
    int rows = 0;
    for (const ListCase &c : cases) {
        ++rows;
        // The i-th table gets i rows of default values, so the third gets 3 and a listing of the
        // wrong table shows the wrong count.
        for (int i = 0; i < rows; ++i)
            reader.exec(QStringLiteral("insert into %1 default values").arg(c.table));
    }
    rows = 0;
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.name);
        ++rows;
        Grid grid;
        ASSERT_EQ(c.call(grid.query.get(), &grid.source, &grid.view), 1);
        EXPECT_EQ(grid.source.rowCount(), rows);
        QSqlQuery columns(Reader::database());
        ASSERT_TRUE(columns.exec(QStringLiteral("select * from %1").arg(c.table)));
        // The 客服设置 listing shows only these five columns, without 密码; every other listing shows
        // all columns of its table.
        if (c.table == QStringLiteral("客服设置")) {
            const QSqlRecord record = grid.query->record();
            QStringList names;
            for (int i = 0; i < record.count(); ++i)
                names << record.fieldName(i);
            EXPECT_EQ(names, QString::fromUtf8("用户ID,显示名称,电子邮件,系统管理员,所属类别").split(u','));
        } else {
            // The column count is compared with a select * of the same table on the test's own
            // connection.
            EXPECT_EQ(grid.query->columnCount(), columns.record().count());
        }
    }
}

TEST(List, AFailingSelectIsFalseAndLeavesTheGridEmpty) {
    DbFolder folder;
    ASSERT_EQ(insycwj("1", "a.txt", "/files/a.txt", "", "10", "", ""), 1);
    // fresh has never been bound; shown holds a successful listing from before the table is
    // dropped.
    Grid fresh, shown;
    ASSERT_EQ(showycwj(shown.query.get(), &shown.source, &shown.view), 1);
    ASSERT_EQ(shown.source.rowCount(), 1);
    {
        Reader reader;
        reader.exec(QStringLiteral("drop table 预存文件"));
    }

    // A grid that showed nothing still shows nothing.
    EXPECT_EQ(showycwj(fresh.query.get(), &fresh.source, &fresh.view), 0);
    // As with a failing insert, a failing select sets no library error; the reason is kept in the
    // query model's lastError.
    EXPECT_EQ(qorv_last_error(), nullptr);
    // A grid that was never bound stays unbound; it is not attached to the failed query.
    EXPECT_EQ(fresh.view.model(), nullptr);
    EXPECT_EQ(fresh.source.sourceModel(), nullptr);
    EXPECT_TRUE(fresh.query->lastError().isValid());

    // A grid that showed the table shows the empty, closed query.
    EXPECT_EQ(showycwj(shown.query.get(), &shown.source, &shown.view), 0);
    EXPECT_EQ(qorv_last_error(), nullptr);
    EXPECT_EQ(shown.view.model(), &shown.source);
    // A grid that was already bound keeps its bindings but shows no rows.
    EXPECT_EQ(shown.source.rowCount(), 0);
    EXPECT_FALSE(shown.query->query().isActive());
}

// ---- The database cannot be used --------------------------------------------------

TEST(Unusable, EveryKindOfCallReportsTheDatabaseError) {
    struct Folder {
        const char *name;
        std::function<void(const QString &dir)> make;
    };
    // missing leaves the folder empty; the other two put a non-database file or a folder where the
    // database should be.
    const Folder folders[] = {
        {"missing", [](const QString &) {}},
        {"not a database",
         [](const QString &dir) {
             QFile f(dir + QStringLiteral("/qorv.mdb"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // 4096 bytes of one letter give a file that SQLite does not accept as a database.
             f.write(QByteArray(4096, 'x'));
         }},
        {"a folder", [](const QString &dir) { QDir(dir).mkdir(QStringLiteral("qorv.mdb")); }},
    };
    struct Call {
        const char *name;
        std::function<qorv_bool(Grid &)> run;
    };
    const Call calls[] = {
        {"insert", [](Grid &) { return inszcym("a", "b"); }},
        {"inskfsz", [](Grid &) { return inskfsz("a", "", "", "", "", "pw", "", ""); }},
        {"list", [](Grid &g) { return showzcym(g.query.get(), &g.source, &g.view); }},
    };
    for (const Folder &f : folders) {
        for (const Call &c : calls) {
            SCOPED_TRACE(std::string(f.name) + " / " + c.name);
            // Without the delivered copy, the folder holds only what make creates.
            DbFolder folder(false);
            f.make(folder.dir.path());
            // Listed before the call to show that the library created no database or journal file
            // in a missing or broken place.
            const QStringList files = folder.files();
            const QStringList connections = libraryConnections();
            Grid grid;
            EXPECT_EQ(c.run(grid), 0);
            ASSERT_NE(qorv_last_error(), nullptr);
            EXPECT_STRNE(qorv_last_error(), "");
            // Nothing was created, and the caller's objects were not touched.
            EXPECT_EQ(folder.files(), files);
            EXPECT_EQ(libraryConnections(), connections);
            EXPECT_EQ(grid.view.model(), nullptr);
            EXPECT_EQ(grid.source.sourceModel(), nullptr);
            // An empty child list shows the call parented no object to the caller's query model.
            EXPECT_TRUE(grid.query->children().isEmpty());
        }
    }
}

TEST(Unusable, TheErrorBelongsToTheThreadAndTheNextCallClearsIt) {
    {
        DbFolder missing(false);
        // The folder is gone after this block, but the error stays with this thread until its next
        // call.
        ASSERT_EQ(inszcym("a", "b"), 0);
    }
    ASSERT_NE(qorv_last_error(), nullptr);
    const char *elsewhere = "not read";
    // A new thread has an error of its own, still null, while this thread's error is untouched.
    std::thread([&elsewhere] { elsewhere = qorv_last_error(); }).join();
    EXPECT_EQ(elsewhere, nullptr);
    EXPECT_NE(qorv_last_error(), nullptr);

    DbFolder folder;
    // A successful call on this thread clears the stored error.
    EXPECT_EQ(inszcym("a", "b"), 1);
    EXPECT_EQ(qorv_last_error(), nullptr);
}

// ---- Sharing the file ----------------------------------------------------------------

TEST(Sharing, LibraryAndAnotherConnectionWriteWhileListingsAreOpen) {
    DbFolder folder;
    ASSERT_EQ(inszcym("1", "one"), 1);
    Reader reader;

    // A listing held open by the library's connection in a caller's query ...
    Grid held;
    // held keeps its query active on a library connection while the writes below run.
    ASSERT_EQ(showzcym(held.query.get(), &held.source, &held.view), 1);
    // ... and a half-read one on the test's own connection.
    {
        QSqlQuery reading(Reader::database());
        ASSERT_TRUE(reading.exec(QStringLiteral("select * from 注册页面名称")));
        // Reading one row and leaving the statement open keeps a read in progress on the test's
        // connection.
        ASSERT_TRUE(reading.next());
        // The library's writes succeed despite the open reads on both connections.
        EXPECT_EQ(inszcym("2", "two"), 1);
        EXPECT_EQ(insxdqx(G(u"客服"), G(u"条件")), 1);
    }
    // The test's own connection writes too, while held still has its listing open.
    reader.exec(QStringLiteral("insert into 注册页面名称(网址,页面名称) values('3','three')"));
    EXPECT_EQ(inszcym("4", "four"), 1);

    Grid fresh;
    ASSERT_EQ(showzcym(fresh.query.get(), &fresh.source, &fresh.view), 1);
    // A new listing sees all four rows written by both connections.
    EXPECT_EQ(fresh.source.rowCount(), 4);
    // held still shows the one row of its own listing; it is not refreshed.
    EXPECT_EQ(held.source.rowCount(), 1);
    EXPECT_EQ(reader.count(QStringLiteral("限定监控权限")), 1);
}

// ---- Another writer holds the lock ---------------------------------------------------

TEST(Locked, AWriterHoldingTheLockBeyondTheBusyWaitMakesInsertsAnError) {
    DbFolder folder;
    // In hold mode the peer takes the write lock and says locked. With no further argument it
    // keeps the lock until told commit.
    Peer writer({QStringLiteral("hold"), folder.dir.path()});
    ASSERT_EQ(writer.line(), QStringLiteral("locked"));

    // Both kinds of insert at once, each on a thread of its own, each waiting out
    // the busy wait.
    struct Outcome {
        // 2 marks a call that never stored a result, apart from the 0 and 1 an export returns.
        qorv_bool result = 2;
        std::string error;
    };
    Outcome plain, agent;
    // Each call runs on its own thread and reads its error there, because errors belong to the
    // thread.
    std::thread plainCall([&plain] {
        plain.result = inszcym("mine", "x");
        plain.error = lastError();
    });
    std::thread agentCall([&agent] {
        agent.result = inskfsz("agent1", "", "", "", "", "pw", "", "");
        agent.error = lastError();
    });
    plainCall.join();
    agentCall.join();
    // commit is sent only after both calls have given up, so each waits out its full busy wait
    // against the held lock.
    writer.tell("commit");
    EXPECT_TRUE(writer.finish());

    for (const Outcome *o : {&plain, &agent}) {
        EXPECT_EQ(o->result, 0);
        EXPECT_THAT(o->error, ::testing::HasSubstr("database is locked"));
    }
    Reader reader;
    EXPECT_EQ(reader.count(QStringLiteral("注册页面名称")), 1); // the writer's row
    EXPECT_EQ(reader.count(QStringLiteral("客服设置")), 0);
    // With the lock gone the same calls store their rows.
    EXPECT_EQ(inszcym("mine", "x"), 1);
    EXPECT_EQ(inskfsz("agent1", "", "", "", "", "pw", "", ""), 1);
}

TEST(Locked, AWriterThatFinishesWithinTheBusyWaitIsWaitedFor) {
    DbFolder folder;
    // With the extra argument the peer lets go of the lock on its own, soon enough for the insert
    // to wait and then succeed.
    Peer writer({QStringLiteral("hold"), folder.dir.path(), QStringLiteral("300")});
    ASSERT_EQ(writer.line(), QStringLiteral("locked"));
    EXPECT_EQ(inszcym("mine", "x"), 1);
    EXPECT_EQ(lastError(), "");
    EXPECT_TRUE(writer.finish());
    Reader reader;
    // Two rows: the writer's and the one inserted here.
    EXPECT_EQ(reader.count(QStringLiteral("注册页面名称")), 2);
}

} // namespace
