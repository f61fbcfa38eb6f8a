#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

// The database step of an update: runs the statements stored in the table
// SQLTEXT (column 命令) of "SQLtext.mdb", in the file's order, against the
// database named in "fenlarkuser.ini" through ODBC. Each statement is sent as it
// is written (no parameter parsing, so ":word" reaches the server unchanged).
// Nothing is rolled back: the statements before a failing one stay executed.
//
// "fenlarkuser.ini" (UTF-8), section "messages":
//   server=(local)        ; the database server
//   dataname=(local)      ; the database on it
//   driver=FreeTDS        ; the ODBC driver, as named in odbcinst.ini
//   user=fenlarklogin     ; the login name
//   password=zq4vt8w      ; its password, never shown in the log
class SqlStep {
public:
    struct Settings {
        QString server;
        QString dataname;
        QString driver;
        QString user;
        QString password;
    };
    struct View {
        std::function<void(const QString &statement)> log;
        std::function<void(int total)> setTotal;
        std::function<void()> advance;
    };

    // programDir holds "fenlarkuser.ini" and "SQLtext.mdb".
    SqlStep(QString programDir, View view);
    ~SqlStep();
    SqlStep(const SqlStep &) = delete;
    SqlStep &operator=(const SqlStep &) = delete;

    static Settings readSettings(const QString &iniPath);
    // The ODBC connection string; values are braced where they need it.
    static QString connectionString(const Settings &settings);

    // True when every statement ran. The connection stays open afterwards.
    bool run();
    // What went wrong in the last failed run (the database's own message).
    QString errorText() const { return m_error; }

private:
    QStringList readStatements();

    QString m_programDir;
    View m_view;
    QString m_connectionName;
    QString m_error;
};

// Runs the database step on a thread of its own, which keeps the step's
// connections (a database connection belongs to the thread that opened it), so
// that the window's thread never waits for a statement. What the step shows
// comes back by signals, queued to the receiver's thread.
class SqlStepRunner : public QObject {
    Q_OBJECT
public:
    explicit SqlStepRunner(QString programDir, QObject *parent = nullptr);
    // Waits for a step that is running, then closes its connections and ends
    // the thread.
    ~SqlStepRunner() override;

    // Starts a run of every statement; returns at once. Ignored while one runs.
    void start();
    bool running() const { return m_running; }

Q_SIGNALS:
    void statement(const QString &text);
    // The number of statements; 0 when the run is over.
    void totalChanged(int total);
    void advanced();
    // error: the database's own message when the run failed.
    void finished(bool ok, const QString &error);

private:
    QString m_programDir;
    QThread m_thread;
    QObject *m_threadContext = nullptr; // lives in m_thread
    std::unique_ptr<SqlStep> m_step;    // made, used and dropped in m_thread
    std::atomic<bool> m_running{false};
};
