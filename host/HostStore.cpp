#include "host/HostStore.h"

#include "core/PasswordHash.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <exception>
#include <initializer_list>
#include <utility>

namespace host {

namespace {

const char *const kSchema[] = {
    R"(CREATE TABLE IF NOT EXISTS companies(
        id INTEGER PRIMARY KEY,
        site_account TEXT NOT NULL UNIQUE COLLATE NOCASE,
        code TEXT NOT NULL UNIQUE,
        name TEXT NOT NULL DEFAULT '', website TEXT NOT NULL DEFAULT '',
        contact TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '',
        mobile TEXT NOT NULL DEFAULT '', telephone TEXT NOT NULL DEFAULT '',
        fax TEXT NOT NULL DEFAULT '', address TEXT NOT NULL DEFAULT '',
        post_code TEXT NOT NULL DEFAULT '', qq TEXT NOT NULL DEFAULT ''))",
    R"(CREATE TABLE IF NOT EXISTS agents(
        id INTEGER PRIMARY KEY,
        company_id INTEGER NOT NULL REFERENCES companies(id),
        account TEXT NOT NULL COLLATE NOCASE,
        password_hash TEXT NOT NULL,
        display_name TEXT NOT NULL DEFAULT '', department TEXT NOT NULL DEFAULT '',
        email TEXT NOT NULL DEFAULT '', mobile TEXT NOT NULL DEFAULT '',
        is_admin INTEGER NOT NULL DEFAULT 0,
        state INTEGER NOT NULL DEFAULT 0,
        greeting TEXT NOT NULL DEFAULT '', invitation TEXT NOT NULL DEFAULT '',
        UNIQUE(company_id, account)))",
    R"(CREATE TABLE IF NOT EXISTS departments(
        id INTEGER PRIMARY KEY,
        company_id INTEGER NOT NULL REFERENCES companies(id),
        name TEXT NOT NULL,
        UNIQUE(company_id, name)))",
    R"(CREATE TABLE IF NOT EXISTS chats(
        id INTEGER PRIMARY KEY,
        company_id INTEGER NOT NULL REFERENCES companies(id),
        chat_code TEXT NOT NULL UNIQUE,
        visitor_id TEXT NOT NULL, opening TEXT NOT NULL DEFAULT '',
        ip TEXT NOT NULL DEFAULT '', keyword TEXT NOT NULL DEFAULT '', browser TEXT NOT NULL DEFAULT '',
        engine TEXT NOT NULL DEFAULT '', resolution TEXT NOT NULL DEFAULT '', region TEXT NOT NULL DEFAULT '',
        state TEXT NOT NULL DEFAULT 'queued' CHECK(state IN ('queued', 'taken', 'closed')),
        agent TEXT NOT NULL DEFAULT '',
        visitor_left INTEGER NOT NULL DEFAULT 0,
        created TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS chat_logs(
        id INTEGER PRIMARY KEY,
        chat_id INTEGER NOT NULL REFERENCES chats(id),
        from_visitor INTEGER NOT NULL,
        text TEXT NOT NULL,
        delivered INTEGER NOT NULL DEFAULT 0,
        time TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS left_messages(
        id INTEGER PRIMARY KEY,
        company_id INTEGER NOT NULL REFERENCES companies(id),
        visitor_id TEXT NOT NULL, time TEXT NOT NULL,
        name TEXT NOT NULL, phone TEXT NOT NULL, email TEXT NOT NULL,
        subject TEXT NOT NULL, content TEXT NOT NULL,
        ip TEXT NOT NULL, keyword TEXT NOT NULL, browser TEXT NOT NULL, engine TEXT NOT NULL,
        resolution TEXT NOT NULL, unused TEXT NOT NULL, region TEXT NOT NULL,
        fetched INTEGER NOT NULL DEFAULT 0))",
    R"(CREATE TABLE IF NOT EXISTS visitor_sessions(
        token TEXT PRIMARY KEY,
        chat_id INTEGER NOT NULL UNIQUE REFERENCES chats(id)))",
    // The agents who gave a chat the busy reply: it is not offered to them again
    // until they close a chat of their own (or sign in afresh).
    R"(CREATE TABLE IF NOT EXISTS chat_refusals(
        chat_id INTEGER NOT NULL REFERENCES chats(id),
        agent TEXT NOT NULL COLLATE NOCASE,
        PRIMARY KEY(chat_id, agent)))",
    R"(CREATE TABLE IF NOT EXISTS notices(
        id INTEGER PRIMARY KEY,
        company_id INTEGER NOT NULL REFERENCES companies(id),
        agent TEXT NOT NULL COLLATE NOCASE,
        text TEXT NOT NULL,
        created TEXT NOT NULL))",
};

