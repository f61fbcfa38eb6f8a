#pragma once

#include "core/Clock.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace host {

// What a visitor tells about himself when he opens a chat or leaves a message.
struct VisitorDetails {
    QString ip;
    QString keyword;
    QString browser;
    QString engine;
    QString resolution;
    QString region;
};

// A visitor's chat request, as queued and as handed to the agent who takes it.
struct ChatRequest {
    QString companyCode;
    QString chatCode;  // empty: the store makes one
    QString visitorId; // empty: the store makes one
    QString opening;
    VisitorDetails details;
};

struct LeftMessage {
    qint64 id = 0; // the store's number for it; 0 for one not stored yet
    QString companyCode;
    QString visitorId;
    QString time; // "yyyy-MM-dd hh:mm:ss"; empty: now
    QString name;
    QString phone;
    QString email;
    QString subject;
    QString content;
    VisitorDetails details;
    QString unused;
};

struct Company {
    QString siteAccount;
    QString code;
    QString name;
    QString website;
    QString contact;
    QString email;
    QString mobile;
    QString telephone;
    QString fax;
    QString address;
    QString postCode;
    QString qq;
};

struct Agent {
    QString account;
    QString password; // clear text, hashed on the way in; never read back
    QString displayName;
    QString department;
    QString email;
    QString mobile;
    bool admin = false;
};

struct ChatInfo {
    QString chatCode;
    QString companyCode;
    QString visitorId;
    QString state; // "queued", "taken" or "closed"
    QString agent;
    bool visitorLeft = false;
    QStringList agentMessages;
};

// What the visitor sent since the agent last looked: his texts not delivered yet,
// oldest first, and whether he has left the chat.
struct VisitorTexts {
    QStringList texts;
    bool visitorLeft = false;
};

// A visitor's hold on his chat: a random token the visitor page keeps, standing
// for the chat without telling its (guessable) chat code.
struct VisitorSession {
    QString token;
    QString chatCode;
    QString visitorId;
    QString state; // as ChatInfo::state
    bool visitorLeft = false;
    QString companyCode;
    QString agent;        // the account of the agent who has the chat, or had it last
    QString agentName;    // that agent's display name (his account when he has none)
    QString greeting;     // that agent's greeting
    bool refused = false; // an agent gave it the busy reply and it waits in the queue again
};

// A message the agent wrote into a chat; ids grow, so the last one seen is the
// visitor page's cursor.
struct AgentMessage {
    qint64 id = 0;
    QString html;
    QString time; // "hh:mm:ss"
};

// Who is signed in from an address, as AgentLogins keeps it.
struct StoredLogin {
    QString company;
    QString account;
};

// The service's whole state, in an SQLite file or a PostgreSQL database:
// companies, agents, departments, the chat queue with its logs, left messages,
// notices, the visitor page's sessions and the agents' logins. Several hosts may
// share one PostgreSQL database: whatever one host may hand out only once (a
// queued chat, a visitor's text, a left message, a notice) is taken by a single
// statement, so exactly one of them gets it. It takes and returns plain data;
// how a port or an interface words it is up to the caller. Companies are named by
// their code and agents by their account within the company; accounts, chat codes
// and department names are compared with surrounding blanks trimmed.
class HostStore {
public:
    explicit HostStore(std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>());
    ~HostStore();
    HostStore(const HostStore &) = delete;
    HostStore &operator=(const HostStore &) = delete;

    enum class Engine { SQLite, PostgreSQL };

    // Opens the database and creates or completes its tables: an SQLite file
    // (created when missing) or a PostgreSQL server named by a connection string
    // "postgresql://user[:password]@host[:port]/name[?option=value&...]" (libpq's
    // connection options; the password may come from PGPASSWORD or ~/.pgpass).
    // False with errorString() set. A connection lost later is opened again by the
    // next statement after the one that found it lost.
    bool open(const QString &database);
    QString errorString() const { return m_error; }
    Engine engine() const { return m_engine; }
    // Whether `database` names a PostgreSQL server rather than an SQLite file.
    static bool isServerAddress(const QString &database);
    // The database as it may be shown: a connection string without its password.
    static QString displayName(const QString &database);

    bool isEmpty();
    void seedDemo();
    // The company the demo data brings.
    static QString demoCompanyCode() { return QStringLiteral("C1001"); }

    // Companies.
    bool addCompany(const Company &c);
    // The company's name, or nullopt when there is no such company.
    std::optional<QString> companyName(const QString &companyCode);
    std::optional<Company> company(const QString &companyCode);
    // Changes the contact data (not the site account, code or name).
    bool updateCompany(const QString &companyCode, const Company &c);

    // Agents. The password of an added agent is stored as a hash; updating with an
    // empty password keeps the old one.
    bool addAgent(const QString &companyCode, const Agent &a);
    bool updateAgent(const QString &companyCode, const Agent &a);
    bool removeAgent(const QString &companyCode, const QString &account);
    // The agent without his password.
    std::optional<Agent> agent(const QString &companyCode, const QString &account);
    // The code of the company whose site account and agent match the password, the
    // agent's state set to `state`; nullopt when they do not match. An older password
    // hash is replaced by a current one, and the chats the agent turned away are
    // offered to him again.
    std::optional<QString> signIn(const QString &siteAccount, const QString &account, const QString &password,
                                  int state);
    bool setAgentState(const QString &companyCode, const QString &account, int state);
    // The agent's state, or -1 when there is no such agent.
    int agentState(const QString &companyCode, const QString &account);
    QString greeting(const QString &companyCode, const QString &account);
    QString invitation(const QString &companyCode, const QString &account);
    bool setGreeting(const QString &companyCode, const QString &account, const QString &text);
    bool setInvitation(const QString &companyCode, const QString &account, const QString &text);
    // The invitation the company's visitor page shows: that of an agent who is online
    // (then invisible, then any), administrators first; empty when no agent set one.
    QString companyInvitation(const QString &companyCode);

