#include "host/store/StoreDatabase.h"

#include "host/store/AccountKey.h"
#include "host/store/EventBell.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QVariant>

#include <mutex>

namespace host {

namespace {

// Columns added after the first SQLite files were written: table, column, definition.
const struct {
    const char *table;
    const char *column;
    const char *definition;
} kAddedColumns[] = {
    {"left_messages", "fetched", "INTEGER NOT NULL DEFAULT 0"},
    {"companies", "site_key", "TEXT NOT NULL DEFAULT ''"},
    {"agents", "account_key", "TEXT NOT NULL DEFAULT ''"},
    {"agent_sessions", "agent_id", "INTEGER NOT NULL DEFAULT 0"},
    {"left_messages", "handed_to", "TEXT NOT NULL DEFAULT ''"},
    {"companies", "typing_preview", "INTEGER NOT NULL DEFAULT 1"},
    {"chats", "visitor_name", "TEXT NOT NULL DEFAULT ''"},
    {"chats", "referrer", "TEXT NOT NULL DEFAULT ''"},
    {"chats", "user_agent", "TEXT NOT NULL DEFAULT ''"},
    {"chats", "queued_ms", "INTEGER NOT NULL DEFAULT 0"},
};

// The identity keys of rows written before the keys were kept (or by a host that
// did not keep them), filled in; then the indexes over the keys. Two agents of a
// company whose names now give one key keep working (the older one signs in),
// but the index that refuses a third cannot be made: that is reported.
bool completeKeys(QSqlQuery &q) {
    const struct {
        const char *table;
        const char *name;
        const char *key;
    } keyed[] = {{"companies", "site_account", "site_key"}, {"agents", "account", "account_key"}};
    for (const auto &k : keyed) {
        if (!q.exec(QStringLiteral("SELECT id, %1 FROM %2 WHERE %3 = ''")
                        .arg(QLatin1String(k.name), QLatin1String(k.table), QLatin1String(k.key))))
            return false;
        QList<std::pair<qint64, QString>> rows;
        while (q.next())
            rows.append({q.value(0).toLongLong(), accountKey(q.value(1).toString())});
        q.finish();
        for (const auto &[id, key] : rows) {
            q.prepare(QStringLiteral("UPDATE %1 SET %2 = :key WHERE id = :id")
                          .arg(QLatin1String(k.table), QLatin1String(k.key)));
            q.bindValue(QStringLiteral(":key"), key);
            q.bindValue(QStringLiteral(":id"), id);
            if (!q.exec())
                return false;
        }
    }
    for (const char *index : {"CREATE INDEX IF NOT EXISTS companies_site_key ON companies(site_key)",
                              "CREATE INDEX IF NOT EXISTS agent_sessions_agent ON agent_sessions(agent_id)"})
        if (!q.exec(QString::fromLatin1(index)))
            return false;
    if (!q.exec(QStringLiteral(
            "SELECT 1 FROM agents GROUP BY company_id, account_key HAVING COUNT(*) > 1 LIMIT 1")))
        return false;
    const bool duplicates = q.next();
    q.finish();
    if (duplicates) {
        qWarning("qorx-host: some agents of one company have names that are one account now (they differ "
                 "only in letter case, width or invisible characters); the first added of them signs in. "
                 "Remove the others: until then the host, not the database's index, refuses a further one.");
        return q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS agents_account_key_lookup ON "
                                     "agents(company_id, account_key)"));
    }
    return q.exec(QStringLiteral(
        "CREATE UNIQUE INDEX IF NOT EXISTS agents_account_key ON agents(company_id, account_key)"));
}

// The statements of a schema file, split at the semicolons ending its lines.
QStringList schemaStatements(const QString &resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList statements;
    QString current;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QLatin1String("--")))
            continue;
        current += line + QLatin1Char('\n');
        if (line.trimmed().endsWith(QLatin1Char(';'))) {
            statements.append(current.trimmed().chopped(1));
            current.clear();
        }
    }
    return statements;
}

