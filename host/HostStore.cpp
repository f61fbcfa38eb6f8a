/*
 * Keeps the host's data in a SQLite file or on a PostgreSQL server through Qt SQL: companies,
 * agents, departments, chats and their logs, visitor sessions, notices, left messages and stored
 * logins. Every statement goes through run(), which keeps one prepared query per SQL text, binds
 * named values, sorts failures into broken constraints and lost connections, and returns a Rows
 * that frees the kept query when it is destroyed. open() must be called first: it picks the engine
 * from the address, connects and creates the schema. queueChat and returnToQueue group their
 * statements with begin()/end(). Work handed to one of several hosts is claimed in a single UPDATE
 * or DELETE ... RETURNING.
 */
#include "host/HostStore.h"

#include "core/PasswordHash.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <exception>

namespace host {

namespace {

// Columns added after the first SQLite files were written: table, column, definition.
const struct {
    const char *table;
    const char *column;
    const char *definition;
} kAddedColumns[] = {
    {"left_messages", "fetched", "INTEGER NOT NULL DEFAULT 0"},
};

// The statements of a schema file, split at the semicolons ending its lines.
QStringList schemaStatements(const QString &resource) {
    // Returns an empty list when the resource cannot be opened, and createTables reports that as a
    // missing schema. A statement ends at a line whose trimmed text ends in ';', and that
    // semicolon is removed. For example "CREATE TABLE t(\n a INT\n);" becomes "CREATE TABLE t(\n a
    // INT\n)". Text after the last such line is dropped.
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList statements;
    QString current;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Only lines that are entirely comments are skipped; a "--" that follows code on the same
        // line stays in the statement.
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

// The hash to store for a password; nullopt (reported) when it cannot be computed.
std::optional<PasswordHash> storedHash(const QString &password) {
    // hashPassword reports failure by throwing. Catching it here lets addAgent, updateAgent and
    // signIn return failure instead of passing the exception on.
    try {
        return hashPassword(password);
    } catch (const std::exception &e) {
        qWarning("qorx-host: cannot hash a password: %s", e.what());
        return std::nullopt;
    }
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
    // StrictMode makes a malformed address invalid instead of being corrected quietly.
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
    // Each query item becomes a driver connect option, so "?sslmode=require&connect_timeout=3"
    // gives "sslmode=require;connect_timeout=3" after the join below.
    for (const auto &item : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        options.append(item.first + QLatin1Char('=') + item.second);
        // Records whether the address already sets its own timeout, so the default of 10 seconds
        // is added only when it does not.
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
QtMessageHandler g_otherMessages = nullptr;
// Drops only the driver's warnings about freeing statements and passes every other message to the
// handler that was installed before. connectDatabase stores that handler in g_otherMessages just
// before installing this one, so it must be set whenever this runs.
void withoutFreeingWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("Unable to free statement")))
        return;
    g_otherMessages(type, context, message);
}

} // namespace

// The connection name includes a fresh UUID, so each HostStore in the process gets its own
// QSqlDatabase connection and its own prepared statements.
HostStore::HostStore(std::shared_ptr<const Clock> clock)
    : m_clock(std::move(clock))
    , m_connection(QStringLiteral("qorx-host-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

HostStore::~HostStore() {
    // The kept queries are dropped before the connection is closed and removed, so none of them
    // outlives the connection.
    m_prepared.clear();
    if (QSqlDatabase::contains(m_connection)) {
        // Passing false looks up the connection without opening it again.
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

// Only the scheme decides. Any other text, including a relative path, is taken as a SQLite file
// name.
bool HostStore::isServerAddress(const QString &database) {
    return database.startsWith(QLatin1String("postgresql://")) ||
           database.startsWith(QLatin1String("postgres://"));
}

// Used for messages. The password is removed from a server address, and a SQLite path is returned
// as given.
QString HostStore::displayName(const QString &database) {
    if (!isServerAddress(database))
        return database;
    QUrl url(database);
    url.setPassword({});
    return url.isValid() ? url.toString() : QStringLiteral("(an unreadable connection string)");
}

// Sets m_engine first, because createTables and run both depend on it. On each failure m_error
// holds the reason and false is returned. The connection already added stays registered until the
// destructor removes it.
bool HostStore::open(const QString &database) {
    m_engine = isServerAddress(database) ? Engine::PostgreSQL : Engine::SQLite;
    const bool server = m_engine == Engine::PostgreSQL;
    const QString driver = server ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        m_error = server
                      ? QStringLiteral("Qt's PostgreSQL driver QPSQL is missing (Debian: libqt6sql6-psql)")
                      : QStringLiteral("Qt's SQLite driver QSQLITE is missing (Debian: libqt6sql6-sqlite)");
        return false;
    }
    // The settings are applied to this handle before open(). Later lookups by m_connection get the
    // same settings, which is how connectDatabase reopens the connection.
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
    // Opening succeeds only when the schema statements also succeed.
    return createTables();
}

// On PostgreSQL every schema statement runs in one transaction. fail() records the query's error
// and rolls that transaction back. SQLite runs the statements one by one outside a transaction,
// then adds any kAddedColumns column that an older file lacks.
bool HostStore::createTables() {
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
        // The result is not checked: this statement only lowers the level of the server's notices,
        // and schema creation goes on whether or not it succeeds.
        q.exec(QStringLiteral("SET LOCAL client_min_messages = warning"));
    } else {
        // Also unchecked: WAL journaling, NORMAL synchronous writes and foreign key checks. SQLite
        // applies foreign key checks per connection, so a reconnect in connectDatabase does not
        // run this again.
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
    // PostgreSQL ends here, and a failed commit goes through fail() and its rollback. The column
    // upgrade below runs only for SQLite.
    if (server)
        return db.commit() || fail();
    for (const auto &added : kAddedColumns) {
        bool present = false;
        // table_info returns one row per column, with the column's name at index 1. An older file
        // without left_messages.fetched gets that column added with default 0, so its existing
        // messages count as not yet fetched.
        q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(added.table)));
        while (q.next())
            present = present || q.value(1).toString() == QLatin1String(added.column);
        if (!present && !q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                    .arg(QLatin1String(added.table), QLatin1String(added.column),
                                         QLatin1String(added.definition))))
            return fail();
    }
    return true;
}

// run and begin call this while m_lost is set. The message handler is replaced only while
// m_prepared is cleared, because destroying those queries makes the driver try to free statements
// on the dead connection. The connection is then closed and reopened with its saved settings. On
// failure m_lost stays set, so the next statement tries to reconnect again.
bool HostStore::connectDatabase() {
    // The statements prepared on the old connection went with it.
    g_otherMessages = qInstallMessageHandler(withoutFreeingWarnings);
    m_prepared.clear();
    qInstallMessageHandler(g_otherMessages);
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

// keep is true only for a query held in m_prepared and marked in use. When the Rows is destroyed,
// the query's result is finished and the mark is cleared, so the next run() of the same text can
// reuse it. A one-off query is simply released with its last shared_ptr.
HostStore::Rows::Rows(std::shared_ptr<Prepared> prepared, bool keep)
    : m_prepared(std::move(prepared))
    , m_keep(keep) {}

// The moved-from Rows is left with a null m_prepared, so its destructor returns early. Only the
// new owner finishes and releases the query.
HostStore::Rows::Rows(Rows &&other) noexcept
    : m_prepared(std::move(other.m_prepared))
    , m_keep(std::exchange(other.m_keep, false)) {}

HostStore::Rows::~Rows() {
    if (!m_prepared)
        return;
    m_prepared->query.finish();
    if (m_keep)
        m_prepared->inUse = false;
}

// Failure is reported through *ok, which is cleared first. If the connection is lost and cannot be
// restored, the returned Rows wraps a query that was never prepared or run, so next() finds
// nothing. When a Rows still reads the kept query for this text (for example a nested call with
// the same SQL), a one-off query is prepared. It is not stored, because the map already has an
// entry for that text.
HostStore::Rows HostStore::run(const char *sql, Binds binds, bool *ok) {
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
    // Only the kept query is marked in use. ~Rows clears the mark through m_keep.
    prepared->inUse = prepared->inUse || kept;
    Rows rows(prepared, kept);
    if (done) {
        // Binds are applied by placeholder name. A QString() value such as an unset fax number is
        // bound as "" instead of NULL.
        for (const auto &b : binds) {
            // A null text is stored as an empty one: the columns hold no NULLs.
            const bool nullText = b.second.typeId() == QMetaType::QString && b.second.toString().isNull();
            q.bindValue(QString::fromLatin1(b.first), nullText ? QVariant(QStringLiteral("")) : b.second);
        }
        done = q.exec();
    }
    // The map entry is erased, but the returned Rows still holds the shared_ptr. The query
    // therefore stays valid for the caller until that Rows is destroyed.
    if (!done) {
        // Prepared afresh next time: whatever went wrong may have left it unusable.
        if (kept)
            m_prepared.erase(text);
        const QSqlError error = q.lastError();
        bool constraint = false;
        if (m_engine == Engine::SQLite) {
            constexpr int sqliteConstraint = 19;
            // SQLite's extended codes keep the primary result in the low byte. For example 2067 (a
            // unique constraint) & 0xff is 19.
            constraint = (error.nativeErrorCode().toInt() & 0xff) == sqliteConstraint;
        } else {
            // SQLSTATE: class 23 is a broken constraint; none (the server did not
            // answer), class 08 (connection) or 57P (the server shut down) a lost
            // connection.
            const QString state = error.nativeErrorCode();
            constraint = state.startsWith(QLatin1String("23"));
            // Only the PostgreSQL branch marks the connection as lost. "08006" sets m_lost, while
            // "23505" counts as a constraint and sets neither a warning nor m_lost.
            m_lost = state.isEmpty() || state.startsWith(QLatin1String("08")) ||
                     state.startsWith(QLatin1String("57P"));
        }
        // Broken constraints are not logged, because callers already report them through their own
        // false or empty result.
        if (!constraint)
            qWarning("qorx-host: statement failed: %s", qPrintable(error.text()));
    }
    if (ok)
        *ok = done;
    return rows;
}

// Reconnects first when needed. Returns false when that fails or the transaction cannot start, and
// callers then stop before writing anything.
bool HostStore::begin() {
    if (m_lost && !connectDatabase())
        return false;
    return QSqlDatabase::database(m_connection, false).transaction();
}

// Commits only when ok is true. Otherwise, or when the commit fails, it rolls back. The result is
// true only after a successful commit.
bool HostStore::end(bool ok) {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (ok && db.commit())
        return true;
    db.rollback();
    return false;
}

// All stored times use this pattern, so agentMessagesAfter can take the "hh:mm:ss" part with
// right(8).
QString HostStore::now() const {
    return m_clock->now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// True only when the count was read and is zero. A failed query gives false.
bool HostStore::isEmpty() {
    Rows q = run("SELECT COUNT(*) FROM companies", {});
    return q.next() && q.value(0).toInt() == 0;
}

// 0 means there is no such company or the query failed. Every caller treats 0 as unknown.
qint64 HostStore::companyId(const QString &code) {
    Rows q = run("SELECT id FROM companies WHERE code = :code", {{":code", code}});
    return q.next() ? q.value(0).toLongLong() : 0;
}

// The account is trimmed, like the accounts that addAgent stores, so " ann " finds "ann".
qint64 HostStore::agentId(qint64 company, const QString &account) {
    Rows q = run("SELECT id FROM agents WHERE company_id = :c AND account = :a",
                 {{":c", company}, {":a", account.trimmed()}});
    return q.next() ? q.value(0).toLongLong() : 0;
}

// A company needs a site account and a code. Without them nothing is inserted.
bool HostStore::addCompany(const Company &c) {
    if (c.siteAccount.isEmpty() || c.code.isEmpty())
        return false;
    bool ok = false;
    run("INSERT INTO companies(site_account, code, name, website, contact, email, mobile, telephone, fax, "
        "address, post_code, qq) VALUES(:site, :code, :name, :web, :contact, :email, :mobile, :tel, :fax, "
        ":address, :post, :qq)",
        {{":site", c.siteAccount},
         {":code", c.code},
         {":name", c.name},
         {":web", c.website},
         {":contact", c.contact},
         {":email", c.email},
         {":mobile", c.mobile},
         {":tel", c.telephone},
         {":fax", c.fax},
         {":address", c.address},
         {":post", c.postCode},
         {":qq", c.qq}},
        &ok);
    return ok;
}

// Runs in one transaction. The row is first inserted under a unique provisional code, then renamed
// after its id. For example, with no codes given, id 7 gives chat code "100007" and visitor
// "V200007". Returns an empty string when the company is unknown, the transaction cannot start,
// the insert fails or the commit fails.
QString HostStore::queueChat(const ChatRequest &request) {
    const qint64 company = companyId(request.companyCode);
    if (!company || !begin())
        return {};
    // The chat's number makes its code and the visitor's when they are not given:
    // the row goes in under a code of its own first, then gets the numbered one.
    const QString provisional = QStringLiteral("new-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString givenCode = request.chatCode.isEmpty() ? provisional : request.chatCode;
    const VisitorDetails &d = request.details;
    bool ok = false;
    Rows q = run(
        "INSERT INTO chats(company_id, chat_code, visitor_id, opening, ip, keyword, browser, engine, "
        "resolution, region, created) VALUES(:company, :code, :visitor, :opening, :ip, :keyword, :browser, "
        ":engine, :resolution, :region, :created) RETURNING id",
        {{":company", company},
         {":code", givenCode},
         {":visitor", request.visitorId},
         {":opening", request.opening},
         {":ip", d.ip},
         {":keyword", d.keyword},
         {":browser", d.browser},
         {":engine", d.engine},
         {":resolution", d.resolution},
         {":region", d.region},
         {":created", now()}},
        &ok);
    const qint64 number = ok && q.next() ? q.value(0).toLongLong() : 0;
    // Reading of the insert's result ends here, before the update runs on the same connection.
    q.finish();
    if (!number) {
        // The rollback removes the provisional row.
        end(false);
        return {};
    }
    // A code given by the caller is kept, and only the missing one is derived from the id.
    const QString chatCode = request.chatCode.isEmpty() ? QString::number(100000 + number) : request.chatCode;
    const QString visitor =
        request.visitorId.isEmpty() ? QStringLiteral("V%1").arg(200000 + number) : request.visitorId;
    run("UPDATE chats SET chat_code = :code, visitor_id = :visitor WHERE id = :id",
        {{":code", chatCode}, {":visitor", visitor}, {":id", number}}, &ok);
    return end(ok) ? chatCode : QString();
}

// The INSERT ... SELECT writes a row only when a chat has this code, so an unknown code returns
// false. The CASTs give the bound values a type, which a parameter in a select list otherwise
// lacks on PostgreSQL.
bool HostStore::addVisitorText(const QString &chatCode, const QString &text) {
    return run("INSERT INTO chat_logs(chat_id, from_visitor, text, time) SELECT id, 1, CAST(:text AS TEXT), "
               "CAST(:time AS TEXT) FROM chats WHERE chat_code = :code",
               {{":text", text}, {":time", now()}, {":code", chatCode}})
               .numRowsAffected() > 0;
}

// True when a chat with this code exists, even if it was already marked as left.
bool HostStore::markVisitorLeft(const QString &chatCode) {
    Rows q = run("UPDATE chats SET visitor_left = 1 WHERE chat_code = :code", {{":code", chatCode}});
    return q.numRowsAffected() > 0;
}

bool HostStore::addNotice(const QString &companyCode, const QString &agent, const QString &text) {
    const qint64 company = companyId(companyCode);
    if (!company)
        return false;
    bool ok = false;
    run("INSERT INTO notices(company_id, agent, text, created) VALUES(:company, :agent, :text, :created)",
        {{":company", company}, {":agent", agent.trimmed()}, {":text", text}, {":created", now()}}, &ok);
    return ok;
}

// Uses the message's own time when it has one, otherwise the store's current time. Returns the new
// row's id, or nullopt when the company is unknown or the insert fails.
std::optional<qint64> HostStore::addLeftMessage(const LeftMessage &m) {
    const qint64 company = companyId(m.companyCode);
    if (!company)
        return std::nullopt;
    const VisitorDetails &d = m.details;
    bool ok = false;
    Rows q = run("INSERT INTO left_messages(company_id, visitor_id, time, name, phone, email, subject, "
                 "content, ip, keyword, browser, engine, resolution, unused, region) VALUES(:company, "
                 ":visitor, :time, :name, :phone, :email, :subject, :content, :ip, :keyword, :browser, "
                 ":engine, :resolution, :unused, :region) RETURNING id",
                 {{":company", company},
                  {":visitor", m.visitorId},
                  {":time", m.time.isEmpty() ? now() : m.time},
                  {":name", m.name},
                  {":phone", m.phone},
                  {":email", m.email},
                  {":subject", m.subject},
                  {":content", m.content},
                  {":ip", d.ip},
                  {":keyword", d.keyword},
                  {":browser", d.browser},
                  {":engine", d.engine},
                  {":resolution", d.resolution},
                  {":unused", m.unused},
                  {":region", d.region}},
                 &ok);
    if (!ok || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

// The chat row is read first. Its id then selects the agent's lines (from_visitor = 0) in the
// order they were written. q stays open meanwhile, which works because the second statement has a
// different text and its own kept query.
std::optional<ChatInfo> HostStore::chat(const QString &chatCode) {
    Rows q = run("SELECT chats.id, companies.code, visitor_id, state, agent, visitor_left FROM chats "
                 "JOIN companies ON companies.id = chats.company_id WHERE chat_code = :code",
                 {{":code", chatCode}});
    if (!q.next())
        return std::nullopt;
    ChatInfo info;
    info.chatCode = chatCode;
    info.companyCode = q.value(1).toString();
    info.visitorId = q.value(2).toString();
    info.state = q.value(3).toString();
    info.agent = q.value(4).toString();
    info.visitorLeft = q.value(5).toBool();
    Rows logs = run("SELECT text FROM chat_logs WHERE chat_id = :chat AND from_visitor = 0 ORDER BY id",
                    {{":chat", q.value(0)}});
    while (logs.next())
        info.agentMessages.append(logs.value(0).toString());
    return info;
}

std::optional<QString> HostStore::companyName(const QString &companyCode) {
    Rows q = run("SELECT name FROM companies WHERE code = :code", {{":code", companyCode}});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

// A chat is queued first. The session token is 16 bytes from the system generator, written as 32
// hex characters and filled as four 32-bit words. Returns nullopt when queueing or the session
// insert fails.
std::optional<VisitorSession> HostStore::startVisitorChat(const ChatRequest &request) {
    const QString chatCode = queueChat(request);
    if (chatCode.isEmpty())
        return std::nullopt;
    QByteArray random(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    const QString token = QString::fromLatin1(random.toHex());
    bool ok = false;
    run("INSERT INTO visitor_sessions(token, chat_id) SELECT CAST(:token AS TEXT), id FROM chats WHERE "
        "chat_code = :code",
        {{":token", token}, {":code", chatCode}}, &ok);
    if (!ok)
        return std::nullopt;
    // The session is read back from the database, so its fields are the stored ones.
    return visitorSession(token);
}

// An empty token is rejected without a query. agentName falls back to the agent's account when the
// display name is blank or, through the LEFT JOIN, when no agent row matches. refused is true when
// any refusal exists for the chat.
std::optional<VisitorSession> HostStore::visitorSession(const QString &token) {
    if (token.isEmpty())
        return std::nullopt;
    Rows q = run("SELECT chat_code, visitor_id, chats.state, visitor_left, companies.code, agent, "
                 "EXISTS(SELECT 1 FROM chat_refusals WHERE chat_id = chats.id), agents.display_name, "
                 "agents.greeting FROM visitor_sessions "
                 "JOIN chats ON chats.id = visitor_sessions.chat_id "
                 "JOIN companies ON companies.id = chats.company_id "
                 "LEFT JOIN agents ON agents.company_id = chats.company_id AND agents.account = chats.agent "
                 "WHERE token = :token",
                 {{":token", token}});
    if (!q.next())
        return std::nullopt;
    VisitorSession session;
    session.token = token;
    session.chatCode = q.value(0).toString();
    session.visitorId = q.value(1).toString();
    session.state = q.value(2).toString();
    session.visitorLeft = q.value(3).toBool();
    session.companyCode = q.value(4).toString();
    session.agent = q.value(5).toString();
    const QString display = q.value(7).toString().trimmed();
    session.agentName = display.isEmpty() ? session.agent : display;
    session.greeting = q.value(8).toString();
    session.refused = q.value(6).toBool();
    return session;
}

// Returns at most limit agent lines with an id above after, oldest first. A caller can pass the
// last id it got in order to poll. The time is cut to its last 8 characters, "hh:mm:ss".
QList<AgentMessage> HostStore::agentMessagesAfter(const QString &chatCode, qint64 after, int limit) {
    Rows q = run("SELECT chat_logs.id, text, time FROM chat_logs JOIN chats ON chats.id = chat_logs.chat_id "
                 "WHERE chat_code = :code AND from_visitor = 0 AND chat_logs.id > :after "
                 "ORDER BY chat_logs.id LIMIT :limit",
                 {{":code", chatCode}, {":after", after}, {":limit", limit}});
    QList<AgentMessage> list;
    while (q.next())
        list.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString().right(8)});
    return list;
}

// -1 when the company or the agent is unknown.
int HostStore::agentState(const QString &companyCode, const QString &account) {
    Rows q =
        run("SELECT state FROM agents WHERE id = :id", {{":id", agentId(companyId(companyCode), account)}});
    return q.next() ? q.value(0).toInt() : -1;
}

QString HostStore::greeting(const QString &companyCode, const QString &account) {
    Rows q = run("SELECT greeting FROM agents WHERE id = :id",
                 {{":id", agentId(companyId(companyCode), account)}});
    return q.next() ? q.value(0).toString() : QString();
}

QString HostStore::invitation(const QString &companyCode, const QString &account) {
    Rows q = run("SELECT invitation FROM agents WHERE id = :id",
                 {{":id", agentId(companyId(companyCode), account)}});
    return q.next() ? q.value(0).toString() : QString();
}

// Picks one non-empty invitation: first from agents in state 1, then state 2, then admins, then
// the lowest id. Each "x DESC" term puts true rows first.
QString HostStore::companyInvitation(const QString &companyCode) {
    Rows q = run("SELECT invitation FROM agents WHERE company_id = :c AND invitation <> '' "
                 "ORDER BY state = 1 DESC, state = 2 DESC, is_admin DESC, id LIMIT 1",
                 {{":c", companyId(companyCode)}});
    return q.next() ? q.value(0).toString() : QString();
}

// The site account and account are trimmed before lookup. Returns nullopt for an unknown account
// or a wrong password. On success it may rehash the password, then stores the new state and clears
// the agent's refusals across the company. Those later statements are not checked, and the company
// code is returned either way.
std::optional<QString> HostStore::signIn(const QString &siteAccount, const QString &account,
                                         const QString &password, int state) {
    Rows q = run("SELECT agents.id, agents.password_hash, companies.code FROM agents JOIN companies ON "
                 "companies.id = agents.company_id WHERE companies.site_account = :site AND "
                 "agents.account = :account",
                 {{":site", siteAccount.trimmed()}, {":account", account.trimmed()}});
    if (!q.next())
        return std::nullopt;
    const PasswordHash stored(q.value(1).toString());
    if (!verifyPassword(stored, password))
        return std::nullopt;
    const QVariant id = q.value(0);
    const QString company = q.value(2).toString();
    // An older hash is replaced now that the password is known; when that fails
    // the old one stays and still works.
    if (passwordNeedsRehash(stored))
        if (const std::optional<PasswordHash> fresh = storedHash(password))
            run("UPDATE agents SET password_hash = :hash WHERE id = :id",
                {{":hash", fresh->text()}, {":id", id}});
    run("UPDATE agents SET state = :state WHERE id = :id", {{":state", state}, {":id", id}});
    // A console just started has every chat slot free.
    run("DELETE FROM chat_refusals WHERE agent = :account AND chat_id IN "
        "(SELECT id FROM chats WHERE company_id = (SELECT company_id FROM agents WHERE id = :id))",
        {{":account", account.trimmed()}, {":id", id}});
    return company;
}

bool HostStore::setAgentState(const QString &companyCode, const QString &account, int state) {
    Rows q = run("UPDATE agents SET state = :state WHERE id = :id",
                 {{":state", state}, {":id", agentId(companyId(companyCode), account)}});
    return q.numRowsAffected() > 0;
}

// Claims the oldest queued chat of the company that this agent has not refused, and marks it taken
// by him. Because the outer condition checks state = 'queued' again, a row claimed in the meantime
// is left alone, and the caller gets nullopt instead of another agent's chat. The RETURNING
// columns follow the same details order as the insert in queueChat.
std::optional<ChatRequest> HostStore::takeNextChat(const QString &companyCode, const QString &account) {
    const qint64 company = companyId(companyCode);
    if (!company)
        return std::nullopt;
    // One statement takes it: of hosts asking at once, one gets each chat. The
    // server skips the rows another host is taking instead of waiting for them.
    const char *sql =
        m_engine == Engine::PostgreSQL
            ? "UPDATE chats SET state = 'taken', agent = :agent WHERE id = (SELECT id FROM chats WHERE "
              "company_id = :company AND state = 'queued' AND NOT EXISTS(SELECT 1 FROM chat_refusals WHERE "
              "chat_id = chats.id AND agent = :agent) ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED) "
              "AND state = 'queued' RETURNING chat_code, visitor_id, opening, ip, keyword, browser, engine, "
              "resolution, region"
            : "UPDATE chats SET state = 'taken', agent = :agent WHERE id = (SELECT id FROM chats WHERE "
              "company_id = :company AND state = 'queued' AND NOT EXISTS(SELECT 1 FROM chat_refusals WHERE "
              "chat_id = chats.id AND agent = :agent) ORDER BY id LIMIT 1) "
              "AND state = 'queued' RETURNING chat_code, visitor_id, opening, ip, keyword, browser, engine, "
              "resolution, region";
    Rows q = run(sql, {{":company", company}, {":agent", account.trimmed()}});
    if (!q.next())
        return std::nullopt;
    ChatRequest request;
    request.companyCode = companyCode;
    request.chatCode = q.value(0).toString();
    request.visitorId = q.value(1).toString();
    request.opening = q.value(2).toString();
    request.details = {q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                       q.value(6).toString(), q.value(7).toString(), q.value(8).toString()};
    return request;
}

// An unknown company gives id 0, which matches no chat. When no chat was taken, the second update
// closes the chat in whatever state it is and returns true if a chat matched, for example a chat
// still queued.
bool HostStore::closeChat(const QString &companyCode, const QString &chatCode) {
    const qint64 company = companyId(companyCode);
    // Of two hosts closing the chat at once, the one that finds it taken frees the
    // agent's slot: the chats he turned away are his to take again.
    Rows taken = run("UPDATE chats SET state = 'closed' WHERE chat_code = :code AND company_id = :c AND "
                     "state = 'taken' RETURNING agent",
                     {{":code", chatCode.trimmed()}, {":c", company}});
    if (taken.next()) {
        const QString agent = taken.value(0).toString();
        // Reading the returned agent ends before the DELETE runs.
        taken.finish();
        if (!agent.isEmpty())
            run("DELETE FROM chat_refusals WHERE agent = :agent AND chat_id IN "
                "(SELECT id FROM chats WHERE company_id = :c)",
                {{":agent", agent}, {":c", company}});
        return true;
    }
    taken.finish();
    return run("UPDATE chats SET state = 'closed' WHERE chat_code = :code AND company_id = :c",
               {{":code", chatCode.trimmed()}, {":c", company}})
               .numRowsAffected() > 0;
}

// In one transaction, records that the current agent refused the chat, then puts it back in the
// queue with no agent, so takeNextChat skips it for him. When the chat is not taken, or a
// statement fails, everything is rolled back and false is returned.
bool HostStore::returnToQueue(const QString &companyCode, const QString &chatCode) {
    if (!begin())
        return false;
    Rows chat = run("SELECT id, agent FROM chats WHERE chat_code = :code AND company_id = :c AND "
                    "state = 'taken'",
                    {{":code", chatCode.trimmed()}, {":c", companyId(companyCode)}});
    if (!chat.next()) {
        chat.finish();
        end(false);
        return false;
    }
    const QVariant id = chat.value(0);
    const QVariant agent = chat.value(1);
    chat.finish();
    bool ok = false;
    // A refusal that conflicts with an existing row is skipped instead of failing the transaction.
    run("INSERT INTO chat_refusals(chat_id, agent) VALUES(:chat, :agent) ON CONFLICT DO NOTHING",
        {{":chat", id}, {":agent", agent}}, &ok);
    const bool returned =
        ok && run("UPDATE chats SET state = 'queued', agent = '' WHERE id = :id AND state = "
                  "'taken'",
                  {{":id", id}})
                      .numRowsAffected() > 0;
    return end(returned);
}

// Returns nullopt when the chat is unknown. Otherwise returns whether the visitor left and the
// visitor's undelivered lines. The lines are sorted by id because RETURNING gives rows in no set
// order.
std::optional<VisitorTexts> HostStore::takeVisitorTexts(const QString &companyCode, const QString &chatCode) {
    Rows chat = run("SELECT id, visitor_left FROM chats WHERE chat_code = :code AND company_id = :c",
                    {{":code", chatCode.trimmed()}, {":c", companyId(companyCode)}});
    if (!chat.next())
        return std::nullopt;
    const QVariant id = chat.value(0);
    VisitorTexts taken;
    taken.visitorLeft = chat.value(1).toBool();
    chat.finish();
    // Marked and read in one statement: each text goes out once, whichever host asks.
    Rows logs = run("UPDATE chat_logs SET delivered = 1 WHERE chat_id = :chat AND from_visitor = 1 AND "
                    "delivered = 0 RETURNING id, text",
                    {{":chat", id}});
    QList<QPair<qint64, QString>> texts;
    while (logs.next())
        texts.append({logs.value(0).toLongLong(), logs.value(1).toString()});
    std::sort(texts.begin(), texts.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &t : texts)
        taken.texts.append(t.second);
    return taken;
}

// Stores the agent's line only when the chat belongs to this company. Returns false for an unknown
// chat or a failed insert.
bool HostStore::addAgentMessage(const QString &companyCode, const QString &chatCode, const QString &html) {
    Rows chat = run("SELECT id FROM chats WHERE chat_code = :code AND company_id = :c",
                    {{":code", chatCode.trimmed()}, {":c", companyId(companyCode)}});
    if (!chat.next())
        return false;
    bool ok = false;
    run("INSERT INTO chat_logs(chat_id, from_visitor, text, time) VALUES(:chat, 0, :text, :time)",
        {{":chat", chat.value(0)}, {":text", html}, {":time", now()}}, &ok);
    return ok;
}

// Sorted by id for the same reason as in takeVisitorTexts. The region sits at index 14 and unused
// at index 13, matching the column order of the insert in addLeftMessage.
QList<LeftMessage> HostStore::takeLeftMessages(const QString &companyCode) {
    // Marked and read in one statement: each message goes out once, whichever host asks.
    Rows q = run("UPDATE left_messages SET fetched = 1 WHERE company_id = :c AND fetched = 0 RETURNING id, "
                 "visitor_id, time, name, phone, email, subject, content, ip, keyword, browser, engine, "
                 "resolution, unused, region",
                 {{":c", companyId(companyCode)}});
    QList<LeftMessage> messages;
    while (q.next()) {
        LeftMessage m;
        m.id = q.value(0).toLongLong();
        m.companyCode = companyCode;
        m.visitorId = q.value(1).toString();
        m.time = q.value(2).toString();
        m.name = q.value(3).toString();
        m.phone = q.value(4).toString();
        m.email = q.value(5).toString();
        m.subject = q.value(6).toString();
        m.content = q.value(7).toString();
        m.details = {q.value(8).toString(),  q.value(9).toString(),  q.value(10).toString(),
                     q.value(11).toString(), q.value(12).toString(), q.value(14).toString()};
        m.unused = q.value(13).toString();
        messages.append(m);
    }
    std::sort(messages.begin(), messages.end(),
              [](const LeftMessage &a, const LeftMessage &b) { return a.id < b.id; });
    return messages;
}

// Removes and returns this agent's oldest notice, one per call, and returns nullopt when none is
// left. On PostgreSQL, SKIP LOCKED lets two hosts each take a different notice instead of waiting
// for each other.
std::optional<QString> HostStore::takeNotice(const QString &companyCode, const QString &account) {
    const char *sql =
        m_engine == Engine::PostgreSQL
            ? "DELETE FROM notices WHERE id = (SELECT id FROM notices WHERE company_id = :c AND "
              "agent = :agent ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED) RETURNING text"
            : "DELETE FROM notices WHERE id = (SELECT id FROM notices WHERE company_id = :c AND "
              "agent = :agent ORDER BY id LIMIT 1) RETURNING text";
    Rows q = run(sql, {{":c", companyId(companyCode)}, {":agent", account.trimmed()}});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

// For an existing (address, company, account) row, only last_seen is updated, so repeated saves
// keep one row each.
bool HostStore::saveLogin(const QString &address, const StoredLogin &login, qint64 seen) {
    bool ok = false;
    run("INSERT INTO agent_logins(address, company, account, last_seen) VALUES(:address, :company, :account, "
        ":seen) ON CONFLICT(address, company, account) DO UPDATE SET last_seen = excluded.last_seen",
        {{":address", address}, {":company", login.company}, {":account", login.account}, {":seen", seen}},
        &ok);
    return ok;
}

bool HostStore::removeLogin(const QString &address, const StoredLogin &login) {
    return run("DELETE FROM agent_logins WHERE address = :address AND company = :company AND account = "
               ":account",
               {{":address", address}, {":company", login.company}, {":account", login.account.trimmed()}})
               .numRowsAffected() > 0;
}

// A null company lists the address's logins in every company. An empty but non-null company
// matches only rows whose company is "". Only rows seen after expired are returned, in the order
// they were first saved.
QList<StoredLogin> HostStore::logins(const QString &address, const QString &company, qint64 expired) {
    Rows q = company.isNull()
                 ? run("SELECT company, account FROM agent_logins WHERE address = :address AND last_seen > "
                       ":expired ORDER BY id",
                       {{":address", address}, {":expired", expired}})
                 : run("SELECT company, account FROM agent_logins WHERE address = :address AND company = "
                       ":company AND last_seen > :expired ORDER BY id",
                       {{":address", address}, {":company", company}, {":expired", expired}});
    QList<StoredLogin> list;
    while (q.next())
        list.append({q.value(0).toString(), q.value(1).toString()});
    return list;
}

// Refreshes only logins that have not expired yet. Expired ones are left for removeLoginsBefore.
void HostStore::touchLogins(const QString &address, const QString &company, qint64 expired, qint64 seen) {
    run("UPDATE agent_logins SET last_seen = :seen WHERE address = :address AND company = :company AND "
        "last_seen > :expired",
        {{":seen", seen}, {":address", address}, {":company", company}, {":expired", expired}});
}

// Deletes exactly the rows that logins() no longer returns for the same expired value.
void HostStore::removeLoginsBefore(qint64 expired) {
    run("DELETE FROM agent_logins WHERE last_seen <= :expired", {{":expired", expired}});
}

// The name is trimmed, and a blank name or unknown company is rejected before any insert.
bool HostStore::addDepartment(const QString &companyCode, const QString &name) {
    const qint64 company = companyId(companyCode);
    if (!company || name.trimmed().isEmpty())
        return false;
    bool ok = false;
    run("INSERT INTO departments(company_id, name) VALUES(:c, :name)",
        {{":c", company}, {":name", name.trimmed()}}, &ok);
    return ok;
}

// Agents follow the new name only when a department row was actually renamed. The two updates do
// not share a transaction.
bool HostStore::renameDepartment(const QString &companyCode, const QString &oldName, const QString &newName) {
    const qint64 company = companyId(companyCode);
    if (!company || newName.trimmed().isEmpty())
        return false;
    Rows q = run("UPDATE departments SET name = :name WHERE company_id = :c AND name = :old",
                 {{":name", newName.trimmed()}, {":c", company}, {":old", oldName.trimmed()}});
    if (q.numRowsAffected() <= 0)
        return false;
    run("UPDATE agents SET department = :name WHERE company_id = :c AND department = :old",
        {{":name", newName.trimmed()}, {":c", company}, {":old", oldName.trimmed()}});
    return true;
}

bool HostStore::removeDepartment(const QString &companyCode, const QString &name) {
    Rows q = run("DELETE FROM departments WHERE company_id = :c AND name = :name",
                 {{":c", companyId(companyCode)}, {":name", name.trimmed()}});
    return q.numRowsAffected() > 0;
}

// Names come in the order they were added.
QStringList HostStore::departments(const QString &companyCode) {
    Rows q = run("SELECT name FROM departments WHERE company_id = :c ORDER BY id",
                 {{":c", companyId(companyCode)}});
    QStringList names;
    while (q.next())
        names.append(q.value(0).toString());
    return names;
}

// The password is hashed before the insert, so a hashing failure adds nothing.
bool HostStore::addAgent(const QString &companyCode, const Agent &a) {
    const qint64 company = companyId(companyCode);
    if (!company || a.account.trimmed().isEmpty())
        return false;
    const std::optional<PasswordHash> hash = storedHash(a.password);
    if (!hash)
        return false;
    bool ok = false;
    run("INSERT INTO agents(company_id, account, password_hash, display_name, department, email, mobile, "
        "is_admin) VALUES(:c, :account, :hash, :name, :department, :email, :mobile, :admin)",
        {{":c", company},
         {":account", a.account.trimmed()},
         {":hash", hash->text()},
         {":name", a.displayName},
         {":department", a.department},
         {":email", a.email},
         {":mobile", a.mobile},
         {":admin", a.admin ? 1 : 0}},
        &ok);
    return ok;
}

// The account only identifies the agent and is never changed. When a new password is given, it is
// hashed before any update, and its hash is written only after the other fields were stored.
bool HostStore::updateAgent(const QString &companyCode, const Agent &a) {
    const qint64 id = agentId(companyId(companyCode), a.account);
    if (!id)
        return false;
    // An empty password leaves the old one in place.
    std::optional<PasswordHash> hash;
    if (!a.password.isEmpty() && !(hash = storedHash(a.password)))
        return false;
    bool ok = false;
    run("UPDATE agents SET display_name = :name, department = :department, email = :email, mobile = :mobile, "
        "is_admin = :admin WHERE id = :id",
        {{":name", a.displayName},
         {":department", a.department},
         {":email", a.email},
         {":mobile", a.mobile},
         {":admin", a.admin ? 1 : 0},
         {":id", id}},
        &ok);
    if (ok && hash)
        run("UPDATE agents SET password_hash = :hash WHERE id = :id", {{":hash", hash->text()}, {":id", id}},
            &ok);
    return ok;
}

bool HostStore::removeAgent(const QString &companyCode, const QString &account) {
    Rows q = run("DELETE FROM agents WHERE id = :id", {{":id", agentId(companyId(companyCode), account)}});
    return q.numRowsAffected() > 0;
}

std::optional<Agent> HostStore::agent(const QString &companyCode, const QString &account) {
    Rows q =
        run("SELECT account, display_name, email, mobile, is_admin, department FROM agents WHERE id = :id",
            {{":id", agentId(companyId(companyCode), account)}});
    if (!q.next())
        return std::nullopt;
    Agent a;
    a.account = q.value(0).toString();
    a.displayName = q.value(1).toString();
    a.email = q.value(2).toString();
    a.mobile = q.value(3).toString();
    a.admin = q.value(4).toBool();
    a.department = q.value(5).toString();
    return a;
}

// The column name is spliced into the SQL text, so each column gets its own kept statement.
// setGreeting and setInvitation pass fixed names. Returns false when no agent matches.
bool HostStore::updateAgentText(const char *column, const QString &value, const QString &account,
                                const QString &companyCode) {
    const QByteArray sql = QByteArray("UPDATE agents SET ") + column + " = :value WHERE id = :id";
    Rows q = run(sql.constData(), {{":value", value}, {":id", agentId(companyId(companyCode), account)}});
    return q.numRowsAffected() > 0;
}

bool HostStore::setGreeting(const QString &companyCode, const QString &account, const QString &text) {
    return updateAgentText("greeting", text, account, companyCode);
}

bool HostStore::setInvitation(const QString &companyCode, const QString &account, const QString &text) {
    return updateAgentText("invitation", text, account, companyCode);
}

// Updates the contact fields only; the site account, code and name stay as they are. False when no
// company has this code.
bool HostStore::updateCompany(const QString &companyCode, const Company &c) {
    Rows q =
        run("UPDATE companies SET contact = :contact, email = :email, telephone = :tel, mobile = :mobile, "
            "address = :address, fax = :fax, post_code = :post, qq = :qq, website = :web WHERE code = "
            ":code",
            {{":contact", c.contact},
             {":email", c.email},
             {":tel", c.telephone},
             {":mobile", c.mobile},
             {":address", c.address},
             {":fax", c.fax},
             {":post", c.postCode},
             {":qq", c.qq},
             {":web", c.website},
             {":code", companyCode}});
    return q.numRowsAffected() > 0;
}

// Reads the columns in the same order that addCompany writes them. nullopt when the code is
// unknown.
std::optional<Company> HostStore::company(const QString &companyCode) {
    Rows q = run("SELECT site_account, code, name, website, contact, email, mobile, telephone, fax, "
                 "address, post_code, qq FROM companies WHERE code = :code",
                 {{":code", companyCode}});
    if (!q.next())
        return std::nullopt;
    Company c;
    c.siteAccount = q.value(0).toString();
    c.code = q.value(1).toString();
    c.name = q.value(2).toString();
    c.website = q.value(3).toString();
    c.contact = q.value(4).toString();
    c.email = q.value(5).toString();
    c.mobile = q.value(6).toString();
    c.telephone = q.value(7).toString();
    c.fax = q.value(8).toString();
    c.address = q.value(9).toString();
    c.postCode = q.value(10).toString();
    c.qq = q.value(11).toString();
    return c;
}

} // namespace host