    // Departments, in the order they were added.
    QStringList departments(const QString &companyCode);
    bool addDepartment(const QString &companyCode, const QString &name);
    // Renames the department and moves its agents along.
    bool renameDepartment(const QString &companyCode, const QString &oldName, const QString &newName);
    bool removeDepartment(const QString &companyCode, const QString &name);

    // The chat queue. queueChat answers with the chat code of the queued request, or
    // empty when the company is unknown or the chat code is taken.
    QString queueChat(const ChatRequest &request);
    // The oldest queued request of the company that the agent has not turned away,
    // now taken by him.
    std::optional<ChatRequest> takeNextChat(const QString &companyCode, const QString &account);
    // Closes the chat; when the agent who had it closes it, the chats he turned away
    // are offered to him again.
    bool closeChat(const QString &companyCode, const QString &chatCode);
    // The agent who took the chat had no free slot: it goes back to the queue for
    // the other agents, and for him once he closes a chat or signs in again.
    bool returnToQueue(const QString &companyCode, const QString &chatCode);
    std::optional<ChatInfo> chat(const QString &chatCode);

    // A chat's texts. The visitor's go to the agent once each; the agent's stay for
    // the visitor page to read from its cursor on.
    bool addVisitorText(const QString &chatCode, const QString &text);
    bool markVisitorLeft(const QString &chatCode);
    // The visitor's texts not delivered yet, now counted as delivered; nullopt when
    // the company has no such chat.
    std::optional<VisitorTexts> takeVisitorTexts(const QString &companyCode, const QString &chatCode);
    bool addAgentMessage(const QString &companyCode, const QString &chatCode, const QString &html);
    // The agent's messages in the chat after the one numbered `after`, oldest first.
    QList<AgentMessage> agentMessagesAfter(const QString &chatCode, qint64 after, int limit);

    // The visitor page: queues the request and hands out the visitor's token.
    std::optional<VisitorSession> startVisitorChat(const ChatRequest &request);
    std::optional<VisitorSession> visitorSession(const QString &token);

    // Left messages, oldest first. addLeftMessage answers with the new message's
    // number, or nullopt when the company is unknown. takeLeftMessages hands out the
    // company's messages not handed out before, once each: the console keeps them in
    // its mailbox.
    std::optional<qint64> addLeftMessage(const LeftMessage &m);
    QList<LeftMessage> takeLeftMessages(const QString &companyCode);

    // Notices for one agent, each handed out once, oldest first.
    bool addNotice(const QString &companyCode, const QString &agent, const QString &text);
    std::optional<QString> takeNotice(const QString &companyCode, const QString &account);

    // Agents' logins by calling address, the time of the last call from there in
    // milliseconds since 1970. A login seen at or before `expired` no longer counts.
    bool saveLogin(const QString &address, const StoredLogin &login, qint64 seen);
    bool removeLogin(const QString &address, const StoredLogin &login);
    // The address's logins (of one company unless it is null), oldest first.
    QList<StoredLogin> logins(const QString &address, const QString &company, qint64 expired);
    // Marks the address's live logins of the company as seen now.
    void touchLogins(const QString &address, const QString &company, qint64 expired, qint64 seen);
    void removeLoginsBefore(qint64 expired);

private:
    using Binds = std::initializer_list<std::pair<const char *, QVariant>>;
    // A statement kept prepared on the connection, run again with new values
    // instead of being prepared anew each time (for a server, a round trip and a
    // planning each).
    struct Prepared {
        QSqlQuery query;
        bool inUse = false; // a Rows reads it: a second run of the text meanwhile gets its own
        explicit Prepared(const QSqlDatabase &db)
            : query(db) {}
    };
    // The answer of one run: its rows and the count of rows it changed. The
    // statement stays prepared for the next run; its rows are let go when the
    // Rows goes (or at finish()).
    class Rows {
    public:
        Rows(std::shared_ptr<Prepared> prepared, bool keep);
        Rows(Rows &&other) noexcept;
        Rows &operator=(Rows &&) = delete;
        ~Rows();
        bool next() { return m_prepared->query.next(); }
        QVariant value(int index) const { return m_prepared->query.value(index); }
        int numRowsAffected() const { return m_prepared->query.numRowsAffected(); }
        void finish() { m_prepared->query.finish(); }

    private:
        std::shared_ptr<Prepared> m_prepared;
        bool m_keep = false; // it is the cached one: mark it free again at the end
    };

    // Runs one statement with named parameters; the rows are positioned before the
    // first. Statement errors count as "nothing done"; a broken constraint is an
    // expected answer, other errors are reported, and a lost connection is opened
    // again for the next statement.
    Rows run(const char *sql, Binds binds, bool *ok = nullptr);
    bool connectDatabase();
    bool createTables();
    // A transaction around several statements: begin() false when it cannot start
    // (nothing was done); end() commits when `ok` and otherwise rolls back.
    bool begin();
    bool end(bool ok);
    qint64 companyId(const QString &code);
    qint64 agentId(qint64 company, const QString &account);
    bool updateAgentText(const char *column, const QString &value, const QString &account,
                         const QString &companyCode);
    QString now() const;

    std::shared_ptr<const Clock> m_clock;
    QString m_connection;
    QString m_error;
    Engine m_engine = Engine::SQLite;
    bool m_lost = false; // the connection broke: open it again before the next statement
    // The statements prepared on the connection, by their text; emptied when the
    // connection is opened again.
    std::unordered_map<std::string, std::shared_ptr<Prepared>> m_prepared;
};

} // namespace host
