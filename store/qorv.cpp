#include "store/qorv.h"

#include "core/PasswordHash.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QCoreApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStringDecoder>
#include <QThread>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace {

// ---- The error that ended the last call of a thread ----------------------------

thread_local std::string t_lastError;
thread_local bool t_hasError = false;

// Ends the call as an error: the database could not be used or could not carry out
// a statement, a statement of inskfsz failed, or an argument is no GBK text.
struct Failure {
    QString message;
};

template <typename F> qorv_bool exported(F &&body) noexcept {
    t_hasError = false;
    t_lastError.clear();
    try {
        return body();
    } catch (const Failure &e) {
        t_lastError = e.message.toUtf8().toStdString();
    } catch (const std::exception &e) {
        t_lastError = e.what();
    } catch (...) {
        t_lastError = "unknown error";
    }
    t_hasError = true;
    return 0;
}

// ---- Connections -----------------------------------------------------------------

const char *const kDatabaseFile = "qorv.mdb";
const int kBusyTimeoutMs = 5000;

QString newConnectionName() {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("qorv.%1").arg(++counter);
}

// A connection of its own to "qorv.mdb" in the working directory. Closes and
// forgets the connection when it goes, unless it was handed over to a query.
class Connection {
public:
    Connection()
        : m_name(newConnectionName()) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        if (!m_db.isValid())
            fail(m_db.lastError().text());
        // Read-write without creating: a missing file is an error, not a new database.
        QUrl uri = QUrl::fromLocalFile(QDir::current().absoluteFilePath(QString::fromLatin1(kDatabaseFile)));
        uri.setQuery(QStringLiteral("mode=rw"));
        m_db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
        m_db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!m_db.open())
            fail(m_db.lastError().text());
        {
            // SQLite reads the file only at the first statement: this one tells a
            // database from any other file.
            QSqlQuery probe(m_db);
            if (!probe.exec(QStringLiteral("select count(*) from sqlite_master")))
                fail(probe.lastError().text());
            // Commits wait for the write-ahead log only, which the connections of
            // this process share.
            if (!probe.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
                fail(probe.lastError().text());
        }
    }
    ~Connection() {
        if (!m_name.isEmpty())
            close(m_db, m_name);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    QSqlDatabase &db() { return m_db; }
    const QString &name() const { return m_name; }
    // The connection now belongs to someone else, who closes it.
    void release() {
        m_db = QSqlDatabase();
        m_name.clear();
    }

    static void close(QSqlDatabase &db, const QString &name) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }

private:
    [[noreturn]] void fail(const QString &message) {
        close(m_db, m_name);
        m_name.clear();
        throw Failure{message.trimmed()};
    }

    QString m_name;
    QSqlDatabase m_db;
};