using Binds = std::initializer_list<std::pair<const char *, QVariant>>;

// Runs one statement with named parameters; the query is positioned before its
// first row. Statement errors count as "nothing done".
QSqlQuery run(const QString &connection, const char *sql, Binds binds, bool *ok = nullptr) {
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.prepare(QString::fromUtf8(sql));
    for (const auto &b : binds) {
        // A null text is stored as an empty one: the columns hold no NULLs.
        const bool nullText = b.second.typeId() == QMetaType::QString && b.second.toString().isNull();
        q.bindValue(QString::fromLatin1(b.first), nullText ? QVariant(QStringLiteral("")) : b.second);
    }
    const bool done = q.exec();
    // A broken constraint is an expected answer ("already there"); anything else is reported.
    constexpr int sqliteConstraint = 19;
    if (!done && (q.lastError().nativeErrorCode().toInt() & 0xff) != sqliteConstraint)
        qWarning("qorx-host: statement failed: %s", qPrintable(q.lastError().text()));
    if (ok)
        *ok = done;
    return q;
}

// Columns added after the first databases were written: table, column, definition.
const struct {
    const char *table;
    const char *column;
    const char *definition;
} kAddedColumns[] = {
    {"left_messages", "fetched", "INTEGER NOT NULL DEFAULT 0"},
};

// The hash to store for a password; nullopt (reported) when it cannot be computed.
std::optional<PasswordHash> storedHash(const QString &password) {
    try {
        return hashPassword(password);
    } catch (const std::exception &e) {
        qWarning("qorx-host: cannot hash a password: %s", e.what());
        return std::nullopt;
    }
}

} // namespace

