#pragma once

#include "core/Clock.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace host {

// The connection under the host's store: an SQLite file or a PostgreSQL database,
// its tables, and the statements run on it, each kept prepared for its next run.
// The parts of the store (directory, chats, messages, logins) run their
// statements through it.
class StoreDatabase {
public:
    enum class Engine { SQLite, PostgreSQL };
    using Binds = std::initializer_list<std::pair<const char *, QVariant>>;

private:
    // A statement kept prepared on the connection, run again with new values
    // instead of being prepared anew each time (for a server, a round trip and a
    // planning each).
    struct Prepared {
        QSqlQuery query;
        bool inUse = false; // a Rows reads it: a second run of the text meanwhile gets its own
        explicit Prepared(const QSqlDatabase &db)
            : query(db) {}
    };

public:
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

    explicit StoreDatabase(std::shared_ptr<const Clock> clock);
    ~StoreDatabase();
    StoreDatabase(const StoreDatabase &) = delete;
    StoreDatabase &operator=(const StoreDatabase &) = delete;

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

    // Runs one statement with named parameters; the rows are positioned before the
    // first. Statement errors count as "nothing done"; a broken constraint is an
    // expected answer, other errors are reported, and a lost connection is opened
    // again for the next statement.
    Rows run(const char *sql, Binds binds, bool *ok = nullptr);
    // A transaction around several statements: begin() false when it cannot start
    // (nothing was done); end() commits when `ok` and otherwise rolls back.
    bool begin();
    bool end(bool ok);
    // The store's numbers of a company (by its code) and of an agent (by his
    // account in the company); 0 when there is none.
    qint64 companyId(const QString &code);
    qint64 agentId(qint64 company, const QString &account);
    // The clock's time as the tables keep it, "yyyy-MM-dd hh:mm:ss".
    QString now() const;
    // The clock's time in milliseconds since 1970.
    qint64 nowMs() const;

    // Raises an event for the agents' channels and the visitors' long polls (see
    // EventStore), in the transaction under way: for the whole company when
    // `agent` is empty, else for that agent. On PostgreSQL the hosts are told with
    // NOTIFY at the commit; on SQLite this process's hubs are woken after it.
    bool raiseEvent(const QString &company, const QString &agent, const char *type, const QString &chat);
    // The same about a chat (by its row id), for the agent who has it
    // (`forAgent`, nothing when nobody has it) or for the chat's company.
    bool raiseChatEvent(qint64 chatId, const char *type, bool forAgent);

private:
    bool connectDatabase();
    bool createTables();

    std::shared_ptr<const Clock> m_clock;
    QString m_connection;
    QString m_error;
    Engine m_engine = Engine::SQLite;
    bool m_lost = false; // the connection broke: open it again before the next statement
    bool m_inTransaction = false;
    bool m_raised = false; // the transaction under way raised an event
    // The statements prepared on the connection, by their text; emptied when the
    // connection is opened again.
    std::unordered_map<std::string, std::shared_ptr<Prepared>> m_prepared;
};

// What each part of the store holds to run its statements: the shared connection,
// with the calls the parts use spelled as they were in one class.
class StorePart {
protected:
    explicit StorePart(StoreDatabase &db)
        : m_db(db) {}

    using Rows = StoreDatabase::Rows;
    Rows run(const char *sql, StoreDatabase::Binds binds, bool *ok = nullptr) {
        return m_db.run(sql, binds, ok);
    }
    bool begin() { return m_db.begin(); }
    bool end(bool ok) { return m_db.end(ok); }
    qint64 companyId(const QString &code) { return m_db.companyId(code); }
    qint64 agentId(qint64 company, const QString &account) { return m_db.agentId(company, account); }
    QString now() const { return m_db.now(); }
    bool raiseEvent(const QString &company, const QString &agent, const char *type, const QString &chat) {
        return m_db.raiseEvent(company, agent, type, chat);
    }
    bool raiseChatEvent(qint64 chatId, const char *type, bool forAgent) {
        return m_db.raiseChatEvent(chatId, type, forAgent);
    }
    bool onServer() const { return m_db.engine() == StoreDatabase::Engine::PostgreSQL; }

    StoreDatabase &m_db;
};

} // namespace host
