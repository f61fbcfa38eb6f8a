#pragma once

#include <QString>
#include <QStringList>

#include <functional>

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
