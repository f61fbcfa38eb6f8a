#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Debian's PostgreSQL server (the package postgresql) as a process of its own:
// a fresh cluster made with initdb in a temporary folder and started on a free
// loopback port, its socket in that folder, every local connection trusted
// (user "qorx"). The server refuses to run as root, so under root the cluster
// belongs to the user "nobody" and its programs run through runuser. Stopped and
// removed on destruction. Throws std::runtime_error when it does not start.
class PostgresProcess {
public:
    // How the server writes: for tests nothing is flushed to disk at all; for the
    // benchmarks commits are written out as a production server writes them but
    // without waiting for the disk (synchronous_commit off).
    enum class Durability { None, Production };
    explicit PostgresProcess(Durability durability = Durability::None);
    ~PostgresProcess();
    PostgresProcess(const PostgresProcess &) = delete;
    PostgresProcess &operator=(const PostgresProcess &) = delete;

    // Why no server can be started here (no PostgreSQL installed, root without a
    // way to run it as another user); empty when one can.
    static QString unavailableReason();

    // Stops the server (its clients' connections break) and starts it again on the
    // same port with the same data.
    void stop();
    void start();

    quint16 port() const { return m_port; }
    static QString user() { return QStringLiteral("qorx"); }
    // A new empty database; answers with its name.
    QString createDatabase();
    // "postgresql://qorx@127.0.0.1:PORT/NAME".
    QString url(const QString &database) const;

private:
    void runTool(const QString &tool, const QStringList &arguments, int timeoutMs = 120000);

    QTemporaryDir m_dir;
    QString m_options;
    quint16 m_port = 0;
    bool m_running = false;
    int m_databases = 0;
};