HostStore::HostStore(std::shared_ptr<const Clock> clock)
    : m_clock(std::move(clock))
    , m_connection(QStringLiteral("qorx-host-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

HostStore::~HostStore() {
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool HostStore::open(const QString &file) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(file);
    if (!db.open()) {
        m_error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    for (const char *pragma :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"})
        q.exec(QString::fromLatin1(pragma));
    for (const char *statement : kSchema) {
        if (!q.exec(QString::fromUtf8(statement))) {
            m_error = q.lastError().text();
            return false;
        }
    }
    for (const auto &added : kAddedColumns) {
        bool present = false;
        q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(added.table)));
        while (q.next())
            present = present || q.value(1).toString() == QLatin1String(added.column);
        if (!present && !q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                    .arg(QLatin1String(added.table), QLatin1String(added.column),
                                         QLatin1String(added.definition)))) {
            m_error = q.lastError().text();
            return false;
        }
    }
    return true;
}

QString HostStore::now() const {
    return m_clock->now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

bool HostStore::isEmpty() {
    QSqlQuery q = run(m_connection, "SELECT COUNT(*) FROM companies", {});
    return q.next() && q.value(0).toInt() == 0;
}

qint64 HostStore::companyId(const QString &code) {
    QSqlQuery q = run(m_connection, "SELECT id FROM companies WHERE code = :code", {{":code", code}});
    return q.next() ? q.value(0).toLongLong() : 0;
}

qint64 HostStore::agentId(qint64 company, const QString &account) {
    QSqlQuery q = run(m_connection, "SELECT id FROM agents WHERE company_id = :c AND account = :a",
                      {{":c", company}, {":a", account.trimmed()}});
    return q.next() ? q.value(0).toLongLong() : 0;
}

bool HostStore::addCompany(const Company &c) {
    if (c.siteAccount.isEmpty() || c.code.isEmpty())
        return false;
    bool ok = false;
    run(m_connection,
        "INSERT INTO companies(site_account, code, name, website, contact, email, mobile, telephone, fax, "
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

QString HostStore::queueChat(const ChatRequest &request) {
    const qint64 company = companyId(request.companyCode);
    if (!company)
        return {};
    QSqlQuery next = run(m_connection, "SELECT COALESCE(MAX(id), 0) + 1 FROM chats", {});
    const qint64 number = next.next() ? next.value(0).toLongLong() : 1;
    const QString chatCode = request.chatCode.isEmpty() ? QString::number(100000 + number) : request.chatCode;
    const QString visitor =
        request.visitorId.isEmpty() ? QStringLiteral("V%1").arg(200000 + number) : request.visitorId;
    const VisitorDetails &d = request.details;
    bool ok = false;
    run(m_connection,
        "INSERT INTO chats(company_id, chat_code, visitor_id, opening, ip, keyword, browser, engine, "
        "resolution, region, created) VALUES(:company, :code, :visitor, :opening, :ip, :keyword, :browser, "
        ":engine, :resolution, :region, :created)",
        {{":company", company},
         {":code", chatCode},
         {":visitor", visitor},
         {":opening", request.opening},
         {":ip", d.ip},
         {":keyword", d.keyword},
         {":browser", d.browser},
         {":engine", d.engine},
         {":resolution", d.resolution},
         {":region", d.region},
         {":created", now()}},
        &ok);
    return ok ? chatCode : QString();
}

bool HostStore::addVisitorText(const QString &chatCode, const QString &text) {
    QSqlQuery q = run(m_connection, "SELECT id FROM chats WHERE chat_code = :code", {{":code", chatCode}});
    if (!q.next())
        return false;
    bool ok = false;
    run(m_connection,
        "INSERT INTO chat_logs(chat_id, from_visitor, text, time) VALUES(:chat, 1, :text, :time)",
        {{":chat", q.value(0)}, {":text", text}, {":time", now()}}, &ok);
    return ok;
}

bool HostStore::markVisitorLeft(const QString &chatCode) {
    QSqlQuery q =
        run(m_connection, "UPDATE chats SET visitor_left = 1 WHERE chat_code = :code", {{":code", chatCode}});
    return q.numRowsAffected() > 0;
}

bool HostStore::addNotice(const QString &companyCode, const QString &agent, const QString &text) {
    const qint64 company = companyId(companyCode);
    if (!company)
        return false;
    bool ok = false;
    run(m_connection,
        "INSERT INTO notices(company_id, agent, text, created) VALUES(:company, :agent, :text, :created)",
        {{":company", company}, {":agent", agent.trimmed()}, {":text", text}, {":created", now()}}, &ok);
    return ok;
}

std::optional<qint64> HostStore::addLeftMessage(const LeftMessage &m) {
    const qint64 company = companyId(m.companyCode);
    if (!company)
        return std::nullopt;
    const VisitorDetails &d = m.details;
    bool ok = false;
    QSqlQuery q = run(m_connection,
                      "INSERT INTO left_messages(company_id, visitor_id, time, name, phone, email, subject, "
                      "content, ip, keyword, browser, engine, resolution, unused, region) VALUES(:company, "
                      ":visitor, :time, :name, :phone, :email, :subject, :content, :ip, :keyword, :browser, "
                      ":engine, :resolution, :unused, :region)",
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
    if (!ok)
        return std::nullopt;
    return q.lastInsertId().toLongLong();
}

std::optional<ChatInfo> HostStore::chat(const QString &chatCode) {
    QSqlQuery q = run(m_connection,
                      "SELECT chats.id, companies.code, visitor_id, state, agent, visitor_left FROM chats "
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
    QSqlQuery logs =
        run(m_connection, "SELECT text FROM chat_logs WHERE chat_id = :chat AND from_visitor = 0 ORDER BY id",
            {{":chat", q.value(0)}});
    while (logs.next())
        info.agentMessages.append(logs.value(0).toString());
    return info;
}

std::optional<QString> HostStore::companyName(const QString &companyCode) {
    QSqlQuery q =
        run(m_connection, "SELECT name FROM companies WHERE code = :code", {{":code", companyCode}});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

std::optional<VisitorSession> HostStore::startVisitorChat(const ChatRequest &request) {
    const QString chatCode = queueChat(request);
    if (chatCode.isEmpty())
        return std::nullopt;
    QByteArray random(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    const QString token = QString::fromLatin1(random.toHex());
    bool ok = false;
    run(m_connection,
        "INSERT INTO visitor_sessions(token, chat_id) SELECT :token, id FROM chats WHERE chat_code = :code",
        {{":token", token}, {":code", chatCode}}, &ok);
    if (!ok)
        return std::nullopt;
    return visitorSession(token);
}

std::optional<VisitorSession> HostStore::visitorSession(const QString &token) {
    if (token.isEmpty())
        return std::nullopt;
    QSqlQuery q = run(m_connection,
                      "SELECT chat_code, visitor_id, state, visitor_left, companies.code, agent, "
                      "EXISTS(SELECT 1 FROM chat_refusals WHERE chat_id = chats.id) FROM visitor_sessions "
                      "JOIN chats ON chats.id = visitor_sessions.chat_id "
                      "JOIN companies ON companies.id = chats.company_id WHERE token = :token",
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
    session.refused = q.value(6).toBool();
    return session;
}

QString HostStore::agentName(const QString &chatCode) {
    QSqlQuery q = run(m_connection,
                      "SELECT chats.agent, agents.display_name FROM chats LEFT JOIN agents ON "
                      "agents.company_id = chats.company_id AND agents.account = chats.agent "
                      "WHERE chat_code = :code",
                      {{":code", chatCode}});
    if (!q.next())
        return {};
    const QString display = q.value(1).toString().trimmed();
    return display.isEmpty() ? q.value(0).toString() : display;
}

QList<AgentMessage> HostStore::agentMessagesAfter(const QString &chatCode, qint64 after, int limit) {
    QSqlQuery q =
        run(m_connection,
            "SELECT chat_logs.id, text, time FROM chat_logs JOIN chats ON chats.id = chat_logs.chat_id "
            "WHERE chat_code = :code AND from_visitor = 0 AND chat_logs.id > :after "
            "ORDER BY chat_logs.id LIMIT :limit",
            {{":code", chatCode}, {":after", after}, {":limit", limit}});
    QList<AgentMessage> list;
    while (q.next())
        list.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString().right(8)});
    return list;
}

int HostStore::agentState(const QString &companyCode, const QString &account) {
    QSqlQuery q = run(m_connection, "SELECT state FROM agents WHERE id = :id",
                      {{":id", agentId(companyId(companyCode), account)}});
    return q.next() ? q.value(0).toInt() : -1;
}

QString HostStore::greeting(const QString &companyCode, const QString &account) {
    QSqlQuery q = run(m_connection, "SELECT greeting FROM agents WHERE id = :id",
                      {{":id", agentId(companyId(companyCode), account)}});
    return q.next() ? q.value(0).toString() : QString();
}

QString HostStore::invitation(const QString &companyCode, const QString &account) {
    QSqlQuery q = run(m_connection, "SELECT invitation FROM agents WHERE id = :id",
                      {{":id", agentId(companyId(companyCode), account)}});
    return q.next() ? q.value(0).toString() : QString();
}

QString HostStore::companyInvitation(const QString &companyCode) {
    QSqlQuery q = run(m_connection,
                      "SELECT invitation FROM agents WHERE company_id = :c AND invitation <> '' "
                      "ORDER BY state = 1 DESC, state = 2 DESC, is_admin DESC, id LIMIT 1",
                      {{":c", companyId(companyCode)}});
    return q.next() ? q.value(0).toString() : QString();
}

std::optional<QString> HostStore::signIn(const QString &siteAccount, const QString &account,
                                         const QString &password, int state) {
    QSqlQuery q = run(m_connection,
                      "SELECT agents.id, agents.password_hash, companies.code FROM agents JOIN companies ON "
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
            run(m_connection, "UPDATE agents SET password_hash = :hash WHERE id = :id",
                {{":hash", fresh->text()}, {":id", id}});
    run(m_connection, "UPDATE agents SET state = :state WHERE id = :id", {{":state", state}, {":id", id}});
    // A console just started has every chat slot free.
    run(m_connection,
        "DELETE FROM chat_refusals WHERE agent = :account AND chat_id IN "
        "(SELECT id FROM chats WHERE company_id = (SELECT company_id FROM agents WHERE id = :id))",
        {{":account", account.trimmed()}, {":id", id}});
    return company;
}

bool HostStore::setAgentState(const QString &companyCode, const QString &account, int state) {
    QSqlQuery q = run(m_connection, "UPDATE agents SET state = :state WHERE id = :id",
                      {{":state", state}, {":id", agentId(companyId(companyCode), account)}});
    return q.numRowsAffected() > 0;
}

std::optional<ChatRequest> HostStore::takeNextChat(const QString &companyCode, const QString &account) {
    const qint64 company = companyId(companyCode);
    if (!company)
        return std::nullopt;
    QSqlQuery q =
        run(m_connection,
            "SELECT id, chat_code, visitor_id, opening, ip, keyword, browser, engine, resolution, "
            "region FROM chats WHERE company_id = :company AND state = 'queued' AND NOT EXISTS(SELECT 1 "
            "FROM chat_refusals WHERE chat_id = chats.id AND agent = :agent) ORDER BY id LIMIT 1",
            {{":company", company}, {":agent", account.trimmed()}});
    if (!q.next())
        return std::nullopt;
    run(m_connection, "UPDATE chats SET state = 'taken', agent = :agent WHERE id = :id",
        {{":agent", account.trimmed()}, {":id", q.value(0)}});
    ChatRequest request;
    request.companyCode = companyCode;
    request.chatCode = q.value(1).toString();
    request.visitorId = q.value(2).toString();
    request.opening = q.value(3).toString();
    request.details = {q.value(4).toString(), q.value(5).toString(), q.value(6).toString(),
                       q.value(7).toString(), q.value(8).toString(), q.value(9).toString()};
    return request;
}

bool HostStore::closeChat(const QString &companyCode, const QString &chatCode) {
    const qint64 company = companyId(companyCode);
    QSqlQuery chat =
        run(m_connection, "SELECT agent, state FROM chats WHERE chat_code = :code AND company_id = :c",
            {{":code", chatCode.trimmed()}, {":c", company}});
    if (!chat.next())
        return false;
    const QString agent = chat.value(0).toString();
    const bool wasTaken = chat.value(1).toString() == QLatin1String("taken");
    // (SQLite counts the changes of the connection's last statement.)
    const bool closed =
        run(m_connection, "UPDATE chats SET state = 'closed' WHERE chat_code = :code AND company_id = :c",
            {{":code", chatCode.trimmed()}, {":c", company}})
            .numRowsAffected() > 0;
    // The agent's slot is free again: the chats he turned away are his to take.
    if (wasTaken && !agent.isEmpty())
        run(m_connection,
            "DELETE FROM chat_refusals WHERE agent = :agent AND chat_id IN "
            "(SELECT id FROM chats WHERE company_id = :c)",
            {{":agent", agent}, {":c", company}});
    return closed;
}

bool HostStore::returnToQueue(const QString &companyCode, const QString &chatCode) {
    QSqlQuery chat = run(m_connection,
                         "SELECT id, agent FROM chats WHERE chat_code = :code AND company_id = :c AND "
                         "state = 'taken'",
                         {{":code", chatCode.trimmed()}, {":c", companyId(companyCode)}});
    if (!chat.next())
        return false;
    const QVariant id = chat.value(0);
    run(m_connection, "INSERT OR IGNORE INTO chat_refusals(chat_id, agent) VALUES(:chat, :agent)",
        {{":chat", id}, {":agent", chat.value(1)}});
    QSqlQuery q =
        run(m_connection, "UPDATE chats SET state = 'queued', agent = '' WHERE id = :id", {{":id", id}});
    return q.numRowsAffected() > 0;
}

std::optional<VisitorTexts> HostStore::takeVisitorTexts(const QString &companyCode, const QString &chatCode) {
    QSqlQuery chat =
        run(m_connection, "SELECT id, visitor_left FROM chats WHERE chat_code = :code AND company_id = :c",
            {{":code", chatCode.trimmed()}, {":c", companyId(companyCode)}});
    if (!chat.next())
        return std::nullopt;
    const QVariant id = chat.value(0);
    QSqlQuery logs = run(m_connection,
                         "SELECT id, text FROM chat_logs WHERE chat_id = :chat AND from_visitor = 1 AND "
                         "delivered = 0 ORDER BY id",
                         {{":chat", id}});
    VisitorTexts taken;
    taken.visitorLeft = chat.value(1).toBool();
    qint64 last = 0;
    while (logs.next()) {
        last = logs.value(0).toLongLong();
        taken.texts.append(logs.value(1).toString());
    }
    if (last)
        run(m_connection,
            "UPDATE chat_logs SET delivered = 1 WHERE chat_id = :chat AND from_visitor = 1 AND id <= :last",
            {{":chat", id}, {":last", last}});
    return taken;
}

bool HostStore::addAgentMessage(const QString &companyCode, const QString &chatCode, const QString &html) {
    QSqlQuery chat = run(m_connection, "SELECT id FROM chats WHERE chat_code = :code AND company_id = :c",
                         {{":code", chatCode.trimmed()}, {":c", companyId(companyCode)}});
    if (!chat.next())
        return false;
    bool ok = false;
    run(m_connection,
        "INSERT INTO chat_logs(chat_id, from_visitor, text, time) VALUES(:chat, 0, :text, :time)",
        {{":chat", chat.value(0)}, {":text", html}, {":time", now()}}, &ok);
    return ok;
}

QList<LeftMessage> HostStore::takeLeftMessages(const QString &companyCode) {
    const qint64 company = companyId(companyCode);
    QSqlQuery q =
        run(m_connection,
            "SELECT id, visitor_id, time, name, phone, email, subject, content, ip, keyword, browser, "
            "engine, resolution, unused, region FROM left_messages WHERE company_id = :c AND fetched = 0 "
            "ORDER BY id",
            {{":c", company}});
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
    if (!messages.isEmpty())
        run(m_connection, "UPDATE left_messages SET fetched = 1 WHERE company_id = :c AND id <= :last",
            {{":c", company}, {":last", messages.last().id}});
    return messages;
}

std::optional<QString> HostStore::takeNotice(const QString &companyCode, const QString &account) {
    QSqlQuery q =
        run(m_connection,
            "SELECT id, text FROM notices WHERE company_id = :c AND agent = :agent ORDER BY id LIMIT 1",
            {{":c", companyId(companyCode)}, {":agent", account.trimmed()}});
    if (!q.next())
        return std::nullopt;
    run(m_connection, "DELETE FROM notices WHERE id = :id", {{":id", q.value(0)}});
    return q.value(1).toString();
}

bool HostStore::addDepartment(const QString &companyCode, const QString &name) {
    const qint64 company = companyId(companyCode);
    if (!company || name.trimmed().isEmpty())
        return false;
    bool ok = false;
    run(m_connection, "INSERT INTO departments(company_id, name) VALUES(:c, :name)",
        {{":c", company}, {":name", name.trimmed()}}, &ok);
    return ok;
}

bool HostStore::renameDepartment(const QString &companyCode, const QString &oldName, const QString &newName) {
    const qint64 company = companyId(companyCode);
    if (!company || newName.trimmed().isEmpty())
        return false;
    QSqlQuery q =
        run(m_connection, "UPDATE departments SET name = :name WHERE company_id = :c AND name = :old",
            {{":name", newName.trimmed()}, {":c", company}, {":old", oldName.trimmed()}});
    if (q.numRowsAffected() <= 0)
        return false;
    run(m_connection, "UPDATE agents SET department = :name WHERE company_id = :c AND department = :old",
        {{":name", newName.trimmed()}, {":c", company}, {":old", oldName.trimmed()}});
    return true;
}

bool HostStore::removeDepartment(const QString &companyCode, const QString &name) {
    QSqlQuery q = run(m_connection, "DELETE FROM departments WHERE company_id = :c AND name = :name",
                      {{":c", companyId(companyCode)}, {":name", name.trimmed()}});
    return q.numRowsAffected() > 0;
}

QStringList HostStore::departments(const QString &companyCode) {
    QSqlQuery q = run(m_connection, "SELECT name FROM departments WHERE company_id = :c ORDER BY id",
                      {{":c", companyId(companyCode)}});
    QStringList names;
    while (q.next())
        names.append(q.value(0).toString());
    return names;
}

bool HostStore::addAgent(const QString &companyCode, const Agent &a) {
    const qint64 company = companyId(companyCode);
    if (!company || a.account.trimmed().isEmpty())
        return false;
    const std::optional<PasswordHash> hash = storedHash(a.password);
    if (!hash)
        return false;
    bool ok = false;
    run(m_connection,
        "INSERT INTO agents(company_id, account, password_hash, display_name, department, email, mobile, "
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

bool HostStore::updateAgent(const QString &companyCode, const Agent &a) {
    const qint64 id = agentId(companyId(companyCode), a.account);
    if (!id)
        return false;
    // An empty password leaves the old one in place.
    std::optional<PasswordHash> hash;
    if (!a.password.isEmpty() && !(hash = storedHash(a.password)))
        return false;
    bool ok = false;
    run(m_connection,
        "UPDATE agents SET display_name = :name, department = :department, email = :email, mobile = :mobile, "
        "is_admin = :admin WHERE id = :id",
        {{":name", a.displayName},
         {":department", a.department},
         {":email", a.email},
         {":mobile", a.mobile},
         {":admin", a.admin ? 1 : 0},
         {":id", id}},
        &ok);
    if (ok && hash)
        run(m_connection, "UPDATE agents SET password_hash = :hash WHERE id = :id",
            {{":hash", hash->text()}, {":id", id}}, &ok);
    return ok;
}

bool HostStore::removeAgent(const QString &companyCode, const QString &account) {
    QSqlQuery q = run(m_connection, "DELETE FROM agents WHERE id = :id",
                      {{":id", agentId(companyId(companyCode), account)}});
    return q.numRowsAffected() > 0;
}

std::optional<Agent> HostStore::agent(const QString &companyCode, const QString &account) {
    QSqlQuery q =
        run(m_connection,
            "SELECT account, display_name, email, mobile, is_admin, department FROM agents WHERE id = :id",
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

bool HostStore::updateAgentText(const char *column, const QString &value, const QString &account,
                                const QString &companyCode) {
    const QByteArray sql = QByteArray("UPDATE agents SET ") + column + " = :value WHERE id = :id";
    QSqlQuery q = run(m_connection, sql.constData(),
                      {{":value", value}, {":id", agentId(companyId(companyCode), account)}});
    return q.numRowsAffected() > 0;
}

bool HostStore::setGreeting(const QString &companyCode, const QString &account, const QString &text) {
    return updateAgentText("greeting", text, account, companyCode);
}

bool HostStore::setInvitation(const QString &companyCode, const QString &account, const QString &text) {
    return updateAgentText("invitation", text, account, companyCode);
}

bool HostStore::updateCompany(const QString &companyCode, const Company &c) {
    QSqlQuery q =
        run(m_connection,
            "UPDATE companies SET contact = :contact, email = :email, telephone = :tel, mobile = :mobile, "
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

std::optional<Company> HostStore::company(const QString &companyCode) {
    QSqlQuery q = run(m_connection,
                      "SELECT site_account, code, name, website, contact, email, mobile, telephone, fax, "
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