struct ServerAddress {
    QString host;
    int port = 5432;
    QString user;
    QString password;
    QString name;
    QString options; // "key=value;key=value", as QSqlDatabase::setConnectOptions takes them
};

std::optional<ServerAddress> parseServerAddress(const QString &text, QString *why) {
    const QUrl url(text, QUrl::StrictMode);
    const QString name = url.path().mid(1);
    if (!url.isValid() || name.isEmpty() || name.contains(QLatin1Char('/'))) {
        *why = QStringLiteral("a PostgreSQL database is named as postgresql://user@host:port/name");
        return std::nullopt;
    }
    ServerAddress a;
    a.host = url.host();
    a.port = url.port(5432);
    a.user = url.userName();
    a.password = url.password();
    a.name = name;
    QStringList options;
    bool timeout = false;
    for (const auto &item : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        options.append(item.first + QLatin1Char('=') + item.second);
        timeout = timeout || item.first == QLatin1String("connect_timeout");
    }
    // A server that does not answer is reported instead of waited for.
    if (!timeout)
        options.append(QStringLiteral("connect_timeout=10"));
    a.options = options.join(QLatin1Char(';'));
    return a;
}

// Qt's PostgreSQL driver frees a prepared statement on the server when its query
// goes; on a lost connection that cannot work and only says so, once a statement.
// The filter is put in front of the handler while the statements go; one
// connection at a time, as the handler is the whole program's.
std::mutex g_filterMutex;
QtMessageHandler g_otherMessages = nullptr;
void withoutFreeingWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("Unable to free statement")))
        return;
    g_otherMessages(type, context, message);
}

} // namespace