// The statement of each export, exactly as the tables and columns are named.
// clang-format off
constexpr char16_t k_insertcaller[] = u"insert into 访客监控(状态,访客昵称,搜索引擎,关键词,浏览次数,指定对象,客服,所在地区,当前页面,进入时间,浏览时间,等待时间,对话时间,备注)values(:a1,:a2,:a3,:a4,:a5,:a6,:a7,:a8,:a9,:a10,:a11,:a12,:a13,:a14)";
constexpr char16_t k_showcaller[] = u"select * from 访客监控";
constexpr char16_t k_inscalre[] = u"insert into 访客监控对话(记录编号,指定对象,客服,日期,开始时间,结束时间,对话时间)values(:a1,:a2,:a3,:a4,:a5,:a6,:a7)";
constexpr char16_t k_showcare[] = u"select * from 访客监控对话";
constexpr char16_t k_inserlyxx[] = u"insert into 留言信箱(序号,状态,附件,电子邮件,联系电话,留言人姓名,留言主题,类型,留言时间)values(:a1,:a2,:a3,:a4,:a5,:a6,:a7,:a8,:a9)";
constexpr char16_t k_showlyxxnr[] = u"select * from 留言信箱";
constexpr char16_t k_inslyxxdh[] = u"insert into 留言信箱对话(记录编号,指定对象,客服,日期,开始时间,结束时间,对话时间)values(:a1,:a2,:a3,:a4,:a5,:a6,:a7)";
constexpr char16_t k_showlyxx[] = u"select * from 留言信箱对话";
constexpr char16_t k_insdhjl[] = u"insert into 对话记录(状态,记录编号,请求类型,访客,指定对象,客服,日期,对话开始时间,对话结束时间,对话时间)values(:a,:a1,:a2,:a3,:a4,:a5,:a6,:a7,:a8,:a9)";
constexpr char16_t k_showdhjl[] = u"select * from 对话记录";
constexpr char16_t k_insdhjldh[] = u"insert into 对话记录对话(记录编号,指定对象,客服,日期,开始时间,结束时间,对话时间)values(:a1,:a2,:a3,:a4,:a5,:a6,:a7)";
constexpr char16_t k_showdhjldh[] = u"select * from 对话记录对话";
constexpr char16_t k_inslbsz[] = u"insert into 类别设置(类别,语言,电子邮件,类别管理员)values(:a1,:a2,:a3,:a4)";
constexpr char16_t k_showlbsz[] = u"select * from 类别设置";
constexpr char16_t k_inskfsz[] = u"insert into 客服设置(用户ID,显示名称,电子邮件,系统管理员,所属类别,密码,客服状态,手机)values(:a1,:a2,:a3,:a4,:a5,:a6,:a7,:a8)";
constexpr char16_t k_inskfszCheck[] = u"select * from 客服设置 where 用户ID=:a";
constexpr char16_t k_showkfsz[] = u"select 用户ID,显示名称,电子邮件,系统管理员,所属类别 from 客服设置";
constexpr char16_t k_inszcym[] = u"insert into 注册页面名称(网址,页面名称)values(:a1,:a2)";
constexpr char16_t k_showzcym[] = u"select * from 注册页面名称";
constexpr char16_t k_insxdqx[] = u"insert into 限定监控权限(客服,限定条件)values(:a1,:a2)";
constexpr char16_t k_showxdqx[] = u"select * from 限定监控权限";
constexpr char16_t k_insfsfk[] = u"insert into 封锁访客管理(访客ID,访客昵称,客服,封锁原因,封锁时间,到期时间,访客IP,所在地区)values(:a1,:a2,:a3,:a4,:a5,:a6,:a7,:a8)";
constexpr char16_t k_showfsfk[] = u"select * from 封锁访客管理";
constexpr char16_t k_inskhlb[] = u"insert into 客户列表(姓名,性别,公司,职称,国家,地区,城市,地址,邮编,网址,电话,QQ,传真,手机,邮件,MSN,访客ID,备注,访客昵称,创建人,修改人,创建日期,修改日期)values(:a1,:a2,:a3,:a4,:a5,:a6,:a7,:a8,:a9,:a10,:a11,:a12,:a13,:a14,:a15,:a16,:a17,:a18,:a19,:a20,:a21,:a22,:a23)";
constexpr char16_t k_showkhlb[] = u"select * from 客户列表";
constexpr char16_t k_inskhlbdh[] = u"insert into 客户列表对话(记录编号,指定对象,客服,日期,开始时间,结束时间,对话时间)values(:a1,:a2,:a3,:a4,:a5,:a6,:a7)";
constexpr char16_t k_showkhlbdh[] = u"select * from 客户列表对话";
constexpr char16_t k_insycxx[] = u"insert into 预存消息(状态,消息标题,类型,上次更新日期,内容)values(:a1,:a2,:a3,:a4,:a5)";
constexpr char16_t k_showycxx[] = u"select * from 预存消息";
constexpr char16_t k_insycwy[] = u"insert into 预存网页(状态,网址,网页标题,类型,上次更新日期)values(:a1,:a2,:a3,:a4,:a5)";
constexpr char16_t k_showycwy[] = u"select * from 预存网页";
constexpr char16_t k_insycwj[] = u"insert into 预存文件(状态,文件名,文件路径,文件描述,文件大小,类型,上次更新日期)values(:a1,:a2,:a3,:a4,:a5,:a6,:a7)";
constexpr char16_t k_showycwj[] = u"select * from 预存文件";
// clang-format on

