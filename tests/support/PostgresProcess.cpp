/*
 * Runs a throwaway PostgreSQL cluster for tests. unavailableReason checks the prerequisites; the
 * constructor makes the cluster with initdb, chooses write options from Durability, picks a port
 * and starts the server with pg_ctl. Every server program goes through runTool, which under root
 * runs it as nobody through runuser and throws with the tool's output and server.log when it
 * fails. stop and start can be called in turn to restart on the same port and data, and the
 * destructor stops the server only while m_running is set. createDatabase connects to the database
 * postgres to issue CREATE DATABASE with numbered names.
 */
#include "tests/support/PostgresProcess.h"

#include "tests/support/NginxProcess.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>

#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString &message) {
    throw std::runtime_error(message.toStdString());
}

// The newest installed server's programs, e.g. /usr/lib/postgresql/15/bin.
QString serverBinDir() {
    // Sorts version folders numerically and newest first, so "15" comes before "9", which a plain
    // string sort would not do; names that are not numbers convert to 0 and go last.
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(found.begin(), found.end(),
              [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    // The first version that has both initdb and pg_ctl wins; the result is empty when none has
    // them.
    for (const QString &version : found) {
        const QString bin = versions.filePath(version + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return {};
}

bool asRoot() {
    return ::geteuid() == 0;
}

} // namespace

QString PostgresProcess::unavailableReason() {
    if (serverBinDir().isEmpty())
        return QStringLiteral("no PostgreSQL server under /usr/lib/postgresql (Debian's package postgresql)");
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return QStringLiteral("no Qt PostgreSQL driver (Debian's package libqt6sql6-psql)");
    // Under root, runTool needs both runuser and the nobody account.
    if (asRoot() &&
        (QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty() || !::getpwnam("nobody")))
        return QStringLiteral("running as root without runuser or the user nobody to run the server as");
    return {};
}

PostgresProcess::PostgresProcess(Durability durability) {
    const QString why = unavailableReason();
    if (!why.isEmpty())
        fail(why);
    if (!m_dir.isValid())
        fail(QStringLiteral("no temporary folder for the PostgreSQL cluster"));
    // initdb and the server run as nobody under root, so the cluster folder must belong to that
    // user; nobody is known to exist here because unavailableReason passed.
    if (asRoot()) {
        const passwd *nobody = ::getpwnam("nobody");
        if (::chown(QFile::encodeName(m_dir.path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
            fail(QStringLiteral("cannot hand %1 to the user nobody").arg(m_dir.path()));
    }
    // --auth=trust lets user() connect without a password, and --no-sync skips flushing the new
    // cluster to disk.
    runTool(QStringLiteral("initdb"),
            {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-U"), user(),
             QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
             QStringLiteral("--locale=C"), QStringLiteral("--no-sync")});
    // Kept for start() so that every restart uses the same settings; Production leaves fsync and
    // full_page_writes unset and raises max_connections to 200.
    m_options = durability == Durability::None
                    ? QStringLiteral("-c fsync=off -c synchronous_commit=off -c full_page_writes=off")
                    : QStringLiteral("-c synchronous_commit=off -c max_connections=200");
    m_port = freeLoopbackPort();
    start();
}

PostgresProcess::~PostgresProcess() {
    // Immediate mode stops without waiting for clients; errors are swallowed because a destructor
    // must not throw.
    if (m_running) {
        try {
            runTool(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                     QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
        } catch (const std::exception &) {
            // The folder goes anyway; a server left behind has lost its files.
        }
    }
}

void PostgresProcess::runTool(const QString &tool, const QStringList &arguments, int timeoutMs) {
    const QString program = serverBinDir() + QLatin1Char('/') + tool;
    QProcess p;
    if (asRoot()) {
        p.setProgram(QStringLiteral("runuser"));
        p.setArguments(
            QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), program} +
            arguments);
    } else {
        p.setProgram(program);
        p.setArguments(arguments);
    }
    p.setWorkingDirectory(m_dir.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    // A timeout, a crash and a nonzero exit all count as failure; the kill covers the timeout
    // case, and server.log is added because pg_ctl start sends the server's messages there.
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(p.readAll());
        QFile log(m_dir.filePath(QStringLiteral("server.log")));
        const QString serverLog =
            log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
        p.kill();
        p.waitForFinished(5000);
        fail(QStringLiteral("%1 failed: %2\n%3").arg(tool, output, serverLog));
    }
}

// -o passes options to the server: -k puts its Unix socket in the temporary folder, -h limits TCP
// to loopback and -p sets the chosen port; -w -t 120 waits up to 120 seconds for the server to be
// ready.
void PostgresProcess::start() {
    runTool(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-l"),
             m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"), QStringLiteral("-t"),
             QStringLiteral("120"), QStringLiteral("-o"),
             QStringLiteral("-k %1 -h 127.0.0.1 -p %2 %3").arg(m_dir.path()).arg(m_port).arg(m_options),
             QStringLiteral("start")});
    // Set only after pg_ctl succeeded, because runTool throws on failure.
    m_running = true;
}

// Fast mode disconnects the clients and shuts down cleanly; m_running is cleared only once that
// succeeded.
void PostgresProcess::stop() {
    runTool(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
             QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
    m_running = false;
}

QString PostgresProcess::url(const QString &database) const {
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(user()).arg(m_port).arg(database);
}

QString PostgresProcess::createDatabase() {
    // Names run qorx1, qorx2, and so on per instance; the counter goes up first, so a failed
    // creation still uses up its number.
    const QString name = QStringLiteral("qorx%1").arg(++m_databases);
    // A unique connection name keeps repeated calls from clashing in Qt's connection registry.
    const QString connection =
        QStringLiteral("postgres-admin-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(m_port);
        db.setUserName(user());
        db.setDatabaseName(QStringLiteral("postgres"));
        QSqlQuery q(db);
        if (!db.open())
            error = db.lastError().text();
        else if (!q.exec(QStringLiteral("CREATE DATABASE %1").arg(name)))
            error = q.lastError().text();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!error.isEmpty())
        fail(QStringLiteral("cannot create the database %1: %2").arg(name, error));
    return name;
}
