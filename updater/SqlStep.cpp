/*
 * Runs SQL statements, read in row order from a read-only SQLite file, against a server reached
 * through ODBC, and reports progress through optional callbacks. run() reads the ini settings and
 * opens the named ODBC connection, then calls readStatements(). That call uses a second,
 * short-lived connection that is removed before it returns. Inside run(), failures travel as
 * StepFailure and end in m_error, with the password masked. SqlStepRunner keeps a worker thread
 * and a context object that lives on it, and it creates, runs and destroys its SqlStep only there,
 * through queued calls.
 */
#include "updater/SqlStep.h"

#include "core/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <stdexcept>

namespace {

struct StepFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Returns the value as it is unless it holds ';', '{', '}' or leading or trailing whitespace.
// Otherwise it doubles each '}' and wraps the result in braces, so "a;b}" becomes "{a;b}}}".
QString braced(const QString &value) {
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{')) &&
        !value.contains(QLatin1Char('}')) && value.trimmed() == value)
        return value;
    QString v = value;
    v.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + v + QLatin1Char('}');
}

} // namespace

// The uuid suffix makes each instance's connection name unique, so two steps never share or
// replace one named connection.
SqlStep::SqlStep(QString programDir, View view)
    : m_programDir(std::move(programDir))
    , m_view(std::move(view))
    , m_connectionName(QStringLiteral("ADOConnection1-") +
                       QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

SqlStep::~SqlStep() {
    {
        // The handle lives in an inner scope so that it is released before removeDatabase; passing
        // false avoids opening the connection just to close it.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}

SqlStep::Settings SqlStep::readSettings(const QString &iniPath) {
    IniFile ini(iniPath, IniFile::Encoding::Utf8);
    ini.load();
    const QString section = QStringLiteral("messages");
    Settings s;
    s.server = ini.value(section, QStringLiteral("server"), QStringLiteral("(local)"));
    s.dataname = ini.value(section, QStringLiteral("dataname"), QStringLiteral("(local)"));
    s.driver = ini.value(section, QStringLiteral("driver"), QStringLiteral("FreeTDS"));
    s.user = ini.value(section, QStringLiteral("user"), QStringLiteral("fenlarklogin"));
    s.password = ini.value(section, QStringLiteral("password"), QStringLiteral("zq4vt8w"));
    return s;
}

QString SqlStep::connectionString(const Settings &s) {
    // The driver already sits inside braces, so its '}' characters are dropped rather than
    // escaped.
    return QStringLiteral("DRIVER={%1};SERVER=%2;DATABASE=%3;UID=%4;PWD=%5")
        .arg(QString(s.driver).remove(QLatin1Char('}')), braced(s.server), braced(s.dataname), braced(s.user),
             braced(s.password));
}

QStringList SqlStep::readStatements() {
    const QString path = QDir(m_programDir).filePath(QStringLiteral("SQLtext.mdb"));
    if (!QFileInfo(path).isFile())
        throw StepFailure("SQLtext.mdb is missing");
    // Derived from the main name so that addDatabase does not replace the open ODBC connection.
    const QString name = m_connectionName + QStringLiteral("-statements");
    QStringList statements;
    QString error;
    {
        QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        file.setDatabaseName(path);
        file.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!file.open()) {
            error = file.lastError().text();
        } else {
            QSqlQuery q(file);
            q.setForwardOnly(true);
            // rowid order is the order the rows were written in.
            if (!q.exec(QStringLiteral("SELECT 命令 FROM SQLTEXT ORDER BY rowid"))) {
                error = q.lastError().text();
            } else {
                while (q.next())
                    statements << q.value(0).toString();
            }
        }
        file.close();
    }
    // Removal happens after the scope closes and before any throw, so the reader connection is
    // gone on both the error and the success path.
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty())
        throw StepFailure(error.toStdString());
    return statements;
}

bool SqlStep::run() {
    m_error.clear();
    const Settings settings = readSettings(QDir(m_programDir).filePath(QStringLiteral("fenlarkuser.ini")));
    bool ok = false;
    try {
        // A later run reuses the same connection. close() comes first because a new database name
        // only takes effect on the next open().
        QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
                              ? QSqlDatabase::database(m_connectionName, false)
                              : QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_connectionName);
        db.close();
        db.setDatabaseName(connectionString(settings));
        if (!db.open())
            throw StepFailure(db.lastError().text().toStdString());

        // The statements are read only after the server connection opens, so a missing statement
        // file is reported only once the server is reachable.
        const QStringList statements = readStatements();
        if (m_view.setTotal)
            m_view.setTotal(int(statements.size()));
        for (const QString &statement : statements) {
            if (m_view.log)
                m_view.log(statement);
            QSqlQuery query(db);
            // Executed directly, never prepared: the text goes out unchanged.
            if (!query.exec(statement))
                throw StepFailure(query.lastError().text().toStdString());
            if (m_view.advance)
                m_view.advance();
        }
        ok = true;
    } catch (const StepFailure &e) {
        m_error = QString::fromStdString(e.what());
        // Each occurrence of the password in the error text is replaced with "***" before the text
        // is kept.
        if (!settings.password.isEmpty())
            m_error.replace(settings.password, QStringLiteral("***"));
    }
    // This runs after both success and failure, so listeners always see the total reset to 0.
    if (m_view.setTotal)
        m_view.setTotal(0);
    return ok;
}

SqlStepRunner::SqlStepRunner(QString programDir, QObject *parent)
    : QObject(parent)
    , m_programDir(std::move(programDir)) {
    m_thread.setObjectName(QStringLiteral("SqlStep"));
    // Created without a parent so that it can move to m_thread; the destructor deletes it on that
    // thread.
    m_threadContext = new QObject;
    m_threadContext->moveToThread(&m_thread);
    m_thread.start();
}

SqlStepRunner::~SqlStepRunner() {
    // The blocking call queues behind any running step, so the step and its connections are
    // destroyed on the thread that opened them before the thread stops.
    QMetaObject::invokeMethod(
        m_threadContext,
        [this] {
            m_step.reset();
            delete m_threadContext;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void SqlStepRunner::start() {
    // exchange() makes a second start a no-op while a run is pending. m_running is cleared before
    // finished is emitted, so a slot handling finished can start again.
    if (m_running.exchange(true))
        return;
    QMetaObject::invokeMethod(
        m_threadContext,
        [this] {
            // Created once and reused, so later runs keep the same connection name and reopen it.
            if (!m_step) {
                SqlStep::View view;
                view.log = [this](const QString &text) { Q_EMIT statement(text); };
                view.setTotal = [this](int total) { Q_EMIT totalChanged(total); };
                view.advance = [this] { Q_EMIT advanced(); };
                m_step = std::make_unique<SqlStep>(m_programDir, std::move(view));
            }
            const bool ok = m_step->run();
            const QString error = m_step->errorText();
            m_running = false;
            Q_EMIT finished(ok, error);
        },
        Qt::QueuedConnection);
}