// ---- Texts ---------------------------------------------------------------------------

// The console hands its texts over as gbk::encode writes them: in GBK, as code page
// 936 has it (the euro sign is the single byte 0x80), when GBK holds every character
// of the text, otherwise all in GB18030, whose bytes are GBK's for every GBK character
// and which adds four-byte forms for the others. A text is read as GB18030, as it
// always was; only one that is no GB18030 is read as code page 936, which differs
// from it in 0x80 alone once 0xFF, a byte no GBK text holds, is ruled out.
//
// Bytes that neither reads without a fault (a byte that starts no character, a
// character cut short, a four-byte form of no character) are no text of the
// console's, and the call ends in an error rather than store something else in their
// place. UTF-8 is refused by the same rule when its bytes are no GBK; bytes that are
// both (as a good part of Chinese UTF-8 is) cannot be told from GBK and are read as
// GBK.

std::optional<QString> decodeStrictly(const char *encoding, QByteArrayView bytes) {
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        throw Failure{QStringLiteral("this Qt has no %1 converter").arg(QLatin1String(encoding))};
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> gbkText(QByteArrayView bytes) {
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    if (ascii)
        return QString::fromLatin1(bytes);
    if (std::optional<QString> text = decodeStrictly("GB18030", bytes))
        return text;
    if (!bytes.contains('\xFF'))
        return decodeStrictly("GBK", bytes);
    return std::nullopt;
}

// The arguments as text values, in order: a null pointer is a missing value, an
// empty text stays an empty (not missing) text.
std::vector<QVariant> textValues(std::initializer_list<const char *> args) {
    std::vector<QVariant> values;
    values.reserve(args.size());
    for (const char *arg : args) {
        if (!arg) {
            values.emplace_back(QMetaType::fromType<QString>());
            continue;
        }
        std::optional<QString> text = gbkText(QByteArrayView(arg));
        if (!text)
            throw Failure{QStringLiteral("argument %1 is not GBK text").arg(values.size() + 1)};
        if (text->isNull())
            text = QStringLiteral("");
        values.emplace_back(*std::move(text));
    }
    return values;
}

// ---- Statements ------------------------------------------------------------------

// Whether the database refused the statement or the row (an SQL error such as a
// missing table, a constraint, a trigger), as against failing to carry it out: locked
// beyond the busy wait, read-only, disk full or failing, file damaged, out of memory.
// The codes are SQLite's, extended ones holding the primary code in their low byte;
// an error without one is Qt's own objection to the statement.
bool refused(const QSqlError &error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    if (!ok)
        return true;
    switch (code & 0xff) {
    case SQLITE_ERROR:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void fail(const QSqlError &error) {
    throw Failure{error.text().trimmed()};
}

// The write lock taken before the first statement, released by the commit or, when
// the transaction is left without one, by a rollback.
class ImmediateTransaction {
public:
    explicit ImmediateTransaction(const QSqlDatabase &db)
        : m_db(db) {
        QSqlQuery begin(m_db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            fail(begin.lastError());
    }
    ~ImmediateTransaction() {
        if (m_open)
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
    }
    ImmediateTransaction(const ImmediateTransaction &) = delete;
    ImmediateTransaction &operator=(const ImmediateTransaction &) = delete;

    void commit() {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("COMMIT")))
            fail(query.lastError());
        m_open = false;
    }

private:
    QSqlDatabase m_db;
    bool m_open = true;
};

// ---- Insert functions ------------------------------------------------------------

enum class FirstName { A1, A };

// Binds the N-th value to the N-th parameter: ":a1", ":a2", ... or, for the one
// statement that starts at ":a", ":a", ":a1", ...
void bindValues(QSqlQuery &query, const std::vector<QVariant> &values, FirstName first) {
    int index = first == FirstName::A ? 0 : 1;
    for (const QVariant &value : values) {
        const QString name = index == 0 ? QStringLiteral(":a") : QStringLiteral(":a%1").arg(index);
        query.bindValue(name, value);
        ++index;
    }
}

qorv_bool insertRow(const char16_t *statement, std::initializer_list<const char *> args,
                    FirstName first = FirstName::A1) {
    return exported([&]() -> qorv_bool {
        const std::vector<QVariant> values = textValues(args);
        Connection connection;
        QSqlQuery query(connection.db());
        if (query.prepare(QString::fromUtf16(statement))) {
            bindValues(query, values, first);
            if (query.exec())
                return 1;
        }
        // A statement the database refused is a false result, and its error is
        // dropped; one it could not carry out ends the call as an error.
        if (refused(query.lastError()))
            return 0;
        fail(query.lastError());
    });
}

// ---- List functions --------------------------------------------------------------

// Rides on a caller's query model and owns the connection the model's query runs
// on. It goes with the model; the connection is removed on the next turn of the
// event loop, once the model's query, destroyed after its children, no longer
// uses it.
class ConnectionLease : public QObject {
public:
    static constexpr const char *kObjectName = "qorvConnection";

    ConnectionLease(QObject *model, QString connection)
        : QObject(model)
        , m_connection(std::move(connection)) {
        setObjectName(QString::fromLatin1(kObjectName));
    }
    ~ConnectionLease() override {
        if (m_connection.isEmpty())
            return;
        QCoreApplication *app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread()) {
            QMetaObject::invokeMethod(
                app, [name = m_connection] { QSqlDatabase::removeDatabase(name); }, Qt::QueuedConnection);
        } else {
            QSqlDatabase::removeDatabase(m_connection);
        }
    }

    static ConnectionLease *of(QObject *model) {
        const QList<QObject *> children = model->children();
        for (QObject *child : children) {
            if (auto *lease = dynamic_cast<ConnectionLease *>(child))
                return lease;
        }
        return nullptr;
    }

    // Takes the new connection and gives back the one held before (empty if none).
    QString exchange(QString connection) { return std::exchange(m_connection, std::move(connection)); }

private:
    QString m_connection;
};

// Hands the connection to the model; returns the model's previous connection.
QString leaseTo(QSqlQueryModel *model, Connection &connection) {
    QString previous;
    if (ConnectionLease *lease = ConnectionLease::of(model))
        previous = lease->exchange(connection.name());
    else
        new ConnectionLease(model, connection.name());
    connection.release();
    return previous;
}

qorv_bool listTable(const char16_t *select, QSqlQueryModel *query, QAbstractProxyModel *source,
                    QAbstractItemView *grid) {
    return exported([&]() -> qorv_bool {
        if (!query || !source || !grid)
            throw Failure{QStringLiteral("a list function needs a query, a data source and a grid")};
        Connection connection;
        QSqlDatabase db = connection.db();
        const QString previous = leaseTo(query, connection);
        qorv_bool result = 0;
        // A failing select is a false result, and its error is dropped. What was
        // done before the failure stays done.
        try {
            query->setQuery(QString::fromUtf16(select), db);
            while (!query->lastError().isValid() && query->canFetchMore())
                query->fetchMore();
            if (!query->lastError().isValid()) {
                source->setSourceModel(query);
                if (grid->model() != source) {
                    if (grid->selectionModel())
                        grid->clearSelection();
                    grid->setModel(source);
                }
                result = 1;
            }
        } catch (...) {
            result = 0;
        }
        db = QSqlDatabase();
        // The model's query now runs on the new connection: the old one is unused.
        if (!previous.isEmpty())
            QSqlDatabase::removeDatabase(previous);
        return result;
    });
}

} // namespace