StoreDatabase::StoreDatabase(std::shared_ptr<const Clock> clock)
    : m_clock(std::move(clock))
    , m_connection(QStringLiteral("qorx-host-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

StoreDatabase::~StoreDatabase() {
    m_prepared.clear();
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool StoreDatabase::isServerAddress(const QString &database) {
    return database.startsWith(QLatin1String("postgresql://")) ||
           database.startsWith(QLatin1String("postgres://"));
}

QString StoreDatabase::displayName(const QString &database) {
    if (!isServerAddress(database))
        return database;
    QUrl url(database);
    url.setPassword({});
    return url.isValid() ? url.toString() : QStringLiteral("(an unreadable connection string)");
}

bool StoreDatabase::open(const QString &database) {
    m_engine = isServerAddress(database) ? Engine::PostgreSQL : Engine::SQLite;
    const bool server = m_engine == Engine::PostgreSQL;
    const QString driver = server ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        m_error = server
                      ? QStringLiteral("Qt's PostgreSQL driver QPSQL is missing (Debian: libqt6sql6-psql)")
                      : QStringLiteral("Qt's SQLite driver QSQLITE is missing (Debian: libqt6sql6-sqlite)");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_connection);
    if (server) {
        const std::optional<ServerAddress> address = parseServerAddress(database, &m_error);
        if (!address)
            return false;
        db.setHostName(address->host);
        db.setPort(address->port);
        db.setUserName(address->user);
        db.setPassword(address->password);
        db.setDatabaseName(address->name);
        db.setConnectOptions(address->options);
    } else {
        db.setDatabaseName(database);
    }
    if (!db.open()) {
        m_error = db.lastError().text();
        return false;
    }
    return createTables();
}

bool StoreDatabase::createTables() {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    const bool server = m_engine == Engine::PostgreSQL;
    auto fail = [&] {
        m_error = q.lastError().text();
        if (server)
            db.rollback();
        return false;
    };
    if (server) {
        // Hosts starting together take turns: creating the same table at once fails.
        if (!db.transaction() || !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(7411)")))
            return fail();
        q.exec(QStringLiteral("SET LOCAL client_min_messages = warning"));
    } else {
        for (const char *pragma :
             {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"})
            q.exec(QString::fromLatin1(pragma));
    }
    const QStringList statements = schemaStatements(server ? QStringLiteral(":/schema/postgresql.sql")
                                                           : QStringLiteral(":/schema/sqlite.sql"));
    if (statements.isEmpty()) {
        m_error = QStringLiteral("the host's schema is missing from the program");
        return false;
    }
    for (const QString &statement : statements)
        if (!q.exec(statement))
            return fail();
    if (server)
        return (completeKeys(q) && db.commit()) || fail();
    for (const auto &added : kAddedColumns) {
        bool present = false;
        q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(added.table)));
        while (q.next())
            present = present || q.value(1).toString() == QLatin1String(added.column);
        if (!present && !q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                    .arg(QLatin1String(added.table), QLatin1String(added.column),
                                         QLatin1String(added.definition))))
            return fail();
    }
    return completeKeys(q) || fail();
}

bool StoreDatabase::connectDatabase() {
    // The statements prepared on the old connection went with it.
    {
        std::lock_guard lock(g_filterMutex);
        g_otherMessages = qInstallMessageHandler(withoutFreeingWarnings);
        m_prepared.clear();
        qInstallMessageHandler(g_otherMessages);
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    db.close();
    if (!db.open()) {
        qWarning("qorx-host: the database is still out of reach: %s", qPrintable(db.lastError().text()));
        return false;
    }
    qWarning("qorx-host: connected to the database again");
    m_lost = false;
    return true;
}

StoreDatabase::Rows::Rows(std::shared_ptr<Prepared> prepared, bool keep)
    : m_prepared(std::move(prepared))
    , m_keep(keep) {}

StoreDatabase::Rows::Rows(Rows &&other) noexcept
    : m_prepared(std::move(other.m_prepared))
    , m_keep(std::exchange(other.m_keep, false)) {}

StoreDatabase::Rows::~Rows() {
    if (!m_prepared)
        return;
    m_prepared->query.finish();
    if (m_keep)
        m_prepared->inUse = false;
}

StoreDatabase::Rows StoreDatabase::run(const char *sql, Binds binds, bool *ok) {
    if (ok)
        *ok = false;
    if (m_lost && !connectDatabase())
        return Rows(std::make_shared<Prepared>(QSqlDatabase::database(m_connection, false)), false);
    // The kept statement, unless a Rows still reads it: then one of its own, let
    // go with its Rows.
    const std::string text(sql);
    const auto found = m_prepared.find(text);
    std::shared_ptr<Prepared> prepared;
    bool kept = found != m_prepared.end() && !found->second->inUse;
    bool done = true;
    if (kept) {
        prepared = found->second;
    } else {
        prepared = std::make_shared<Prepared>(QSqlDatabase::database(m_connection, false));
        done = prepared->query.prepare(QString::fromUtf8(sql));
        kept = done && found == m_prepared.end();
        if (kept)
            m_prepared.emplace(text, prepared);
    }
    QSqlQuery &q = prepared->query;
    prepared->inUse = prepared->inUse || kept;
    Rows rows(prepared, kept);
    if (done) {
        for (const auto &b : binds) {
            // A null text is stored as an empty one: the columns hold no NULLs.
            const bool nullText = b.second.typeId() == QMetaType::QString && b.second.toString().isNull();
            q.bindValue(QString::fromLatin1(b.first), nullText ? QVariant(QStringLiteral("")) : b.second);
        }
        done = q.exec();
    }
    if (!done) {
        // Prepared afresh next time: whatever went wrong may have left it unusable.
        if (kept)
            m_prepared.erase(text);
        const QSqlError error = q.lastError();
        bool constraint = false;
        if (m_engine == Engine::SQLite) {
            constexpr int sqliteConstraint = 19;
            constraint = (error.nativeErrorCode().toInt() & 0xff) == sqliteConstraint;
        } else {
            // SQLSTATE: class 23 is a broken constraint; none (the server did not
            // answer), class 08 (connection) or 57P (the server shut down) a lost
            // connection.
            const QString state = error.nativeErrorCode();
            constraint = state.startsWith(QLatin1String("23"));
            m_lost = state.isEmpty() || state.startsWith(QLatin1String("08")) ||
                     state.startsWith(QLatin1String("57P"));
        }
        if (!constraint)
            qWarning("qorx-host: statement failed: %s", qPrintable(error.text()));
    }
    if (ok)
        *ok = done;
    return rows;
}

bool StoreDatabase::begin() {
    if (m_lost && !connectDatabase())
        return false;
    m_raised = false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (m_engine == Engine::PostgreSQL) {
        m_inTransaction = db.transaction();
        return m_inTransaction;
    }
    // The write lock taken at the start: a transaction that reads first and then
    // writes would otherwise fail, not wait, when another connection wrote meanwhile.
    QSqlQuery q(db);
    m_inTransaction = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
    return m_inTransaction;
}

bool StoreDatabase::end(bool ok) {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const bool raised = std::exchange(m_raised, false);
    m_inTransaction = false;
    if (ok && db.commit()) {
        if (raised && m_engine == Engine::SQLite)
            EventBell::ring();
        return true;
    }
    db.rollback();
    return false;
}

namespace {

// Events are added one transaction at a time on PostgreSQL: the lock, taken
// before the id is drawn and held to the commit, makes ids visible in the order
// they were given, so that no reader's cursor passes an event still to commit.
// The hosts are told the new id at the commit.
const char *const kRaiseOnServer =
    "WITH e AS (INSERT INTO events(company, agent, type, chat, created) SELECT CAST(:company AS TEXT), "
    "CAST(:agent AS TEXT), CAST(:type AS TEXT), CAST(:chat AS TEXT), CAST(:created AS BIGINT) "
    "FROM (SELECT pg_advisory_xact_lock(7412)) AS turn RETURNING id) "
    "SELECT id, pg_notify('qorx_events', CAST(id AS TEXT)) FROM e";
const char *const kRaiseOnFile = "INSERT INTO events(company, agent, type, chat, created) "
                                 "VALUES(:company, :agent, :type, :chat, :created)";

} // namespace

bool StoreDatabase::raiseEvent(const QString &company, const QString &agent, const char *type,
                               const QString &chat) {
    bool ok = false;
    run(m_engine == Engine::PostgreSQL ? kRaiseOnServer : kRaiseOnFile,
        {{":company", company},
         {":agent", agent.trimmed()},
         {":type", QString::fromLatin1(type)},
         {":chat", chat},
         {":created", nowMs()}},
        &ok);
    if (ok && m_inTransaction)
        m_raised = true;
    else if (ok && m_engine == Engine::SQLite)
        EventBell::ring();
    return ok;
}

bool StoreDatabase::raiseChatEvent(qint64 chatId, const char *type, bool forAgent) {
    Rows q = run("SELECT companies.code, chats.agent, chats.chat_code FROM chats JOIN companies ON "
                 "companies.id = chats.company_id WHERE chats.id = :id",
                 {{":id", chatId}});
    if (!q.next())
        return false;
    const QString company = q.value(0).toString();
    const QString agent = q.value(1).toString();
    const QString chat = q.value(2).toString();
    q.finish();
    if (forAgent && agent.isEmpty())
        return true; // nobody has the chat: he reads it when he takes it
    return raiseEvent(company, forAgent ? agent : QString(), type, chat);
}

QString StoreDatabase::now() const {
    return m_clock->now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

qint64 StoreDatabase::nowMs() const {
    return m_clock->now().toMSecsSinceEpoch();
}

qint64 StoreDatabase::companyId(const QString &code) {
    Rows q = run("SELECT id FROM companies WHERE code = :code", {{":code", code}});
    return q.next() ? q.value(0).toLongLong() : 0;
}

qint64 StoreDatabase::agentId(qint64 company, const QString &account) {
    Rows q = run("SELECT id FROM agents WHERE company_id = :c AND account_key = :key ORDER BY id LIMIT 1",
                 {{":c", company}, {":key", accountKey(account)}});
    return q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace host