// ---- The exports -----------------------------------------------------------------

extern "C" {

QORV_API const char *QORV_CALL qorv_last_error(void) {
    return t_hasError ? t_lastError.c_str() : nullptr;
}

QORV_API qorv_bool QORV_CALL insertcaller(const char *a1, const char *a2, const char *a3, const char *a4,
                                          const char *a5, const char *a6, const char *a7, const char *a8,
                                          const char *a9, const char *a10, const char *a11, const char *a12,
                                          const char *a13, const char *a14) {
    return insertRow(k_insertcaller, {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14});
}

QORV_API qorv_bool QORV_CALL showcaller(QSqlQueryModel *query, QAbstractProxyModel *source,
                                        QAbstractItemView *grid) {
    return listTable(k_showcaller, query, source, grid);
}

QORV_API qorv_bool QORV_CALL inscalre(const char *a1, const char *a2, const char *a3, const char *a4,
                                      const char *a5, const char *a6, const char *a7) {
    return insertRow(k_inscalre, {a1, a2, a3, a4, a5, a6, a7});
}

QORV_API qorv_bool QORV_CALL showcare(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid) {
    return listTable(k_showcare, query, source, grid);
}

QORV_API qorv_bool QORV_CALL inserlyxx(const char *a1, const char *a2, const char *a3, const char *a4,
                                       const char *a5, const char *a6, const char *a7, const char *a8,
                                       const char *a9) {
    return insertRow(k_inserlyxx, {a1, a2, a3, a4, a5, a6, a7, a8, a9});
}

QORV_API qorv_bool QORV_CALL showlyxxnr(QSqlQueryModel *query, QAbstractProxyModel *source,
                                        QAbstractItemView *grid) {
    return listTable(k_showlyxxnr, query, source, grid);
}

QORV_API qorv_bool QORV_CALL inslyxxdh(const char *a1, const char *a2, const char *a3, const char *a4,
                                       const char *a5, const char *a6, const char *a7) {
    return insertRow(k_inslyxxdh, {a1, a2, a3, a4, a5, a6, a7});
}

QORV_API qorv_bool QORV_CALL showlyxx(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid) {
    return listTable(k_showlyxx, query, source, grid);
}

QORV_API qorv_bool QORV_CALL insdhjl(const char *a, const char *a1, const char *a2, const char *a3,
                                     const char *a4, const char *a5, const char *a6, const char *a7,
                                     const char *a8, const char *a9) {
    return insertRow(k_insdhjl, {a, a1, a2, a3, a4, a5, a6, a7, a8, a9}, FirstName::A);
}

QORV_API qorv_bool QORV_CALL showdhjl(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid) {
    return listTable(k_showdhjl, query, source, grid);
}

QORV_API qorv_bool QORV_CALL insdhjldh(const char *a1, const char *a2, const char *a3, const char *a4,
                                       const char *a5, const char *a6, const char *a7) {
    return insertRow(k_insdhjldh, {a1, a2, a3, a4, a5, a6, a7});
}

QORV_API qorv_bool QORV_CALL showdhjldh(QSqlQueryModel *query, QAbstractProxyModel *source,
                                        QAbstractItemView *grid) {
    return listTable(k_showdhjldh, query, source, grid);
}

QORV_API qorv_bool QORV_CALL inslbsz(const char *a1, const char *a2, const char *a3, const char *a4) {
    return insertRow(k_inslbsz, {a1, a2, a3, a4});
}

QORV_API qorv_bool QORV_CALL showlbsz(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid) {
    return listTable(k_showlbsz, query, source, grid);
}

// Hashes the password first, then checks for the user identifier and inserts in one
// immediate transaction: another connection adding the same identifier waits for
// this one's commit and then finds the row. A failing statement, refused or not,
// leaves the call as an error, not as false.
QORV_API qorv_bool QORV_CALL inskfsz(const char *a1, const char *a2, const char *a3, const char *a4,
                                     const char *a5, const char *a6, const char *a7, const char *a8) {
    return exported([&]() -> qorv_bool {
        std::vector<QVariant> values = textValues({a1, a2, a3, a4, a5, a6, a7, a8});
        Connection connection;

        // The password is kept as a salted hash. An empty one stays empty: there is
        // nothing to protect. The hash takes a good part of a second, which is spent
        // before the transaction takes the write lock.
        QVariant &password = values[5];
        if (!password.isNull())
            password = hashPassword(password.toString()).text();

        ImmediateTransaction transaction(connection.db());
        QSqlQuery query(connection.db());
        auto run = [&query](bool ok) {
            if (!ok)
                fail(query.lastError());
        };
        run(query.prepare(QString::fromUtf16(k_inskfszCheck)));
        query.bindValue(QStringLiteral(":a"), values[0]);
        run(query.exec());
        if (query.next())
            return 0;
        run(query.isActive() && !query.lastError().isValid());

        run(query.prepare(QString::fromUtf16(k_inskfsz)));
        bindValues(query, values, FirstName::A1);
        run(query.exec());
        query.finish();
        transaction.commit();
        return 1;
    });
}

QORV_API qorv_bool QORV_CALL showkfsz(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid) {
    return listTable(k_showkfsz, query, source, grid);
}

QORV_API qorv_bool QORV_CALL inszcym(const char *a1, const char *a2) {
    return insertRow(k_inszcym, {a1, a2});
}

QORV_API qorv_bool QORV_CALL showzcym(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid) {
    return listTable(k_showzcym, query, source, grid);
}

QORV_API qorv_bool QORV_CALL insxdqx(const char *a1, const char *a2) {
    return insertRow(k_insxdqx, {a1, a2});
}

QORV_API qorv_bool QORV_CALL showxdqx(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid) {
    return listTable(k_showxdqx, query, source, grid);
}

QORV_API qorv_bool QORV_CALL insfsfk(const char *a1, const char *a2, const char *a3, const char *a4,
                                     const char *a5, const char *a6, const char *a7, const char *a8) {
    return insertRow(k_insfsfk, {a1, a2, a3, a4, a5, a6, a7, a8});
}

QORV_API qorv_bool QORV_CALL showfsfk(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid) {
    return listTable(k_showfsfk, query, source, grid);
}

QORV_API qorv_bool QORV_CALL inskhlb(const char *a1, const char *a2, const char *a3, const char *a4,
                                     const char *a5, const char *a6, const char *a7, const char *a8,
                                     const char *a9, const char *a10, const char *a11, const char *a12,
                                     const char *a13, const char *a14, const char *a15, const char *a16,
                                     const char *a17, const char *a18, const char *a19, const char *a20,
                                     const char *a21, const char *a22, const char *a23) {
    return insertRow(k_inskhlb, {a1,  a2,  a3,  a4,  a5,  a6,  a7,  a8,  a9,  a10, a11, a12,
                                 a13, a14, a15, a16, a17, a18, a19, a20, a21, a22, a23});
}

QORV_API qorv_bool QORV_CALL showkhlb(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid) {
    return listTable(k_showkhlb, query, source, grid);
}

QORV_API qorv_bool QORV_CALL inskhlbdh(const char *a1, const char *a2, const char *a3, const char *a4,
                                       const char *a5, const char *a6, const char *a7) {
    return insertRow(k_inskhlbdh, {a1, a2, a3, a4, a5, a6, a7});
}

QORV_API qorv_bool QORV_CALL showkhlbdh(QSqlQueryModel *query, QAbstractProxyModel *source,
                                        QAbstractItemView *grid) {
    return listTable(k_showkhlbdh, query, source, grid);
}

QORV_API qorv_bool QORV_CALL insycxx(const char *a1, const char *a2, const char *a3, const char *a4,
                                     const char *a5) {
    return insertRow(k_insycxx, {a1, a2, a3, a4, a5});
}

QORV_API qorv_bool QORV_CALL showycxx(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid) {
    return listTable(k_showycxx, query, source, grid);
}

QORV_API qorv_bool QORV_CALL insycwy(const char *a1, const char *a2, const char *a3, const char *a4,
                                     const char *a5) {
    return insertRow(k_insycwy, {a1, a2, a3, a4, a5});
}

QORV_API qorv_bool QORV_CALL showycwy(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid) {
    return listTable(k_showycwy, query, source, grid);
}

QORV_API qorv_bool QORV_CALL insycwj(const char *a1, const char *a2, const char *a3, const char *a4,
                                     const char *a5, const char *a6, const char *a7) {
    return insertRow(k_insycwj, {a1, a2, a3, a4, a5, a6, a7});
}

QORV_API qorv_bool QORV_CALL showycwj(QSqlQueryModel *query, QAbstractProxyModel *source,
                                      QAbstractItemView *grid) {
    return listTable(k_showycwj, query, source, grid);
}

} // extern "C"
